// The line index as a view of its text store: line k starts just past the
// store's k-th newline, which the store finds by descending through its
// nodes' newline counts. Its results are those of the plain list form kept
// in step edit by edit: InsertAt adds the new starts and moves the later
// ones up, RemoveAt drops the starts in (start, end] and moves the later
// ones down, both of which the store's own edit already did.
#include "buffer/lineindex.hpp"

#include <algorithm>

namespace tovra::buffer {

LineIndex::LineIndex() = default;

// A moved-from index stays a valid one with starts [0].
LineIndex::LineIndex(LineIndex&& other) noexcept : text_(std::move(other.text_)), own_(other.own_) {
  other.own_ = true;
}

LineIndex& LineIndex::operator=(LineIndex&& other) noexcept {
  text_ = std::move(other.text_);
  own_ = other.own_;
  other.text_ = Rope();
  other.own_ = true;
  return *this;
}

void LineIndex::Rebuild(const Rope* store) {
  text_ = store ? store->share() : Rope();
  own_ = store == nullptr;
}

int64_t LineIndex::Count() const { return text_.Newlines() + 1; }

int64_t LineIndex::LineForOffset(int64_t offset) const { return offset <= 0 ? 0 : text_.NewlineCount(0, offset); }

int64_t LineIndex::OffsetForLine(int64_t line) const {
  return text_.OffsetAfterNewline(std::clamp<int64_t>(line, 0, Count() - 1));
}

namespace {

// What LineForOffsetNear and LineStartNear read at most of the text: more
// costs about as much as a lookup from the start.
constexpr int64_t nearBytes = 4096;

}  // namespace

int64_t LineIndex::LineForOffsetNear(int64_t offset, int64_t knownOffset, int64_t knownLine) const {
  offset = std::clamp<int64_t>(offset, 0, text_.Len());
  knownOffset = std::clamp<int64_t>(knownOffset, 0, text_.Len());
  if (offset == knownOffset) return knownLine;
  const int64_t from = std::min(offset, knownOffset);
  const int64_t to = std::max(offset, knownOffset);
  if (to - from > nearBytes) return LineForOffset(offset);
  // The pieces between, in one descent (a count of a range makes two).
  int64_t newlines = 0;
  text_.ForEachChunk(from, to, [&newlines](std::string_view chunk) {
    newlines += std::count(chunk.begin(), chunk.end(), '\n');
    return true;
  });
  return offset > knownOffset ? knownLine + newlines : knownLine - newlines;
}

int64_t LineIndex::LineStartNear(int64_t offset, int64_t line) const {
  offset = std::clamp<int64_t>(offset, 0, text_.Len());
  const int64_t from = std::max<int64_t>(offset - nearBytes, 0);
  int64_t start = -1;
  int64_t chunkStart = offset;
  text_.ForEachChunkBackward(from, offset, [&](std::string_view chunk) {
    const std::size_t lineBreak = chunk.rfind('\n');
    chunkStart -= static_cast<int64_t>(chunk.size());
    if (lineBreak == std::string_view::npos) return true;
    start = chunkStart + static_cast<int64_t>(lineBreak) + 1;
    return false;
  });
  if (start >= 0) return start;
  return from == 0 ? 0 : OffsetForLine(line);
}

void LineIndex::InsertAt(int64_t pos, std::string_view data) {
  if (own_) text_.Insert(std::max<int64_t>(pos, 0), data);
}

void LineIndex::RemoveAt(int64_t start, int64_t end) {
  if (own_) text_.Remove(std::max<int64_t>(start, 0), end);
}

std::vector<int64_t> LineIndex::Starts() const {
  std::vector<int64_t> starts;
  starts.reserve(static_cast<size_t>(Count()));
  ForEachStart([&](std::span<const int64_t> batch) { starts.insert(starts.end(), batch.begin(), batch.end()); });
  return starts;
}

void LineIndex::ForEachStart(const std::function<void(std::span<const int64_t>)>& visit) const {
  const int64_t first = 0;
  visit(std::span<const int64_t>(&first, 1));
  text_.ForEachLineStart(0, text_.Len(), visit);
}

int64_t LineIndex::AllocatedBytes() const {
  return static_cast<int64_t>(sizeof(LineIndex)) + (own_ ? text_.AllocatedBytes() : 0);
}

LoadedText LoadText(std::string&& bytes, RopeLoader* loader) {
  LoadedText out;
  out.rope = loader ? Rope::Adopt(std::move(bytes), *loader) : Rope::Adopt(std::move(bytes));
  out.index.Rebuild(&out.rope);
  return out;
}

LineIndex NewLineIndexFromRope(const Rope* store) {
  LineIndex li;
  li.Rebuild(store);
  return li;
}

}  // namespace tovra::buffer
