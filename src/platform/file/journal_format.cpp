#include "platform/file/journal_format.hpp"

#include <cstring>
#include <iterator>

#include "core/checksum.hpp"

namespace tovra::platform::file::journal {
namespace {

constexpr size_t kChecksumBytes = 4;
// The shortest record: a one-byte length, the kind, the checksum.
constexpr size_t kSmallestRecord = 1 + 1 + kChecksumBytes;
// A varint of 64 bits takes at most this many bytes.
constexpr size_t kLongestVarint = 10;

void putVarint(std::string& out, uint64_t value) {
  char raw[kLongestVarint];
  size_t n = 0;
  while (value >= 0x80) {
    raw[n++] = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  raw[n++] = static_cast<char>(value);
  out.append(raw, n);
}

uint64_t zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
int64_t unzigzag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

void putSigned(std::string& out, int64_t value) { putVarint(out, zigzag(value)); }

void putFixed64(std::string& out, uint64_t value) {
  char raw[8];
  for (char& c : raw) {
    c = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  out.append(raw, sizeof raw);
}

void putString(std::string& out, std::string_view s) {
  putVarint(out, s.size());
  out.append(s);
}

uint32_t checksumOf(Kind kind, std::string_view payload) {
  // The length and the kind are in the sum too, so a torn length field or
  // a changed kind fails it.
  const uint64_t seed = (uint64_t{static_cast<uint8_t>(kind)} << 56) ^ payload.size();
  return static_cast<uint32_t>(core::Checksum(payload, seed));
}

// A varint at the start of `bytes`: how many bytes it took (0 when they end
// before it does, SIZE_MAX when it is longer than any this format writes).
size_t getVarint(std::string_view bytes, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == kLongestVarint) return SIZE_MAX;
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (i == kLongestVarint - 1 && byte > 1) return SIZE_MAX;  // past 64 bits
    value |= uint64_t{byte & 0x7fu} << (7 * i);
    if ((byte & 0x80) == 0) return i + 1;
  }
  return 0;
}

// Reads numbers and strings from a payload; any read past its end fails
// this and every later read.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  uint64_t varint() {
    uint64_t value = 0;
    const size_t n = ok_ ? getVarint(bytes_, value) : 0;
    if (n == 0 || n == SIZE_MAX) {
      ok_ = false;
      return 0;
    }
    bytes_.remove_prefix(n);
    return value;
  }
  int64_t signedVarint() { return unzigzag(varint()); }
  uint8_t byte() {
    const std::string_view raw = getBytes(1);
    return raw.empty() ? 0 : static_cast<uint8_t>(raw[0]);
  }
  uint64_t fixed64() {
    const std::string_view raw = getBytes(8);
    uint64_t value = 0;
    for (size_t i = raw.size(); i-- > 0;) value = (value << 8) | static_cast<uint8_t>(raw[i]);
    return value;
  }
  std::string_view getBytes(uint64_t length) {
    if (!ok_ || bytes_.size() < length) {
      ok_ = false;
      return {};
    }
    std::string_view out = bytes_.substr(0, length);
    bytes_.remove_prefix(length);
    return out;
  }
  std::string_view getString() { return getBytes(varint()); }
  void fail() { ok_ = false; }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && bytes_.empty(); }
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

std::optional<Header> decodeHeader(std::string_view payload) {
  Reader r(payload);
  Header h;
  h.Pid = static_cast<uint32_t>(r.varint());
  h.Path = std::string(r.getString());
  h.BufferIndex = r.varint();
  h.BaseInline = r.byte() != 0;
  h.File.device = r.varint();
  h.File.inode = r.varint();
  h.File.size = r.signedVarint();
  h.File.modifiedNs = r.signedVarint();
  h.BaseChecksum = r.fixed64();
  h.BaseLength = r.varint();
  if (!r.atEnd()) return std::nullopt;
  return h;
}

std::optional<std::vector<ChangeGroup>> decodeChanges(std::string_view payload) {
  Reader r(payload);
  uint64_t at = 0;  // where the change before left off
  std::vector<ChangeGroup> out;
  while (!r.atEnd()) {
    const uint64_t count = r.varint();
    // Each change takes at least 3 bytes, so a count the payload cannot
    // hold is refused before anything is reserved for it.
    if (!r.ok() || count == 0 || count > r.left() / 3) return std::nullopt;
    ChangeGroup group;
    group.reserve(count);
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
      ChangeView c;
      c.Start = at + static_cast<uint64_t>(r.signedVarint());
      const uint64_t removed = r.varint();
      c.Bytes = r.getString();
      if (removed > UINT64_MAX - c.Start || c.Bytes.size() > UINT64_MAX - c.Start) r.fail();
      c.End = c.Start + removed;
      at = c.Start + c.Bytes.size();
      group.push_back(c);
    }
    if (!r.ok()) return std::nullopt;
    out.push_back(std::move(group));
  }
  if (!r.ok()) return std::nullopt;
  return out;
}

}  // namespace

std::string MagicLine(uint32_t format) { return std::string(kMagicStart) + " " + std::to_string(format) + "\n"; }

size_t RecordSize(size_t length) {
  std::string prefix;
  putVarint(prefix, length);
  return prefix.size() + 1 + length + kChecksumBytes;
}

std::string EncodeRecord(Kind kind, std::string_view payload) {
  std::string out;
  out.reserve(RecordSize(payload.size()));
  putVarint(out, payload.size());
  out.push_back(static_cast<char>(kind));
  out.append(payload);
  uint32_t sum = checksumOf(kind, payload);
  for (size_t i = 0; i < kChecksumBytes; ++i, sum >>= 8) out.push_back(static_cast<char>(sum & 0xff));
  return out;
}

