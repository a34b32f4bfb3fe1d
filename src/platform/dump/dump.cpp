#include "platform/dump/dump.hpp"

#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::platform::dump {
namespace {

// Room for a few escapes and numbers at once, however small a buffer is asked for.
constexpr std::size_t minBufferBytes = 256;

// How a byte is written inside quotes: as itself (length 0), or escaped.
// Everything outside printable ASCII is escaped, so neither control bytes
// nor stray UTF-8 from a buffer reach the terminal raw.
struct Escape {
  char text[4];
  unsigned char length;
};

constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c >= 0x7f || c == '"' || c == '\\'; }

constexpr std::array<Escape, 256> escapes = [] {
  std::array<Escape, 256> table{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    if (!needsEscape(static_cast<unsigned char>(c))) continue;
    table[c] = {{'\\', 'x', hex[c >> 4], hex[c & 15]}, 4};
  }
  table['"'] = {{'\\', '"'}, 2};
  table['\\'] = {{'\\', '\\'}, 2};
  table['\n'] = {{'\\', 'n'}, 2};
  table['\t'] = {{'\\', 't'}, 2};
  table['\r'] = {{'\\', 'r'}, 2};
  return table;
}();

// Appends s escaped. Each 16 bytes are copied out whole while they are
// checked for a byte to escape; the copy stands up to the first such byte,
// whose escape is written over the rest.
void appendEscaped(Output& out, std::string_view s) {
  // An escape is 4 bytes at most, and a 16-byte store may reach 15 past.
  const std::size_t block = std::clamp<std::size_t>((out.MaxReserve() - 16) / 4, 1, 16 * 1024);
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    // Room for this pass only: a short string must not reserve a whole block.
    const std::size_t take = std::min<std::size_t>(block, static_cast<std::size_t>(end - p));
    const char* const stop = p + take;
    char* const start = out.Reserve(take * 4 + 16);
    char* o = start;
#if defined(__SSE2__)
    while (stop - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      // Signed, bytes from 0x80 up are negative: below 0x20 catches them too.
      const __m128i bad =
          _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
      if (mask == 0) {
        p += 16;
        o += 16;
        continue;
      }
      const auto clean = static_cast<std::size_t>(__builtin_ctz(mask));
      p += clean;
      o += clean;
      const Escape& e = escapes[static_cast<unsigned char>(*p++)];
      std::memcpy(o, e.text, sizeof e.text);
      o += e.length;
    }
#endif
    for (; p < stop; ++p) {
      const Escape& e = escapes[static_cast<unsigned char>(*p)];
      if (e.length == 0) {
        *o++ = *p;
      } else {
        std::memcpy(o, e.text, sizeof e.text);
        o += e.length;
      }
    }
    out.Commit(static_cast<std::size_t>(o - start));
  }
}

// Writes v in decimal at o; returns the end.
char* putDecimal(char* o, int64_t v) { return std::to_chars(o, o + 20, v).ptr; }

