#pragma once
// The offsets at which the lines of a text begin, kept in step with every
// edit. Insert, remove and lookups cost O(log n) plus the newlines touched.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/rope.hpp"

namespace tovra::buffer {

struct LoadedText;

class LineIndex {
 public:
  LineIndex();  // starts [0]
  ~LineIndex();
  LineIndex(LineIndex&&) noexcept;
  LineIndex& operator=(LineIndex&&) noexcept;
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // starts becomes [0] plus i + 1 for every newline at i; [0] with no store.
  void Rebuild(const Rope* store);
  // Number of lines, at least 1.
  int64_t Count() const;
  // The line holding the offset; negative offsets give 0, offsets past the
  // last start the last line.
  int64_t LineForOffset(int64_t offset) const;
  // The start of the line, the line clamped to [0, Count() - 1].
  int64_t OffsetForLine(int64_t line) const;
  // After `data` was inserted at pos. A negative pos counts as 0, so the
  // first start stays 0.
  void InsertAt(int64_t pos, std::string_view data);
  // After [start, end) was removed; a negative start counts as 0.
  void RemoveAt(int64_t start, int64_t end);

  // The line starts as a list, for the dump at exit and tests.
  std::vector<int64_t> Starts() const;
  // Bytes the index has allocated for its nodes, for memory figures.
  int64_t AllocatedBytes() const;

 private:
  struct Impl;
  class GapBuilder;
  friend LoadedText LoadText(std::string&& bytes);
  std::unique_ptr<Impl> impl_;
};

// A whole text installed at once: the store takes the bytes over without
// copying them, and its line index is built in the same pass.
struct LoadedText {
  Rope rope;
  LineIndex index;
};
LoadedText LoadText(std::string&& bytes);

LineIndex NewLineIndex();
LineIndex NewLineIndexFromRope(const Rope* store);

}  // namespace tovra::buffer
