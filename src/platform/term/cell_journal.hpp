#pragma once
// The write journal of a cell buffer's row: the writes made to the row since
// its last clear, recorded rather than applied, so that a row drawn again as
// it was is told from the writes before without its cells being written or
// compared again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::platform::term {

// The style of a cell as a cell buffer keeps it: two equal styles keep
// equal, so a run of cells in one style is told by comparing these.
struct PackedStyle {
  std::uint32_t Fg;  // Color kind << 24 | value
  std::uint32_t Bg;
  std::uint16_t Attrs;

  bool operator==(const PackedStyle&) const = default;
};

// The writes of one row since its last Clear, encoded one after another,
// and those before the Clear: whether a row's writes are those of the frame
// before is told by comparing the two, a few bytes for each write.
class RowJournal {
 public:
  // A WriteString (its text follows), one of printable ASCII characters
  // only, a cell each (its text follows), or a SetContent (its runes follow).
  enum class Kind : char { Text = 'W', Plain = 'P', Content = 'S' };
  struct Write {
    Kind WriteKind;
    int X;
    PackedStyle Style;
    std::string_view Payload;
  };

  void Record(Kind kind, int x, PackedStyle style, std::string_view payload);
  // Bytes recorded since the last Clear or Restart.
  std::size_t Size() const { return writes_.size(); }
  // Whether every write recorded has been applied.
  bool AllApplied() const { return applied_ == writes_.size(); }
  // Calls apply(write) for each write not applied yet, in order.
  template <class Apply>
  void ApplyPending(Apply&& apply) {
    std::string_view rest = std::string_view(writes_).substr(applied_);
    while (!rest.empty()) apply(take(rest));
    applied_ = writes_.size();
  }
  // The writes are to be applied again from the first.
  void ReapplyAll() { applied_ = 0; }
  // Takes every write as applied.
  void TakeAllApplied() { applied_ = writes_.size(); }
  // Whether the writes since the last Clear are those before it.
  bool RepeatsBefore() const { return writes_ == before_; }
  // Starts over after a Clear; `noteBefore` keeps the writes so far as
  // those before it (a second Clear with nothing read between keeps the
  // first's).
  void Clear(bool noteBefore);
  // Drops the writes without noting them: the row's cells no longer
  // follow from them.
  void Restart();

 private:
  static Write take(std::string_view& in);

  std::string writes_;
  // The writes before the last noted Clear; the two trade their buffers at
  // a Clear, so that recording allocates nothing once both have grown.
  std::string before_;
  // How many bytes of writes_ the cells show.
  std::size_t applied_ = 0;
};

}  // namespace tovra::platform::term