void appendDecimal(Output& out, int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// write(2) of all the bytes, through EINTR, short writes and a descriptor
// left non-blocking. Returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Output::Output(int fd, std::size_t bufferBytes)
    : fd_(fd), capacity_(std::max<std::size_t>(bufferBytes, minBufferBytes)) {
  buffer_.reset(new char[capacity_]);
}

Output::~Output() { Flush(); }

int Output::Flush() {
  if (!text_ && used_ > 0 && error_ == 0) error_ = writeAll(fd_, std::string_view(buffer_.get(), used_));
  used_ = 0;
  return error_;
}

char* Output::Reserve(std::size_t n) {
  if (text_) {
    reservedAt_ = text_->size();
    text_->resize(reservedAt_ + n);
    return text_->data() + reservedAt_;
  }
  if (capacity_ - used_ < n) Flush();
  if (n > capacity_) {
    // Only a list nested deeper than any real dump gets here.
    buffer_.reset(new char[n]);
    capacity_ = n;
  }
  return buffer_.get() + used_;
}

void Output::Commit(std::size_t n) {
  if (text_)
    text_->resize(reservedAt_ + n);
  else
    used_ += n;
}

void Output::appendSlow(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == capacity_) Flush();
    const std::size_t n = std::min(bytes.size(), capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

std::string Quote(std::string_view s) {
  std::string text;
  text.reserve(s.size() + 2);
  Output out(text);
  out.Put('"');
  appendEscaped(out, s);
  out.Put('"');
  return text;
}

void Dumper::newline() {
  static constexpr std::string_view spaces = "                                                                ";
  out_.Put('\n');
  for (auto indent = static_cast<std::size_t>(depth_) * 2; indent > 0;) {
    const std::size_t n = std::min(indent, spaces.size());
    out_.Append(spaces.substr(0, n));
    indent -= n;
  }
}

void Dumper::Int(int64_t v) { appendDecimal(out_, v); }
void Dumper::Float(double v) {
  if (std::isfinite(v))
    out_.Append(fmt::format("{}", v));
  else
    out_.Append(std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
}
void Dumper::Bool(bool v) { out_.Append(v ? "true" : "false"); }
void Dumper::String(std::string_view v) {
  OpenString();
  StringPiece(v);
  CloseString();
}
void Dumper::StringPiece(std::string_view piece) { appendEscaped(out_, piece); }
void Dumper::Nil() { out_.Append("nil"); }

void Dumper::OpenRecord(std::string_view typeName) {
  out_.Append(typeName);
  out_.Append(" {");
  ++depth_;
}
void Dumper::Name(std::string_view field) {
  newline();
  out_.Append(field);
  out_.Append(": ");
}
void Dumper::CloseRecord() {
  --depth_;
  newline();
  out_.Put('}');
}

void Dumper::OpenList(std::size_t length) {
  out_.Put('[');
  appendDecimal(out_, static_cast<int64_t>(length));
  out_.Append("] (");
  ++depth_;
}
void Dumper::Index(std::size_t i) {
  newline();
  appendDecimal(out_, static_cast<int64_t>(i));
  out_.Append(": ");
}
namespace {

// A decimal counter kept as its digits, so that counting up costs a digit
// or two instead of a conversion.
class DecimalCounter {
 public:
  explicit DecimalCounter(int64_t from) {
    length_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + 20, from).ptr - digits_);
  }
  char* Put(char* o) const {
    std::memcpy(o, digits_, length_);
    return o + length_;
  }
  void Next() {
    for (std::size_t i = length_; i-- > 0;) {
      if (digits_[i] != '9') {
        ++digits_[i];
        return;
      }
      digits_[i] = '0';
    }
    std::memmove(digits_ + 1, digits_, length_++);
    digits_[0] = '1';
  }

 private:
  char digits_[24];
  std::size_t length_ = 0;
};

}  // namespace

void Dumper::IntItems(std::size_t firstIndex, std::span<const int64_t> values) {
  static constexpr char spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const auto indent = static_cast<std::size_t>(depth_) * 2;
  // A line break, the indent (or 16 spaces of which it keeps its own), two
  // numbers of at most 20 characters and ": ".
  const std::size_t most = 1 + std::max<std::size_t>(indent, sizeof spaces) + 20 + 2 + 20;
  const std::size_t batch = std::clamp<std::size_t>(out_.MaxReserve() / most, 1, 1024);
  DecimalCounter index(static_cast<int64_t>(firstIndex));
  while (!values.empty()) {
    const std::size_t n = std::min(values.size(), batch);
    char* const start = out_.Reserve(n * most);
    char* o = start;
    for (const int64_t v : values.first(n)) {
      *o++ = '\n';
      if (indent <= sizeof spaces)
        std::memcpy(o, spaces, sizeof spaces);
      else
        std::memset(o, ' ', indent);
      o = index.Put(o + indent);
      index.Next();
      *o++ = ':';
      *o++ = ' ';
      o = putDecimal(o, v);
    }
    out_.Commit(static_cast<std::size_t>(o - start));
    values = values.subspan(n);
  }
}

void Dumper::CloseList() {
  --depth_;
  newline();
  out_.Put(')');
}

void Dumper::OpenMap(std::size_t length) {
  out_.Append("map[");
  appendDecimal(out_, static_cast<int64_t>(length));
  out_.Append("] (");
  ++depth_;
}
void Dumper::Key(std::string_view key) {
  newline();
  String(key);
  out_.Append(": ");
}
void Dumper::Key(int64_t key) {
  newline();
  appendDecimal(out_, key);
  out_.Append(": ");
}
void Dumper::CloseMap() {
  --depth_;
  newline();
  out_.Put(')');
}

}  // namespace tovra::platform::dump
