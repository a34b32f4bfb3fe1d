#pragma once
// The terminal screen: colours, styles, input events and the Screen
// interface that drawing and key dispatch use. TerminalScreen (terminal.hpp)
// drives the real terminal; MemoryScreen (memory.hpp) keeps everything in
// memory for tests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/utf8.hpp"

namespace tovra::platform::term {

using core::Rune;

// A colour: the terminal's default, an entry of its 16-colour palette, or a
// 24-bit colour.
class Color {
 public:
  enum class Kind : std::uint8_t { Default, Palette, Rgb };

  // The terminal's default colour.
  constexpr Color() = default;
  static constexpr Color Default() { return Color(); }
  // Palette entries 0 to 15; a larger index is taken modulo 16.
  static constexpr Color Palette(int index) { return Color(Kind::Palette, static_cast<std::uint32_t>(index & 15)); }
  static constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Kind::Rgb, (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
  }
  // 0xRRGGBB.
  static constexpr Color Hex(std::uint32_t rgb) { return Color(Kind::Rgb, rgb & 0xFFFFFF); }

  constexpr Kind GetKind() const { return kind_; }
  constexpr bool IsDefault() const { return kind_ == Kind::Default; }
  // The palette index (Palette) or 0xRRGGBB (Rgb); 0 for Default.
  constexpr std::uint32_t Value() const { return value_; }
  constexpr std::uint8_t R() const { return static_cast<std::uint8_t>(value_ >> 16); }
  constexpr std::uint8_t G() const { return static_cast<std::uint8_t>(value_ >> 8); }
  constexpr std::uint8_t B() const { return static_cast<std::uint8_t>(value_); }

  constexpr bool operator==(const Color&) const = default;

 private:
  constexpr Color(Kind kind, std::uint32_t value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::Default;
  std::uint32_t value_ = 0;
};

// Text attributes, combined as a bit set.
using AttrMask = std::uint16_t;
inline constexpr AttrMask AttrNone = 0;
inline constexpr AttrMask AttrBold = 1 << 0;
inline constexpr AttrMask AttrDim = 1 << 1;
inline constexpr AttrMask AttrItalic = 1 << 2;
inline constexpr AttrMask AttrUnderline = 1 << 3;
inline constexpr AttrMask AttrBlink = 1 << 4;
inline constexpr AttrMask AttrReverse = 1 << 5;
inline constexpr AttrMask AttrStrikeThrough = 1 << 6;

// A cell's look. Style() is the plain default style: default colours, no
// attributes; cells in it show in the screen's default style (SetStyle).
// Setters return a changed copy: Style().Foreground(c).Background(d).
class Style {
 public:
  constexpr Style() = default;

  constexpr Style Foreground(Color c) const {
    Style s = *this;
    s.fg_ = c;
    return s;
  }
  constexpr Style Background(Color c) const {
    Style s = *this;
    s.bg_ = c;
    return s;
  }
  constexpr Style Attributes(AttrMask a) const {
    Style s = *this;
    s.attrs_ = a;
    return s;
  }
  constexpr Style Bold(bool on) const { return with(AttrBold, on); }
  constexpr Style Italic(bool on) const { return with(AttrItalic, on); }
  constexpr Style Underline(bool on) const { return with(AttrUnderline, on); }
  constexpr Style Reverse(bool on) const { return with(AttrReverse, on); }

  constexpr Color Fg() const { return fg_; }
  constexpr Color Bg() const { return bg_; }
  constexpr AttrMask Attrs() const { return attrs_; }

  constexpr bool operator==(const Style&) const = default;

