#pragma once
// Compact lists for the undo history, which keeps one step per edit for as
// long as a buffer lives: a step at many cursors must not cost a record per
// cursor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buffer/cursor.hpp"

namespace tovra::buffer {

// A list of integers kept as runs of equal differences between neighbours:
// each run is a varint of its zigzag difference with a flag for a run longer
// than one, then, when flagged, a varint of its length. Evenly spaced values
// take a few bytes in all, small differences one byte a value.
//
// A list can also be read as another list moved evenly (Shifted), sharing
// the bytes: a key typed at many cursors moves each one by the same amount
// more than the one before it, so the cursors after it and the places of
// its edits are the cursors before it, shifted.
class PackedInts {
 public:
  // Inline: a step of 100,000 cursors adds as many values, mostly to a run.
  // Only a list that is not shifted grows.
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
  std::size_t size() const { return size_ - skip_; }
  bool empty() const { return size() == 0; }
  std::vector<int64_t> Unpack() const;
  // Calls visit(value) for each value in order, decoding as it goes.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    ForEachFrom(0, size(), visit);
  }
  // The same for `count` values from the `from`-th on, passing over the
  // runs before it.
  template <class Visit>
  void ForEachFrom(std::size_t from, std::size_t count, Visit&& visit) const;
  class Reader;
  // The list without its first `skip` values, the k-th of the rest moved by
  // add + k * stride; it shares this list's bytes.
  PackedInts Shifted(std::size_t skip, int64_t add, int64_t stride) const;
  // Gives back the room the list grew into beyond what it holds.
  void Shrink() {
    if (bytes_) bytes_->shrink_to_fit();
  }
  // `count` more values, each v.
  void PushRepeated(int64_t v, std::size_t count) {
    if (count == 0) return;
    push_back(v);
    if (--count == 0) return;
    push_back(v);  // a difference of 0, which the rest repeat
    runLength_ += --count;
    size_ += count;
  }
  friend bool operator==(const PackedInts& a, const PackedInts& b) { return a.Unpack() == b.Unpack(); }

 private:
  // Ends the open run, if any, and opens one of the step.
  void startRun(int64_t step);
  // Finished runs, shared by the lists shifted from this one, which never
  // grow: a list that still grows writes to a copy of its own.
  std::shared_ptr<std::string> bytes_;
  int64_t last_ = 0;
  int64_t runStep_ = 0;
  uint64_t runLength_ = 0;  // the run still open, not in bytes_ yet
  std::size_t size_ = 0;    // of the values stored, those skipped too
  // How this list reads the values stored: the first skip_ left out, the
  // k-th of the rest moved by add_ + k * stride_.
  std::size_t skip_ = 0;
  int64_t add_ = 0, stride_ = 0;
};

namespace detail {

inline uint64_t getVarint(const char* in, std::size_t& at) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return v;
  }
}

inline int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

}  // namespace detail

// Reads a list's values in order, decoding as it goes.
class PackedInts::Reader {
 public:
  explicit Reader(const PackedInts& list)
      : list_(list), in_(list.bytes_ ? list.bytes_->data() : nullptr), end_(list.bytes_ ? list.bytes_->size() : 0) {
    while (index_ < list_.skip_) step();
  }
  // Passes over the next `count` values, a run at a time; there must be
  // as many.
  void Skip(std::size_t count) {
    while (count > 0) {
      if (left_ == 0) openRun();
      const uint64_t take = std::min<uint64_t>(count, left_);
      v_ += take * static_cast<uint64_t>(runStep_);
      left_ -= take;
      index_ += take;
      count -= take;
    }
  }
  // The next values, as many as follow evenly in the run being read (at
  // least one, at most `most`): the first of them, and the difference
  // between neighbours. Answers how many.
  std::size_t NextRun(std::size_t most, int64_t& first, int64_t& step) {
    first = Next();
    const uint64_t more = std::min<uint64_t>(left_, most - 1);
    step = static_cast<int64_t>(static_cast<uint64_t>(runStep_) + static_cast<uint64_t>(list_.stride_));
    v_ += more * static_cast<uint64_t>(runStep_);
    left_ -= more;
    index_ += more;
    return static_cast<std::size_t>(more) + 1;
  }
  // The next value; there must be one.
  int64_t Next() {
    step();
    // Unsigned arithmetic: differences wrap, as they did when they were taken.
    return static_cast<int64_t>(v_ + static_cast<uint64_t>(list_.add_) +
                                (index_ - 1 - list_.skip_) * static_cast<uint64_t>(list_.stride_));
  }

 private:
  void step() {
    if (left_ == 0) openRun();
    v_ += static_cast<uint64_t>(runStep_);
    --left_;
    ++index_;
  }
  void openRun() {
    if (at_ >= end_) {
      runStep_ = list_.runStep_;
      left_ = list_.runLength_;
      return;
    }
    // The first byte: the run flag, six bits of the difference, and whether
    // more of it follows.
    const auto first = static_cast<unsigned char>(in_[at_++]);
    uint64_t zigzagged = (first >> 1) & 0x3F;
    if (first & 0x80) zigzagged |= detail::getVarint(in_, at_) << 6;
    runStep_ = detail::unzigzag(zigzagged);
    left_ = (first & 1) ? detail::getVarint(in_, at_) : 1;
  }
  const PackedInts& list_;
  const char* in_;
  std::size_t end_, at_ = 0;
  uint64_t v_ = 0, left_ = 0;
  int64_t runStep_ = 0;
  std::size_t index_ = 0;
};

template <class Visit>
void PackedInts::ForEachFrom(std::size_t from, std::size_t count, Visit&& visit) const {
  if (count == 0) return;
  Reader r(*this);
  r.Skip(from);
  // A run at a time: within one, each value is the one before and a step.
  for (std::size_t i = 0, n = count; i < n;) {
    int64_t first = 0, step = 0;
    const std::size_t run = r.NextRun(n - i, first, step);
    for (std::size_t k = 0; k < run; ++k)
      visit(static_cast<int64_t>(static_cast<uint64_t>(first) + k * static_cast<uint64_t>(step)));
    i += run;
  }
}

// A cursor list kept as two packed lists, offsets and goals. A single
// cursor, which most steps keep twice, is kept as it is: the two lists would
// take four times its size.
class PackedCursors {
 public:
  PackedCursors() = default;
  PackedCursors(const std::vector<Cursor>& cursors);
  PackedCursors(const CursorList& cursors) : PackedCursors(cursors.Vector()) {}
  explicit PackedCursors(const Cursor& one) : single_(one) {}
  PackedCursors(std::initializer_list<Cursor> cursors) : PackedCursors(std::vector<Cursor>(cursors)) {}

  // The cursors of a list of several whose offsets are those of `moved`,
  // the k-th moved by add + k * stride (which the caller knows), sharing
  // their bytes.
  PackedCursors(const std::vector<Cursor>& cursors, const PackedCursors& moved, int64_t add, int64_t stride);
  // The cursors of `moved` (a list of several), the k-th moved by add +
  // k * stride and every goal by `goalAdd`, sharing all of their bytes.
  PackedCursors(const PackedCursors& moved, int64_t add, int64_t stride, int64_t goalAdd);

  std::size_t size() const { return lists_ ? lists_->offsets.size() : single_ ? 1 : 0; }
  // The offsets of a list of several, packed; null for one cursor or none.
  const PackedInts* Offsets() const { return lists_ ? &lists_->offsets : nullptr; }
  std::vector<Cursor> Unpack() const;
  // Unpacks into the list, reusing the room it has.
  void UnpackInto(CursorList& out) const;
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
