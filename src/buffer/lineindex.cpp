// The line index as a B+-tree (rope_btree.hpp) of line lengths: the gap
// between each line start and the one before it. A line start is the sum of
// the gaps before it, so an edit changes only the gaps around it and never
// shifts the starts that follow.
//
// The operations keep the results of the plain list form exactly: InsertAt
// adds the new starts and moves the later ones up by the inserted length;
// RemoveAt drops the starts in (start, end] and moves the later ones down.
#include "buffer/lineindex.hpp"

#include <algorithm>
#include <cstring>

#include "buffer/rope.hpp"
#include "buffer/rope_btree.hpp"
#include "buffer/rope_text.hpp"

namespace tovra::buffer {
namespace {

struct GapCount {
  int64_t count = 0;  // gaps, that is line starts after the first
  int64_t sum = 0;    // their total, the start of the line after them
  GapCount& operator+=(const GapCount& o) {
    count += o.count;
    sum += o.sum;
    return *this;
  }
  GapCount& operator-=(const GapCount& o) {
    count -= o.count;
    sum -= o.sum;
    return *this;
  }
};

constexpr int kFanout = 32;
constexpr size_t kGapCapacity = 500;
constexpr size_t kMinGaps = kGapCapacity / 4;

struct GapLeaf : detail::BLeaf<GapCount, kFanout> {
  uint32_t n = 0;
  int64_t gap[kGapCapacity];

  GapCount measure() const {
    GapCount c{n, 0};
    for (uint32_t i = 0; i < n; ++i) c.sum += gap[i];
    return c;
  }
  void erase(size_t from, size_t to) {
    std::memmove(gap + from, gap + to, (n - to) * sizeof(int64_t));
    n -= static_cast<uint32_t>(to - from);
  }
};

using Tree = detail::BTree<GapLeaf, GapCount, kFanout>;

// Where a run of gaps is cut into leaves: as few leaves as fit, of equal size.
std::vector<size_t> gapCuts(size_t total) {
  size_t leaves = std::max<size_t>(1, (total + kGapCapacity - 1) / kGapCapacity);
  std::vector<size_t> cuts;
  for (size_t i = 1; i <= leaves; ++i) cuts.push_back(total * i / leaves);
  return cuts;
}

}  // namespace

struct LineIndex::Impl {
  Tree tree;

  int64_t count() const { return tree.Total().count + 1; }

  int64_t offsetForLine(int64_t line) const {
    line = std::clamp<int64_t>(line, 0, count() - 1);
    if (line == 0) return 0;
    GapCount before;
    GapLeaf* leaf =
        tree.Descend([line](const GapCount& b, const GapCount& c) { return b.count + c.count < line; }, before);
    int64_t sum = before.sum;
    for (int64_t i = 0; i < line - before.count; ++i) sum += leaf->gap[i];
    return sum;
  }

  // Number of line starts after the first that are <= offset.
  int64_t lineForOffset(int64_t offset) const {
    if (offset <= 0) return 0;
    GapCount before;
    GapLeaf* leaf =
        tree.Descend([offset](const GapCount& b, const GapCount& c) { return b.sum + c.sum <= offset; }, before);
    int64_t sum = before.sum, line = before.count;
    for (uint32_t i = 0; i < leaf->n && sum + leaf->gap[i] <= offset; ++i) {
      sum += leaf->gap[i];
      ++line;
    }
    return line;
  }

  GapLeaf* leafOfGap(int64_t idx, size_t& o) const {
    GapCount before;
    GapLeaf* leaf =
        tree.Descend([idx](const GapCount& b, const GapCount& c) { return b.count + c.count <= idx; }, before);
    o = static_cast<size_t>(idx - before.count);
    return leaf;
  }

