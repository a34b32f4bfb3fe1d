#include "platform/dump/dump.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tovra::platform::dump {

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Everything outside printable ASCII is escaped, so neither control
        // bytes nor stray UTF-8 from a buffer reach the terminal raw.
        if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

void Dumper::newline() {
  out_ += '\n';
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
}

void Dumper::Int(int64_t v) { out_ += fmt::format("{}", v); }
void Dumper::Float(double v) {
  if (std::isfinite(v)) out_ += fmt::format("{}", v);
  else out_ += std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
}
void Dumper::Bool(bool v) { out_ += v ? "true" : "false"; }
void Dumper::String(std::string_view v) { out_ += Quote(v); }
void Dumper::Nil() { out_ += "nil"; }

void Dumper::OpenRecord(std::string_view typeName) {
  out_ += typeName;
  out_ += " {";
  ++depth_;
}
void Dumper::Name(std::string_view field) {
  newline();
  out_ += field;
  out_ += ": ";
}
void Dumper::CloseRecord() {
  --depth_;
  newline();
  out_ += '}';
}

void Dumper::OpenList(std::size_t length) {
  out_ += fmt::format("[{}] (", length);
  ++depth_;
}
void Dumper::Index(std::size_t i) {
  newline();
  out_ += fmt::format("{}: ", i);
}
void Dumper::CloseList() {
  --depth_;
  newline();
  out_ += ')';
}

void Dumper::OpenMap(std::size_t length) {
  out_ += fmt::format("map[{}] (", length);
  ++depth_;
}
void Dumper::Key(std::string_view key) {
  newline();
  out_ += Quote(key);
  out_ += ": ";
}
void Dumper::Key(int64_t key) {
  newline();
  out_ += fmt::format("{}: ", key);
}
void Dumper::CloseMap() {
  --depth_;
  newline();
  out_ += ')';
}

}  // namespace tovra::platform::dump
