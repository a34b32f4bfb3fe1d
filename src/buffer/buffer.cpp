/*
 * Turns byte offsets into lines and columns and back, steps from character to character, and tells
 * whether a buffer's text differs from what its file holds. Line starts come from the line index
 * and characters from the rope, so both must describe the same text: code here that puts in a rope
 * sets the index with it. Most lookups first pass an offset through normalizeOffset, which clamps
 * it and moves it to a character's start. A buffer may have no rope.
 */
#include "buffer/buffer.hpp"

#include <algorithm>
#include <cstring>

#include "buffer/rope_text.hpp"

namespace tovra::buffer {

using core::ByteOffset;
using core::LineNumber;
using core::RuneColumn;

namespace {

// How far back columnAt looks for the line start in the text itself.
constexpr int64_t kNearLineBytes = 256;

}  // namespace

Buffer NewBuffer() {
  Buffer b;
  b.Rope = std::make_unique<Rope>();
  b.LI = NewLineIndexFromRope(b.Rope.get());
  return b;
}

void ensureRope(Buffer& b) {
  if (b.Rope) return;
  b.Rope = std::make_unique<Rope>();
  b.LI.Rebuild(b.Rope.get());
  b.Column = {};
}

// Takes over the loaded rope and index. The history goes because its steps belong to the text
// being replaced.
void InstallText(Buffer& b, LoadedText loaded) {
  b.CM.Cursors.assign(1, Cursor{});
  b.CM.PrimaryIdx = 0;
  b.Rope = std::make_unique<Rope>(std::move(loaded.rope));
  b.Column = {};  // it knew the store this one replaces
  b.LI = std::move(loaded.index);
  b.History.done.clear();
  b.History.undone.clear();
}

// Must follow InstallText once the text matches the file, since the mark names one rope and one
// revision of it.
void MarkInFile(Buffer& b) {
  b.FileRope = b.Rope.get();
  b.FileRevision = b.Rope ? b.Rope->Revision() : 0;
}

bool HasUnsavedText(const Buffer& b) {
  if (!b.Rope) return false;  // never made, so never written to
  // Without a file only emptiness counts: text typed and deleted again is not unsaved.
  if (b.Path.empty()) return b.Rope->Len() > 0;
  if (b.Rope.get() == b.FileRope) return b.Rope->Revision() != b.FileRevision;
  // Named but never read or written: whatever was typed into it.
  return b.Rope->Revision() > 0 || b.Rope->Len() > 0;
}

int64_t Len(const Buffer& b) { return b.Rope ? b.Rope->Len() : 0; }

std::string String(const Buffer& b) { return b.Rope ? b.Rope->String() : std::string(); }

int64_t LineCount(const Buffer& b) { return b.LI.Count(); }

ByteOffset OffsetForLine(const Buffer& b, LineNumber line) {
  if (line.value() <= 0) return ByteOffset{0};
  if (line.value() >= LineCount(b)) return ByteOffset{Len(b)};
  return ByteOffset{b.LI.OffsetForLine(line.value())};
}

ByteOffset lineContentEnd(const Buffer& b, LineNumber line) {
  if (line.value() < 0) return ByteOffset{0};
  if (line.value() + 1 < LineCount(b)) return ByteOffset{b.LI.OffsetForLine(line.value() + 1) - 1};
  return ByteOffset{Len(b)};
}

LineColumn LineCol(const Buffer& b, ByteOffset offset) {
  if (!b.Rope) return {};
  const int64_t o = normalizeOffset(*b.Rope, offset.value());
  const int64_t line = b.LI.LineForOffset(o);
  return {LineNumber{line}, RuneColumn{runeCount(*b.Rope, b.LI.OffsetForLine(line), o)}};
}

ByteOffset OffsetForLineCol(const Buffer& b, LineNumber line, RuneColumn column) {
  const ByteOffset start = OffsetForLine(b, line);
  if (column.value() <= 0 || !b.Rope) return start;
  const ByteOffset end = lineContentEnd(b, line);
  if (start >= end) return std::min(start, end);
  return ByteOffset{b.Rope->OffsetAfterRunes(start.value(), column.value(), end.value())};
}

// Gives the column LineCol would, but asks the line index only when no line start lies within
// kNearLineBytes. For offset 1000 the window starts at 744; a newline at 990 leaves the 9 bytes
// from 991 to be counted.
RuneColumn columnAt(const Buffer& b, ByteOffset offset) {
  if (!b.Rope) return RuneColumn{0};
  const Rope& r = *b.Rope;
  const int64_t o = normalizeOffset(r, offset.value());
  const int64_t from = std::max<int64_t>(0, o - kNearLineBytes);
  const auto n = static_cast<size_t>(o - from);
  // The bytes before the offset, read in place when one piece holds them.
  std::string_view near = r.PieceBefore(o);
  char window[kNearLineBytes];
  if (near.size() >= n) {
    near.remove_prefix(near.size() - n);
  } else {
    // Pieces come last first, so the window fills from its end towards its start; n never exceeds
    // its size.
    size_t filled = n;
    r.ForEachChunkBackward(from, o, [&](std::string_view piece) {
      filled -= piece.size();
      std::memcpy(window + filled, piece.data(), piece.size());
      return true;
    });
    near = std::string_view(window, n);
  }
  if (const void* newline = near.empty() ? nullptr : memrchr(near.data(), '\n', near.size())) {
    const auto lineStart = static_cast<size_t>(static_cast<const char*>(newline) - near.data()) + 1;
    return RuneColumn{static_cast<int64_t>(core::CountRunes(near.substr(lineStart)))};
  }
  if (from == 0) return RuneColumn{static_cast<int64_t>(core::CountRunes(near))};
  return RuneColumn{runeCount(r, b.LI.OffsetForLine(b.LI.LineForOffset(o)), o)};
}

std::string LineText(const Buffer& b, LineNumber line) {
  if (line.value() < 0 || line.value() >= LineCount(b) || !b.Rope) return {};
  return b.Rope->Read(OffsetForLine(b, line).value(), lineContentEnd(b, line).value());
}

// Unlike its neighbours it does not move the offset to a character's start, so callers must pass
// one.
core::Rune RuneAt(const Buffer& b, ByteOffset offset) {
  const int64_t o = offset.value();
  if (!b.Rope || o < 0 || o >= b.Rope->Len()) return ' ';
  const core::Rune r = runeFrom(*b.Rope, o, b.Rope->Len()).rune;
  return (r == '\n' || r == '\t') ? core::Rune(' ') : r;
}

int64_t runeCount(const Rope& r, int64_t start, int64_t end) {
  start = std::max<int64_t>(start, 0);
  end = std::min(std::max(end, start), r.Len());
  if (start >= end) return 0;
  return r.RuneCount(start, end);
}

int64_t normalizeOffset(const Rope& r, int64_t offset) {
  const int64_t len = r.Len();
  offset = std::clamp<int64_t>(offset, 0, len);
  // Only a continuation byte can lie inside a sequence; and only a valid
  // sequence holds it. A stray one (a cp1252 quote, a Latin-1 letter) is a
  // character of its own, so the offset before it is a boundary.
  if (offset == 0 || offset == len || !core::IsContinuationByte(r.ByteAt(offset))) return offset;
  // With sequences of at most 4 bytes, one holding offset 10 starts at 7 or later, so bytes 7 to
  // 13 settle it.
  const int64_t from = std::max<int64_t>(0, offset - (core::MaxRuneBytes - 1));
  const std::string window = r.Read(from, std::min(len, offset + core::MaxRuneBytes));
  return from + static_cast<int64_t>(detail::RuneBoundaryAtOrBefore(window, static_cast<size_t>(offset - from)));
}

// From inside a character it answers the start of the one before: in "aéb" offset 2 becomes 1,
// then 0.
int64_t prevRuneStart(const Rope& r, int64_t offset) {
  const int64_t o = normalizeOffset(r, offset);
  if (o <= 0) return 0;
  const auto last = core::DecodeLastRune(r.Read(std::max<int64_t>(0, o - core::MaxRuneBytes), o));
  return std::max<int64_t>(0, o - std::max<int64_t>(1, static_cast<int64_t>(last.size)));
}

int64_t nextRuneEnd(const Rope& r, int64_t offset) {
  const int64_t o = normalizeOffset(r, offset);
  const int64_t len = r.Len();
  if (o >= len) return len;
  return std::min(len, o + static_cast<int64_t>(runeFrom(r, o, len).size));
}

// Also repairs CurrentIdx: with three buffers, 5 or -1 becomes 2.
Buffer* BufferManager::Current() {
  if (Buffers.empty()) return nullptr;
  if (CurrentIdx < 0 || CurrentIdx >= static_cast<int64_t>(Buffers.size()))
    CurrentIdx = static_cast<int64_t>(Buffers.size()) - 1;
  return &Buffers[static_cast<size_t>(CurrentIdx)];
}

core::Decoded runeFrom(const Rope& r, int64_t at, int64_t limit) {
  core::Decoded d = core::DecodeRune(r.Read(at, std::min(limit, at + core::MaxRuneBytes)));
  // At least one byte, so that nextRuneEnd moves forward whatever the decoder answers.
  d.size = std::max<size_t>(d.size, 1);
  return d;
}

}  // namespace tovra::buffer
