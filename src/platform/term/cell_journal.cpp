#include "platform/term/cell_journal.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tovra::platform::term {
namespace {

// A keyed hash of bytes, continuing from h. The key is drawn once per
// process, so that no text can be made to give two different rows of writes
// the same hash: a row taken for unchanged is then unchanged but for a
// chance of about one in 2^64.
struct HashKey {
  std::uint64_t a, b;
};

const HashKey& hashKey() {
  static const HashKey key = [] {
    HashKey drawn{};
    if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn)) {
      // Without the system's random numbers (an old kernel, a sandbox), the
      // time and where the stack lies, which no text knows either.
      const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      drawn = {now * 0x9E3779B97F4A7C15u, reinterpret_cast<std::uintptr_t>(&drawn) ^ 0xD6E8FEB86659FD93u};
    }
    drawn.a |= 1;
    drawn.b |= 1;
    return drawn;
  }();
  return key;
}

__extension__ typedef unsigned __int128 Product;

// The two halves of the full product, folded.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Two lanes of products, so that the second does not wait for the first;
// the last 16 bytes are read where they end, overlapping what came before.
std::uint64_t hashBytes(std::uint64_t h, std::string_view bytes) {
  const HashKey& key = hashKey();
  const std::size_t size = bytes.size();
  char small[16] = {};
  if (size < sizeof small) {
    std::copy(bytes.begin(), bytes.end(), small);
    bytes = std::string_view(small, sizeof small);
  }
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  std::uint64_t other = key.b;
  for (; end - p > 32; p += 32) {
    h = mix(load(p) ^ key.a ^ h, load(p + 8) ^ key.b);
    other = mix(load(p + 16) ^ key.a ^ other, load(p + 24) ^ key.b);
  }
  if (end - p > 16) h = mix(load(p) ^ key.a ^ h, load(p + 8) ^ key.b);
  return mix(load(end - 16) ^ key.a ^ h, load(end - 8) ^ key.b ^ size) ^ other;
}

// A write's kind, column, style and payload length, as Record lays them out.
constexpr std::size_t headerBytes = 1 + 4 + 4 + 4 + 2 + 4;

template <class T>
char* putRaw(char* out, T value) {
  std::memcpy(out, &value, sizeof value);
  return out + sizeof value;
}

template <class T>
T takeRaw(std::string_view& in) {
  T value;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return value;
}

}  // namespace

void RowJournal::Record(Kind kind, int x, PackedStyle style, std::string_view payload) {
  const std::size_t start = writes_.size();
  // The fields laid out in place, then the header and the payload appended
  // at once each.
  char header[headerBytes];
  char* at = header;
  *at++ = static_cast<char>(kind);
  at = putRaw<std::int32_t>(at, x);
  at = putRaw(at, style.Fg);
  at = putRaw(at, style.Bg);
  at = putRaw(at, style.Attrs);
  putRaw(at, static_cast<std::uint32_t>(payload.size()));
  writes_.append(header, sizeof header);
  writes_.append(payload);
  hash_ = hashBytes(hash_, std::string_view(writes_).substr(start));
}

RowJournal::Write RowJournal::take(std::string_view& in) {
  Write w;
  w.WriteKind = static_cast<Kind>(takeRaw<char>(in));
  w.X = takeRaw<std::int32_t>(in);
  w.Style.Fg = takeRaw<std::uint32_t>(in);
  w.Style.Bg = takeRaw<std::uint32_t>(in);
  w.Style.Attrs = takeRaw<std::uint16_t>(in);
  w.Payload = in.substr(0, takeRaw<std::uint32_t>(in));
  in.remove_prefix(w.Payload.size());
  return w;
}

void RowJournal::Clear(bool noteBefore) {
  if (noteBefore) {
    beforeSize_ = writes_.size();
    beforeHash_ = hash_;
  }
  Restart();
}

void RowJournal::Restart() {
  writes_.clear();
  hash_ = 0;
  applied_ = 0;
}

}  // namespace tovra::platform::term
