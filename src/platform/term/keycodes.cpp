// Key codes and modifier parameters of the terminal protocols, as key events.
#include "platform/term/keycodes.hpp"

#include <array>
#include <cctype>

namespace tovra::platform::term {

bool isScalar(long c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }
bool isPrintable(long c) { return isScalar(c) && c >= 0x20 && !(c >= 0x7F && c < 0xA0); }

// The xterm modifier parameter: m - 1 is a bit set.
ModMask modsFromParam(long m) {
  if (m < 1) m = 1;
  auto bits = static_cast<unsigned long>(m - 1);
  ModMask mods = ModNone;
  if (bits & 1) mods |= ModShift;
  if (bits & 2) mods |= ModAlt;
  if (bits & 4) mods |= ModCtrl;
  if (bits & 8) mods |= ModMeta;  // kitty's Super
  if (bits & 16) mods |= ModHyper;
  if (bits & 32) mods |= ModMeta;
  return mods;  // the lock bits (64, 128) are left out
}

namespace {

KeyEvent withMods(KeyEvent key, ModMask mods) {
  key.Mods |= mods;
  return key;
}

// ctrl+space, ctrl+\, ctrl+], ctrl+^ and ctrl+_ arrive as the control bytes
// 0 and 28 to 31. No key of the map names them and they type nothing, so
// they are keys known by that byte (with the character they are pressed
// with as their text), in whichever form the terminal sent them.
constexpr std::string_view controlSymbols = "\\]^_";

bool isControlSymbolByte(long b) { return b == 0x00 || (b >= 0x1C && b <= 0x1F); }

KeyEvent controlSymbolKey(unsigned char byte, ModMask mods) {
  KeyEvent key = NamedKey(Key::Other, mods | ModCtrl);
  key.Number = byte;
  key.Text = byte == 0x00 ? std::string(" ") : std::string(1, controlSymbols[byte - 0x1C]);
  return key;
}

// The control byte a printable character makes with ctrl, for the five above.
std::optional<unsigned char> controlSymbolByte(long code) {
  if (code == ' ') return 0x00;
  auto at = code >= 0 && code < 0x80 ? controlSymbols.find(static_cast<char>(code)) : std::string_view::npos;
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<unsigned char>(0x1C + at);
}

}  // namespace

// A single byte below 0x80 other than ESC.
KeyEvent asciiKey(unsigned char b) {
  switch (b) {
    case 0x08:
    case 0x7F:
      return NamedKey(Key::Backspace);
    case 0x09:
      return NamedKey(Key::Tab);
    case 0x0D:
      return NamedKey(Key::Enter);
    case 0x1B:
      return NamedKey(Key::Esc);
    default:
      break;
  }
  if (isControlSymbolByte(b)) return controlSymbolKey(b, ModNone);
  if (b <= 26) return NamedKey(ControlLetter(static_cast<char>('A' + b - 1)), ModCtrl);
  return TextKey(std::string(1, static_cast<char>(b)));
}

std::optional<Key> legacyLetterKey(char final) {
  switch (final) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'E':
      return Key::Center;
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return std::nullopt;
  }
}

std::optional<Key> tildeKey(long n) {
  switch (n) {
    case 1:
    case 7:
      return Key::Home;
    case 2:
      return Key::Insert;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;
    case 5:
      return Key::PgUp;
    case 6:
      return Key::PgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(static_cast<int>(n - 10));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(static_cast<int>(n - 11));
    case 23:
    case 24:
    case 25:
    case 26:
      return FunctionKey(static_cast<int>(n - 12));
    case 28:
    case 29:
      return FunctionKey(static_cast<int>(n - 13));
    case 31:
    case 32:
    case 33:
    case 34:
      return FunctionKey(static_cast<int>(n - 14));
    default:
      return std::nullopt;
  }
}

