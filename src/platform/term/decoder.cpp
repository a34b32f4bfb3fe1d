/*
 * Turns the raw bytes a terminal sends into key, mouse, focus and paste events, and records the
 * terminal's replies to queries in replies_. Feed first lets FeedPlain handle plain characters,
 * then appends the rest to held_, and run picks a parser for each step from skipping_ and
 * inPaste_. A parser returns the number of bytes it used; on 0, run keeps the rest in held_ for a
 * later call. Feed also sets the deadlines that Deadline reports. Once one has passed, Expire
 * settles what is held: an ESC alone becomes the Esc key, an unfinished sequence is dropped.
 */
#include "platform/term/decoder.hpp"
#include "platform/term/keycodes.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <utf8proc.h>

namespace tovra::platform::term {
namespace {

constexpr char esc = '\x1b';
// Inside a paste these bytes are matched as they stand by parsePaste; outside one they go through
// parseCsi like any other sequence.
constexpr std::string_view pasteEnd = "\x1b[201~";

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
// ESC followed by one of these starts a string (DCS, OSC, APC, PM, SOS).
bool startsString(char c) { return isOneOf(c, "P]_^X"); }

// Bytes that cannot lead a longer sequence (ASCII, continuation bytes, 0xC0, 0xC1 and 0xF5 up)
// give 1, so isCutCharacter never waits for more after them.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Whether buf starts with a UTF-8 sequence that more bytes could complete.
bool isCutCharacter(std::string_view buf) {
  // buf must not be empty. E2 82 needs three bytes and has two, so it is cut; E2 41 is not, since
  // 41 can't continue it and waiting would not help.
  std::size_t need = utf8Length(static_cast<unsigned char>(buf[0]));
  if (need <= buf.size()) return false;
  for (std::size_t i = 1; i < buf.size(); ++i) {
    if (!core::IsContinuationByte(static_cast<unsigned char>(buf[i]))) return false;
  }
  return true;
}

// The parameters of a control sequence: numbers split at ";" and then ":";
// -1 where a number is missing.
struct CsiParams {
  char prefix = 0;  // one of "<=>?" or none
  std::vector<std::vector<long>> params;
  std::string intermediates;
  char final = 0;

