/*
 * Packs integer lists as runs of equal steps, and cursor lists as one such list of offsets and one
 * of goals. Finished runs go into a byte string that copies share, while the newest stays in plain
 * fields until the next begins. Shifting a list changes only its skip, add and stride, so evenly
 * moved cursors reuse the old bytes. Unpacking a large list is split among threads.
 */
#include "buffer/packed.hpp"

#include <atomic>
#include <memory>

#include "core/threads.hpp"

namespace tovra::buffer {
namespace {

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Keeps small steps of either sign short: 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }

}  // namespace

void PackedInts::startRun(int64_t step) {
  if (runLength_ > 0) {
    if (!bytes_) {
      bytes_ = std::make_shared<std::string>();
    } else if (bytes_.use_count() > 1) {
      // Another list holds this string too, so the run is appended to a copy.
      bytes_ = std::make_shared<std::string>(*bytes_);
    }
    const uint64_t z = zigzag(runStep_);
    const bool more = (z >> 6) != 0;
    // Low bit: a run length follows. Top bit: the rest of z follows, ahead of that length. Step 5
    // taken 3 times has z = 10 and gives 0x15, 0x03; step 100 taken once gives 0x90, 0x03.
    bytes_->push_back(static_cast<char>((more ? 0x80 : 0) | ((z & 0x3F) << 1) | (runLength_ > 1 ? 1 : 0)));
    if (more) putVarint(*bytes_, z >> 6);
    if (runLength_ > 1) putVarint(*bytes_, runLength_);
  }
  runStep_ = step;
  runLength_ = 1;
}

std::vector<int64_t> PackedInts::Unpack() const {
  std::vector<int64_t> out;
  out.reserve(size());
  ForEach([&](int64_t v) { out.push_back(v); });
  return out;
}

PackedInts PackedInts::Shifted(std::size_t skip, int64_t add, int64_t stride) const {
  PackedInts out = *this;
  // The k-th value read is the (k + skip)-th of this list, moved as asked.
  out.skip_ = skip_ + skip;
  // The skipped values count towards the old stride: with stride_ 2, a skip of 3 adds 6. Unsigned
  // sums wrap where signed overflow would be undefined.
  out.add_ =
      static_cast<int64_t>(static_cast<uint64_t>(add_) + static_cast<uint64_t>(skip) * static_cast<uint64_t>(stride_) +
                           static_cast<uint64_t>(add));
  out.stride_ = static_cast<int64_t>(static_cast<uint64_t>(stride_) + static_cast<uint64_t>(stride));
  return out;
}

PackedCursors::PackedCursors(const std::vector<Cursor>& cursors) {
  if (cursors.size() == 1) {
    single_ = cursors[0];
    return;
  }
  if (cursors.empty()) return;
  auto lists = std::make_shared<Lists>();
  for (const Cursor& c : cursors) {
    lists->offsets.push_back(c.Offset.value());
    lists->goals.push_back(c.Goal.value());
  }
  lists->offsets.Shrink();
  lists->goals.Shrink();
  lists_ = std::move(lists);
}

// Only goals are read from cursors when moved's offsets are reused, so the i-th cursor must
// already stand at moved's i-th offset plus add plus i * stride.
PackedCursors::PackedCursors(const std::vector<Cursor>& cursors, const PackedCursors& moved, int64_t add,
                             int64_t stride) {
  if (!moved.lists_ || moved.size() != cursors.size()) {
    *this = PackedCursors(cursors);
    return;
  }
  auto lists = std::make_shared<Lists>();
  lists->offsets = moved.lists_->offsets.Shifted(0, add, stride);
  for (const Cursor& c : cursors) lists->goals.push_back(c.Goal.value());
  lists->goals.Shrink();
  lists_ = std::move(lists);
}

// moved must hold two cursors or more, as fewer leave lists_ null.
PackedCursors::PackedCursors(const PackedCursors& moved, int64_t add, int64_t stride, int64_t goalAdd) {
  auto lists = std::make_shared<Lists>();
  lists->offsets = moved.lists_->offsets.Shifted(0, add, stride);
  lists->goals = moved.lists_->goals.Shifted(0, goalAdd, 0);
  lists_ = std::move(lists);
}

namespace {

// Sizes the list to the cursors and writes them in, offsets then goals:
// a million of them in as many parts as there are cores, each thread
// passing over the runs before its part.
template <class List>
void unpackCursors(const PackedInts& offsets, const PackedInts& goals, List& out) {
  const std::size_t count = offsets.size();
  out.resize(count);
  Cursor* const all = std::to_address(out.begin());
  constexpr std::size_t kManyCursors = std::size_t{1} << 18;
  const std::size_t parts = count < kManyCursors ? 1 : std::min<std::size_t>(8, core::UsableCores());
  std::atomic<std::size_t> next{0};
  const auto unpack = [&] {
    for (std::size_t p; (p = next.fetch_add(1)) < parts;) {
      // Neighbouring parts compute their common bound alike, leaving no gap or overlap: 10 cursors
      // in 4 parts would start at 0, 2, 5 and 7.
      const std::size_t from = count * p / parts, n = count * (p + 1) / parts - from;
      Cursor* c = all + from;
      offsets.ForEachFrom(from, n, [&](int64_t v) { (c++)->Offset = core::ByteOffset{v}; });
      c = all + from;
      goals.ForEachFrom(from, n, [&](int64_t v) { (c++)->Goal = core::RuneColumn{v}; });
    }
  };
  if (parts == 1)
    unpack();
  else
    core::RunOnThreads(parts, unpack);
}

}  // namespace

std::vector<Cursor> PackedCursors::Unpack() const {
  if (single_) return {*single_};
  std::vector<Cursor> out;
  if (lists_) unpackCursors(lists_->offsets, lists_->goals, out);
  return out;
}

void PackedCursors::UnpackInto(CursorList& out) const {
  if (single_) {
    out.assign(1, *single_);
  } else if (lists_) {
    unpackCursors(lists_->offsets, lists_->goals, out);
  } else {
    out.clear();
  }
}

}  // namespace tovra::buffer