  // Replaces the gaps [idx, idx + removed) by `items`.
  void splice(int64_t idx, int64_t removed, const std::vector<int64_t>& items) {
    size_t o;
    GapLeaf* first = leafOfGap(idx, o);
    if (removed == 1 && items.size() == 1) {
      first->gap[o] = items[0];
      tree.SetAgg(first, first->measure());
      return;
    }
    auto rest = static_cast<size_t>(removed);
    size_t here = std::min<size_t>(rest, first->n - o);
    first->erase(o, o + here);
    rest -= here;
    auto* next = static_cast<GapLeaf*>(first->next);
    while (rest > 0 && rest >= next->n) {
      auto* after = static_cast<GapLeaf*>(next->next);
      rest -= next->n;
      tree.Remove(next);
      next = after;
    }
    GapLeaf* last = first;
    if (rest > 0) {
      next->erase(0, rest);
      tree.SetAgg(next, next->measure());
      last = next;
    }
    if (first->n + items.size() <= kGapCapacity) {
      std::memmove(first->gap + o + items.size(), first->gap + o, (first->n - o) * sizeof(int64_t));
      std::copy(items.begin(), items.end(), first->gap + o);
      first->n += static_cast<uint32_t>(items.size());
      tree.SetAgg(first, first->measure());
    } else {
      std::vector<int64_t> joined(first->gap, first->gap + o);
      joined.insert(joined.end(), items.begin(), items.end());
      joined.insert(joined.end(), first->gap + o, first->gap + first->n);
      GapLeaf* packed = repack(first, 1, joined);
      if (last == first) last = packed;
    }
    settle(first, last);
  }

  // Puts `gaps` into the run of `count` leaves starting at first, reusing
  // them and adding or dropping leaves. Returns the last leaf.
  GapLeaf* repack(GapLeaf* first, size_t count, const std::vector<int64_t>& gaps) {
    auto cuts = gapCuts(gaps.size());
    return tree.ReplaceRun(first, count, cuts.size(), [&](GapLeaf* leaf, size_t i) {
      size_t start = i == 0 ? 0 : cuts[i - 1];
      std::copy(gaps.begin() + static_cast<ptrdiff_t>(start), gaps.begin() + static_cast<ptrdiff_t>(cuts[i]), leaf->gap);
      leaf->n = static_cast<uint32_t>(cuts[i] - start);
      return leaf->measure();
    });
  }

  // Joins short leaves of the run first..last with a neighbour.
  void settle(GapLeaf* first, GapLeaf* last) {
    if (tree.SingleLeaf()) return;
    bool shortLeaf = false;
    size_t count = 1;
    for (GapLeaf* l = first;; l = static_cast<GapLeaf*>(l->next), ++count) {
      shortLeaf = shortLeaf || l->n < kMinGaps;
      if (l == last) break;
    }
    if (!shortLeaf) return;
    if (first->prev) {
      first = static_cast<GapLeaf*>(first->prev);
      ++count;
    }
    if (last->next) ++count;
    std::vector<int64_t> joined;
    GapLeaf* l = first;
    for (size_t i = 0; i < count; ++i, l = static_cast<GapLeaf*>(l->next)) joined.insert(joined.end(), l->gap, l->gap + l->n);
    repack(first, count, joined);
  }

  void insertAt(int64_t pos, std::string_view data) {
    int64_t line = lineForOffset(pos);
    int64_t lineStart = offsetForLine(line);
    std::vector<int64_t> items;
    int64_t prev = lineStart;
    detail::ForEachNewline(data, [&](size_t j) {
      int64_t start = pos + static_cast<int64_t>(j) + 1;
      items.push_back(start - prev);
      prev = start;
    });
    bool hasNext = line + 1 < count();
    if (hasNext) items.push_back(offsetForLine(line + 1) + static_cast<int64_t>(data.size()) - prev);
    if (!items.empty()) splice(line, hasNext ? 1 : 0, items);
  }

  void removeAt(int64_t start, int64_t end) {
    int64_t low = lineForOffset(start);
    int64_t high = lineForOffset(end) + 1;
    if (high < count()) {
      int64_t joined = offsetForLine(high) - (end - start) - offsetForLine(low);
      splice(low, high - low, {joined});
    } else if (count() - 1 > low) {
      splice(low, count() - 1 - low, {});
    }
  }

  void rebuild(const Rope& store);
};

// Collects the line lengths of a text read piece by piece, in order, into
// full leaves.
class LineIndex::GapBuilder {
 public:
  void add(std::string_view piece) {
    detail::ForEachNewline(piece, [this](size_t i) {
      int64_t start = base_ + static_cast<int64_t>(i) + 1;
      if (!leaf_ || leaf_->n == kGapCapacity) {
        leaf_ = new GapLeaf;
        leaves_.push_back(leaf_);
      }
      leaf_->gap[leaf_->n++] = start - prev_;
      prev_ = start;
    });
    base_ += static_cast<int64_t>(piece.size());
  }