  // Gives missing for a number that is absent or was left empty, while a written 0 comes back as
  // 0; callers that need 1 or more must handle that themselves.
  long at(std::size_t i, std::size_t sub, long missing) const {
    if (i >= params.size() || sub >= params[i].size() || params[i][sub] < 0) return missing;
    return params[i][sub];
  }
};

// body runs from after "CSI" up to and including the final byte, so it is never empty. "97:65;5u"
// gives final 'u' and params {{97, 65}, {5}}; a body of only "A" still gives one parameter,
// {{-1}}.
CsiParams splitCsi(std::string_view body) {
  CsiParams csi;
  csi.final = body.back();
  body.remove_suffix(1);
  if (!body.empty() && isOneOf(body.front(), "<=>?")) {
    csi.prefix = body.front();
    body.remove_prefix(1);
  }
  std::vector<long> current{-1};
  for (char ch : body) {
    if (ch >= '0' && ch <= '9') {
      long& n = current.back();
      // The first digit replaces the -1. The cap keeps a long run of digits from overflowing: even
      // where long has 32 bits, 100,000,000 * 10 + 9 still fits.
      n = std::min<long>((n < 0 ? 0 : n) * 10 + (ch - '0'), 100'000'000);
    } else if (ch == ':') {
      current.push_back(-1);
    } else if (ch == ';') {
      csi.params.push_back(std::move(current));
      current.assign(1, -1);
    } else if (ch >= 0x20 && ch <= 0x2F) {
      csi.intermediates += ch;
    }
  }
  csi.params.push_back(std::move(current));
  return csi;
}

// The text of a kitty key: the code points of its third parameter.
std::string kittyText(const CsiParams& csi) {
  std::string text;
  if (csi.params.size() < 3) return text;
  for (long c : csi.params[2]) {
    if (isPrintable(c)) core::AppendRune(text, static_cast<Rune>(c));
  }
  return text;
}

// b packs the button and modifiers as bits: 16 is the left button with Ctrl, 35 (32 + 3) is motion
// with no button, 65 (64 + 1) is the wheel turned down. x and y count from 0; a coordinate sent as
// 0 arrives here as -1 and is raised to 0.
MouseEvent mouseFromButtons(long b, int x, int y, bool release) {
  MouseEvent mouse;
  mouse.X = std::max(x, 0);
  mouse.Y = std::max(y, 0);
  mouse.Release = release;
  mouse.Motion = (b & 32) != 0;
  if (b & 4) mouse.Mods |= ModShift;
  if (b & 8) mouse.Mods |= ModMeta;
  if (b & 16) mouse.Mods |= ModCtrl;
  // Two bits, so the index into either table below is 0 to 3, even when an X10 byte under 32 makes
  // b negative.
  long low = b & 3;
  if (b & 128) {
    mouse.Button = MouseButton::Other;
  } else if (b & 64) {
    static constexpr std::array<MouseButton, 4> wheel{MouseButton::WheelUp, MouseButton::WheelDown,
                                                      MouseButton::WheelLeft, MouseButton::WheelRight};
    mouse.Button = wheel[low];
  } else {
    static constexpr std::array<MouseButton, 4> buttons{MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                                        MouseButton::None};
    mouse.Button = buttons[low];
  }
  return mouse;
}
}  // namespace

// Returns the bytes it did not use. It may run only when nothing is held, pasted or skipped, since
// otherwise the new bytes continue something older. It stops at an ESC, which parseAscii would
// take for a finished key, and at a character that a following non-ASCII byte might join.
std::string_view InputDecoder::FeedPlain(std::string_view bytes, std::vector<Event>& out) {
  if (!held_.empty() || inPaste_ || skipping_ != Skip::None) return bytes;
  std::size_t used;
  while (!bytes.empty() && bytes[0] != esc && (used = parseAscii(bytes, out)) != 0) bytes.remove_prefix(used);
  return bytes;
}

void InputDecoder::Feed(std::string_view bytes, Clock::time_point now, std::vector<Event>& out) {
  bytes = FeedPlain(bytes, out);
  if (bytes.empty()) return;  // nothing is held, so no deadline is due
  held_.append(bytes);
  run(false, out);
  // What is held may be a whole key press: Esc, Alt+Esc, or Alt with a character that also starts
  // a string, such as Alt+P. These get EscWait; anything else held is plainly part of something
  // longer and gets SequenceWait.
  bool shortWait =
      !inPaste_ && skipping_ == Skip::None &&
      (held_ == "\x1b" || (held_.size() == 2 && held_[0] == esc && (startsString(held_[1]) || held_[1] == esc)));
  deadline_ = now + (shortWait ? std::chrono::milliseconds(EscWait) : std::chrono::milliseconds(SequenceWait));
  // Each feed during a paste moves this on, so only a pause ends the paste, not its length.
  if (inPaste_) pasteDeadline_ = now + PasteWait;
}

std::optional<InputDecoder::Clock::time_point> InputDecoder::Deadline() const {
  std::optional<Clock::time_point> deadline;
  if (!held_.empty() || skipping_ != Skip::None) deadline = deadline_;
  if (inPaste_ && (!deadline || pasteDeadline_ < *deadline)) deadline = pasteDeadline_;
  return deadline;
}

void InputDecoder::Expire(Clock::time_point now, std::vector<Event>& out) {
  // This comes before the paste check because Flush empties held_, which that check requires.
  if ((!held_.empty() || skipping_ != Skip::None) && now >= deadline_) Flush(out);
  if (inPaste_ && held_.empty() && now >= pasteDeadline_) {
    // Without this the keys that follow (F12 and ctrl+q among them) would
    // be dropped as pasted text for ever.
    inPaste_ = false;
    out.emplace_back(PasteEvent{false});
  }
}

void InputDecoder::Flush(std::vector<Event>& out) {
  run(true, out);
  // A skip can still be on with held_ empty, in which case run's loop does nothing and cannot end
  // it.
  skipping_ = Skip::None;
}

void InputDecoder::run(bool settle, std::vector<Event>& out) {
  std::size_t pos = 0;
  while (pos < held_.size()) {
    std::string_view rest = std::string_view(held_).substr(pos);
    // Chosen anew at each step, as a parser may change the state: after CSI 200 ~ the next bytes
    // of the same buffer already go to parsePaste.
    std::size_t used = skipping_ == Skip::String    ? skipString(rest)
                       : skipping_ == Skip::Control ? skipControl(rest)
                       : inPaste_                   ? parsePaste(rest, settle, out)
                                                    : parseOne(rest, settle, out);
    if (used == 0) {
      if (!settle) break;
      used = rest.size();  // a sequence being skipped ends with the wait
      skipping_ = Skip::None;
    }
    pos += used;
  }
  // Erased once, after the loop, because the parsers work on views into held_.
  held_.erase(0, pos);
}

std::size_t InputDecoder::parseOne(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (buf[0] == esc) return parseEscape(buf, settle, out);
  return parseText(buf, settle, out);
}

std::size_t InputDecoder::parseEscape(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (buf.size() == 1) {
    if (!settle) return 0;
    out.emplace_back(NamedKey(Key::Esc));
    return 1;
  }
  char c = buf[1];
  if (c == '[') return parseCsi(buf, settle, out);
  if (c == 'O') return parseSs3(buf, settle, out);
  if (startsString(c) && buf.size() > 2) return parseString(buf, settle);

  // ESC ESC [ A is an arrow key with Alt, so the first ESC is set aside and the rest parsed as a
  // sequence. With ESC ESC x, the two ESCs are Alt+Esc and x is read afterwards.
  bool sequenceFollows = c == esc && buf.size() > 2 && (buf[2] == '[' || buf[2] == 'O');
  if (c == esc && !sequenceFollows) {
    if (buf.size() == 2 && !settle) return 0;
    out.emplace_back(NamedKey(Key::Esc, ModAlt));
    return 2;
  }
  // Could be Alt+P or the start of a string. Once settled, it falls through to parseText and
  // becomes the key with Alt.
  if (buf.size() == 2 && !settle && startsString(c)) return 0;
  // ESC before a key is that key with Alt.
  std::vector<Event> inner;
  std::size_t used = sequenceFollows ? parseOne(buf.substr(1), settle, inner) : parseText(buf.substr(1), settle, inner);
  // Nothing has been added to out yet, so the whole sequence, first ESC included, can be parsed
  // again when more bytes come.
  if (used == 0) return 0;
  for (auto& event : inner) {
    if (auto* key = std::get_if<KeyEvent>(&event)) key->Mods |= ModAlt;
    out.push_back(std::move(event));
  }
  return used + 1;
}

// Takes one byte that is a key by itself, or returns 0 and leaves it to parseText. A letter before
// a non-ASCII byte is left, since that byte may begin a combining mark; a letter at the end of buf
// is sent at once, so a mark that comes later is a key of its own.
std::size_t InputDecoder::parseAscii(std::string_view buf, std::vector<Event>& out) {
  auto lead = static_cast<unsigned char>(buf[0]);
  if (lead < 0x20 || lead == 0x7F) {
    out.emplace_back(asciiKey(lead));
    return 1;
  }
  if (lead < 0x80 && (buf.size() == 1 || static_cast<unsigned char>(buf[1]) < 0x80)) {
    // Nothing can join it. Made in place: the one character fits the
    // string's own storage, so the key costs no allocation.
    std::get<KeyEvent>(out.emplace_back(std::in_place_type<KeyEvent>)).Text.assign(1, static_cast<char>(lead));
    return 1;
  }
  return 0;
}

std::size_t InputDecoder::parseText(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (std::size_t used = parseAscii(buf, out)) return used;
  auto lead = static_cast<unsigned char>(buf[0]);
  if (lead >= 0x80 && isCutCharacter(buf)) {
    // When settled, one byte is given up as U+FFFD and the next is read afresh, so a held E2 82
    // gives two of them.
    if (!settle) return 0;
    out.emplace_back(TextKey(core::EncodeRune(core::RuneError)));
    return 1;
  }
  auto first = core::DecodeRune(buf);
  // An invalid byte decodes to U+FFFD with size 1; a U+FFFD that was really sent takes three bytes
  // and is not caught by the second test.
  if (!isPrintable(first.rune) || (first.rune == core::RuneError && first.size == 1)) {
    out.emplace_back(TextKey(core::EncodeRune(core::RuneError)));
    return first.size;
  }
  // Characters that form one grapheme cluster (a letter and its marks) are
  // one key, as far as they have arrived.
  std::size_t pos = first.size;
  Rune prev = first.rune;
  utf8proc_int32_t state = 0;
  while (pos < buf.size()) {
    // The cluster so far is sent without waiting; the cut character stays for the next step.
    if (isCutCharacter(buf.substr(pos))) break;
    auto next = core::DecodeRune(buf.substr(pos));
    if (next.rune == core::RuneError && next.size == 1) break;
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(next.rune),
                                         &state)) {
      break;
    }
    prev = next.rune;
    pos += next.size;
  }
  out.emplace_back(TextKey(std::string(buf.substr(0, pos))));
  return pos;
}

