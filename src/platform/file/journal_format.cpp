#include "platform/file/journal_format.hpp"

#include <cstring>
#include <iterator>

#include "core/checksum.hpp"

namespace tovra::platform::file::journal {
namespace {

template <typename T>
void put(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.append(raw, sizeof(T));
}

template <typename T>
void putAt(std::string& out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof(T));
}

void putString(std::string& out, std::string_view s) {
  put<uint64_t>(out, s.size());
  out.append(s);
}

// Reads numbers and strings from a payload; any read past its end fails
// this and every later read.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T get() {
    T value{};
    if (!ok_ || bytes_.size() < sizeof(T)) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, bytes_.data(), sizeof(T));
    bytes_.remove_prefix(sizeof(T));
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
  std::string_view getString() { return getBytes(get<uint64_t>()); }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && bytes_.empty(); }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

std::optional<Header> decodeHeader(std::string_view payload) {
  Reader r(payload);
  Header h;
  h.Format = r.get<uint32_t>();
  if (r.ok() && h.Format != kFormat) {
    h.BaseInline = false;
    return h;  // only the format can be trusted to mean what it says
  }
  h.Pid = r.get<uint32_t>();
  h.Path = std::string(r.getString());
  h.BufferIndex = r.get<uint64_t>();
  h.BaseInline = r.get<uint8_t>() != 0;
  h.File.device = r.get<uint64_t>();
  h.File.inode = r.get<uint64_t>();
  h.File.size = r.get<int64_t>();
  h.File.modifiedNs = r.get<int64_t>();
  h.BaseChecksum = r.get<uint64_t>();
  h.BaseLength = r.get<uint64_t>();
  if (!r.atEnd()) return std::nullopt;
  return h;
}

std::optional<std::vector<ChangeGroup>> decodeChanges(std::string_view payload) {
  Reader r(payload);
  const uint32_t groups = r.get<uint32_t>();
  std::vector<ChangeGroup> out;
  for (uint32_t g = 0; g < groups && r.ok(); ++g) {
    const uint32_t count = r.get<uint32_t>();
    // Each change takes at least 24 bytes, so a count the payload cannot
    // hold is refused before anything is reserved for it.
    if (!r.ok() || count > payload.size() / 24) return std::nullopt;
    ChangeGroup group;
    group.reserve(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
      ChangeView c;
      c.Start = r.get<uint64_t>();
      c.End = r.get<uint64_t>();
      c.Bytes = r.getString();
      group.push_back(c);
    }
    out.push_back(std::move(group));
  }
  if (!r.atEnd()) return std::nullopt;
  return out;
}

}  // namespace

std::string RecordPrefix(Kind kind, uint64_t length) {
  std::string out;
  put<uint64_t>(out, length);
  put<uint8_t>(out, static_cast<uint8_t>(kind));
  return out;
}

uint64_t RecordChecksum(Kind kind, std::string_view payload) {
  // The length and the kind are in the sum too, so a torn length field or
  // a changed kind fails it.
  return core::Checksum(payload) ^ (uint64_t{static_cast<uint8_t>(kind)} << 56) ^
         (payload.size() * 0x9E3779B97F4A7C15ull);
}

std::string EncodeRecord(Kind kind, std::string_view payload) {
  std::string out = RecordPrefix(kind, payload.size());
  out.append(payload);
  put<uint64_t>(out, RecordChecksum(kind, payload));
  return out;
}

std::string EncodeHeader(const Header& h) {
  std::string payload;
  put<uint32_t>(payload, h.Format);
  put<uint32_t>(payload, h.Pid);
  putString(payload, h.Path);
  put<uint64_t>(payload, h.BufferIndex);
  put<uint8_t>(payload, h.BaseInline ? 1 : 0);
  put<uint64_t>(payload, h.File.device);
  put<uint64_t>(payload, h.File.inode);
  put<int64_t>(payload, h.File.size);
  put<int64_t>(payload, h.File.modifiedNs);
  put<uint64_t>(payload, h.BaseChecksum);
  put<uint64_t>(payload, h.BaseLength);
  return std::string(kMagic) + EncodeRecord(Kind::Header, payload);
}

ChangesPayload::ChangesPayload() { put<uint32_t>(bytes_, 0); }

void ChangesPayload::BeginGroup(uint32_t count) {
  put<uint32_t>(bytes_, count);
  ++groups_;
  groupSize_ = count;
  lastSingle_ = false;
}

void ChangesPayload::AddChange(uint64_t start, uint64_t end, std::string_view bytes) {
  put<uint64_t>(bytes_, start);
  put<uint64_t>(bytes_, end);
  lastLengthAt_ = bytes_.size();
  put<uint64_t>(bytes_, bytes.size());
  bytes_.append(bytes);
  // A single change of a group of one may grow by the next keys.
  lastSingle_ = groupSize_ == 1;
  lastStart_ = start;
}

bool ChangesPayload::ExtendInsertion(uint64_t at, std::string_view bytes) {
  if (!lastSingle_) return false;
  uint64_t length = 0;
  std::memcpy(&length, bytes_.data() + lastLengthAt_, sizeof length);
  if (at != lastStart_ + length) return false;
  bytes_.append(bytes);
  putAt<uint64_t>(bytes_, lastLengthAt_, length + bytes.size());
  return true;
}

bool ChangesPayload::ExtendRemoval(uint64_t start, uint64_t end) {
  if (!lastSingle_) return false;
  uint64_t length = 0;
  std::memcpy(&length, bytes_.data() + lastLengthAt_, sizeof length);
  // Only the end of what the last change put in can be taken back.
  if (end != lastStart_ + length || start < lastStart_) return false;
  const uint64_t cut = end - start;
  bytes_.resize(bytes_.size() - cut);
  putAt<uint64_t>(bytes_, lastLengthAt_, length - cut);
  return true;
}

std::string ChangesPayload::Take() {
  putAt<uint32_t>(bytes_, 0, groups_);
  std::string out = std::move(bytes_);
  bytes_.clear();
  put<uint32_t>(bytes_, 0);
  groups_ = 0;
  lastSingle_ = false;
  return out;
}

Parsed Parse(std::string_view bytes) {
  Parsed p;
  if (!bytes.starts_with(kMagic)) return p;
  size_t at = kMagic.size();
  p.State = Parsed::Status::Whole;
  p.VerifiedBytes = at;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    auto fail = [&](bool last) { p.State = last ? Parsed::Status::Torn : Parsed::Status::Corrupt; };
    if (rest.size() < kRecordOverhead) {
      fail(true);
      break;
    }
    uint64_t length = 0;
    std::memcpy(&length, rest.data(), sizeof length);
    if (length > rest.size() - kRecordOverhead) {
      fail(true);
      break;
    }
    const auto kind = static_cast<Kind>(static_cast<uint8_t>(rest[8]));
    const std::string_view payload = rest.substr(9, length);
    uint64_t sum = 0;
    std::memcpy(&sum, rest.data() + 9 + length, sizeof sum);
    const size_t end = at + kRecordOverhead + length;
    if (sum != RecordChecksum(kind, payload)) {
      fail(end == bytes.size());
      break;
    }
    // A record that verifies but does not fit where it stands is not ours.
    bool fits = false;
    if (!p.Head) {
      if (kind == Kind::Header) {
        p.Head = decodeHeader(payload);
        fits = p.Head.has_value();
        if (fits && p.Head->Format != kFormat) {
          p.State = Parsed::Status::UnknownFormat;
          return p;
        }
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
