#pragma once
// A buffer: one open text with its line index, cursors, path, first visible
// line and undo history; and the list of open buffers.
//
// Positions: an offset (ByteOffset) is a byte offset in [0, length]; lines
// (LineNumber) count from 0 and only '\n' ends one; a column (RuneColumn)
// counts runes from the line start, each byte of an invalid UTF-8 sequence
// being one rune. Out-of-range arguments are clamped, never rejected. The
// text store below works in plain byte numbers; the functions here are where
// they become offsets, lines and columns.
//
// A byte that is not part of a valid UTF-8 sequence is a character of its
// own, whatever comes before it, so text in a single-byte code page steps
// byte by byte. Only an offset inside a valid sequence is moved, back to the
// sequence's start; that never crosses a newline.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buffer/cursor.hpp"
#include "buffer/edit.hpp"
#include "buffer/lineindex.hpp"
#include "buffer/rope.hpp"
#include "core/units.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {

// The file at Path as this buffer last read or wrote it, so that a save can
// tell whether another program changed it since. Plain numbers: the buffer
// itself never touches files.
struct FileStamp {
  bool Known = false;  // false: nothing to compare, the next save writes
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct Buffer {
  // The text store; null for a record not made by NewBuffer (read as empty,
  // made on the first edit by ensureRope). Whoever installs a new store must
  // Rebuild LI from it and empty History.
  std::unique_ptr<::tovra::buffer::Rope> Rope;
  LineIndex LI;
  CursorManager CM;
  // Not part of the buffer's state; only a shortcut for AddCursorVert.
  CursorColumn Column{};
  // Not part of the buffer's state either: the cursors packed as a step
  // last kept them, while the list is unchanged since (its stamp), so
  // that the next step begins at them without packing them again.
  struct PackedShortcut {
    PackedCursors cursors;
    uint64_t stamp = 0;
  } Packed;
  std::string Path;
  int64_t TopLine = 0;
  UndoStack History;
  FileStamp OnDisk;
  // The store and its Revision when the text was last read from or written
  // to Path; while both still match, the file holds the text.
  const ::tovra::buffer::Rope* FileRope = nullptr;
  uint64_t FileRevision = 0;
  // The checksum (core::TextChecksum) of the text as last read from or
  // written to Path; unknown when the file changed while it was read.
  bool FileChecksumKnown = false;
  uint64_t FileChecksum = 0;
};

// An empty text, one line, one cursor {0, 0}.
Buffer NewBuffer();
// Records that Path now holds the buffer's text (it was just read or written).
void MarkInFile(Buffer& b);
// Whether the buffer holds text that exists nowhere else: text without a
// file, or text changed since it was last read from or written to Path.
bool HasUnsavedText(const Buffer& b);
// Makes an empty store when there is none, with the line index on it (the
// index itself is always there).
void ensureRope(Buffer& b);
// Makes `loaded` the buffer's whole text, one cursor at 0 and nothing to
// undo: what clearing the buffer and emptying its history gives, without
// copying the old text into an undo step only to drop it.
void InstallText(Buffer& b, LoadedText loaded);

// Text length in bytes (0 without a store).
int64_t Len(const Buffer& b);
std::string String(const Buffer& b);
int64_t LineCount(const Buffer& b);
// 0 for line <= 0, the text length for line >= LineCount, else the line start.
core::ByteOffset OffsetForLine(const Buffer& b, core::LineNumber line);

struct LineColumn {
  core::LineNumber Line{0};
  core::RuneColumn Column{0};
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};
LineColumn LineCol(const Buffer& b, core::ByteOffset offset);
// LineCol's column alone, the goal every edit and motion sets. A line start
// close before the offset is found in the text, a farther one in the line
// index, so neither a long line nor the index is scanned.
core::RuneColumn columnAt(const Buffer& b, core::ByteOffset offset);
core::ByteOffset OffsetForLineCol(const Buffer& b, core::LineNumber line, core::RuneColumn column);
// The line without its newline; empty outside [0, LineCount).
std::string LineText(const Buffer& b, core::LineNumber line);
// The character drawn under a cursor: tab, newline and the end give a space.
core::Rune RuneAt(const Buffer& b, core::ByteOffset offset);
// Just past the line's last content byte.
core::ByteOffset lineContentEnd(const Buffer& b, core::LineNumber line);

// Rune stepping on the text store.
int64_t runeCount(const Rope& r, int64_t start, int64_t end);
// The start of the character that holds the offset (clamped to the text).
int64_t normalizeOffset(const Rope& r, int64_t offset);
int64_t prevRuneStart(const Rope& r, int64_t offset);
int64_t nextRuneEnd(const Rope& r, int64_t offset);
// The rune starting at `at`, decoded from the bytes before `limit`, with its
// size (at least 1: an invalid byte is one rune U+FFFD).
core::Decoded runeFrom(const Rope& r, int64_t at, int64_t limit);

struct BufferManager {
  std::vector<Buffer> Buffers;
  int64_t CurrentIdx = 0;
  Buffer PaletteBuffer = NewBuffer();

  // The current buffer, or null when there is none. An out-of-range
  // CurrentIdx becomes the last index. Valid until Buffers changes.
  Buffer* Current();
};

}  // namespace tovra::buffer
