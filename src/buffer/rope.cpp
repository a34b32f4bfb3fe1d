// The rope: a B+-tree (rope_btree.hpp) whose leaves hold a few KiB of bytes
// each, with the byte, newline and rune counts of every subtree.
//
// No leaf boundary falls inside a valid multi-byte UTF-8 sequence, so the
// rune count of a range is the sum of the counts of its pieces. Every leaf
// holds at least kMinLeaf bytes unless it is the only one. Edits change one
// leaf in place when they fit; otherwise the few leaves around the edit are
// packed again (`repack`), which also restores both rules. A store made
// from a whole text shows that text's bytes in place; a leaf copies its
// bytes out the first time they change.
// Building a store from a whole text is in rope_load.cpp.
#include "buffer/rope.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "buffer/rope_btree.hpp"
#include "buffer/rope_leaf.hpp"
#include "buffer/rope_text.hpp"
#include "core/reserve.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {

using detail::Block;
using detail::kFanout;
using detail::kLeafCapacity;
using detail::kMinLeaf;
using detail::kPieceTarget;
using detail::kViewLeaf;
using detail::RopeLeaf;
using detail::Tree;

namespace {

using detail::TextCount;

// ReplaceEach packs the leaves around nearby changes again in runs of about
// this many bytes, which stay in the cache.
constexpr int64_t kRunBytes = int64_t{256} << 10;

// Many changes spread over most of a large text are made on several
// threads (replaceDense): from this many changes, and this many bytes in
// the leaves they reach, on average at most a leaf's worth of bytes per
// change (the serial pass would pack almost every leaf again then too).
constexpr size_t kDenseChanges = 4096;
constexpr int64_t kDenseFrom = int64_t{4} << 20;
constexpr int64_t kDenseGap = kLeafCapacity;
constexpr unsigned kMaxWriters = 8;

// Threads for replaceDense: no more than the cores this process may run
// on, which can be fewer than the machine has; with one or two, a text
// under kDenseFewCoresFrom is made faster by the serial pass.
size_t denseWriters(int64_t span) {
  const size_t allowed = core::UsableCores();
  constexpr int64_t kDenseFewCoresFrom = int64_t{32} << 20;
  if (allowed <= 2 && span < kDenseFewCoresFrom) return 1;
  return std::min<size_t>(kMaxWriters, allowed);
}
// The pieces replaceDense cuts a run into aim at this size, leaving room in
// each leaf for what later passes put in where it lies.
constexpr size_t kDensePiece = kPieceTarget * 3 / 4;
// A run one thread packs grows to at most this many bytes; beyond, the
// serial pass makes the changes.
constexpr int64_t kMaxDenseRun = 4 * kRunBytes;

// Several byte strings read as one, without joining them.
class Pieces {
 public:
  void add(std::string_view s) {
    if (s.empty()) return;
    parts_.push_back(s);
    size_ += s.size();
  }
  size_t size() const { return size_; }
  void copy(size_t from, size_t to, char* out) const {
    size_t base = 0;
    for (std::string_view p : parts_) {
      size_t lo = std::max(from, base), hi = std::min(to, base + p.size());
      if (lo < hi) {
        std::memcpy(out, p.data() + (lo - base), hi - lo);
        out += hi - lo;
      }
      base += p.size();
      if (base >= to) break;
    }
  }
  // p moved back so that it does not fall inside a multi-byte sequence.
  size_t boundaryAtOrBefore(size_t p) const {
    size_t lo = p >= 3 ? p - 3 : 0, hi = std::min(size_, p + 4);
    char window[8];
    copy(lo, hi, window);
    return lo + detail::RuneBoundaryAtOrBefore(std::string_view(window, hi - lo), p - lo);
  }