 private:
  constexpr Style with(AttrMask a, bool on) const {
    Style s = *this;
    s.attrs_ = on ? (attrs_ | a) : (attrs_ & static_cast<AttrMask>(~a));
    return s;
  }
  Color fg_;
  Color bg_;
  AttrMask attrs_ = AttrNone;
};

// Modifier keys held with a key, as a bit set. Each group has a plain bit and,
// where the terminal tells which side's key is held, a side bit.
using ModMask = std::uint16_t;
inline constexpr ModMask ModNone = 0;
inline constexpr ModMask ModShift = 1 << 0;
inline constexpr ModMask ModAlt = 1 << 1;
inline constexpr ModMask ModMeta = 1 << 2;
inline constexpr ModMask ModCtrl = 1 << 3;
inline constexpr ModMask ModHyper = 1 << 4;
inline constexpr ModMask ModLeftShift = 1 << 5;
inline constexpr ModMask ModRightShift = 1 << 6;
inline constexpr ModMask ModLeftAlt = 1 << 7;
inline constexpr ModMask ModRightAlt = 1 << 8;
inline constexpr ModMask ModLeftMeta = 1 << 9;
inline constexpr ModMask ModRightMeta = 1 << 10;
inline constexpr ModMask ModLeftCtrl = 1 << 11;
inline constexpr ModMask ModRightCtrl = 1 << 12;
inline constexpr ModMask ModLeftHyper = 1 << 13;
inline constexpr ModMask ModRightHyper = 1 << 14;

// The key of a key event. `Rune` is a text key (its characters are the
// event's Text); `Other` is a key without a name of its own, known by its
// number. Everything else is a named key.
enum class Key : std::uint16_t {
  Rune,
  Other,
  Enter,
  Backspace,
  Tab,
  Backtab,
  Esc,
  Backspace2,
  Delete,
  Insert,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  UpLeft,
  UpRight,
  DownLeft,
  DownRight,
  Center,
  PgUp,
  PgDn,
  Clear,
  Exit,
  Cancel,
  Pause,
  Print,
  Menu,
  CapsLock,
  ScrollLock,
  NumLock,
  Shift,
  Ctrl,
  Alt,
  Meta,
  Hyper,
  F1,  // F1 to F64 follow in order: FunctionKey(n)
  F64 = F1 + 63,
  CtrlA,  // CtrlA to CtrlZ follow in order: ControlLetter('A' + i)
  CtrlZ = CtrlA + 25,
};

// F1 to F64.
constexpr Key FunctionKey(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }
// 'A' to 'Z' (or lower case).
constexpr Key ControlLetter(char letter) {
  int i = (letter >= 'a' && letter <= 'z') ? letter - 'a' : letter - 'A';
  return static_cast<Key>(static_cast<int>(Key::CtrlA) + i);
}

// The key word of a named key ("Enter", "F12", "Ctrl-Q"); empty for Rune and Other.
std::string_view KeyWord(Key key);

struct KeyEvent {
  Key Code = Key::Rune;
  ModMask Mods = ModNone;
  // A text key's characters (one grapheme cluster); for Other, what the
  // terminal gave as its text, possibly empty.
  std::string Text;
  // For Other: the key's number.
  std::uint32_t Number = 0;

  // Whether this is a text key, one that types its Text.
  bool IsText() const { return Code == Key::Rune; }
  // The key's name: modifier words then the key word, joined with "+",
  // such as "Ctrl+Left", "Rune[a]", "Alt+Rune[x]", "Ctrl+Q", "LeftShift".
  std::string Name() const;