std::size_t InputDecoder::parseCsi(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (buf.size() == 2) {
    if (!settle) return 0;
    out.emplace_back(TextKey("[", ModAlt));
    return 2;
  }
  if (buf[2] == '[') {
    // The Linux console's F1 to F5: CSI [ A to CSI [ E.
    if (buf.size() == 3) return settle ? 3 : 0;
    if (buf[3] >= 'A' && buf[3] <= 'E') {
      out.emplace_back(NamedKey(FunctionKey(buf[3] - 'A' + 1)));
      return 4;
    }
    return 3;
  }
  if (buf[2] == 'M') {
    // X10 mouse: three raw bytes follow.
    if (buf.size() < 6) return settle ? buf.size() : 0;
    auto raw = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(buf[i])); };
    long b = raw(3) - 32;
    // X10 names no button on release: byte 35 gives b = 3, a release, unless the motion bit is
    // set. Positions are sent as 33 for the first column or row, hence the 33.
    out.emplace_back(mouseFromButtons(b, raw(4) - 33, raw(5) - 33, (b & 3) == 3 && !(b & 32)));
    return 6;
  }
  for (std::size_t i = 2; i < buf.size(); ++i) {
    auto ch = static_cast<unsigned char>(buf[i]);
    if (ch >= 0x40 && ch <= 0x7E) {
      // The length i - 1 takes in the final byte: for ESC [ A, i is 2 and the body is "A".
      dispatchCsi(buf.substr(2, i - 1), out);
      return i + 1;
    }
    // Anything but parameter and intermediate bytes breaks the sequence off;
    // that byte is read afresh.
    if (ch < 0x20 || ch > 0x3F) return i;
    // Stops held_ from growing with a sequence that never ends: the bytes so far are dropped, and
    // skipControl drops the rest as it arrives.
    if (i - 2 >= MaxControlSequence) {
      skipping_ = Skip::Control;
      return i;
    }
  }
  // A sequence that never got its final byte is dropped whole; otherwise its parameters would show
  // up as typed text.
  return settle ? buf.size() : 0;
}

