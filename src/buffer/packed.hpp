#pragma once
// Compact lists for the undo history, which keeps one step per edit for as
// long as a buffer lives: a step at many cursors must not cost a record per
// cursor.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buffer/cursor.hpp"

namespace tovra::buffer {

// A list of integers kept as runs of equal differences between neighbours,
// each difference and each run's length a varint: evenly spaced values take
// a few bytes in all, any list one or two bytes a value.
class PackedInts {
 public:
  // Inline: a step of 100,000 cursors adds as many values, mostly to a run.
  void push_back(int64_t v) {
    const int64_t step = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(last_));
    last_ = v;
    ++size_;
    if (runLength_ > 0 && step == runStep_) {
      ++runLength_;
      return;
    }
    startRun(step);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<int64_t> Unpack() const;
  // Gives back the room the list grew into beyond what it holds.
  void Shrink() { bytes_.shrink_to_fit(); }
  friend bool operator==(const PackedInts&, const PackedInts&) = default;

 private:
  // Ends the open run, if any, and opens one of the step.
  void startRun(int64_t step);
  std::string bytes_;  // finished runs: zigzag difference, then length
  int64_t last_ = 0;
  int64_t runStep_ = 0;
  uint64_t runLength_ = 0;  // the run still open, not in bytes_ yet
  std::size_t size_ = 0;
};

// A cursor list kept as two packed lists, offsets and goals. A single
// cursor, which most steps keep twice, is kept as it is: the two lists would
// take four times its size.
class PackedCursors {
 public:
  PackedCursors() = default;
  PackedCursors(const std::vector<Cursor>& cursors);
  PackedCursors(const CursorList& cursors) : PackedCursors(cursors.Vector()) {}
  PackedCursors(std::initializer_list<Cursor> cursors) : PackedCursors(std::vector<Cursor>(cursors)) {}

  std::size_t size() const { return lists_ ? lists_->offsets.size() : single_ ? 1 : 0; }
  std::vector<Cursor> Unpack() const;
  operator std::vector<Cursor>() const { return Unpack(); }

  friend bool operator==(const PackedCursors& a, const PackedCursors& b) {
    if (a.single_ != b.single_ || (a.lists_ == nullptr) != (b.lists_ == nullptr)) return false;
    return a.lists_ == nullptr || *a.lists_ == *b.lists_;
  }
  friend bool operator==(const PackedCursors& a, const std::vector<Cursor>& b) { return a.Unpack() == b; }

 private:
  struct Lists {
    PackedInts offsets, goals;
    bool operator==(const Lists&) const = default;
  };
  // Exactly one of them is set for a list of one, or of more, cursors;
  // neither for none. The lists never change once made, so copies share them.
  std::optional<Cursor> single_;
  std::shared_ptr<const Lists> lists_;
};

}  // namespace tovra::buffer