  bool operator==(const KeyEvent&) const = default;
};

// A text key typing text, with modifiers.
KeyEvent TextKey(std::string text, ModMask mods = ModNone);
// A named key (or a control letter) with modifiers.
KeyEvent NamedKey(Key key, ModMask mods = ModNone);

// The start (Start true) or the end of a bracketed paste.
struct PasteEvent {
  bool Start = true;
  bool operator==(const PasteEvent&) const = default;
};

// The terminal's size changed; the new size in cells.
struct ResizeEvent {
  int Width = 0;
  int Height = 0;
  bool operator==(const ResizeEvent&) const = default;
};

enum class MouseButton : std::uint8_t { None, Left, Middle, Right, WheelUp, WheelDown, WheelLeft, WheelRight, Other };

// A mouse report: position in cells (0-based), the button, press or release,
// motion (drag or plain movement).
struct MouseEvent {
  int X = 0;
  int Y = 0;
  MouseButton Button = MouseButton::None;
  ModMask Mods = ModNone;
  bool Release = false;
  bool Motion = false;
  bool operator==(const MouseEvent&) const = default;
};

// The terminal window gained (true) or lost focus.
struct FocusEvent {
  bool Focused = true;
  bool operator==(const FocusEvent&) const = default;
};

// The terminal went away (closed, hung up) or the screen was finalised: no
// more input will come, and the editor should end.
struct TerminalLostEvent {
  std::string Reason;
  bool operator==(const TerminalLostEvent&) const = default;
};

// A signal asked the program to end (a hang-up, SIGTERM, SIGINT or
// SIGQUIT); the program may keep the user's work before it ends by it.
struct EndingSignalEvent {
  int Signal = 0;
  bool operator==(const EndingSignalEvent&) const = default;
};

// Posted by the program itself (PostEvent) to wake a waiting PollEvent.
struct InterruptEvent {
  std::uint64_t Tag = 0;
  bool operator==(const InterruptEvent&) const = default;
};

using Event = std::variant<KeyEvent, PasteEvent, ResizeEvent, MouseEvent, FocusEvent, TerminalLostEvent,
                           EndingSignalEvent, InterruptEvent>;

struct ScreenSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// A screen of cells. Positions are (column, row) from (0, 0) at the top left;
// positions outside the screen are ignored. Drawing changes the cell buffer
// only; Show makes it visible.
class Screen {
 public:
  virtual ~Screen() = default;

  // Takes over the terminal; an error says why it could not.
  virtual MaybeError Init() = 0;
  // Gives the terminal back as it was; safe to call twice.
  virtual void Fini() = 0;

  virtual ScreenSize Size() const = 0;

  // Sets one cell to a character with optional combining characters. A
  // control character shows as a visible replacement.
  virtual void SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style) = 0;
  void SetCell(int x, int y, Rune r, Style style) { SetContent(x, y, r, {}, style); }

  // Writes text from column x on row y: grapheme clusters one after another,
  // each taking as many cells as its display width. Stops at the right edge
  // (a wide cluster that does not fit is not written) and at the first line
  // break; never wraps. Nothing is written when x < 0 or the start lies off
  // the screen. Control characters and invalid bytes show as visible
  // replacements. Returns the column after the last cell written.
  virtual int WriteString(int x, int y, std::string_view text, Style style) = 0;

  // Every cell a space in the plain default style.
  virtual void Clear() = 0;
  // Every cell of row y so; nothing for a row off the screen.
  virtual void ClearRow(int y) = 0;
  // Sends the cells that changed since the last Show.
  virtual void Show() = 0;
  // Re-reads the size, clears the terminal and sends every cell.
  virtual void Sync() = 0;

  // The style cells in the plain default style show in.
  virtual void SetStyle(Style style) = 0;
  virtual Style GetStyle() const = 0;

  // Mouse reporting: buttons, drags, all motion, SGR encoding.
  virtual void EnableMouse() = 0;
  virtual void DisableMouse() = 0;
  // Bracketed paste.
  virtual void EnablePaste() = 0;
  virtual void DisablePaste() = 0;

  // Whether an event is already queued, so that PollEvent gives it without
  // waiting: a frame need not be shown when the next event is already there.
  virtual bool InputPending() = 0;
  // The next event, waiting until there is one. After the terminal is lost or
  // the screen finalised, every call gives a TerminalLostEvent at once.
  virtual Event PollEvent() = 0;
  // Queues an event behind those already there; safe from any thread.
  virtual void PostEvent(Event event) = 0;
};

}  // namespace tovra::platform::term
