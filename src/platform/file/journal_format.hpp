#pragma once
// The journal's bytes: what rebuilds a buffer's text after the editor ended
// without saving it.
//
// A journal is the magic line, then records. Each record is its payload's
// length (8 bytes), its kind (1 byte), the payload and a checksum of the
// three (8 bytes); numbers are little-endian. The first record is the
// header; when the starting text is kept in the journal, a text record
// follows it; then change records in the order the changes were made; a
// journal kept on purpose (its buffer was closed or the editor quit with
// the text unsaved) ends with a kept record. A record cut short by the end
// of the file was being written when the writer died and is dropped; one
// that fails its checksum with more after it leaves the rest unverified.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file.hpp"

namespace tovra::platform::file::journal {

inline constexpr std::string_view kMagic = "tovra journal\n";
inline constexpr uint32_t kFormat = 1;

enum class Kind : uint8_t { Header = 'H', Text = 'T', Changes = 'C', Kept = 'K' };

// Bytes a record adds around its payload.
inline constexpr size_t kRecordOverhead = 17;

struct Header {
  uint32_t Format = kFormat;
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

// The bytes that go before a payload of `length` bytes and of `kind`, and
// the checksum that goes after it.
std::string RecordPrefix(Kind kind, uint64_t length);
uint64_t RecordChecksum(Kind kind, std::string_view payload);
std::string EncodeRecord(Kind kind, std::string_view payload);

// A change record's payload is built as changes are made: Begin makes an
// empty one, Add appends one group of changes (made at once, in the text as
// it was before the group), and typing that goes on where it left off grows
// the last single change instead of adding another.
class ChangesPayload {
 public:
  ChangesPayload();
  // Appends a group of `count` changes; each then comes by AddChange.
  void BeginGroup(uint32_t count);
  void AddChange(uint64_t start, uint64_t end, std::string_view bytes);
  // Whether a single insertion of `bytes` at `at`, or a single removal of
  // [start, end), could join the last group, which is then changed so. A
  // group joins only with a single-change group made just before.
  bool ExtendInsertion(uint64_t at, std::string_view bytes);
  bool ExtendRemoval(uint64_t start, uint64_t end);
  bool Empty() const { return groups_ == 0; }
  size_t Size() const { return bytes_.size(); }
  // The finished payload; the builder is empty again afterwards.
  std::string Take();

 private:
  std::string bytes_;
  uint32_t groups_ = 0;
  uint32_t groupSize_ = 0;
  // The last group, when it is a single change: where its length field
  // sits, and its start and end.
  bool lastSingle_ = false;
  size_t lastLengthAt_ = 0;
  uint64_t lastStart_ = 0;
};

struct ChangeView {
  uint64_t Start = 0;
  uint64_t End = 0;
  std::string_view Bytes;
};
using ChangeGroup = std::vector<ChangeView>;

// What could be read from a journal. Views point into the bytes parsed.
struct Parsed {
  enum class Status {
    Whole,          // every byte verified
    Torn,           // the last record was cut short and is dropped
    Corrupt,        // a record failed its check with bytes after it
    UnknownFormat,  // written by another version: nothing is read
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
