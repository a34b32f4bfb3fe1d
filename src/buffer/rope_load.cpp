// Building a store from a whole text: the view pieces it is shown in, the
// copy made on several threads for a large text, and the counts a loader
// makes of the pieces while the text is still being read.
#include <atomic>
#include <mutex>

#include "buffer/rope.hpp"
#include "buffer/rope_leaf.hpp"
#include "core/threads.hpp"

namespace tovra::buffer {
namespace detail {
namespace {

// A whole text is shown in pieces of kViewLeaf bytes, the last taking what
// is left (up to twice as much), each cut moved back to the start of the
// sequence it falls inside. A cut depends only on the bytes around it, so
// the pieces of a text can be found, and counted, in any order.
size_t viewPieces(size_t size) { return std::max<size_t>(1, size / kViewLeaf); }

// Where piece i begins (i == pieces: the end).
size_t viewCut(std::string_view bytes, size_t i, size_t pieces) {
  if (i == 0) return 0;
  if (i >= pieces) return bytes.size();
  return detail::RuneBoundaryAtOrBefore(bytes, i * kViewLeaf);
}

// A cut is decided by the bytes up to this far on either side of it.
constexpr size_t kCutReach = 4;

// A text copied in from this size up is copied and counted on several
// threads: most of the time goes to the system giving out fresh pages,
// which it does for several threads at once.
constexpr size_t kCopyOnThreadsFrom = size_t{32} << 20;
constexpr unsigned kMaxCopiers = 8;

// Copies each view piece of `source` into the block and counts it while it
// is in the cache, the pieces shared out among threads; answers the counts
// by piece.
std::vector<TextCount> copyAndCount(const Block& block, std::string_view source, size_t pieces) {
  std::vector<TextCount> counts(pieces);
  std::atomic<size_t> next{0};
  // Runs of pieces, so that each thread writes long stretches of the block.
  constexpr size_t run = 64;
  auto work = [&] {
    for (size_t first; (first = next.fetch_add(run)) < pieces;) {
      const size_t last = std::min(pieces, first + run);
      size_t from = viewCut(source, first, pieces);
      for (size_t i = first; i < last; ++i) {
        const size_t to = viewCut(source, i + 1, pieces);
        std::memcpy(block.data() + from, source.data() + from, to - from);
        counts[i] = detail::CountText(std::string_view(block.data() + from, to - from));
        from = to;
      }
    }
  };
  core::RunOnThreads(std::min<size_t>(kMaxCopiers, pieces / run + 1), work);
  return counts;
}

}  // namespace

struct PieceCounts {
  size_t size = 0;
  std::vector<TextCount> count;
  std::unique_ptr<std::atomic<bool>[]> done;

  explicit PieceCounts(size_t textSize) : size(textSize), count(viewPieces(textSize)) {
    done = std::make_unique<std::atomic<bool>[]>(count.size());
  }
  bool has(size_t i) const { return done[i].load(std::memory_order_acquire); }
};

std::vector<RopeLeaf*> ViewLeaves(Block* block, std::string_view source,
                                  const std::function<void(std::string_view)>& eachPiece,
                                  const PieceCounts* counted) {
  std::string_view bytes = source.empty() ? std::string_view(block->data(), block->size()) : source;
  const size_t pieces = viewPieces(bytes.size());
  std::vector<RopeLeaf*> leaves;
  leaves.reserve(pieces);
  if (!source.empty() && !eachPiece && source.size() >= kCopyOnThreadsFrom) {
    const std::vector<TextCount> counts = copyAndCount(*block, source, pieces);
    for (size_t i = 0, pos = 0; i < pieces; ++i) {
      const size_t end = viewCut(source, i + 1, pieces);
      auto* leaf = new RopeLeaf(block, pos, end - pos);
      leaf->agg = counts[i];
      leaves.push_back(leaf);
      pos = end;
    }
    return leaves;
  }
  size_t pos = 0;
  for (size_t i = 0; i < pieces; ++i) {
    size_t end = viewCut(bytes, i + 1, pieces);
    if (!source.empty()) std::memcpy(block->data() + pos, source.data() + pos, end - pos);
    auto* leaf = new RopeLeaf(block, pos, end - pos);
    leaf->agg = counted && counted->has(i) ? counted->count[i] : CountText(leaf->view());
    if (eachPiece) eachPiece(leaf->view());
    leaves.push_back(leaf);
    pos = end;
  }
  return leaves;
}

}  // namespace detail

using detail::CountText;
using detail::kCutReach;
using detail::kViewLeaf;
using detail::PieceCounts;
using detail::RuneBoundaryAtOrBefore;

RopeLoader::RopeLoader() = default;
RopeLoader::~RopeLoader() = default;

const PieceCounts* RopeLoader::countsFor(size_t size) const {
  return counts_ && counts_->size == size ? counts_.get() : nullptr;
}

void RopeLoader::Read(size_t size, size_t offset, std::string_view bytes) {
  std::call_once(sized_, [&] { counts_ = std::make_unique<PieceCounts>(size); });
  PieceCounts& c = *counts_;
  if (c.size != size || bytes.empty()) return;
  const size_t pieces = c.count.size(), end = offset + bytes.size();
  // Cuts are found in `bytes`, so only those with all their bytes in it
  // count; positions are made relative to `bytes` for the cut search.
  auto cutHere = [&](size_t i, size_t& at) {
    if (i == 0) return offset == 0 ? (at = 0, true) : false;
    if (i >= pieces) return end == size ? (at = size, true) : false;
    const size_t nominal = i * kViewLeaf;
    if (nominal < offset + kCutReach || nominal + kCutReach > end) return false;
    at = offset + RuneBoundaryAtOrBefore(bytes, nominal - offset);
    return true;
  };
  size_t first = offset / kViewLeaf;
  size_t from = 0;
  bool known = cutHere(first, from);
  for (size_t i = first; i < pieces && i * kViewLeaf < end; ++i) {
    size_t to = 0;
    const bool nextKnown = cutHere(i + 1, to);
    if (known && nextKnown) {
      c.count[i] = CountText(bytes.substr(from - offset, to - from));
      c.done[i].store(true, std::memory_order_release);
    }
    known = nextKnown;
    from = to;
  }
}

}  // namespace tovra::buffer