void InputDecoder::dispatchCsi(std::string_view body, std::vector<Event>& out) {
  CsiParams csi = splitCsi(body);
  if (csi.prefix == '?') {
    if (csi.final == 'u' && csi.intermediates.empty()) {
      replies_.KittyFlags = csi.at(0, 0, 0);
      // Keeps the order of the two replies: true only if no primary attributes reply had come
      // before this one.
      replies_.KittyBeforeAttributes = !replies_.PrimaryAttributes;
    } else if (csi.final == 'c') {
      replies_.PrimaryAttributes = true;
    } else if (csi.final == 'y' && csi.intermediates == "$") {
      replies_.Modes[csi.at(0, 0, 0)] = static_cast<int>(csi.at(1, 0, 0));
    }
    return;
  }
  if (csi.prefix == '>') {
    if (csi.final == 'm' && csi.at(0, 0, 0) == 4) replies_.ModifyOtherKeys = static_cast<int>(csi.at(1, 0, 0));
    return;
  }
  if (csi.prefix == '<') {
    if (csi.final == 'M' || csi.final == 'm') {
      // Positions count from 1 here: "<0;10;5M" is the left button pressed at X 9, Y 4.
      out.emplace_back(mouseFromButtons(csi.at(0, 0, 0), static_cast<int>(csi.at(1, 0, 1) - 1),
                                        static_cast<int>(csi.at(2, 0, 1) - 1), csi.final == 'm'));
    }
    return;
  }
  if (csi.prefix != 0 || !csi.intermediates.empty()) return;

  // Key release reports (kitty event type 3) are dropped.
  if (csi.at(1, 1, 1) == 3) return;
  ModMask mods = modsFromParam(csi.at(1, 0, 1));
  // Tested before the switch, so a final letter this knows never reaches the cases below.
  if (auto key = legacyLetterKey(csi.final)) {
    out.emplace_back(NamedKey(*key, mods));
    return;
  }
  switch (csi.final) {
    case 'Z':
      // Shift+Tab is reported either as Tab with Shift or as Backtab without it; other modifiers
      // are kept in both.
      if (extended_) {
        out.emplace_back(NamedKey(Key::Tab, mods | ModShift));
      } else {
        out.emplace_back(NamedKey(Key::Backtab, static_cast<ModMask>(mods & ~ModShift)));
      }
      return;
    case 'I':
    case 'O':
      if (csi.params.size() == 1 && csi.at(0, 0, -1) < 0) out.emplace_back(FocusEvent{csi.final == 'I'});
      return;
    case '~': {
      long n = csi.at(0, 0, 0);
      if (n == 200 || n == 201) {
        // From here on run sends the bytes to parsePaste, until the end marker or the paste
        // deadline.
        inPaste_ = n == 200;
        out.emplace_back(PasteEvent{inPaste_});
      } else if (n == 27) {
        // modifyOtherKeys: CSI 27 ; m ; code ~
        if (auto key = codeKey(csi.at(2, 0, -1), modsFromParam(csi.at(1, 0, 1)), "", -1)) out.emplace_back(*key);
      } else if (auto key = tildeKey(n)) {
        out.emplace_back(NamedKey(*key, mods));
      }
      return;
    }
    case 'u':
      if (auto key = codeKey(csi.at(0, 0, -1), mods, kittyText(csi), csi.at(0, 1, -1))) out.emplace_back(*key);
      return;
    default:
      return;  // anything else (reports nobody asked for) is swallowed
  }
}

