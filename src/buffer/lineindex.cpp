// The line index as a B+-tree (rope_btree.hpp) of line lengths: the gap
// between each line start and the one before it, stored as varints
// (lineindex_leaf.hpp). A line start is the sum of the lengths before it, so
// an edit changes only the lengths around it and never shifts the starts
// that follow.
//
// The operations keep the results of the plain list form exactly: InsertAt
// adds the new starts and moves the later ones up by the inserted length;
// RemoveAt drops the starts in (start, end] and moves the later ones down.
#include "buffer/lineindex.hpp"

#include <algorithm>
#include <cstring>

#include "buffer/lineindex_leaf.hpp"
#include "buffer/rope.hpp"
#include "buffer/rope_btree.hpp"
#include "buffer/rope_text.hpp"

namespace tovra::buffer {
namespace {

using detail::GapCount;
using detail::GapLeaf;
using Tree = detail::BTree<GapLeaf, GapCount, detail::kGapFanout>;

// The line that holds an offset, and where its length is stored.
struct Place {
  GapLeaf* leaf;
  size_t item;     // index of the line's length within the leaf
  size_t at;       // byte where it is stored
  int64_t line;    // the line
  int64_t start;   // the line's start
  bool hasLength;  // false on the last line, which has no length
  int64_t length;  // the line's length when it has one
};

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
    size_t at = 0;
    const unsigned char* buf = leaf->buf;
    for (int64_t i = before.count; i < line; ++i)
      sum += static_cast<int64_t>(buf[at] < 0x80 ? buf[at++] : detail::GetVarint(buf, at));
    return sum;
  }

  // The last line whose start is <= offset (offset >= 0).
  Place place(int64_t offset) const {
    GapCount before;
    GapLeaf* leaf =
        tree.Descend([offset](const GapCount& b, const GapCount& c) { return b.sum + c.sum <= offset; }, before);
    // Walk the lengths of the leaf while the line they end is still <= offset.
    const unsigned char* buf = leaf->buf;
    uint64_t left = static_cast<uint64_t>(offset - before.sum);
    size_t at = 0, item = 0;
    while (at < leaf->used) {
      size_t next = at;
      uint64_t length = buf[at] < 0x80 ? buf[next++] : detail::GetVarint(buf, next);
      if (length > left) {
        int64_t start = offset - static_cast<int64_t>(left);
        return {leaf, item, at, before.count + static_cast<int64_t>(item), start, true, static_cast<int64_t>(length)};
      }
      left -= length;
      at = next;
      ++item;
    }
    int64_t start = offset - static_cast<int64_t>(left);
    return {leaf, item, at, before.count + static_cast<int64_t>(item), start, false, 0};
  }

  int64_t lineForOffset(int64_t offset) const { return offset <= 0 ? 0 : place(offset).line; }

  // Gives the line at p a new length: in place when the leaf has room.
  void setLength(const Place& p, int64_t length) {
    GapLeaf* leaf = p.leaf;
    size_t oldSize = detail::VarintSize(static_cast<uint64_t>(p.length));
    size_t newSize = detail::VarintSize(static_cast<uint64_t>(length));
    if (leaf->used - oldSize + newSize > detail::kGapBytes) {
      splice(p, 1, {length});
      return;
    }
    std::memmove(leaf->buf + p.at + newSize, leaf->buf + p.at + oldSize, leaf->used - p.at - oldSize);
    detail::PutVarint(leaf->buf + p.at, static_cast<uint64_t>(length));
    leaf->used = static_cast<uint16_t>(leaf->used - oldSize + newSize);
    GapCount agg = leaf->agg;
    agg.sum += length - p.length;
    tree.SetAgg(leaf, agg);
  }

  // Replaces `removed` lengths from p on by `items`.
  void splice(const Place& p, int64_t removed, const std::vector<int64_t>& items) {
    GapLeaf* first = p.leaf;
    std::vector<int64_t> lengths = first->items();
    auto k = static_cast<ptrdiff_t>(p.item);
    int64_t here = std::min<int64_t>(removed, static_cast<int64_t>(lengths.size()) - k);
    lengths.erase(lengths.begin() + k, lengths.begin() + k + here);
    int64_t rest = removed - here;
    auto* next = static_cast<GapLeaf*>(first->next);
    while (rest > 0 && rest >= next->agg.count) {
      auto* after = static_cast<GapLeaf*>(next->next);
      rest -= next->agg.count;
      tree.Remove(next);
      next = after;
    }
    GapLeaf* last = first;
    if (rest > 0) {
      std::vector<int64_t> tail = next->items();
      tree.SetAgg(next, next->assign(tail.data() + rest, tail.data() + tail.size()));
      last = next;
    }
    lengths.insert(lengths.begin() + k, items.begin(), items.end());
    if (detail::EncodedSize(lengths.data(), lengths.data() + lengths.size()) <= detail::kGapBytes) {
      tree.SetAgg(first, first->assign(lengths.data(), lengths.data() + lengths.size()));
    } else {
      GapLeaf* packed = repack(first, 1, lengths);
      if (last == first) last = packed;
    }
    settle(first, last);
  }

