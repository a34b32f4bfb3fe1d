#pragma once
// The text store of a buffer: a rope of bytes.
//
// All offsets are byte offsets inside [0, Len()]; offsets outside are clamped.
// Besides bytes, the store can count newlines and runes (decoded UTF-8 code
// points, each byte of an invalid sequence one rune) between two offsets in
// logarithmic time, so line/column arithmetic stays cheap on huge lines, and
// it finds lines by their newlines, so no separate list of line starts is
// kept.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tovra::buffer {

class RopeLoader;
class ChangeSink;
namespace detail {
struct PieceCounts;
}

class Rope {
 public:
  Rope();
  // Copies the bytes in as the content; an empty string gives an empty store.
  explicit Rope(std::string_view bytes);
  // Takes over the string itself as the content, without copying it, and
  // shows eachPiece (when set) every stored piece in order as it is made,
  // so a caller can index the text in the same pass.
  static Rope Adopt(std::string&& bytes, const std::function<void(std::string_view)>& eachPiece = {});
  // Takes over the string as Adopt does, using the counts `loader` made of
  // its pieces while it was read.
  static Rope Adopt(std::string&& bytes, RopeLoader& loader);
  ~Rope();
  Rope(Rope&&) noexcept;
  Rope& operator=(Rope&&) noexcept;
  Rope(const Rope&) = delete;
  Rope& operator=(const Rope&) = delete;

  // Number of bytes, in constant time.
  int64_t Len() const;
  // How many changes Insert and Remove have made to the content since the
  // store was made: while it reads the same, so do the bytes.
  uint64_t Revision() const;
  // Tells stores apart: no two stores made in this process share one, so a
  // (store, revision) pair names one content.
  uint64_t Identity() const;
  // Where the content changed since it was at `revision` (an earlier
  // Revision() of this store): one range of the text as it is now that
  // holds every byte put in since and every place where bytes were taken
  // out (none when nothing changed). Known for the last RecentChanges
  // changes only.
  struct ChangedRange {
    bool known = false;
    bool any = false;
    int64_t start = 0;
    int64_t end = 0;
  };
  static constexpr uint64_t RecentChanges = 32;
  ChangedRange ChangedSince(uint64_t revision) const;
  // Copies bytes in at `at`.
  void Insert(int64_t at, std::string_view bytes);
  // Removes [start, end); the bytes after end move down by end - start.
  void Remove(int64_t start, int64_t end);

  // One range of the text and the bytes that take its place.
  struct Change {
    int64_t start = 0;
    int64_t end = 0;
    std::string_view bytes;
  };
  // Makes all the changes in one pass: the leaves around each group of
  // nearby changes are packed again once. The ranges are in the text as it
  // is before the call, inside [0, Len()], ascending and apart (one may
  // start where the one before ends, and empty ones at one offset put their
  // bytes in in order). Ranges that break these rules are made one at a
  // time, from the last to the first.
  void ReplaceEach(std::span<const Change> changes);
  // The same, and where the pass can tell them on its way (it answers
  // whether it did), `columns` (one per change) gets the column, in the
  // text after, at the end of the bytes each change put in, as ColumnsAt
  // gives it.
  bool ReplaceEach(std::span<const Change> changes, std::span<int64_t> columns);
  // As ReplaceEach(changes, columns) for changes all alike (a key typed at
  // many cursors, its undo and redo): at each of `starts`, `cut` bytes
  // taken out and `bytes` put in. The caller has made sure that the starts
  // ascend, apart by `cut` at least, inside the text; the pass then finds
  // them in the text without reading each one, from a list a quarter the
  // size of the changes'.
  bool ReplaceAlike(std::span<const int64_t> starts, int64_t cut, std::string_view bytes, std::span<int64_t> columns);
  // The most memory an Insert, a Remove or a ReplaceEach takes while it is
  // made, what it keeps and what it uses on the way: `changes` ranges
  // replaced, `inserted` bytes put in altogether. It bounds as many Inserts
  // and Removes made one after the other as well.
  int64_t MemoryForChange(int64_t changes, int64_t inserted) const;
  // The bytes of [start, end) as a new string; empty when start >= end.
  std::string Read(int64_t start, int64_t end) const;
  // The byte at `at` (at < Len()).
  unsigned char ByteAt(int64_t at) const;
  // The whole content as one contiguous string.
  std::string String() const;

