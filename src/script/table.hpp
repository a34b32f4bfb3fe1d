#pragma once
// The table reader behind tv.config.set: a table seen through a small
// interface (the Lua tables of the script host, or one in memory for tests)
// and parseStructTable, which fills a record with a field table
// (core/fields.hpp) from the entries named like its fields.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/error.hpp"
#include "core/fields.hpp"

namespace tovra::script {

class Table;

// One value read from a table. Only the member that Kind names is set.
struct TableValue {
  enum KindType { KindNil, KindBoolean, KindNumber, KindString, KindTable, KindOther };
  KindType Kind = KindNil;
  bool Boolean = false;
  double Number = 0;
  std::string String;
  std::shared_ptr<const Table> Nested;

  static TableValue Nil() { return {}; }
  static TableValue Of(bool b) {
    TableValue v;
    v.Kind = KindBoolean;
    v.Boolean = b;
    return v;
  }
  static TableValue Of(double n) {
    TableValue v;
    v.Kind = KindNumber;
    v.Number = n;
    return v;
  }
  static TableValue Of(std::string s) {
    TableValue v;
    v.Kind = KindString;
    v.String = std::move(s);
    return v;
  }
  static TableValue Of(const char* s) { return Of(std::string(s)); }
  static TableValue Of(std::shared_ptr<const Table> t) {
    TableValue v;
    v.Kind = KindTable;
    v.Nested = std::move(t);
    return v;
  }
  static TableValue Other() {
    TableValue v;
    v.Kind = KindOther;
    return v;
  }
};

class Table {
 public:
  virtual ~Table() = default;
  // The value under a string key, looked up raw (no metatables). A missing
  // entry gives KindNil.
  virtual TableValue RawGet(std::string_view key) const = 0;
};

// A table held in memory, for tests and for building configuration in C++.
class MemoryTable : public Table {
 public:
  MemoryTable& Set(std::string key, TableValue value) {
    entries_[std::move(key)] = std::move(value);
    return *this;
  }
  TableValue RawGet(std::string_view key) const override {
    auto it = entries_.find(key);
    return it == entries_.end() ? TableValue::Nil() : it->second;
  }

 private:
  std::map<std::string, TableValue, std::less<>> entries_;
};

// A Lua number as a signed integer, truncated toward zero and saturated at
// the type's limits; NaN has no integer value and gives nothing.
template <class Int>
std::optional<Int> truncateNumber(double n) {
  if (std::isnan(n)) return std::nullopt;
  // Compare in double: max() converts to 2^63 (or 2^31), one past the range.
  constexpr double upper = static_cast<double>(std::numeric_limits<Int>::max());
  constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
  if (n >= upper) return std::numeric_limits<Int>::max();
  if (n <= lower) return std::numeric_limits<Int>::min();
  return static_cast<Int>(std::trunc(n));
}

// Fills the record with its defaults, then from the table's entries named
// exactly like its fields, each only when the value's kind suits the field.
template <core::FieldRecord Record>
core::MaybeError parseStructTable(Record* target, const Table& table);

namespace detail {

template <class Member>
core::MaybeError setFieldFromValue(Member& member, const TableValue& value) {
  if constexpr (std::is_same_v<Member, bool>) {
    if (value.Kind == TableValue::KindBoolean) member = value.Boolean;
  } else if constexpr (std::is_integral_v<Member> && std::is_signed_v<Member>) {
    if (value.Kind == TableValue::KindNumber) {
      if (auto n = truncateNumber<Member>(value.Number)) member = *n;
    }
  } else if constexpr (std::is_floating_point_v<Member>) {
    if (value.Kind == TableValue::KindNumber) member = static_cast<Member>(value.Number);
  } else if constexpr (std::is_same_v<Member, std::string>) {
    if (value.Kind == TableValue::KindString) member = value.String;
  } else if constexpr (core::FieldRecord<Member>) {
    if (value.Kind == TableValue::KindTable && value.Nested) {
      return parseStructTable(&member, *value.Nested);
    }
  }
  return std::nullopt;
}

}  // namespace detail

template <core::FieldRecord Record>
core::MaybeError parseStructTable(Record* target, const Table& table) {
  if (target == nullptr) return core::Error("dst must be a pointer to struct");
  core::fillDefaults(*target);
  core::MaybeError failure;
  auto setField = [&](const auto& field) {
    failure = detail::setFieldFromValue(target->*(field.Pointer), table.RawGet(field.Name));
    return !failure;
  };
  // Stops at the first nested failure, like an early return.
  std::apply([&](const auto&... field) { (setField(field) && ...); }, Record::Fields);
  return failure;
}

}  // namespace tovra::script
