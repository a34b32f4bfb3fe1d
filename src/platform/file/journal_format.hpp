#pragma once
// The journal's bytes: what rebuilds a buffer's text after the editor ended
// without saving it.
//
// A journal is the magic line, which names its format, then records. Each
// record is its payload's length (a varint), its kind (1 byte), the payload
// and a checksum of the three (4 bytes, little-endian). Numbers inside
// payloads are LEB128 varints (zigzag for signed ones), so a typist's
// record of a few keys costs a few bytes besides the keys. The first record
// is the header; when the starting text is kept in the journal, a text
// record follows it; then change records in the order the changes were
// made; a journal kept on purpose (its buffer was closed or the editor quit
// with the text unsaved) ends with a kept record. A record cut short by the
// end of the file was being written when the writer died and is dropped;
// one that fails its checksum with more after it leaves the rest
// unverified. A journal of another format gives nothing and is kept aside.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file.hpp"

namespace tovra::platform::file::journal {

// Every journal's first line starts so; the format's number and a newline
// follow.
inline constexpr std::string_view kMagicStart = "tovra journal";
inline constexpr uint32_t kFormat = 2;

// The first line of a journal of `format`.
std::string MagicLine(uint32_t format = kFormat);

enum class Kind : uint8_t { Header = 'H', Text = 'T', Changes = 'C', Kept = 'K' };

// The bytes a record of a payload of `length` bytes takes in all.
size_t RecordSize(size_t length);

struct Header {
  uint32_t Format = kFormat;  // written in the magic line
  uint32_t Pid = 0;
  // The buffer's file, or empty for a buffer without one, and its place in
  // the buffer list (for a copy's name when there is no file).
  std::string Path;
  uint64_t BufferIndex = 0;
  // The starting text is in the journal (a text record); otherwise it is
  // the file at Path as it was: that identity, that checksum, that length.
  bool BaseInline = true;
  Identity File;
  uint64_t BaseChecksum = 0;
  uint64_t BaseLength = 0;
};

// The magic line and the header record.
std::string EncodeHeader(const Header& header);

std::string EncodeRecord(Kind kind, std::string_view payload);

// One range of the text and the bytes that take its place.
struct ChangeView {
  uint64_t Start = 0;
  uint64_t End = 0;
  std::string_view Bytes;
};
using ChangeGroup = std::vector<ChangeView>;

// A change record's payload, built as changes are made: groups of changes
// (made at once, in the text as it was before the group), each the group's
// count, then for each change its start as the distance from where the
// change before it in the record left off (the end of its bytes; 0 before
// the first), the length it removes and its bytes. Typing that goes on
// where it left off grows the last single change instead of adding another.
class ChangesPayload {
 public:
  // Appends a group, or grows the last one by it when both are single
  // changes and this one goes on where that one left off. When it throws
  // (memory ran out), the payload is as it was.
  void Add(std::span<const ChangeView> group) {
    if (group.size() != 1 || !Extend(group[0])) addGroup(group);
  }
  // Grows the last change by a single change when Add would: an insertion
  // or a removal that goes on where it left off. std::string's append
  // keeps the bytes as they were when it throws. Inline wherever it is
  // called, as every key of a typist calls it.
  [[gnu::always_inline]] bool Extend(const ChangeView& c) {
    return c.Start == c.End ? ExtendInsertion(c.Start, c.Bytes) : c.Bytes.empty() && ExtendRemoval(c.Start, c.End);
  }
  // The parts of Add: a group of `count` changes, each then by AddChange.
  void BeginGroup(uint32_t count);
  void AddChange(uint64_t start, uint64_t end, std::string_view bytes);
  // Whether a single insertion of `bytes` at `at`, or a single removal of
  // [start, end), could join the last group, which is then changed so. A
  // group joins only with a single-change group made just before.
  [[gnu::always_inline]] bool ExtendInsertion(uint64_t at, std::string_view bytes) {
    if (!open_ || !open_->single || at != open_->start + open_->bytes.size()) return false;
    if (bytes.size() == 1)
      open_->bytes.push_back(bytes[0]);
    else
      open_->bytes.append(bytes);
    return true;
  }
  [[gnu::always_inline]] bool ExtendRemoval(uint64_t start, uint64_t end) {
    // Only the end of what the last change put in can be taken back.
    if (!open_ || !open_->single || end != open_->start + open_->bytes.size() || start < open_->start) return false;
    open_->bytes.resize(open_->bytes.size() - (end - start));
    return true;
  }
  bool Empty() const { return bytes_.empty() && !open_; }
  // The finished payload; the builder is empty again afterwards.
  std::string Take();
  // Hands a string Take gave back once its bytes are used, so that the
  // next payload is written into its room instead of a new one (the next
  // key then allocates nothing). A large one is let go.
  void GiveBack(std::string used);

 private:
  void addGroup(std::span<const ChangeView> group);
  // Writes a change out.
  void put(uint64_t start, uint64_t end, std::string_view bytes);
  // Writes the last change out: it can grow no more.
  void settle();

  // The last change, kept open while it may still grow; first, as what
  // a key that goes on typing touches.
  struct Open {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string bytes;
    bool single = false;  // the only change of its group
  };
  std::optional<Open> open_;
  std::string bytes_;
  uint32_t groupSize_ = 0;
  // Where the change written last left off.
  uint64_t reference_ = 0;
};

// What could be read from a journal. Views point into the bytes parsed.
struct Parsed {
  enum class Status {
    Whole,          // every byte verified
    Torn,           // the last record was cut short and is dropped
    Corrupt,        // a record failed its check with bytes after it
    UnknownFormat,  // of another format: nothing is read
    NotAJournal,
  };
  Status State = Status::NotAJournal;
  std::optional<Header> Head;
  std::string_view BaseText;  // when Head->BaseInline
  std::vector<ChangeGroup> Groups;
  bool Kept = false;
  size_t VerifiedBytes = 0;
};

// Never fails: reads what verifies and says why it stopped.
Parsed Parse(std::string_view bytes);

}  // namespace tovra::platform::file::journal
