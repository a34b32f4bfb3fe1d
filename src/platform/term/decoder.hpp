#pragma once
// Turns the bytes a terminal sends into events. Pure: the caller gives it the
// bytes as they were read (a read may end anywhere, even inside a character
// or a sequence) and the time, and asks again once Deadline has passed, so
// that a lone ESC becomes "Esc" and a cut-off sequence is settled.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/screen.hpp"

namespace tovra::platform::term {

// What the terminal answered to the queries sent at start-up.
struct TerminalReplies {
  // The kitty keyboard flags (CSI ? flags u).
  std::optional<int> KittyFlags;
  // Whether the kitty answer came before the primary device attributes.
  bool KittyBeforeAttributes = false;
  // The primary device attributes (CSI ? ... c) came.
  bool PrimaryAttributes = false;
  // DECRQM answers: mode -> 0 unknown, 1 set, 2 reset, 3 always set, 4 always reset.
  std::map<int, int> Modes;
  // The modifyOtherKeys level (CSI > 4 ; v m).
  std::optional<int> ModifyOtherKeys;
};

class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a lone ESC waits for a following byte before it is "Esc".
  static constexpr std::chrono::milliseconds EscWait{25};
  // How long the rest of a started sequence or character may take.
  static constexpr std::chrono::milliseconds SequenceWait{500};
  // How long a pasted block may go without a byte before it counts as
  // ended: its end marker was lost, or a program sent a start alone.
  static constexpr std::chrono::seconds PasteWait{2};
  // Longer sequences than these are garbage and dropped.
  static constexpr std::size_t MaxControlSequence = 256;
  static constexpr std::size_t MaxStringSequence = 64 * 1024;

  // Decodes bytes; complete events are appended to out.
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<Event>& out);
  // A typed key mostly comes alone as a plain byte. While nothing is held,
  // decodes the plain keys at the front of bytes (each a byte below 0x80
  // that nothing can join) without holding them, and gives back the rest,
  // which needs Feed and the time. Feed starts with it.
  std::string_view FeedPlain(std::string_view bytes, std::vector<Event>& out);
  // When held bytes must be settled, or a pasted block ended, if nothing
  // else comes; none when neither waits.
  std::optional<Clock::time_point> Deadline() const;
  // Whether there is such a deadline.
  bool Waiting() const { return !held_.empty() || skipping_ != Skip::None || inPaste_; }
  // Settles held bytes once their deadline has passed, and ends a pasted
  // block (with a paste end event) once PasteWait has passed without a
  // byte (earlier calls do nothing).
  void Expire(Clock::time_point now, std::vector<Event>& out);
  // Settles held bytes at once.
  void Flush(std::vector<Event>& out);

  // Extended keyboard mode (the kitty flags are pushed): CSI Z is "Shift+Tab"
  // instead of "Backtab".
  void SetExtended(bool on) { extended_ = on; }
  bool InPaste() const { return inPaste_; }
  const TerminalReplies& Replies() const { return replies_; }

 private:
  // Decodes one item from the front of buf, appending its events; returns
  // the bytes used, or 0 when buf ends inside the item and settle is false.
  // With settle, every call uses at least one byte.
  std::size_t parseOne(std::string_view buf, bool settle, std::vector<Event>& out);
  std::size_t parseEscape(std::string_view buf, bool settle, std::vector<Event>& out);
  // A byte below 0x80 that nothing can join (ESC aside, which parseEscape
  // reads): its key, and 1; else nothing, and 0.
  std::size_t parseAscii(std::string_view buf, std::vector<Event>& out);
  std::size_t parseText(std::string_view buf, bool settle, std::vector<Event>& out);
  std::size_t parseCsi(std::string_view buf, bool settle, std::vector<Event>& out);
  std::size_t parseSs3(std::string_view buf, bool settle, std::vector<Event>& out);
  std::size_t parseString(std::string_view buf, bool settle);
  std::size_t parsePaste(std::string_view buf, bool settle, std::vector<Event>& out);
  std::size_t skipString(std::string_view buf);
  std::size_t skipControl(std::string_view buf);
  void dispatchCsi(std::string_view body, std::vector<Event>& out);
  void run(bool settle, std::vector<Event>& out);

  std::string held_;
  Clock::time_point deadline_{};
  Clock::time_point pasteDeadline_{};
  bool extended_ = false;
  bool inPaste_ = false;
  // Inside a sequence too long to hold: its bytes are dropped up to its end.
  enum class Skip { None, String, Control };
  Skip skipping_ = Skip::None;
  TerminalReplies replies_;
};

}  // namespace tovra::platform::term