std::string EncodeHeader(const Header& h) {
  std::string payload;
  putVarint(payload, h.Pid);
  putString(payload, h.Path);
  putVarint(payload, h.BufferIndex);
  payload.push_back(h.BaseInline ? 1 : 0);
  putVarint(payload, h.File.device);
  putVarint(payload, h.File.inode);
  putSigned(payload, h.File.size);
  putSigned(payload, h.File.modifiedNs);
  putFixed64(payload, h.BaseChecksum);
  putVarint(payload, h.BaseLength);
  return MagicLine(h.Format) + EncodeRecord(Kind::Header, payload);
}

void ChangesPayload::put(uint64_t start, uint64_t end, std::string_view bytes) {
  putSigned(bytes_, static_cast<int64_t>(start - reference_));
  putVarint(bytes_, end - start);
  putString(bytes_, bytes);
  reference_ = start + bytes.size();
}

void ChangesPayload::settle() {
  if (!open_) return;
  put(open_->start, open_->end, open_->bytes);
  open_.reset();
}

void ChangesPayload::BeginGroup(uint32_t count) {
  settle();
  putVarint(bytes_, count);
  groupSize_ = count;
}

void ChangesPayload::AddChange(uint64_t start, uint64_t end, std::string_view bytes) {
  settle();
  // A single change of a group of one may grow by the next keys.
  open_ = Open{start, end, std::string(bytes), groupSize_ == 1};
}

void ChangesPayload::addGroup(std::span<const ChangeView> group) {
  if (group.empty()) return;
  const bool single = group.size() == 1;
  // All that could fail to be allocated is, before anything changes.
  size_t needed = kLongestVarint + (open_ ? open_->bytes.size() + 3 * kLongestVarint : 0);
  for (const ChangeView& c : group) needed += c.Bytes.size() + 3 * kLongestVarint;
  std::string kept = single ? std::string(group[0].Bytes) : std::string();
  bytes_.reserve(bytes_.size() + needed);
  BeginGroup(static_cast<uint32_t>(group.size()));
  if (single) {
    open_.emplace(Open{group[0].Start, group[0].End, std::move(kept), true});
    return;
  }
  for (const ChangeView& c : group) put(c.Start, c.End, c.Bytes);
}

void ChangesPayload::GiveBack(std::string used) {
  constexpr size_t kKeptRoom = size_t{64} << 10;
  if (!bytes_.empty() || used.capacity() > kKeptRoom || used.capacity() <= bytes_.capacity()) return;
  used.clear();
  bytes_ = std::move(used);
}

std::string ChangesPayload::Take() {
  settle();
  // Each record reads on its own.
  reference_ = 0;
  groupSize_ = 0;
  return std::exchange(bytes_, std::string());
}

Parsed Parse(std::string_view bytes) {
  Parsed p;
  if (!bytes.starts_with(kMagicStart)) return p;
  const std::string magic = MagicLine();
  if (!bytes.starts_with(magic)) {
    // Another format's first line, or one cut short.
    const size_t lineEnd = bytes.find('\n');
    const std::string_view line = bytes.substr(0, lineEnd);
    if (lineEnd != std::string_view::npos && line.size() <= magic.size() + 8) p.State = Parsed::Status::UnknownFormat;
    return p;
  }
  size_t at = magic.size();
  p.State = Parsed::Status::Whole;
  p.VerifiedBytes = at;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    auto fail = [&](bool last) { p.State = last ? Parsed::Status::Torn : Parsed::Status::Corrupt; };
    uint64_t length = 0;
    const size_t lengthBytes = getVarint(rest, length);
    if (lengthBytes == SIZE_MAX) {
      fail(false);
      break;
    }
    // The frame around the payload must fit before the payload is weighed
    // against what is left: a long varint in a short tail would wrap.
    if (lengthBytes == 0 || rest.size() < kSmallestRecord || rest.size() < lengthBytes + 1 + kChecksumBytes ||
        length > rest.size() - lengthBytes - 1 - kChecksumBytes) {
      fail(true);
      break;
    }
    const auto kind = static_cast<Kind>(static_cast<uint8_t>(rest[lengthBytes]));
    const std::string_view payload = rest.substr(lengthBytes + 1, length);
    uint32_t sum = 0;
    for (size_t i = kChecksumBytes; i-- > 0;)
      sum = (sum << 8) | static_cast<uint8_t>(rest[lengthBytes + 1 + length + i]);
    const size_t end = at + lengthBytes + 1 + length + kChecksumBytes;
    if (sum != checksumOf(kind, payload)) {
      fail(end == bytes.size());
      break;
    }
    // A record that verifies but does not fit where it stands is not ours.
    bool fits = false;
    if (!p.Head) {
      if (kind == Kind::Header) {
        p.Head = decodeHeader(payload);
        fits = p.Head.has_value();
      }
    } else if (p.Kept) {
      fits = false;
    } else if (kind == Kind::Text) {
      fits = p.Head->BaseInline && p.BaseText.data() == nullptr && p.Groups.empty();
      if (fits) p.BaseText = payload;
    } else if (kind == Kind::Changes) {
      fits = !p.Head->BaseInline || p.BaseText.data() != nullptr;
      auto groups = fits ? decodeChanges(payload) : std::nullopt;
      fits = groups.has_value();
      if (fits) std::move(groups->begin(), groups->end(), std::back_inserter(p.Groups));
    } else if (kind == Kind::Kept) {
      fits = payload.empty();
      p.Kept = fits;
    }
    if (!fits) {
      p.State = Parsed::Status::Corrupt;
      break;
    }
    at = end;
    p.VerifiedBytes = at;
  }
  if (!p.Head) p.State = Parsed::Status::NotAJournal;
  return p;
}

}  // namespace tovra::platform::file::journal
