#pragma once
// A structural dumper: writes a value with all its nested fields by name,
// nested records indented, lists with their indices, dictionaries with their
// keys. Strings are quoted with C escapes, so no raw control byte is written.
//
// Records declare their fields once, as a tuple of Field entries in a static
// `Fields` member (or a free `FieldsOf(const R*)`); the same table serves the
// dumper and the configuration's table parser.
//
//   struct Properties {
//     int64_t GutterWidth = 4;
//     static constexpr auto Fields = std::make_tuple(
//         core::Field{"GutterWidth", &Properties::GutterWidth});
//   };
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/fields.hpp"

namespace tovra::platform::dump {

class Dumper {
 public:
  explicit Dumper(std::string& out) : out_(out) {}

  // Scalars and strings.
  void Int(int64_t v);
  void Float(double v);
  void Bool(bool v);
  void String(std::string_view v);  // quoted, escaped
  void Nil();

  // Records: OpenRecord("Buffer"), then Name("Path") before each value, then CloseRecord().
  void OpenRecord(std::string_view typeName);
  void Name(std::string_view field);
  void CloseRecord();

  // Lists: OpenList(n), then Index(i) before each value, then CloseList().
  void OpenList(std::size_t length);
  void Index(std::size_t i);
  void CloseList();

  // Dictionaries: OpenMap(n), then Key(k) before each value, then CloseMap().
  void OpenMap(std::size_t length);
  void Key(std::string_view key);
  void Key(int64_t key);
  void CloseMap();

 private:
  void newline();
  std::string& out_;
  int depth_ = 0;
};

// Quotes s with C escapes; bytes outside printable ASCII as \xNN.
std::string Quote(std::string_view s);

// Generic dumping of plain values, lists, dictionaries and field-table records.
inline void Dump(Dumper& d, int64_t v) { d.Int(v); }
inline void Dump(Dumper& d, int v) { d.Int(v); }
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

template <class T>
void Dump(Dumper& d, const std::vector<T>& list) {
  d.OpenList(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    d.Index(i);
    Dump(d, list[i]);
  }
  d.CloseList();
}

template <class T, std::size_t N>
void Dump(Dumper& d, const std::array<T, N>& list) {
  d.OpenList(N);
  for (std::size_t i = 0; i < N; ++i) {
    d.Index(i);
    Dump(d, list[i]);
  }
  d.CloseList();
}

template <class K, class V>
void Dump(Dumper& d, const std::map<K, V>& map) {
  d.OpenMap(map.size());
  for (const auto& [k, v] : map) {
    if constexpr (std::is_integral_v<K>) d.Key(static_cast<int64_t>(k));
    else d.Key(std::string_view(k));
    Dump(d, v);
  }
  d.CloseMap();
}

template <class T>
void Dump(Dumper& d, const std::optional<T>& v) {
  if (v) Dump(d, *v);
  else d.Nil();
}

}  // namespace tovra::platform::dump