namespace {

// kitty's keypad keys 57399 to 57427: a text key or a named key.
std::optional<KeyEvent> keypadKey(long code) {
  static constexpr std::string_view texts = "0123456789./*-+";
  if (code >= 57399 && code <= 57413) return TextKey(std::string(1, texts[code - 57399]));
  switch (code) {
    case 57414:
      return NamedKey(Key::Enter);
    case 57415:
      return TextKey("=");
    case 57416:
      return TextKey(",");
    case 57417:
      return NamedKey(Key::Left);
    case 57418:
      return NamedKey(Key::Right);
    case 57419:
      return NamedKey(Key::Up);
    case 57420:
      return NamedKey(Key::Down);
    case 57421:
      return NamedKey(Key::PgUp);
    case 57422:
      return NamedKey(Key::PgDn);
    case 57423:
      return NamedKey(Key::Home);
    case 57424:
      return NamedKey(Key::End);
    case 57425:
      return NamedKey(Key::Insert);
    case 57426:
      return NamedKey(Key::Delete);
    case 57427:
      return NamedKey(Key::Center);
    default:
      return std::nullopt;
  }
}

// kitty's modifier keys 57441 to 57452 carry the side they are on.
std::optional<KeyEvent> modifierKey(long code, ModMask mods) {
  struct Side {
    Key key;
    ModMask plain, left, right;
  };
  static constexpr std::array<Side, 6> sides{{
      {Key::Shift, ModShift, ModLeftShift, ModRightShift},
      {Key::Ctrl, ModCtrl, ModLeftCtrl, ModRightCtrl},
      {Key::Alt, ModAlt, ModLeftAlt, ModRightAlt},
      {Key::Meta, ModMeta, ModLeftMeta, ModRightMeta},  // Super
      {Key::Hyper, ModHyper, ModLeftHyper, ModRightHyper},
      {Key::Meta, ModMeta, ModLeftMeta, ModRightMeta},
  }};
  if (code < 57441 || code > 57452) return std::nullopt;
  bool right = code >= 57447;
  const Side& side = sides[(code - 57441) % 6];
  mods = static_cast<ModMask>(mods & ~side.plain) | (right ? side.right : side.left);
  return NamedKey(side.key, mods);
}

}  // namespace

// A key given by its code (kitty, fixterms, modifyOtherKeys).
std::optional<KeyEvent> codeKey(long code, ModMask mods, std::string text, long shifted) {
  switch (code) {
    case 27:
      return NamedKey(Key::Esc, mods);
    case 13:
      return NamedKey(Key::Enter, mods);
    case 9:
      return NamedKey(Key::Tab, mods);
    case 8:
    case 127:
      return NamedKey(Key::Backspace, mods);
    default:
      break;
  }
  if (code >= 57358 && code <= 57363) {
    static constexpr std::array<Key, 6> keys{Key::CapsLock, Key::ScrollLock, Key::NumLock,
                                             Key::Print,    Key::Pause,      Key::Menu};
    return NamedKey(keys[code - 57358], mods);
  }
  if (code >= 57376 && code <= 57398) return NamedKey(FunctionKey(static_cast<int>(code - 57376 + 13)), mods);
  if (auto key = keypadKey(code)) {
    if (key->IsText() && !text.empty()) key->Text = std::move(text);
    return withMods(std::move(*key), mods);
  }
  if (auto key = modifierKey(code, mods)) return key;
  if (code >= 0xE000 && code <= 0xF8FF) {
    // Other keys kitty numbers in the private use area (media keys and such).
    KeyEvent key = NamedKey(Key::Other, mods);
    key.Number = static_cast<std::uint32_t>(code);
    return key;
  }
  if (code >= 0 && code < 0x20) return withMods(asciiKey(static_cast<unsigned char>(code)), mods);
  if (!isPrintable(code)) return std::nullopt;
  if ((mods & ModCtrl) && code < 0x80 && std::isalpha(static_cast<int>(code))) {
    // Control letters keep the names they have in the plain keyboard mode.
    return NamedKey(ControlLetter(static_cast<char>(code)), mods);
  }
  if (auto byte = controlSymbolByte(code); byte && (mods & ModCtrl)) return controlSymbolKey(*byte, mods);
  if (text.empty()) {
    long shown = (mods & ModShift) && isPrintable(shifted) ? shifted : code;
    core::AppendRune(text, static_cast<Rune>(shown));
  }
  return TextKey(std::move(text), mods);
}

}  // namespace tovra::platform::term
