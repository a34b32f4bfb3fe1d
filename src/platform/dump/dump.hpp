#pragma once
// A structural dumper: writes a value with all its nested fields by name,
// nested records indented, lists with their indices, dictionaries with their
// keys. Strings are quoted with C escapes, so no raw control byte is written.
//
// The dump goes to an Output: a string, or a file descriptor through a fixed
// buffer, so that a dump of any size needs no more memory than the buffer.
// A long string can be given piece by piece (OpenString, StringPiece,
// CloseString) and is never gathered whole.
//
// Records declare their fields once, as a tuple of Field entries in a static
// `Fields` member (core/fields.hpp); the same table serves the dumper and the
// configuration's table reader (script/table.hpp).
//
//   struct Properties {
//     int64_t GutterWidth = 4;
//     static constexpr auto Fields = std::make_tuple(
//         core::Field{"GutterWidth", &Properties::GutterWidth});
//   };
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/fields.hpp"
#include "core/segmented.hpp"
#include "core/units.hpp"

namespace tovra::platform::dump {

// Where a dump's bytes go.
class Output {
 public:
  // Appends to `text` as the bytes come.
  explicit Output(std::string& text) : text_(&text) {}
  // Writes to `fd` whenever the buffer fills, and at Flush.
  explicit Output(int fd, std::size_t bufferBytes = std::size_t{1} << 20);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Append(std::string_view bytes) {
    if (text_) {
      text_->append(bytes);
    } else if (bytes.size() <= capacity_ - used_) {
      if (bytes.empty()) return;  // its data may be null
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      appendSlow(bytes);
    }
  }
  void Put(char c) {
    if (text_)
      text_->push_back(c);
    else if (used_ < capacity_)
      buffer_[used_++] = c;
    else
      appendSlow(std::string_view(&c, 1));
  }
  // Room for up to n bytes (n no more than the buffer holds), written at
  // the pointer and then taken with Commit of how many were written.
  char* Reserve(std::size_t n);
  void Commit(std::size_t n);
  // The most Reserve may ask for.
  std::size_t MaxReserve() const { return text_ ? std::size_t{1} << 20 : capacity_; }
  // Writes out what the buffer holds. Returns the errno of the first failed
  // write, or 0; after a failure nothing more is written.
  int Flush();

 private:
  void appendSlow(std::string_view bytes);

  std::string* text_ = nullptr;
  std::size_t reservedAt_ = 0;  // in text_, where the reserved room begins
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  int error_ = 0;
};

class Dumper {
 public:
  explicit Dumper(std::string& out) : owned_(std::make_unique<Output>(out)), out_(*owned_) {}
  explicit Dumper(Output& out) : out_(out) {}

  // Scalars and strings.
  void Int(int64_t v);
  void Float(double v);
  void Bool(bool v);
  void String(std::string_view v);  // quoted, escaped
  void Nil();
  // One quoted string given in pieces: the same bytes as String of the
  // pieces joined, since every byte is escaped on its own.
  void OpenString() { out_.Put('"'); }
  void StringPiece(std::string_view piece);
  void CloseString() { out_.Put('"'); }

  // Records: OpenRecord("Buffer"), then Name("Path") before each value, then CloseRecord().
  void OpenRecord(std::string_view typeName);
  void Name(std::string_view field);
  void CloseRecord();

  // Lists: OpenList(n), then Index(i) before each value, then CloseList().
  void OpenList(std::size_t length);
  void Index(std::size_t i);
  void CloseList();
  // The items firstIndex, firstIndex + 1, ... of a list of integers: the
  // bytes of Index and Int for each, written in one go.
  void IntItems(std::size_t firstIndex, std::span<const int64_t> values);

  // Dictionaries: OpenMap(n), then Key(k) before each value, then CloseMap().
  void OpenMap(std::size_t length);
  void Key(std::string_view key);
  void Key(int64_t key);
  void CloseMap();

 private:
  void newline();
  std::unique_ptr<Output> owned_;
  Output& out_;
  int depth_ = 0;
};

// Quotes s with C escapes; bytes outside printable ASCII as \xNN.
std::string Quote(std::string_view s);

// Generic dumping of plain values, lists, dictionaries and field-table records.
inline void Dump(Dumper& d, int64_t v) { d.Int(v); }
inline void Dump(Dumper& d, int v) { d.Int(v); }
// A position unit is written as the plain number it wraps.
template <class Tag>
void Dump(Dumper& d, core::Unit<Tag> v) {
  d.Int(v.value());
}
inline void Dump(Dumper& d, double v) { d.Float(v); }
inline void Dump(Dumper& d, float v) { d.Float(v); }
inline void Dump(Dumper& d, bool v) { d.Bool(v); }
inline void Dump(Dumper& d, const std::string& v) { d.String(v); }

template <class T>
void Dump(Dumper& d, const std::vector<T>& list);
template <class K, class V>
void Dump(Dumper& d, const std::map<K, V>& map);
template <class T>
void Dump(Dumper& d, const std::optional<T>& v);
template <class T, std::size_t N>
void Dump(Dumper& d, const std::array<T, N>& list);
template <class T, std::size_t N>
void Dump(Dumper& d, const core::Segmented<T, N>& list);

template <class Record>
requires requires { Record::Fields; }
void Dump(Dumper& d, const Record& record, std::string_view typeName) {
  d.OpenRecord(typeName);
  core::ForEachField(record, [&](std::string_view name, const auto& value) {
    d.Name(name);
    Dump(d, value);
  });
  d.CloseRecord();
}

// Any list with size() and [] is written alike.
template <class List>
void dumpList(Dumper& d, const List& list) {
  d.OpenList(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    d.Index(i);
    Dump(d, list[i]);
  }
  d.CloseList();
}

template <class T>
void Dump(Dumper& d, const std::vector<T>& list) {
  dumpList(d, list);
}

template <class T, std::size_t N>
void Dump(Dumper& d, const std::array<T, N>& list) {
  dumpList(d, list);
}

template <class T, std::size_t N>
void Dump(Dumper& d, const core::Segmented<T, N>& list) {
  dumpList(d, list);
}

template <class K, class V>
void Dump(Dumper& d, const std::map<K, V>& map) {
  d.OpenMap(map.size());
  for (const auto& [k, v] : map) {
    if constexpr (std::is_integral_v<K>)
      d.Key(static_cast<int64_t>(k));
    else
      d.Key(std::string_view(k));
    Dump(d, v);
  }
  d.CloseMap();
}

template <class T>
void Dump(Dumper& d, const std::optional<T>& v) {
  if (v)
    Dump(d, *v);
  else
    d.Nil();
}

}  // namespace tovra::platform::dump