  void finish(Tree& tree) {
    balanceLast();
    for (GapLeaf* l : leaves_) l->agg = l->measure();
    tree.Build(leaves_);
    leaves_.clear();
  }

  ~GapBuilder() {
    for (GapLeaf* l : leaves_) delete l;
  }

 private:
  // The last leaf shares with the one before when it is short.
  void balanceLast() {
    if (leaves_.size() < 2 || leaves_.back()->n >= kMinGaps) return;
    GapLeaf* a = leaves_[leaves_.size() - 2];
    GapLeaf* b = leaves_.back();
    size_t total = a->n + b->n, keep = total / 2, move = a->n - keep;
    std::memmove(b->gap + move, b->gap, b->n * sizeof(int64_t));
    std::memcpy(b->gap, a->gap + keep, move * sizeof(int64_t));
    a->n = static_cast<uint32_t>(keep);
    b->n = static_cast<uint32_t>(total - keep);
  }

  std::vector<GapLeaf*> leaves_;
  GapLeaf* leaf_ = nullptr;
  int64_t base_ = 0;
  int64_t prev_ = 0;
};

void LineIndex::Impl::rebuild(const Rope& store) {
  GapBuilder builder;
  store.ForEachChunk(0, store.Len(), [&](std::string_view piece) {
    builder.add(piece);
    return true;
  });
  builder.finish(tree);
}

LineIndex::LineIndex() : impl_(std::make_unique<Impl>()) {}
LineIndex::~LineIndex() = default;
// A moved-from index stays a valid one with starts [0].
LineIndex::LineIndex(LineIndex&& other) noexcept : impl_(std::move(other.impl_)) {
  other.impl_ = std::make_unique<Impl>();
}
LineIndex& LineIndex::operator=(LineIndex&& other) noexcept {
  impl_.swap(other.impl_);
  return *this;
}

void LineIndex::Rebuild(const Rope* store) {
  if (!store) {
    impl_->tree.Clear();
    return;
  }
  impl_->rebuild(*store);
}

int64_t LineIndex::Count() const { return impl_->count(); }

int64_t LineIndex::LineForOffset(int64_t offset) const { return impl_->lineForOffset(offset); }

int64_t LineIndex::OffsetForLine(int64_t line) const { return impl_->offsetForLine(line); }

// Offsets below 0 are taken as 0, so the first start stays 0.
void LineIndex::InsertAt(int64_t pos, std::string_view data) {
  if (data.empty()) return;
  impl_->insertAt(std::max<int64_t>(pos, 0), data);
}

void LineIndex::RemoveAt(int64_t start, int64_t end) {
  start = std::max<int64_t>(start, 0);
  if (end <= start) return;
  impl_->removeAt(start, end);
}

std::vector<int64_t> LineIndex::Starts() const {
  std::vector<int64_t> starts;
  starts.reserve(static_cast<size_t>(Count()));
  starts.push_back(0);
  int64_t at = 0;
  for (const GapLeaf* l = impl_->tree.First(); l; l = static_cast<const GapLeaf*>(l->next))
    for (uint32_t i = 0; i < l->n; ++i) starts.push_back(at += l->gap[i]);
  return starts;
}

int64_t LineIndex::AllocatedBytes() const {
  return impl_->tree.LeafCount() * static_cast<int64_t>(sizeof(GapLeaf)) +
         impl_->tree.InnerCount() * static_cast<int64_t>(sizeof(Tree::Inner)) + static_cast<int64_t>(sizeof(Impl));
}

LoadedText LoadText(std::string&& bytes) {
  LoadedText out;
  LineIndex::GapBuilder builder;
  out.rope = Rope::Adopt(std::move(bytes), [&builder](std::string_view piece) { builder.add(piece); });
  builder.finish(out.index.impl_->tree);
  return out;
}

LineIndex NewLineIndex() { return LineIndex(); }

LineIndex NewLineIndexFromRope(const Rope* store) {
  LineIndex li;
  li.Rebuild(store);
  return li;
}

}  // namespace tovra::buffer
