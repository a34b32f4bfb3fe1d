// The names of key events.
#include <fmt/format.h>
#include <array>

#include "platform/term/screen.hpp"

namespace tovra::platform::term {
namespace {

// One modifier with its plain bit and two side bits, and the word for each. Name() turns held bits
// into words with it, and uses key to notice when the key pressed is that modifier itself.
struct ModifierGroup {
  ModMask plain, left, right;
  std::string_view plainWord, leftWord, rightWord;
  Key key;  // the modifier key of this group
};

// In the order the words appear in a name.
constexpr std::array<ModifierGroup, 5> modifierGroups{{
    {ModShift, ModLeftShift, ModRightShift, "Shift", "LeftShift", "RightShift", Key::Shift},
    {ModAlt, ModLeftAlt, ModRightAlt, "Alt", "LeftAlt", "RightAlt", Key::Alt},
    {ModMeta, ModLeftMeta, ModRightMeta, "Meta", "LeftMeta", "RightMeta", Key::Meta},
    {ModCtrl, ModLeftCtrl, ModRightCtrl, "Ctrl", "LeftCtrl", "RightCtrl", Key::Ctrl},
    {ModHyper, ModLeftHyper, ModRightHyper, "Hyper", "LeftHyper", "RightHyper", Key::Hyper},
}};

// Indexed by the distance from Key::Enter, so the words must stay in the order of the enumerators
// Enter to Hyper. A key added to the enum alone would shift every word after it.
constexpr std::array<std::string_view, 35> namedKeyWords{
    "Enter",    "Backspace",  "Tab",     "Backtab", "Esc",  "Backspace2", "Delete",  "Insert",   "Up",
    "Down",     "Left",       "Right",   "Home",    "End",  "UpLeft",     "UpRight", "DownLeft", "DownRight",
    "Center",   "PgUp",       "PgDn",    "Clear",   "Exit", "Cancel",     "Pause",   "Print",    "Menu",
    "CapsLock", "ScrollLock", "NumLock", "Shift",   "Ctrl", "Alt",        "Meta",    "Hyper"};

constexpr std::array<std::string_view, 26> controlLetterWords{
    "Ctrl-A", "Ctrl-B", "Ctrl-C", "Ctrl-D", "Ctrl-E", "Ctrl-F", "Ctrl-G", "Ctrl-H", "Ctrl-I",
    "Ctrl-J", "Ctrl-K", "Ctrl-L", "Ctrl-M", "Ctrl-N", "Ctrl-O", "Ctrl-P", "Ctrl-Q", "Ctrl-R",
    "Ctrl-S", "Ctrl-T", "Ctrl-U", "Ctrl-V", "Ctrl-W", "Ctrl-X", "Ctrl-Y", "Ctrl-Z"};

// The words are cut from one literal at compile time. The views stay valid because they point into
// that literal, which has static storage, and not into the lambda's locals.
constexpr std::array<std::string_view, 64> functionKeyWords = [] {
  std::array<std::string_view, 64> words{};
  constexpr std::string_view all =
      "F1F2F3F4F5F6F7F8F9F10F11F12F13F14F15F16F17F18F19F20F21F22F23F24F25F26F27F28F29F30F31F32"
      "F33F34F35F36F37F38F39F40F41F42F43F44F45F46F47F48F49F50F51F52F53F54F55F56F57F58F59F60F61"
      "F62F63F64";
  std::size_t pos = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // F1 to F9 take two characters and the rest three: i = 9 starts at pos 18 and cuts "F10".
    std::size_t len = i < 9 ? 2 : 3;
    words[i] = all.substr(pos, len);
    pos += len;
  }
  return words;
}();

bool inRange(Key key, Key first, Key last) {
  return static_cast<int>(key) >= static_cast<int>(first) && static_cast<int>(key) <= static_cast<int>(last);
}

int offsetFrom(Key key, Key first) { return static_cast<int>(key) - static_cast<int>(first); }

}  // namespace

// Rune and Other come before Enter in the enum, so they match no range and give an empty view.
std::string_view KeyWord(Key key) {
  if (inRange(key, Key::Enter, Key::Hyper)) return namedKeyWords[offsetFrom(key, Key::Enter)];
  if (inRange(key, Key::F1, Key::F64)) return functionKeyWords[offsetFrom(key, Key::F1)];
  if (inRange(key, Key::CtrlA, Key::CtrlZ)) return controlLetterWords[offsetFrom(key, Key::CtrlA)];
  return {};
}

std::string KeyEvent::Name() const {
  std::string name;
  bool keyIsHeldModifier = false;
  for (const auto& group : modifierGroups) {
    std::string_view word;
    // A side bit wins over the plain one, so a group adds at most one word: ModShift with
    // ModLeftShift gives "LeftShift" alone. With both sides set, left is named.
    if (Mods & group.left) {
      word = group.leftWord;
    } else if (Mods & group.right) {
      word = group.rightWord;
    } else if (Mods & group.plain) {
      word = group.plainWord;
    }
    if (word.empty()) continue;
    // A modifier key reported with its own bit is already named by that word; adding its key word
    // would give "LeftShift+Shift". Without the bit it falls through to KeyWord and is plain
    // "Shift".
    if (Code == group.key) keyIsHeldModifier = true;
    if (!name.empty()) name += '+';
    name += word;
  }
  if (keyIsHeldModifier) return name;

  std::string keyWord;
  if (Code == Key::Rune) {
    keyWord = "Rune[" + Text + "]";
  } else if (Code == Key::Other) {
    // The number keeps keys apart that have no word: ctrl+_ from controlSymbolKey becomes
    // "Ctrl+Key[31,_]".
    keyWord = fmt::format("Key[{},{}]", Number, Text);
  } else if (inRange(Code, Key::CtrlA, Key::CtrlZ) && (Mods & (ModCtrl | ModLeftCtrl | ModRightCtrl))) {
    // A control letter is named by its modifier: control-q is "Ctrl+Q".
    keyWord = std::string(1, static_cast<char>('A' + offsetFrom(Code, Key::CtrlA)));
  } else {
    // A control letter without a ctrl bit also ends here and keeps its hyphenated word, such as
    // "Ctrl-Q".
    keyWord = KeyWord(Code);
  }
  if (name.empty()) return keyWord;
  return name + "+" + keyWord;
}

KeyEvent TextKey(std::string text, ModMask mods) {
  KeyEvent event;
  event.Code = Key::Rune;
  event.Mods = mods;
  event.Text = std::move(text);
  return event;
}

// Text stays empty and Number 0, so a caller making an Other key fills them in afterwards, as
// controlSymbolKey does.
KeyEvent NamedKey(Key key, ModMask mods) {
  KeyEvent event;
  event.Code = key;
  event.Mods = mods;
  return event;
}

}  // namespace tovra::platform::term