 private:
  std::vector<std::string_view> parts_;
  size_t size_ = 0;
};

// Whether the boundary between two neighbouring leaves cuts a sequence.
bool boundarySplits(const RopeLeaf* a, const RopeLeaf* b) {
  // Only a sequence that goes on into b, whose first byte continues it, can be cut.
  if (b->len == 0 || !core::IsContinuationByte(static_cast<unsigned char>(b->data[0]))) return false;
  size_t tail = std::min<size_t>(3, a->len), head = std::min<size_t>(3, b->len);
  char window[6];
  std::memcpy(window, a->data + a->len - tail, tail);
  std::memcpy(window + tail, b->data, head);
  return detail::SplitsSequence(std::string_view(window, tail + head), tail);
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the bytes on either side of offset o of s, where there are any,
// are ASCII.
bool asciiBetween(std::string_view s, size_t o) {
  return (o == 0 || static_cast<unsigned char>(s[o - 1]) < 0x80) &&
         (o == s.size() || static_cast<unsigned char>(s[o]) < 0x80);
}

// Cut points of a text into leaves: at most kLeafCapacity bytes each, never
// inside a sequence, and no piece below kMinLeaf unless there is one piece.
template <class BoundaryAtOrBefore>
std::vector<size_t> cutPoints(size_t total, BoundaryAtOrBefore boundary) {
  std::vector<size_t> cuts;
  size_t pieces = total <= kLeafCapacity ? 1 : (total + kPieceTarget - 1) / kPieceTarget;
  for (size_t i = 1; i < pieces; ++i) cuts.push_back(boundary(total * i / pieces));
  cuts.push_back(total);
  return cuts;
}

// The changes of one pass, read one at a time: a list of them, or, for
// changes all alike (see Rope::ReplaceAlike), the places where each takes
// `cut` bytes out and puts the same bytes in, a quarter of the list's size.
class ChangeList {
 public:
  ChangeList(std::span<const Rope::Change> list) : list_(list), size_(list.size()) {}
  ChangeList(std::span<const int64_t> starts, int64_t cut, std::string_view bytes)
      : starts_(starts), cut_(cut), bytes_(bytes), alike_(true), size_(starts.size()) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool alike() const { return alike_; }
  int64_t start(size_t k) const { return alike_ ? starts_[k] : list_[k].start; }
  int64_t end(size_t k) const { return alike_ ? starts_[k] + cut_ : list_[k].end; }
  std::string_view bytes(size_t k) const { return alike_ ? bytes_ : list_[k].bytes; }
  Rope::Change operator[](size_t k) const { return {start(k), end(k), bytes(k)}; }
  Rope::Change front() const { return (*this)[0]; }
  Rope::Change back() const { return (*this)[size_ - 1]; }
  ChangeList sub(size_t from, size_t count) const {
    ChangeList out = *this;
    if (alike_)
      out.starts_ = starts_.subspan(from, count);
    else
      out.list_ = list_.subspan(from, count);
    out.size_ = count;
    return out;
  }
  // The first change from `lo` on before `hi` that starts at or after `at`.
  size_t firstStartingFrom(size_t lo, size_t hi, int64_t at) const {
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (start(mid) < at)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

 private:
  std::span<const Rope::Change> list_;
  std::span<const int64_t> starts_;
  int64_t cut_ = 0;
  std::string_view bytes_;
  bool alike_ = false;
  size_t size_ = 0;
};

// Writes the bytes of the leaves from `first` (which begins at runStart) up
// to runEnd with the changes made, each moved by `shift`, to out; answers
// the end of what it wrote.
char* writeRun(const RopeLeaf* first, int64_t runStart, int64_t runEnd, const ChangeList& changes, int64_t shift,
               char* out) {
  const RopeLeaf* leaf = first;
  int64_t leafStart = runStart, pos = runStart;
  auto copyTo = [&](int64_t to) {
    while (pos < to) {
      if (pos >= leafStart + leaf->len) {
        leafStart += leaf->len;
        leaf = static_cast<const RopeLeaf*>(leaf->next);
        continue;
      }
      const auto o = static_cast<size_t>(pos - leafStart);
      const size_t take = std::min<size_t>(leaf->len - o, static_cast<size_t>(to - pos));
      std::memcpy(out, leaf->data + o, take);
      out += take;
      pos += static_cast<int64_t>(take);
    }
  };
  for (size_t k = 0; k < changes.size(); ++k) {
    const Rope::Change c = changes[k];
    copyTo(c.start + shift);
    if (!c.bytes.empty()) std::memcpy(out, c.bytes.data(), c.bytes.size());
    out += c.bytes.size();
    pos = c.end + shift;
  }
  copyTo(runEnd);
  return out;
}

// One leaf of the span replaceInPlace edits: the changes that start in it,
// and what they make of it.
struct LeafEdit {
  RopeLeaf* leaf = nullptr;
  Tree::Inner* parent = nullptr;  // and the leaf's place in it
  int slot = 0;
  char* data = nullptr;
  TextCount agg;      // its counts before
  int64_t start = 0;  // where the leaf begins, in the text before
  size_t len = 0;     // its bytes before
  size_t from = 0, to = 0;
  int64_t grew = 0;
  int64_t shift = 0;  // how far the changes before the leaf move it
  bool growOnly = true, shrinkOnly = true;
  int firstNow = -1;  // its first byte once changed
  int after = -1;     // the byte after its bytes once changed; -1 at the text's end
  size_t pieces = 1, firstFresh = 0;
  size_t newSize() const { return static_cast<size_t>(static_cast<int64_t>(len) + grew); }
};

// The first change from the k-th on that starts at or after `end`, found by
// steps that double and then halving: a few changes read, not every one.
size_t firstFrom(const ChangeList& changes, size_t k, int64_t end) {
  const size_t n = changes.size();
  size_t lo = k, hi = k, step = 1;
  while (hi < n && changes.start(hi) < end) {
    lo = hi + 1;
    hi += step;
    step *= 2;
  }
  return changes.firstStartingFrom(lo, std::min(hi, n), end);
}

// The first byte of the leaf once its changes are made.
int firstByteAfter(const LeafEdit& e, const ChangeList& changes) {
  size_t p = 0;
  for (size_t k = e.from; k < e.to; ++k) {
    if (static_cast<size_t>(changes.start(k) - e.start) > p) break;
    if (!changes.bytes(k).empty()) return static_cast<unsigned char>(changes.bytes(k)[0]);
    p = static_cast<size_t>(changes.end(k) - e.start);
  }
  return p < e.len ? static_cast<unsigned char>(e.leaf->data[p]) : -1;
}

// How far ahead of its changes the in-place pass asks for a leaf's bytes:
// far enough that they arrive from memory before the pass reaches them.
constexpr size_t kAhead = 2048;

// The position of the last newline of d[from, to), or -1.
ptrdiff_t lastNewline(const char* d, size_t from, size_t to) {
#if defined(__SSE2__)
  for (; to - from >= 16; to -= 16)
    if (const unsigned mask = detail::NewlineMask16(d + to - 16))
      return static_cast<ptrdiff_t>(to - 16) + 31 - __builtin_clz(mask);
#endif
  while (to > from)
    if (d[--to] == '\n') return static_cast<ptrdiff_t>(to);
  return -1;
}

// What the bytes one change puts in count, kept while the next change puts
// in the same (a key typed at every cursor).
struct InsertedText {
  std::string_view bytes;
  bool set = false;
  TextCount count;
  bool valid = true;
  bool newline = false;
  int64_t runesAfterNewline = 0;
  void take(std::string_view s) {
    if (set && s.data() == bytes.data() && s.size() == bytes.size()) return;
    set = true;
    bytes = s;
    count = detail::CountText(s);
    valid = core::IsValidUtf8(s);
    const size_t nl = s.rfind('\n');
    newline = nl != std::string_view::npos;
    if (newline) runesAfterNewline = detail::CountText(s.substr(nl + 1)).runes;
  }
};

// The counts of a few bytes a change takes out; `single` when each byte
// of their leaf is a rune of its own.
TextCount removedCount(const char* p, size_t size, bool single) {
  if (!single || size > 16) return detail::CountText(std::string_view(p, size));
  TextCount c{.bytes = static_cast<int64_t>(size), .runes = static_cast<int64_t>(size)};
  for (size_t i = 0; i < size; ++i) c.newlines += p[i] == '\n';
  return c;
}

// The column a group of replaceInPlace reaches, carried from leaf to leaf,
// and the columns it writes: one per change, or, for a column it cannot
// tell, -2 - the offset of the change's end in the text after, for the
// store to find once every leaf is made.
struct InPlaceColumns {
  std::span<int64_t> out;
  bool known = false;
  int64_t column = 0;
  std::pair<size_t, size_t> unknown{kNone, 0};  // the lowest and highest change left
  static constexpr size_t kNone = SIZE_MAX;
  void restart() {
    known = false;
    unknown = {kNone, 0};
  }
  void leave(size_t k, int64_t end) {
    out[k] = -2 - end;
    unknown = {std::min(unknown.first, k), std::max(unknown.second, k)};
  }
};

// Copies bytes that are mostly few (a typed key's) without a call.
inline void copyFew(char* to, std::string_view bytes) {
  if (bytes.size() > 16) {
    std::memcpy(to, bytes.data(), bytes.size());
    return;
  }
  for (size_t i = 0; i < bytes.size(); ++i) to[i] = bytes[i];
}

// Makes one leaf's changes (see replaceInPlace), noting the columns when
// `line` has room for them. `scratch` holds the leaf's bytes changed when
// they do not move in place.
void editInPlace(LeafEdit& e, const ChangeList& changes, InPlaceColumns& line,
                 const std::vector<std::unique_ptr<RopeLeaf>>& made, char* scratch) {
  // Kept in locals: a column written could otherwise be the leaf's note.
  RopeLeaf* const leaf = e.leaf;
  char* const d = e.data;
  const int64_t start = e.start;
  const size_t len = e.len, first = e.from;
  const int after = e.after;
  const ChangeList mine = changes.sub(first, e.to - first);
  const bool alike = mine.alike();
  const bool single = e.agg.runes == e.agg.bytes;  // every byte a rune of its own
  int64_t* const out = line.out.empty() ? nullptr : line.out.data();
  bool known = line.known;
  int64_t column = line.column;
  const auto runes = [&](size_t a, size_t b) {
    return single ? static_cast<int64_t>(b - a) : detail::CountText(std::string_view(d + a, b - a)).runes;
  };
  // The column moved over the old bytes [a, b).
  const auto over = [&](size_t a, size_t b) {
    if (const ptrdiff_t nl = lastNewline(d, a, b); nl >= 0) {
      known = true;
      column = runes(static_cast<size_t>(nl) + 1, b);
    } else if (known) {
      column += runes(a, b);
    }
  };

  // Read before anything moves: the counts the changes leave, and the
  // columns. Both add up piece by piece while no character reaches across
  // a change's ends.
  int64_t bytes = e.agg.bytes, newlines = e.agg.newlines, runesNow = e.agg.runes;
  bool additive = true;
  InsertedText text;
  size_t p = 0;
  int64_t shift = e.shift;
  if (alike && single && !mine.empty()) {
    // The same for changes all alike in a leaf of one-byte runes, with what
    // they put in counted once: the loop a key at every cursor runs.
    text.take(mine.bytes(0));
    const auto cut = static_cast<size_t>(mine.end(0) - mine.start(0));
    const int64_t put = text.count.bytes, count = static_cast<int64_t>(mine.size());
    const int64_t grow = put - static_cast<int64_t>(cut), putRunes = text.count.runes;
    const bool putsNewline = text.newline;
    const int64_t runesAfterNewline = text.runesAfterNewline;
    unsigned continues = 0;  // whether an end of a change falls on a byte that continues a character
    int64_t cutNewlines = 0;
    const auto continuesAt = [&](size_t at) {
      return static_cast<unsigned>(at < len && core::IsContinuationByte(static_cast<unsigned char>(d[at])));
    };
    for (size_t j = 0; j < mine.size(); ++j) {
      const auto s = static_cast<size_t>(mine.start(j) - start), t = s + cut;
      __builtin_prefetch(d + s + kAhead, 1);  // the bytes a dozen changes on
      continues |= continuesAt(s);
      if (cut > 0) {
        continues |= continuesAt(t);
        for (size_t i = s; i < t; ++i) cutNewlines += d[i] == '\n';
      }
      if (out) {
        if (const ptrdiff_t nl = lastNewline(d, p, s); nl >= 0) {
          known = true;
          column = static_cast<int64_t>(s) - nl - 1;
        } else {
          column += static_cast<int64_t>(s - p);
        }
        if (putsNewline) {
          known = true;
          column = runesAfterNewline;
        } else {
          column += putRunes;
        }
        if (known)
          out[first + j] = column;
        else
          line.leave(first + j, mine.end(j) + shift + (static_cast<int64_t>(j) + 1) * grow);
      }
      p = t;
    }
    if (p == len && after >= 0) continues |= core::IsContinuationByte(static_cast<unsigned char>(after)) ? 1u : 0u;
    additive = continues == 0 && (put == 0 || text.valid);
    bytes += count * grow;
    newlines += count * text.count.newlines - cutNewlines;
    runesNow += count * (putRunes - static_cast<int64_t>(cut));
    shift += count * grow;
  }
  for (size_t j = 0; j < mine.size() && !(alike && single); ++j) {
    const Rope::Change c = mine[j];
    const auto s = static_cast<size_t>(c.start - start), t = static_cast<size_t>(c.end - start);
    __builtin_prefetch(d + s + kAhead, 1);  // the bytes a dozen changes on
    text.take(c.bytes);
    const int byteAfter = t < len ? static_cast<unsigned char>(d[t]) : after;
    const bool apart = (c.bytes.empty() || text.valid) &&
                       (s >= len || !core::IsContinuationByte(static_cast<unsigned char>(d[s]))) &&
                       (byteAfter < 0 || !core::IsContinuationByte(static_cast<unsigned char>(byteAfter)));
    additive = additive && apart;
    bytes += text.count.bytes;
    newlines += text.count.newlines;
    runesNow += text.count.runes;
    if (s < t) {
      const TextCount removed = removedCount(d + s, t - s, single);
      bytes -= removed.bytes;
      newlines -= removed.newlines;
      runesNow -= removed.runes;
    }
    shift += static_cast<int64_t>(c.bytes.size()) - static_cast<int64_t>(t - s);
    if (out) {
      over(p, s);
      if (text.newline) {
        known = true;
        column = text.runesAfterNewline;
      } else {
        column += text.count.runes;
      }
      if (known && apart)
        out[first + j] = column;
      else
        line.leave(first + j, c.end + shift);
    }
    p = t;
  }
  if (out) {
    if (!additive) {
      shift = e.shift;
      for (size_t j = 0; j < mine.size(); ++j) {
        shift += static_cast<int64_t>(mine.bytes(j).size()) - (mine.end(j) - mine.start(j));
        line.leave(first + j, mine.end(j) + shift);
      }
      known = false;
    }
    over(p, len);
    line.known = known;
    line.column = column;
  }
  const TextCount counts{.bytes = bytes, .newlines = newlines, .runes = runesNow};

  // Each byte moved once: from the end when every change grows the leaf,
  // from the start when none does.
  const size_t size = e.newSize();
  if (e.pieces == 1 && e.growOnly) {
    size_t tail = e.len;
    int64_t g = e.grew;
    for (size_t j = mine.size(); j-- > 0;) {
      const auto s = static_cast<size_t>(mine.start(j) - start), t = static_cast<size_t>(mine.end(j) - start);
      const std::string_view put = mine.bytes(j);
      std::memmove(d + t + g, d + t, tail - t);
      g -= static_cast<int64_t>(put.size()) - static_cast<int64_t>(t - s);
      copyFew(d + s + g, put);
      tail = s;
    }
  } else if (e.pieces == 1 && e.shrinkOnly) {
    size_t from = 0;
    int64_t g = 0;
    for (size_t j = 0; j < mine.size(); ++j) {
      const auto s = static_cast<size_t>(mine.start(j) - start), t = static_cast<size_t>(mine.end(j) - start);
      const std::string_view put = mine.bytes(j);
      if (g != 0) std::memmove(d + from + g, d + from, s - from);
      copyFew(d + s + g, put);
      g += static_cast<int64_t>(put.size()) - static_cast<int64_t>(t - s);
      from = t;
    }
    std::memmove(d + from + g, d + from, len - from);
  } else {
    writeRun(leaf, e.start, e.start + static_cast<int64_t>(e.len), mine, 0, scratch);
    if (e.pieces == 1) std::memcpy(d, scratch, size);
  }
  if (e.pieces == 1) {
    leaf->len = static_cast<uint32_t>(size);
    Tree::SetAggBelow(leaf, e.parent, e.slot, additive ? counts : detail::CountText(leaf->view()));
    return;
  }
  // Outgrown: cut as cutPoints cuts, the leaf itself first.
  const std::string_view content(scratch, size);
  size_t from = 0;
  for (size_t i = 0; i < e.pieces; ++i) {
    const size_t to = i + 1 == e.pieces ? size : detail::RuneBoundaryAtOrBefore(content, size * (i + 1) / e.pieces);
    RopeLeaf* piece = i == 0 ? leaf : made[e.firstFresh + i - 1].get();
    std::memcpy(piece->data, content.data() + from, to - from);
    piece->len = static_cast<uint32_t>(to - from);
    piece->agg = detail::CountText(piece->view());
    from = to;
  }
}

}  // namespace

struct Rope::Impl {
  Tree tree;
  uint64_t revision = 0;  // content changes so far
  const uint64_t identity = nextIdentity();
  // The latest changes, for ChangedSince: the one that made revision k + 1
  // at k % RecentChanges. Each is `removed` bytes at `start` replaced by
  // `inserted` bytes.
  struct Edit {
    int64_t start = 0;
    int64_t removed = 0;
    int64_t inserted = 0;
  };
  // Made at the first change, so that a store that never changes (a new
  // empty buffer, of which there may be a million) does not carry it.
  std::unique_ptr<std::array<Edit, RecentChanges>> recent;

  static uint64_t nextIdentity() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // Records a change and counts it.
  void changed(int64_t start, int64_t removed, int64_t inserted) {
    if (!recent) recent = std::make_unique<std::array<Edit, RecentChanges>>();
    (*recent)[revision % RecentChanges] = {start, removed, inserted};
    revision++;
  }

  int64_t len() const { return tree.Total().bytes; }

  // The leaf the last insertion left its bytes in, with the counts before
  // it: typing goes on there and the reads that follow it (the column, the
  // lines drawn around the cursor) look there, so they find it without
  // going down the tree. Set only by an insertion that changed no other
  // leaf, and forgotten before anything else changes the tree.
  struct Finger {
    RopeLeaf* leaf = nullptr;
    TextCount before;
  };
  Finger finger;
  void forgetFinger() { finger.leaf = nullptr; }

  // The leaf holding offset at. Left-biased puts an offset on a boundary at
  // the end of the leaf before it; right-biased at the start of the next.
  RopeLeaf* leafAt(int64_t at, bool leftBiased, TextCount& before) const {
    if (const RopeLeaf* f = finger.leaf) {
      const int64_t start = finger.before.bytes, end = start + f->len;
      if (leftBiased ? start < at && at <= end : start <= at && at < end) {
        before = finger.before;
        return finger.leaf;
      }
    }
    if (leftBiased)
      return tree.Descend([at](const TextCount& b, const TextCount& c) { return b.bytes + c.bytes < at; }, before);
    return tree.Descend([at](const TextCount& b, const TextCount& c) { return b.bytes + c.bytes <= at; }, before);
  }

  // Replaces `del` bytes at o in one leaf by `ins` (which must fit), and
  // updates its counts from a window around the change: decoding agrees
  // before and after the window since the window's ends are rune starts
  // in both the old and the new bytes.
  void editLeaf(RopeLeaf* leaf, size_t o, size_t del, std::string_view ins) {
    leaf->own(true);
    std::string_view old = leaf->view();
    // ASCII put in between ASCII bytes (or an end) joins no sequence and
    // cuts none: the counts grow by its own, with no window to count.
    const bool plain = del == 0 && asciiBetween(old, o) && isAscii(ins);
    // A rune the change cuts begins at most this far before it and ends at
    // most this far after it.
    constexpr size_t reach = core::MaxRuneBytes - 1;
    size_t from = 0, to = 0;
    TextCount oldWindow;
    if (!plain) {
      from = detail::RuneBoundaryAtOrBefore(old, o >= reach ? o - reach : 0);
      to = detail::RuneBoundaryAtOrBefore(old, std::min<size_t>(o + del + reach, old.size()));
      oldWindow = detail::CountText(old.substr(from, to - from));
    }
    std::memmove(leaf->data + o + ins.size(), leaf->data + o + del, leaf->len - o - del);
    if (!ins.empty()) std::memcpy(leaf->data + o, ins.data(), ins.size());
    leaf->len = static_cast<uint32_t>(leaf->len - del + ins.size());
    TextCount agg = leaf->agg;
    if (plain) {
      const auto n = static_cast<int64_t>(ins.size());
      agg += TextCount{n, std::count(ins.begin(), ins.end(), '\n'), n};
    } else {
      agg -= oldWindow;
      agg += detail::CountText(leaf->view(from, to - del + ins.size()));
    }
    tree.SetAgg(leaf, agg);
  }

  // Puts `content` into the run of `count` leaves starting at first, reusing
  // them and adding or dropping leaves as needed. Returns the last leaf.
  RopeLeaf* repack(RopeLeaf* first, size_t count, const Pieces& content) {
    auto cuts = cutPoints(content.size(), [&](size_t p) { return content.boundaryAtOrBefore(p); });
    return tree.ReplaceRun(first, count, cuts.size(), [&](RopeLeaf* leaf, size_t i) {
      size_t start = i == 0 ? 0 : cuts[i - 1];
      leaf->own(false);
      content.copy(start, cuts[i], leaf->data);
      leaf->len = static_cast<uint32_t>(cuts[i] - start);
      return detail::CountText(leaf->view());
    });
  }

  // Restores the leaf rules after the run first..last changed: packs the
  // run again, with a neighbour where one is short or a boundary cuts a
  // sequence. Answers whether it packed any.
  bool settle(RopeLeaf* first, RopeLeaf* last) {
    bool several = !tree.SingleLeaf();
    bool needed = false;
    size_t count = 1;
    for (RopeLeaf* l = first; l != last; l = static_cast<RopeLeaf*>(l->next), ++count)
      if ((several && l->len < kMinLeaf) || boundarySplits(l, static_cast<RopeLeaf*>(l->next))) needed = true;
    if (several && last->len < kMinLeaf) needed = true;
    auto* before = static_cast<RopeLeaf*>(first->prev);
    auto* after = static_cast<RopeLeaf*>(last->next);
    bool takeBefore = before && (first->len < kMinLeaf || boundarySplits(before, first));
    bool takeAfter = after && (last->len < kMinLeaf || boundarySplits(last, after));
    if (!needed && !takeBefore && !takeAfter) return false;
    if (takeBefore) first = before, ++count;
    if (takeAfter) ++count;
    std::string joined;
    RopeLeaf* l = first;
    for (size_t i = 0; i < count; ++i, l = static_cast<RopeLeaf*>(l->next)) joined.append(l->view());
    Pieces content;
    content.add(joined);
    repack(first, count, content);
    return true;
  }

  // Cuts a large leaf that shows the shared block into leaves of the
  // ordinary size, still showing the block.
  void splitView(RopeLeaf* leaf) {
    if (!leaf->block || leaf->len <= kLeafCapacity) return;
    Block* block = leaf->block;
    size_t base = static_cast<size_t>(leaf->data - block->data());
    std::string_view bytes = leaf->view();
    auto cuts = cutPoints(bytes.size(), [&](size_t p) { return detail::RuneBoundaryAtOrBefore(bytes, p); });
    tree.ReplaceRun(leaf, 1, cuts.size(), [&](RopeLeaf* piece, size_t i) {
      size_t start = i == 0 ? 0 : cuts[i - 1];
      piece->show(block, base + start, cuts[i] - start);
      return detail::CountText(piece->view());
    });
  }

  void splitViewAt(int64_t at, bool leftBiased) {
    TextCount before;
    splitView(leafAt(at, leftBiased, before));
  }

  void insert(int64_t at, std::string_view bytes) {
    TextCount before;
    RopeLeaf* leaf = leafAt(at, true, before);
    forgetFinger();
    if (leaf->block && leaf->len > kLeafCapacity) {
      splitView(leaf);
      leaf = leafAt(at, true, before);
    }
    size_t o = static_cast<size_t>(at - before.bytes);
    if (leaf->len + bytes.size() <= kLeafCapacity) {
      editLeaf(leaf, o, 0, bytes);
      if (!settle(leaf, leaf)) finger = {leaf, before};
      return;
    }
    std::string old(leaf->view());
    Pieces content;
    content.add(std::string_view(old).substr(0, o));
    content.add(bytes);
    content.add(std::string_view(old).substr(o));
    settle(leaf, repack(leaf, 1, content));
  }

  // See Rope::ReplaceEach; the changes are known to keep its rules.
  void replaceEach(std::span<const Rope::Change> changes) {
    std::string content;
    content.reserve(static_cast<size_t>(kRunBytes) * 2);
    int64_t shift = 0;  // how far the changes made so far moved what follows
    for (size_t i = 0; i < changes.size();) {
      TextCount before;
      RopeLeaf* first = leafAt(changes[i].start + shift, true, before);
      RopeLeaf* last = first;
      const int64_t runStart = before.bytes;
      int64_t runEnd = runStart + first->len;
      size_t count = 1, j = i;
      // The run takes every change that starts in it, the leaves those reach
      // into, and the next leaf while a change starts there, up to a size
      // that keeps the bytes packed again in the cache.
      auto extend = [&] {
        last = static_cast<RopeLeaf*>(last->next);
        runEnd += last->len;
        ++count;
      };
      for (;;) {
        for (; j < changes.size() && changes[j].start + shift <= runEnd; ++j)
          while (changes[j].end + shift > runEnd && last->next) extend();
        if (j == changes.size() || !last->next || runEnd - runStart >= kRunBytes) break;
        if (changes[j].start + shift > runEnd + static_cast<RopeLeaf*>(last->next)->len) break;
        extend();
      }
      int64_t grew = 0;
      for (size_t k = i; k < j; ++k)
        grew += static_cast<int64_t>(changes[k].bytes.size()) - (changes[k].end - changes[k].start);
      // The run as the changes leave it, written in place: a change is a
      // few bytes among a few dozen kept, so appending piece by piece would
      // cost more than the copying.
      const auto runSize = static_cast<size_t>(runEnd - runStart + grew);
      content.resize_and_overwrite(runSize, [&](char* out, size_t) {
        writeRun(first, runStart, runEnd, changes.subspan(i, j - i), shift, out);
        return runSize;
      });
      Pieces packed;
      packed.add(content);
      settle(first, repack(first, count, packed));
      shift += grew;
      i = j;
    }
  }

  // ReplaceEach for many changes over most of a large text whose leaves
  // all have buffers of their own: each leaf is changed where it lies,
  // every byte moved once while it is in the cache, and counted again from
  // what the changes put in and took out; only a leaf that outgrows its
  // buffer is cut, into fresh leaves made beforehand. The leaves are taken
  // in groups on threads, and with `columns` (one per change) each group
  // notes the column at the end of every change's bytes in the same pass,
  // from the line breaks it meets. All that is allocated is allocated
  // before `changing` is called. Answers how much the text grew, or
  // nothing, having changed nothing, when the changes are not for it.
  std::optional<int64_t> replaceInPlace(const ChangeList& changes, std::span<int64_t> columns,
                                        const std::function<void()>& changing) {
    const bool alike = changes.alike();
    const size_t n = changes.size();
    const int64_t length = len();
    if (n < kDenseChanges || tree.SingleLeaf() || (!columns.empty() && columns.size() != n)) return std::nullopt;
    if (changes.front().start < 0 || changes.back().end > length) return std::nullopt;
    const int64_t growth =
        static_cast<int64_t>(changes.front().bytes.size()) - (changes.front().end - changes.front().start);
#ifndef NDEBUG
    if (alike)
      for (size_t k = 1; k < n; ++k) assert(changes.start(k) >= changes.end(k - 1));
#endif
    TextCount at;
    RopeLeaf* first = leafAt(changes.front().start, false, at);
    const int64_t spanStart = at.bytes;
    RopeLeaf* last = changes.back().start >= length ? tree.Last() : leafAt(changes.back().start, false, at);
    const int64_t spanEnd = changes.back().start >= length ? length : at.bytes + last->len;
    const int64_t span = spanEnd - spanStart;
    if (span < kDenseFrom || 2 * span < length || span > static_cast<int64_t>(n) * kDenseGap) return std::nullopt;

    // The span's leaves, found through the inner nodes: a walk along the
    // leaves would wait on each in turn.
    std::vector<LeafEdit> leaves;
    leaves.reserve(static_cast<size_t>(std::min(tree.LeafCount(), span / static_cast<int64_t>(kMinLeaf) + 2)));
    size_t before = 0, after = 0;
    int64_t pos = 0;
    bool inSpan = false, past = false;
    tree.ForEachLeaf([&](RopeLeaf* l, const TextCount& agg, Tree::Inner* parent, int slot) {
      inSpan = inSpan || l == first;
      if (inSpan)
        leaves.push_back({.leaf = l,
                          .parent = parent,
                          .slot = slot,
                          .agg = agg,
                          .start = pos,
                          .len = static_cast<size_t>(agg.bytes)});
      else
        ++(past ? after : before);
      pos += agg.bytes;
      if (l == last) inSpan = false, past = true;
    });
    constexpr size_t kGroup = 64;  // leaves a thread takes at a time
    const size_t groups = (leaves.size() + kGroup - 1) / kGroup;
    const size_t threads = std::min<size_t>({core::UsableCores(), kMaxWriters, groups});

    // Each leaf finds its changes and what they make of it; each group sums
    // its leaves', so that only the groups are summed in turn.
    struct GroupSums {
      int64_t grew = 0;
      size_t fresh = 0, largest = 0;
    };
    std::vector<GroupSums> sums(groups);
    std::atomic<size_t> next{0};
    std::atomic<bool> fits{true};
    core::RunOnThreads(threads, [&] {
      for (size_t g; (g = next.fetch_add(1)) < groups;) {
        const size_t lo = g * kGroup, hi = std::min(leaves.size(), lo + kGroup);
        size_t k = changes.firstStartingFrom(0, n, leaves[lo].start);
        bool ok = true;
        GroupSums sum;
        for (size_t i = lo; i < hi && ok; ++i) {
          // The leaves ahead on their way from memory: their headers, then
          // the bytes those point to.
          if (i + 16 < leaves.size()) __builtin_prefetch(leaves[i + 16].leaf);
          if (i + 8 < leaves.size()) __builtin_prefetch(leaves[i + 8].leaf->data);
          LeafEdit& e = leaves[i];
          const int64_t end = e.start + static_cast<int64_t>(e.len);
          const bool lastOfText = i + 1 == leaves.size() && after == 0;
          e.data = e.leaf->data;
          ok = ok && e.data && !e.leaf->block;
          int64_t previous = e.start;
          e.from = k;
          if (alike) {
            // Only where the leaf's changes end is read, and the last of
            // them, which may reach past the leaf.
            k = lastOfText ? n : firstFrom(changes, k, end);
            e.to = k;
            const auto count = static_cast<int64_t>(e.to - e.from);
            e.grew = count * growth;
            e.growOnly = growth >= 0;
            e.shrinkOnly = growth <= 0;
            ok = ok && (count == 0 || changes.end(k - 1) <= end);
          }
          for (; !alike && k < n && (changes.start(k) < end || (lastOfText && changes.start(k) == end)); ++k) {
            const Rope::Change c = changes[k];
            ok = ok && c.start >= previous && c.start <= c.end && c.end <= end;
            const int64_t growth = static_cast<int64_t>(c.bytes.size()) - (c.end - c.start);
            e.grew += growth;
            e.growOnly = e.growOnly && growth >= 0;
            e.shrinkOnly = e.shrinkOnly && growth <= 0;
            previous = c.end;
          }
          if (!alike) e.to = k;
          const size_t size = e.newSize();
          ok = ok && size >= kMinLeaf && size <= static_cast<size_t>(kMaxDenseRun);
          e.pieces = size <= kLeafCapacity ? 1 : (size + kPieceTarget - 1) / kPieceTarget;
          // A leaf boundary stays outside every character when the byte
          // after it is none that continues one.
          e.firstNow = firstByteAfter(e, changes);
          ok = ok && !((i > 0 || before > 0) && e.firstNow >= 0 &&
                       core::IsContinuationByte(static_cast<unsigned char>(e.firstNow)));
          // Where the group's own changes move the leaf, and its fresh
          // leaves among the group's; the groups before are added later.
          e.shift = sum.grew;
          e.firstFresh = sum.fresh;
          sum.grew += e.grew;
          sum.fresh += e.pieces - 1;
          if (e.pieces > 1 || (!e.growOnly && !e.shrinkOnly)) sum.largest = std::max(sum.largest, size);
        }
        sums[g] = sum;
        if (!ok) fits.store(false);
      }
    });
    if (!fits.load()) return std::nullopt;

    // The changes are in order when each group's follow the group before's
    // (inside a group they do by how they were found).
    size_t fresh = 0, largest = 0;
    int64_t grew = 0;
    for (size_t g = 0; g < groups; ++g) {
      const size_t lo = g * kGroup;
      if (leaves[lo].from != (g == 0 ? 0 : leaves[lo - 1].to)) return std::nullopt;
      const GroupSums sum = sums[g];
      sums[g] = {.grew = grew, .fresh = fresh};  // now what the groups before add
      grew += sum.grew;
      fresh += sum.fresh;
      largest = std::max(largest, sum.largest);
    }
    if (leaves.back().to != n) return std::nullopt;
    // When many leaves outgrow their buffers, the dense pass (where it
    // runs) packs them all again with room to spare, rather than cutting
    // each in halves.
    if (fresh > leaves.size() / 8 && denseWriters(span) >= 2) return std::nullopt;
    const auto* outside = static_cast<const RopeLeaf*>(last->next);
    const int outsideFirst = outside ? static_cast<unsigned char>(outside->data[0]) : -1;
    if (outsideFirst >= 0 && core::IsContinuationByte(static_cast<unsigned char>(outsideFirst))) return std::nullopt;

    // Everything the change needs, before it begins.
    std::vector<std::unique_ptr<RopeLeaf>> made(fresh);
    for (auto& leaf : made) {
      leaf = std::make_unique<RopeLeaf>();
      leaf->own(false);
    }
    std::vector<std::unique_ptr<char[]>> scratch(threads);
    if (largest > 0)
      for (auto& s : scratch) s = std::make_unique_for_overwrite<char[]>(largest);
    std::vector<std::pair<size_t, size_t>> unknown(groups, {InPlaceColumns::kNone, 0});  // the columns each group left
    // The tree is built again only when a leaf was cut; else each leaf's
    // parent is told its counts and the nodes above sum them again.
    std::vector<Tree::Node*> level(fresh > 0 ? before + leaves.size() + fresh + after : 0);
    std::vector<std::unique_ptr<Tree::Inner>> spare(fresh > 0 ? Tree::InnerNodesFor(level.size()) : 0);
    for (auto& in : spare) in = std::make_unique<Tree::Inner>();

    if (changing) changing();
    // From here nothing allocates.
    next = 0;
    std::atomic<size_t> nextScratch{0};
    core::RunOnThreads(threads, [&] {
      char* const base = scratch[nextScratch.fetch_add(1)].get();
      InPlaceColumns line{.out = columns};
      for (size_t g; (g = next.fetch_add(1)) < groups;) {
        const size_t lo = g * kGroup, hi = std::min(leaves.size(), lo + kGroup);
        line.restart();
        for (size_t i = lo; i < hi; ++i) {
          LeafEdit& e = leaves[i];
          e.shift += sums[g].grew;
          e.firstFresh += sums[g].fresh;
          e.after = i + 1 < leaves.size() ? leaves[i + 1].firstNow : outsideFirst;
          // The next leaf is on its way from memory while this one is made.
          if (i + 1 < leaves.size()) {
            const LeafEdit& coming = leaves[i + 1];
            for (size_t b = 0; b < std::min<size_t>(coming.len, kAhead); b += 64)
              __builtin_prefetch(coming.data + b, 1);
            __builtin_prefetch(coming.leaf, 1);
          }
          editInPlace(leaves[i], changes, line, made, base);
        }
        unknown[g] = line.unknown;
      }
    });

    if (fresh == 0) {
      tree.SumAgain();
    } else {
      size_t i = 0, edited = 0;
      tree.ForEachLeaf([&](RopeLeaf* l, const TextCount&, Tree::Inner*, int) {
        level[i++] = l;
        if (edited < leaves.size() && l == leaves[edited].leaf) {
          const LeafEdit& e = leaves[edited++];
          for (size_t p = 1; p < e.pieces; ++p) level[i++] = made[e.firstFresh + p - 1].get();
        }
      });
      for (auto& leaf : made) (void)leaf.release();
      tree.Rebuild(level, spare);
    }
    // The columns a group could not tell from its own bytes, found in the
    // text as it is now.
    for (const auto& [lo, hi] : unknown)
      for (size_t k = lo; k <= hi; ++k)
        if (columns[k] < -1) {
          const int64_t offset = -2 - columns[k];
          columnsAt({&offset, 1}, {&columns[k], 1});
        }
    return grew;
  }

  // One run of the text replaceDense packs again: the old bytes from
  // oldStart (where `leaf` begins) to oldEnd, in `oldLeaves` leaves, with
  // the changes from..to.
  struct DenseRun {
    RopeLeaf* leaf = nullptr;
    int64_t oldStart = 0, oldEnd = 0;
    size_t from = 0, to = 0;
    int64_t grew = 0;
    bool valid = true;
    size_t oldLeaves = 0;
    bool owned = true;  // every old leaf has a buffer of its own, which serves again
    size_t pieces = 0, firstPiece = 0, firstFresh = 0, firstGone = 0;
    int64_t newSize() const { return oldEnd - oldStart + grew; }
    size_t reused() const { return owned ? std::min(oldLeaves, pieces) : 0; }
    void take(const DenseRun& next) {
      oldEnd = next.oldEnd;
      to = next.to;
      grew += next.grew;
      oldLeaves += next.oldLeaves;
      owned = owned && next.owned;
    }
  };

  // ReplaceEach on threads, for many changes over most of a large text:
  // the leaves they reach (and one more on either side, whose bytes stay)
  // are cut into runs at leaf boundaries no change comes near, so that the
  // bytes around each cut stay as they are. Each thread packs whole runs,
  // as the serial pass does, into the run's own leaves and fresh ones made
  // beforehand; then the tree is built again over every leaf. All that is
  // allocated is allocated on this thread (whose the memory reserve is)
  // before `changing` is called and anything changes. Answers how much the
  // text grew, or nothing, having changed nothing, when the changes are
  // not for it or do not keep ReplaceEach's rules.
  std::optional<int64_t> replaceDense(std::span<const Rope::Change> changes, const std::function<void()>& changing) {
    const size_t n = changes.size();
    const int64_t length = len();
    if (n < kDenseChanges || tree.SingleLeaf()) return std::nullopt;
    if (changes.front().start < 0 || changes.front().start > changes.back().end || changes.back().end > length)
      return std::nullopt;
    TextCount at;
    RopeLeaf* first = leafAt(changes.front().start, true, at);
    int64_t spanStart = at.bytes;
    if (first->prev) {
      first = static_cast<RopeLeaf*>(first->prev);
      spanStart -= first->len;
    }
    RopeLeaf* last = leafAt(changes.back().end, false, at);
    int64_t spanEnd = at.bytes + last->len;
    if (last->next) {
      last = static_cast<RopeLeaf*>(last->next);
      spanEnd += last->len;
    }
    const int64_t span = spanEnd - spanStart;
    if (span < kDenseFrom || 2 * span < length || span > static_cast<int64_t>(n) * kDenseGap) return std::nullopt;
    const size_t threads = denseWriters(span);
    if (threads < 2) return std::nullopt;

    // The runs. A cut at a leaf boundary B keeps the bytes from B - 3 to
    // B + 4, which decide whether B falls inside a character, when the
    // changes before B end by B - 3 and those after start from B + 4.
    std::vector<DenseRun> runs;
    const auto wanted = static_cast<size_t>(span / kRunBytes) + 1;
    runs.reserve(wanted);
    runs.push_back({.leaf = first, .oldStart = spanStart});
    const auto firstFrom = [&](int64_t p) {
      return static_cast<size_t>(
          std::ranges::lower_bound(changes, p, {}, [](const Rope::Change& c) { return c.start; }) - changes.begin());
    };
    for (size_t k = 1; k < wanted; ++k) {
      TextCount before;
      RopeLeaf* leaf = leafAt(spanStart + span * static_cast<int64_t>(k) / static_cast<int64_t>(wanted), false, before);
      int64_t boundary = before.bytes;
      for (int tries = 0; tries < 8 && leaf && boundary < spanEnd; ++tries) {
        const size_t c = firstFrom(boundary);
        if (boundary > runs.back().oldStart && (c == 0 || changes[c - 1].end <= boundary - 3) &&
            (c == n || changes[c].start >= boundary + 4)) {
          if (c < runs.back().from) return std::nullopt;  // not in order
          runs.back().oldEnd = boundary;
          runs.back().to = c;
          runs.push_back({.leaf = leaf, .oldStart = boundary, .from = c});
          break;
        }
        boundary += leaf->len;
        leaf = static_cast<RopeLeaf*>(leaf->next);
      }
    }
    runs.back().oldEnd = spanEnd;
    runs.back().to = n;

    // Each run checks its changes against the rules, sums what they add,
    // and counts its leaves.
    std::atomic<size_t> next{0};
    core::RunOnThreads(std::min(threads, runs.size()), [&] {
      for (size_t r; (r = next.fetch_add(1)) < runs.size();) {
        DenseRun& run = runs[r];
        int64_t end = run.from == 0 ? run.oldStart : changes[run.from - 1].end;
        bool valid = true;
        int64_t grew = 0;
        for (size_t k = run.from; k < run.to; ++k) {
          const Rope::Change& c = changes[k];
          valid = valid && c.start >= end && c.start >= run.oldStart && c.start <= c.end && c.end <= run.oldEnd;
          end = c.end;
          grew += static_cast<int64_t>(c.bytes.size()) - (c.end - c.start);
        }
        run.valid = valid;
        run.grew = grew;
        int64_t pos = run.oldStart;
        for (const RopeLeaf* l = run.leaf; pos < run.oldEnd; l = static_cast<const RopeLeaf*>(l->next)) {
          pos += l->len;
          ++run.oldLeaves;
          run.owned = run.owned && l->data && !l->block;
        }
      }
    });
    int64_t grew = 0;
    std::vector<DenseRun> merged;
    merged.reserve(runs.size());
    for (const DenseRun& run : runs) {
      if (!run.valid) return std::nullopt;
      grew += run.grew;
      // A run that comes out short goes with the next.
      if (!merged.empty() && merged.back().newSize() < static_cast<int64_t>(kMinLeaf))
        merged.back().take(run);
      else
        merged.push_back(run);
    }
    if (merged.size() > 1 && merged.back().newSize() < static_cast<int64_t>(kMinLeaf)) {
      merged[merged.size() - 2].take(merged.back());
      merged.pop_back();
    }
    size_t pieces = 0, freshCount = 0, goneCount = 0;
    int64_t largest = 0;
    for (DenseRun& run : merged) {
      const auto size = static_cast<size_t>(run.newSize());
      if (size < kMinLeaf) return std::nullopt;
      largest = std::max(largest, run.newSize());
      // In pieces a quarter short of full, so that many keys after it are
      // made in place (replaceInPlace) before a leaf outgrows its buffer.
      run.pieces = size <= kDensePiece ? 1 : (size + kDensePiece - 1) / kDensePiece;
      run.firstPiece = pieces;
      run.firstFresh = freshCount;
      run.firstGone = goneCount;
      pieces += run.pieces;
      freshCount += run.pieces - run.reused();
      goneCount += run.oldLeaves - run.reused();
    }
    if (largest > kMaxDenseRun) return std::nullopt;

    // Everything the change needs, before it begins.
    std::vector<std::unique_ptr<RopeLeaf>> fresh(freshCount);
    for (auto& leaf : fresh) {
      leaf = std::make_unique<RopeLeaf>();
      leaf->own(false);
    }
    const size_t writers = std::min(threads, merged.size());
    std::vector<std::unique_ptr<char[]>> scratch(writers);
    for (auto& s : scratch) s = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(largest));
    std::vector<RopeLeaf*> gone(goneCount);
    size_t before = 0, after = 0;
    for (const RopeLeaf* l = tree.First(); l != first; l = static_cast<const RopeLeaf*>(l->next)) ++before;
    for (const RopeLeaf* l = static_cast<const RopeLeaf*>(last->next); l; l = static_cast<const RopeLeaf*>(l->next))
      ++after;
    std::vector<Tree::Node*> level(before + pieces + after);
    std::vector<std::unique_ptr<Tree::Inner>> spare(Tree::InnerNodesFor(level.size()));
    for (auto& in : spare) in = std::make_unique<Tree::Inner>();

    if (changing) changing();
    // From here nothing allocates. Each thread packs whole runs: the run
    // as the changes leave it in its scratch, then cut evenly at rune
    // starts into the run's leaves (its own first) and counted while in
    // the cache.
    std::atomic<size_t> nextRun{0}, nextScratch{0};
    core::RunOnThreads(writers, [&] {
      char* const base = scratch[nextScratch.fetch_add(1)].get();
      for (size_t r; (r = nextRun.fetch_add(1)) < merged.size();) {
        const DenseRun& run = merged[r];
        char* const out =
            writeRun(run.leaf, run.oldStart, run.oldEnd, changes.subspan(run.from, run.to - run.from), 0, base);
        // The run's bytes are all in the scratch: its leaves serve again.
        Tree::Node** mine = level.data() + before + run.firstPiece;
        RopeLeaf* old = run.leaf;
        const size_t reused = run.reused();
        for (size_t i = 0; i < run.oldLeaves; ++i, old = static_cast<RopeLeaf*>(old->next)) {
          if (i < reused)
            mine[i] = old;
          else
            gone[run.firstGone + i - reused] = old;
        }
        for (size_t i = reused; i < run.pieces; ++i) mine[i] = fresh[run.firstFresh + i - reused].get();
        const std::string_view content(base, static_cast<size_t>(out - base));
        size_t from = 0;
        for (size_t i = 0; i < run.pieces; ++i) {
          const size_t to = i + 1 == run.pieces
                                ? content.size()
                                : detail::RuneBoundaryAtOrBefore(content, content.size() * (i + 1) / run.pieces);
          auto* piece = static_cast<RopeLeaf*>(mine[i]);
          std::memcpy(piece->data, content.data() + from, to - from);
          piece->len = static_cast<uint32_t>(to - from);
          piece->agg = detail::CountText(piece->view());
          from = to;
        }
      }
    });

    // The tree built again over the leaves before the span, the runs' and
    // those after it.
    size_t i = 0;
    for (RopeLeaf* l = tree.First(); l != first; l = static_cast<RopeLeaf*>(l->next)) level[i++] = l;
    i += pieces;
    for (RopeLeaf* l = static_cast<RopeLeaf*>(last->next); l; l = static_cast<RopeLeaf*>(l->next)) level[i++] = l;
    for (auto& leaf : fresh) (void)leaf.release();
    tree.Rebuild(level, spare);
    for (RopeLeaf* l : gone) delete l;
    return grew;
  }

  // See Rope::ColumnsAt. A column is carried from the offset before when it
  // lies close, else found from the line's start by descending the tree.
  void columnsAt(std::span<const int64_t> offsets, std::span<int64_t> columns) const {
    constexpr int64_t kNear = 2 * static_cast<int64_t>(kViewLeaf);
    const int64_t length = len();
    bool anchored = false;
    int64_t anchor = 0, anchorColumn = 0;
    const RopeLeaf* anchorLeaf = nullptr;  // the leaf holding anchor, and where it starts
    int64_t anchorLeafStart = 0;
    for (size_t k = 0; k < offsets.size(); ++k) {
      const int64_t o = std::clamp<int64_t>(offsets[k], 0, length);
      int64_t column = 0;
      const RopeLeaf* leaf = anchorLeaf;
      int64_t leafStart = anchorLeafStart;
      if (!anchored || o < anchor || o - anchor > kNear) {
        const int64_t newlines = o <= 0 ? 0 : o >= length ? tree.Total().newlines : newlinesBefore(o);
        const int64_t lineStart = newlines == 0 ? 0 : offsetAfterNewline(newlines);
        column = count(lineStart, o).runes;
        TextCount before;
        leaf = leafAt(o, false, before);
        leafStart = before.bytes;
      } else {
        column = anchorColumn;
        for (int64_t pos = anchor; pos < o;) {
          if (pos >= leafStart + leaf->len) {
            leafStart += leaf->len;
            leaf = static_cast<const RopeLeaf*>(leaf->next);
            continue;
          }
          const auto from = static_cast<size_t>(pos - leafStart);
          const auto to = static_cast<size_t>(std::min<int64_t>(leaf->len, o - leafStart));
          const std::string_view piece = leaf->view(from, to);
          if (const void* nl = memrchr(piece.data(), '\n', piece.size())) {
            const auto after = static_cast<size_t>(static_cast<const char*>(nl) - piece.data()) + 1;
            column = detail::CountText(piece.substr(after)).runes;
          } else {
            column += detail::CountText(piece).runes;
          }
          pos = leafStart + static_cast<int64_t>(to);
        }
      }
      while (o >= leafStart + leaf->len && leaf->next) {
        leafStart += leaf->len;
        leaf = static_cast<const RopeLeaf*>(leaf->next);
      }
      const bool inside = o > 0 && o < length && (static_cast<unsigned char>(leaf->data[o - leafStart]) & 0xC0) == 0x80;
      columns[k] = inside ? -1 : column;
      if (!inside) {
        anchored = true;
        anchor = o;
        anchorColumn = column;
        anchorLeaf = leaf;
        anchorLeafStart = leafStart;
      }
    }
  }

  void remove(int64_t start, int64_t end) {
    forgetFinger();
    // The leaves cut by the range are edited; those wholly inside go as
    // they are.
    splitViewAt(start, false);
    splitViewAt(end, true);
    TextCount before;
    RopeLeaf* first = leafAt(start, false, before);
    size_t o = static_cast<size_t>(start - before.bytes);
    size_t total = static_cast<size_t>(end - start);
    if (o + total <= first->len) {
      editLeaf(first, o, total, {});
      settle(first, first);
      return;
    }
    size_t rest = total - (first->len - o);
    editLeaf(first, o, first->len - o, {});
    auto* next = static_cast<RopeLeaf*>(first->next);
    while (rest > 0 && rest >= next->len) {
      auto* after = static_cast<RopeLeaf*>(next->next);
      rest -= next->len;
      tree.Remove(next);
      next = after;
    }
    if (rest > 0) editLeaf(next, 0, rest, {});
    settle(first, next ? next : first);
  }

  // Counts of [start, end): the partial leaves at both ends are counted
  // directly, whole leaves between them through the tree.
  TextCount count(int64_t start, int64_t end) const {
    if (start >= end) return {};
    TextCount atFirst, atLast;
    RopeLeaf* first = leafAt(start, false, atFirst);
    RopeLeaf* last = leafAt(end, true, atLast);
    size_t from = static_cast<size_t>(start - atFirst.bytes);
    size_t to = static_cast<size_t>(end - atLast.bytes);
    if (first == last) return from == 0 && to == first->len ? first->agg : detail::CountText(first->view(from, to));
    TextCount c = from == 0 ? first->agg : detail::CountText(first->view(from, first->len));
    TextCount between = atLast;
    between -= atFirst;
    between -= first->agg;
    c += between;
    c += to == last->len ? last->agg : detail::CountText(last->view(0, to));
    return c;
  }

  // Newlines in [0, at) for 0 < at < len: counted in the leaf from its
  // nearer end.
  int64_t newlinesBefore(int64_t at) const {
    TextCount before;
    RopeLeaf* leaf = leafAt(at, false, before);
    auto o = static_cast<size_t>(at - before.bytes);
    if (o <= leaf->len / 2) return before.newlines + detail::CountNewlines(leaf->view(0, o));
    return before.newlines + leaf->agg.newlines - detail::CountNewlines(leaf->view(o, leaf->len));
  }

  // 1 <= n <= the number of newlines.
  int64_t offsetAfterNewline(int64_t n) const {
    TextCount before;
    RopeLeaf* leaf =
        tree.Descend([n](const TextCount& b, const TextCount& c) { return b.newlines + c.newlines < n; }, before);
    return before.bytes + static_cast<int64_t>(detail::NthNewline(leaf->view(), n - before.newlines)) + 1;
  }

  int64_t offsetAfterRunes(int64_t from, int64_t runes, int64_t limit) const {
    TextCount atFirst;
    RopeLeaf* first = leafAt(from, false, atFirst);
    size_t o = static_cast<size_t>(from - atFirst.bytes);
    size_t firstEnd = static_cast<size_t>(std::min<int64_t>(first->len, limit - atFirst.bytes));
    size_t pos = detail::StepRunes(first->view(0, firstEnd), o, runes);
    if (runes == 0 || atFirst.bytes + static_cast<int64_t>(firstEnd) >= limit) return atFirst.bytes + pos;
    // The rest starts on a leaf boundary, where rune counts of whole leaves
    // apply; the leaf that holds the limit is decoded only up to it.
    int64_t target = atFirst.runes + first->agg.runes + runes;
    TextCount atLimit;
    RopeLeaf* limitLeaf = leafAt(limit, true, atLimit);
    if (target > atLimit.runes) {
      int64_t left = target - atLimit.runes;
      size_t end = static_cast<size_t>(limit - atLimit.bytes);
      return atLimit.bytes + detail::StepRunes(limitLeaf->view(0, end), 0, left);
    }
    TextCount atLeaf;
    RopeLeaf* leaf =
        tree.Descend([target](const TextCount& b, const TextCount& c) { return b.runes + c.runes < target; }, atLeaf);
    int64_t left = target - atLeaf.runes;
    return atLeaf.bytes + detail::StepRunes(leaf->view(), 0, left);
  }
};

Rope::Rope() : impl_(std::make_shared<Impl>()) {}

Rope::Rope(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Rope::Rope(std::string_view bytes) : impl_(std::make_shared<Impl>()) {
  if (bytes.empty()) return;
  std::vector<RopeLeaf*> leaves = detail::ViewLeaves(new Block(bytes.size()), bytes, {});
  impl_->tree.Build(leaves);
}

Rope Rope::Adopt(std::string&& bytes, const std::function<void(std::string_view)>& eachPiece) {
  Rope r;
  if (bytes.empty()) return r;
  std::vector<RopeLeaf*> leaves = detail::ViewLeaves(new Block(std::move(bytes)), {}, eachPiece);
  r.impl_->tree.Build(leaves);
  return r;
}

Rope Rope::Adopt(std::string&& bytes, RopeLoader& loader) {
  Rope r;
  const detail::PieceCounts* counted = loader.countsFor(bytes.size());
  if (bytes.empty()) return r;
  std::vector<RopeLeaf*> leaves = detail::ViewLeaves(new Block(std::move(bytes)), {}, {}, counted);
  r.impl_->tree.Build(leaves);
  return r;
}

Rope::~Rope() = default;
// A moved-from rope stays a valid empty one.
Rope::Rope(Rope&& other) noexcept : impl_(std::move(other.impl_)), sink_(std::exchange(other.sink_, nullptr)) {
  other.impl_ = std::make_shared<Impl>();
}
Rope& Rope::operator=(Rope&& other) noexcept {
  impl_.swap(other.impl_);
  std::swap(sink_, other.sink_);
  return *this;
}

int64_t Rope::Len() const { return impl_->len(); }

void Rope::Insert(int64_t at, std::string_view bytes) {
  if (bytes.empty()) return;
  at = std::clamp<int64_t>(at, 0, Len());
  if (sink_) {
    const Change change{at, at, bytes};
    sink_->Changing(*this, {&change, 1});
  }
  impl_->insert(at, bytes);
  impl_->changed(at, 0, static_cast<int64_t>(bytes.size()));
}

void Rope::Remove(int64_t start, int64_t end) {
  start = std::clamp<int64_t>(start, 0, Len());
  end = std::clamp<int64_t>(end, start, Len());
  if (end <= start) return;
  if (sink_) {
    const Change change{start, end, {}};
    sink_->Changing(*this, {&change, 1});
  }
  impl_->remove(start, end);
  impl_->changed(start, end - start, 0);
}

void Rope::ReplaceEach(std::span<const Change> changes) { ReplaceEach(changes, {}); }

bool Rope::ReplaceAlike(std::span<const int64_t> starts, int64_t cut, std::string_view bytes,
                        std::span<int64_t> columns) {
  if (starts.empty()) return false;
  impl_->forgetFinger();
  // A watcher is shown the changes as a list.
  std::vector<Change> list;
  const auto makeList = [&] {
    list.resize(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) list[k] = {starts[k], starts[k] + cut, bytes};
  };
  if (const std::optional<int64_t> grew = impl_->replaceInPlace(ChangeList(starts, cut, bytes), columns, [&] {
        if (!sink_) return;
        makeList();
        sink_->Changing(*this, list);
      })) {
    impl_->changed(starts.front(), starts.back() + cut - starts.front(), starts.back() + cut - starts.front() + *grew);
    return !columns.empty();
  }
  makeList();
  return ReplaceEach(list, columns);
}

bool Rope::ReplaceEach(std::span<const Change> changes, std::span<int64_t> columns) {
  impl_->forgetFinger();
  const auto notify = [&] {
    if (sink_) sink_->Changing(*this, changes);
  };
  std::optional<int64_t> grew = changes.empty() ? std::nullopt : impl_->replaceInPlace(changes, columns, notify);
  const bool told = grew && !columns.empty();
  if (!grew) grew = impl_->replaceDense(changes, notify);
  if (grew) {
    const int64_t removed = changes.back().end - changes.front().start;
    impl_->changed(changes.front().start, removed, removed + *grew);
    return told;
  }
  bool keepsRules = true;
  for (size_t i = 0; i < changes.size() && keepsRules; ++i) {
    const Change& c = changes[i];
    keepsRules = c.start <= c.end && c.end <= Len() && (i == 0 ? c.start >= 0 : c.start >= changes[i - 1].end);
  }
  if (keepsRules) {
    if (sink_ && !changes.empty()) sink_->Changing(*this, changes);
    impl_->replaceEach(changes);
    // Recorded as one change from the first range's start to the last one's end.
    int64_t removed = 0, inserted = 0;
    if (!changes.empty()) {
      removed = changes.back().end - changes.front().start;
      inserted = removed;
      for (const Change& c : changes) inserted += static_cast<int64_t>(c.bytes.size()) - (c.end - c.start);
    }
    impl_->changed(changes.empty() ? 0 : changes.front().start, removed, inserted);
    return false;
  }
  for (size_t i = changes.size(); i-- > 0;) {
    Remove(changes[i].start, changes[i].end);
    Insert(changes[i].start, changes[i].bytes);
  }
  return false;
}

int64_t Rope::MemoryForChange(int64_t changes, int64_t inserted) const {
  using core::AddSizes, core::MultiplySizes;
  // A leaf as the allocator hands it out, with its share of inner nodes.
  constexpr int64_t kLeafMemory = kLeafCapacity + sizeof(RopeLeaf) + 2 * sizeof(Tree::Inner) / 15 + 64;
  // Each change can cut the leaves around it and leave a piece over on
  // either side (at most once per leaf it finds); the inserted bytes fill
  // leaves at least half full.
  const int64_t aroundChanges = 2 * std::min(changes, impl_->tree.LeafCount() + 1);
  const int64_t leaves = AddSizes(aroundChanges, inserted / static_cast<int64_t>(kPieceTarget / 2) + 4);
  // The bytes shown from a whole text are copied into leaves of their own
  // where a change reaches them: two large leaves around each change.
  const int64_t shown = std::min(Len(), MultiplySizes(changes, 4 * static_cast<int64_t>(kViewLeaf)));
  // On the way: the bytes of the run being packed again, twice (the run and
  // its join with the neighbours), each in a string that may have doubled.
  // A run is the large leaves around one change, or nearby changes up to
  // about kRunBytes.
  const int64_t aroundOne = 4 * static_cast<int64_t>(kViewLeaf);
  const int64_t run = AddSizes(inserted, std::min(kRunBytes, MultiplySizes(changes, aroundOne)) + aroundOne);
  const int64_t serial = AddSizes(AddSizes(MultiplySizes(leaves, kLeafMemory), shown + shown / 16),
                                  AddSizes(MultiplySizes(4, run), MultiplySizes(changes, 64) + (int64_t{16} << 10)));
  if (changes < static_cast<int64_t>(kDenseChanges)) return serial;
  // Made on threads (replaceDense): fresh leaves for the whole span while
  // the old ones stay (each run rounds up by one), a scratch run per
  // thread, the runs, and the tree built again over every leaf with the
  // lists that build it.
  const int64_t span = std::min(Len(), MultiplySizes(changes, kDenseGap));
  const int64_t runs = span / kRunBytes + 2;
  const int64_t fresh = AddSizes(AddSizes(span, inserted) / static_cast<int64_t>(kDensePiece), runs);
  const int64_t all = AddSizes(impl_->tree.LeafCount(), fresh);
  const int64_t tree = MultiplySizes(all, 3 * static_cast<int64_t>(sizeof(void*)) + 64) +
                       MultiplySizes(all / (kFanout / 2) + 8, sizeof(Tree::Inner) + 64);
  // Changed in place (replaceInPlace), a note of its own for every leaf.
  const int64_t notes = MultiplySizes(impl_->tree.LeafCount(), 128);
  const int64_t dense = AddSizes(AddSizes(MultiplySizes(fresh, kLeafMemory), kMaxWriters * (kMaxDenseRun + 64)),
                                 AddSizes(MultiplySizes(runs, 2 * 128), AddSizes(tree, notes)));
  return AddSizes(serial, dense);
}

void Rope::ColumnsAt(std::span<const int64_t> offsets, std::span<int64_t> columns) const {
  // Tens of thousands of cursors are counted in stretches on threads. A
  // stretch finds its first column from the line's start, as one pass does
  // after a gap, so the columns are the same; reading the store is safe
  // from several threads at once.
  constexpr size_t kStretch = 8192;
  constexpr unsigned kMaxCounters = 8;
  if (offsets.size() < 4 * kStretch) {
    impl_->columnsAt(offsets, columns);
    return;
  }
  core::ForEachStretch(offsets.size(), kStretch, 0, kMaxCounters, [&](size_t from, size_t to) {
    impl_->columnsAt(offsets.subspan(from, to - from), columns.subspan(from, to - from));
    return true;
  });
}

uint64_t Rope::Revision() const { return impl_->revision; }

uint64_t Rope::Identity() const { return impl_->identity; }

Rope::ChangedRange Rope::ChangedSince(uint64_t revision) const {
  const uint64_t now = impl_->revision;
  if (revision > now || now - revision > RecentChanges) return {};
  ChangedRange range{.known = true};
  for (uint64_t k = revision; k < now; ++k) {
    const Impl::Edit& e = (*impl_->recent)[k % RecentChanges];
    const int64_t removedEnd = e.start + e.removed;
    if (range.any) {
      // The range moves with the text after the change; an end inside the
      // removed bytes moves to the change's start (its end for the range's end).
      const auto moved = [&](int64_t p, int64_t inside) {
        return p <= e.start ? p : p >= removedEnd ? p - e.removed + e.inserted : inside;
      };
      range.start = std::min(moved(range.start, e.start), e.start);
      range.end = std::max(moved(range.end, e.start + e.inserted), e.start + e.inserted);
    } else {
      range.start = e.start;
      range.end = e.start + e.inserted;
      range.any = true;
    }
  }
  return range;
}

std::string Rope::Read(int64_t start, int64_t end) const {
  std::string out;
  start = std::clamp<int64_t>(start, 0, Len());
  end = std::clamp<int64_t>(end, start, Len());
  out.reserve(static_cast<size_t>(end - start));
  ForEachChunk(start, end, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

unsigned char Rope::ByteAt(int64_t at) const {
  if (at < 0 || at >= Len()) return 0;
  TextCount before;
  RopeLeaf* leaf = impl_->leafAt(at, false, before);
  return static_cast<unsigned char>(leaf->data[at - before.bytes]);
}

std::string Rope::String() const { return Read(0, Len()); }

void Rope::ForEachChunk(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const {
  start = std::max<int64_t>(start, 0);
  end = std::min(end, Len());
  if (start >= end) return;
  TextCount before;
  const RopeLeaf* leaf = impl_->leafAt(start, false, before);
  size_t o = static_cast<size_t>(start - before.bytes);
  for (int64_t pos = start; pos < end; leaf = static_cast<const RopeLeaf*>(leaf->next), o = 0) {
    size_t take = std::min<size_t>(leaf->len - o, static_cast<size_t>(end - pos));
    if (take > 0 && !visit(leaf->view(o, o + take))) return;
    pos += static_cast<int64_t>(take);
  }
}

void Rope::ForEachChunkBackward(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const {
  start = std::max<int64_t>(start, 0);
  end = std::min(end, Len());
  if (start >= end) return;
  TextCount before;
  const RopeLeaf* leaf = impl_->leafAt(end, true, before);
  size_t o = static_cast<size_t>(end - before.bytes);
  for (int64_t pos = end; pos > start;) {
    size_t take = std::min<size_t>(o, static_cast<size_t>(pos - start));
    if (take > 0 && !visit(leaf->view(o - take, o))) return;
    pos -= static_cast<int64_t>(take);
    leaf = static_cast<const RopeLeaf*>(leaf->prev);
    if (leaf) o = leaf->len;
  }
}

std::string_view Rope::PieceBefore(int64_t at) const {
  at = std::min(at, Len());
  if (at <= 0) return {};
  TextCount before;
  const RopeLeaf* leaf = impl_->leafAt(at, true, before);
  return leaf->view(0, static_cast<size_t>(at - before.bytes));
}

int64_t Rope::NewlineCount(int64_t start, int64_t end) const {
  start = std::max<int64_t>(start, 0);
  end = std::min(end, Len());
  if (start >= end) return 0;
  if (start == 0) return end == Len() ? Newlines() : impl_->newlinesBefore(end);
  return impl_->count(start, end).newlines;
}

int64_t Rope::Newlines() const { return impl_->tree.Total().newlines; }

int64_t Rope::OffsetAfterNewline(int64_t n) const {
  if (n <= 0) return 0;
  if (n > Newlines()) return Len();
  return impl_->offsetAfterNewline(n);
}

void Rope::ForEachLineStart(int64_t start, int64_t end,
                            const std::function<void(std::span<const int64_t>)>& visit) const {
  constexpr size_t kBatch = 4096;
  std::vector<int64_t> batch;
  batch.reserve(kBatch);
  int64_t base = std::max<int64_t>(start, 0);
  ForEachChunk(start, end, [&](std::string_view piece) {
    detail::ForEachNewline(piece, [&](size_t i) {
      batch.push_back(base + static_cast<int64_t>(i) + 1);
      if (batch.size() == kBatch) {
        visit(batch);
        batch.clear();
      }
    });
    base += static_cast<int64_t>(piece.size());
    return true;
  });
  if (!batch.empty()) visit(batch);
}

int64_t Rope::RuneCount(int64_t start, int64_t end) const {
  return impl_->count(std::max<int64_t>(start, 0), std::min(end, Len())).runes;
}

int64_t Rope::OffsetAfterRunes(int64_t from, int64_t runes, int64_t limit) const {
  limit = std::clamp<int64_t>(limit, 0, Len());
  from = std::clamp<int64_t>(from, 0, limit);
  if (runes <= 0 || from >= limit) return from;
  return impl_->offsetAfterRunes(from, runes, limit);
}

int64_t Rope::AllocatedBytes() const {
  const Tree& tree = impl_->tree;
  int64_t total = static_cast<int64_t>(sizeof(Impl)) + tree.InnerCount() * static_cast<int64_t>(sizeof(Tree::Inner));
  const Block* block = nullptr;
  for (const RopeLeaf* l = tree.First(); l; l = static_cast<const RopeLeaf*>(l->next)) {
    total += static_cast<int64_t>(sizeof(RopeLeaf));
    if (l->block)
      block = l->block;
    else if (l->data)
      total += static_cast<int64_t>(kLeafCapacity);
  }
  return total + (block ? block->allocated() : 0);
}

}  // namespace tovra::buffer