  // Calls `visit` with the stored pieces of [start, end) in order, without
  // copying; stops early when `visit` returns false. The views are valid
  // until the next change.
  void ForEachChunk(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const;
  // Same, walking backwards from end to start (pieces in reverse order).
  void ForEachChunkBackward(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const;
  // The stored bytes before `at` (clamped to the text) that lie in one
  // piece with the byte just before it: a view that ends at `at`, empty at
  // 0, valid until the next change. The bytes near a cursor are mostly
  // there.
  std::string_view PieceBefore(int64_t at) const;

  // Newline bytes in [start, end).
  int64_t NewlineCount(int64_t start, int64_t end) const;
  // Newline bytes in the whole text, in constant time.
  int64_t Newlines() const;
  // The offset just past the n-th newline (counting from 1); 0 for n <= 0,
  // the length for n past the last newline.
  int64_t OffsetAfterNewline(int64_t n) const;
  // Calls `visit` with the offsets just past every newline in [start, end),
  // in order and a batch at a time.
  void ForEachLineStart(int64_t start, int64_t end, const std::function<void(std::span<const int64_t>)>& visit) const;
  // Runes in [start, end), each byte of an invalid sequence counting as one.
  // Both ends should be rune starts; a range that cuts a sequence counts its
  // bytes as invalid ones.
  int64_t RuneCount(int64_t start, int64_t end) const;
  // The offset reached by stepping `runes` runes forward from `from`, not
  // past `limit` (from <= limit <= Len()).
  int64_t OffsetAfterRunes(int64_t from, int64_t runes, int64_t limit) const;

  // For each of the ascending offsets, its column: the runes from the start
  // of its line (just past the newline before it) to it; -1 for an offset
  // that falls on a continuation byte, whose column depends on the sequence
  // around it. One pass over the bytes between offsets that are close.
  void ColumnsAt(std::span<const int64_t> offsets, std::span<int64_t> columns) const;

  // Bytes the store has allocated for its nodes, for memory figures.
  int64_t AllocatedBytes() const;

  // Tells `sink` (null for none) of every change to the content from now
  // on. The sink stays with this store object (a move takes it along) and
  // must outlive it or be unset first.
  void Watch(ChangeSink* sink) { sink_ = sink; }
  ChangeSink* Watcher() const { return sink_; }

 private:
  struct Impl;
  friend class LineIndex;
  explicit Rope(std::shared_ptr<Impl> impl);
  // Another handle on the same content, for the line index, which answers
  // from the store's counts; it keeps the content alive while it holds it.
  Rope share() const { return Rope(impl_); }
  std::shared_ptr<Impl> impl_;
  ChangeSink* sink_ = nullptr;
};

// Told of each change to a watched store just before it is made, in the
// form ReplaceEach takes (an Insert or a Remove is a single change), with
// offsets already inside the text: making the same changes with
// ReplaceEach on a copy of the text as it is now gives the text as it will
// be. Called on the thread that changes the store; it must be quick.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void Changing(const Rope& store, std::span<const Rope::Change> changes) = 0;
};

// The counts of the pieces a text will be stored in, made while the text is
// still being read (each piece counted as it lands, while it is in the
// cache), so that adopting it needs no second pass over the bytes.
class RopeLoader {
 public:
  RopeLoader();
  ~RopeLoader();
  RopeLoader(const RopeLoader&) = delete;
  RopeLoader& operator=(const RopeLoader&) = delete;

  // Counts the pieces that lie wholly within `bytes`, which sit at `offset`
  // of a text of `size` bytes. Safe to call from several threads at once
  // for ranges that do not overlap. Pieces cut by the ends of `bytes`, and
  // everything when the text adopted has another size, are counted when
  // the text is adopted.
  void Read(size_t size, size_t offset, std::string_view bytes);

 private:
  friend class Rope;
  // The counts when they were made for a text of `size` bytes.
  const detail::PieceCounts* countsFor(size_t size) const;
  std::once_flag sized_;
  std::unique_ptr<detail::PieceCounts> counts_;
};

}  // namespace tovra::buffer
