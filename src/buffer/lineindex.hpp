#pragma once
// The offsets at which the lines of a text begin. The index answers from the
// newline counts its text store keeps in every node, so lookups cost
// O(log n) and an edit of the store needs no upkeep here; an index made
// without a store keeps a text of its own, which InsertAt and RemoveAt edit.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/rope.hpp"

namespace tovra::buffer {

class LineIndex {
 public:
  LineIndex();  // starts [0]
  LineIndex(LineIndex&&) noexcept;
  LineIndex& operator=(LineIndex&&) noexcept;
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // starts becomes [0] plus i + 1 for every newline at i of the store, and
  // follows the store's edits from now on; [0] with no store.
  void Rebuild(const Rope* store);
  // Number of lines, at least 1.
  int64_t Count() const;
  // The line holding the offset; negative offsets give 0, offsets past the
  // last start the last line.
  int64_t LineForOffset(int64_t offset) const;
  // The start of the line, the line clamped to [0, Count() - 1].
  int64_t OffsetForLine(int64_t line) const;
  // LineForOffset(offset), counted from an offset whose line is known: a
  // count of the text between them when that is short (a lookup from the
  // start counts up to half a leaf of the store).
  int64_t LineForOffsetNear(int64_t offset, int64_t knownOffset, int64_t knownLine) const;
  // The start of `line`, which holds `offset`: the line break before offset
  // when it lies near, else OffsetForLine(line).
  int64_t LineStartNear(int64_t offset, int64_t line) const;
  // After `data` was inserted at pos in the store. A negative pos counts as
  // 0, so the first start stays 0.
  void InsertAt(int64_t pos, std::string_view data);
  // After [start, end) was removed from the store; a negative start counts
  // as 0.
  void RemoveAt(int64_t start, int64_t end);

  // The line starts as a list, for tests.
  std::vector<int64_t> Starts() const;
  // The line starts in order, a batch at a time (the first batch begins
  // with 0), without building the whole list.
  void ForEachStart(const std::function<void(std::span<const int64_t>)>& visit) const;
  // Bytes the index has allocated of its own, for memory figures.
  int64_t AllocatedBytes() const;

 private:
  Rope text_;        // the store it answers for, shared with it, or its own
  bool own_ = true;  // whether InsertAt and RemoveAt edit text_
};

// A whole text installed at once: the store takes the bytes over without
// copying them, and its line index answers from it. `loader`, when given,
// holds counts of the text's pieces made while it was read.
struct LoadedText {
  Rope rope;
  LineIndex index;
};
LoadedText LoadText(std::string&& bytes, RopeLoader* loader = nullptr);

LineIndex NewLineIndexFromRope(const Rope* store);

}  // namespace tovra::buffer