  // Puts `lengths` into the run of `count` leaves starting at first, reusing
  // them and adding or dropping leaves. Returns the last leaf.
  GapLeaf* repack(GapLeaf* first, size_t count, const std::vector<int64_t>& lengths) {
    auto cuts = detail::GapCuts(lengths);
    return tree.ReplaceRun(first, count, cuts.size(), [&](GapLeaf* leaf, size_t i) {
      size_t start = i == 0 ? 0 : cuts[i - 1];
      return leaf->assign(lengths.data() + start, lengths.data() + cuts[i]);
    });
  }

  // Joins short leaves of the run first..last with their neighbours.
  void settle(GapLeaf* first, GapLeaf* last) {
    if (tree.SingleLeaf()) return;
    bool shortLeaf = false;
    size_t count = 1;
    for (GapLeaf* l = first;; l = static_cast<GapLeaf*>(l->next), ++count) {
      shortLeaf = shortLeaf || l->used < detail::kMinGapBytes;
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
    for (size_t i = 0; i < count; ++i, l = static_cast<GapLeaf*>(l->next)) {
      std::vector<int64_t> part = l->items();
      joined.insert(joined.end(), part.begin(), part.end());
    }
    repack(first, count, joined);
  }

  void insertAt(int64_t pos, std::string_view data) {
    Place p = place(pos);
    std::vector<int64_t> items;
    int64_t prev = p.start;
    detail::ForEachNewline(data, [&](size_t j) {
      int64_t start = pos + static_cast<int64_t>(j) + 1;
      items.push_back(start - prev);
      prev = start;
    });
    auto size = static_cast<int64_t>(data.size());
    if (items.empty()) {
      if (p.hasLength) setLength(p, p.length + size);
      return;
    }
    if (p.hasLength) items.push_back(p.start + p.length + size - prev);
    splice(p, p.hasLength ? 1 : 0, items);
  }

  void removeAt(int64_t start, int64_t end) {
    Place low = place(start);
    int64_t removed = end - start;
    // Within one line, before its newline: only that line gets shorter.
    if (low.hasLength && end < low.start + low.length) {
      setLength(low, low.length - removed);
      return;
    }
    Place high = place(end);
    if (high.hasLength) {
      // The lines from low's to high's become one, ending where high's did.
      int64_t joined = high.start + high.length - removed - low.start;
      if (high.line == low.line) setLength(low, joined);
      else splice(low, high.line - low.line + 1, {joined});
    } else if (low.hasLength) {
      splice(low, count() - 1 - low.line, {});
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
      auto length = static_cast<uint64_t>(start - prev_);
      prev_ = start;
      // Most lines are short: one byte, in a leaf that has room.
      if (length < 0x80 && leaf_ && leaf_->used < detail::kGapBytes) {
        leaf_->buf[leaf_->used++] = static_cast<unsigned char>(length);
      } else {
        if (!leaf_ || leaf_->used + detail::VarintSize(length) > detail::kGapBytes) {
          leaf_ = new GapLeaf;
          leaves_.push_back(leaf_);
        }
        leaf_->used = static_cast<uint16_t>(leaf_->used + detail::PutVarint(leaf_->buf + leaf_->used, length));
      }
      ++leaf_->agg.count;
      leaf_->agg.sum += static_cast<int64_t>(length);
    });
    base_ += static_cast<int64_t>(piece.size());
  }

  void finish(Tree& tree) {
    balanceLast();
    tree.Build(leaves_);
    leaves_.clear();
  }

  ~GapBuilder() {
    for (GapLeaf* l : leaves_) delete l;
  }

 private:
  // The last leaf shares with the one before when it is short.
  void balanceLast() {
    if (leaves_.size() < 2 || leaves_.back()->used >= detail::kMinGapBytes) return;
    GapLeaf* a = leaves_[leaves_.size() - 2];
    GapLeaf* b = leaves_.back();
    std::vector<int64_t> both = a->items(), tail = b->items();
    both.insert(both.end(), tail.begin(), tail.end());
    auto cuts = detail::GapCuts(both);
    a->agg = a->assign(both.data(), both.data() + cuts[0]);
    b->agg = b->assign(both.data() + cuts[0], both.data() + both.size());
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
    for (size_t i = 0; i < l->used;) starts.push_back(at += static_cast<int64_t>(detail::GetVarint(l->buf, i)));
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