std::size_t InputDecoder::parseSs3(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (buf.size() == 2) {
    if (!settle) return 0;
    out.emplace_back(TextKey("O", ModAlt));
    return 2;
  }
  std::size_t at = 2;
  ModMask mods = ModNone;
  if (buf[2] >= '2' && buf[2] <= '9') {
    // Some terminals put the modifier between: SS3 5 A.
    if (buf.size() == 3) return settle ? 3 : 0;
    mods = modsFromParam(buf[2] - '0');
    at = 3;
  }
  char c = buf[at];
  auto ch = static_cast<unsigned char>(c);
  if (ch < 0x20 || ch >= 0x7F) {
    out.emplace_back(TextKey("O", ModAlt));
    // Only ESC O is used, so a digit taken for a modifier above is read again as text.
    return 2;
  }
  // The application keypad: SS3 j to y are * + , - . / and the digits.
  static constexpr std::string_view keypad = "*+,-./0123456789";
  if (auto key = legacyLetterKey(c)) {
    out.emplace_back(NamedKey(*key, mods));
  } else if (c == 'M') {
    out.emplace_back(NamedKey(Key::Enter, mods));
  } else if (c == 'X') {
    out.emplace_back(TextKey("=", mods));
  } else if (c >= 'j' && c <= 'y') {
    // The string follows the order of the letters: 'j' is index 0, '*', and 'p' is index 6, '0'.
    out.emplace_back(TextKey(std::string(1, keypad[c - 'j']), mods));
  }
  return at + 1;
}

// Finds the end of a string, BEL or ESC '\', and drops the contents without any event. While the
// end is missing, each call searches again from the start, which MaxStringSequence keeps bounded.
std::size_t InputDecoder::parseString(std::string_view buf, bool settle) {
  for (std::size_t i = 2; i < buf.size(); ++i) {
    if (buf[i] == '\x07') return i + 1;
    if (buf[i] == esc && i + 1 < buf.size() && buf[i + 1] == '\\') return i + 2;
  }
  if (buf.size() > MaxStringSequence) {
    skipping_ = Skip::String;
    // A last ESC stays held, as it may be the first half of ESC '\'; skipString needs to see both
    // bytes together.
    return buf.back() == esc ? buf.size() - 1 : buf.size();
  }
  return settle ? buf.size() : 0;
}

std::size_t InputDecoder::skipString(std::string_view buf) {
  for (std::size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] == '\x07') {
      skipping_ = Skip::None;
      return i + 1;
    }
    if (buf[i] == esc) {
      if (i + 1 == buf.size()) return i;  // perhaps the start of ESC '\'
      if (buf[i + 1] == '\\') {
        skipping_ = Skip::None;
        return i + 2;
      }
    }
  }
  // No end yet: everything is dropped and skipping_ stays set, so the next feed goes on here.
  return buf.size();
}

std::size_t InputDecoder::skipControl(std::string_view buf) {
  for (std::size_t i = 0; i < buf.size(); ++i) {
    auto ch = static_cast<unsigned char>(buf[i]);
    if (ch >= 0x40 && ch <= 0x7E) {
      skipping_ = Skip::None;
      return i + 1;
    }
    if (ch < 0x20 || ch > 0x3F) {
      skipping_ = Skip::None;
      return i;
    }
  }
  return buf.size();
}

std::size_t InputDecoder::parsePaste(std::string_view buf, bool settle, std::vector<Event>& out) {
  if (buf[0] != esc) return parseText(buf, settle, out);
  if (buf.starts_with(pasteEnd)) {
    inPaste_ = false;
    out.emplace_back(PasteEvent{false});
    return pasteEnd.size();
  }
  // "ESC [ 2 0" may still become the end marker, so it waits. "ESC [ 2 0 x" can't: the ESC is sent
  // as a key and "[20x" follows as text.
  if (pasteEnd.starts_with(buf) && !settle) return 0;
  // Inside a paste an ESC is only text: the end marker is all that is looked for.
  out.emplace_back(NamedKey(Key::Esc));
  return 1;
}

}  // namespace tovra::platform::term
