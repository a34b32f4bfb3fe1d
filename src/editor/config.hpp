#pragma once
// The editor's configuration: the base style, twenty-four colour strings and
// three properties. Every field declares its default with the field (the
// member initialiser), and each record lists its fields once in a static
// `Fields` table, which serves both the exit dump and parseStructTable.
//
// Colours are kept as strings. Drawing keeps each style it converted beside
// the strings it came from (CachedStyle) and converts again when they
// differ, so a change shows on the next frame without anything to
// invalidate.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/error.hpp"
#include "platform/dump/dump.hpp"
#include "platform/term/screen.hpp"

namespace tovra::editor {

struct Model;

struct Colors {
  std::string MainBackground = "#0E142E";
  std::string MainForeground = "#dddddd";
  std::string LineNumberBackground = "#090603";
  std::string LineNumberForeground = "#dddddd";
  std::string CursorColor = "#777777";
  std::string CursorColorWrite = "#dddddd";
  std::string PaletteBarBackground = "#3b3b3b";
  std::string PaletteBarForeground = "#dddddd";
  std::string PaletteInputBackground = "#090603";
  std::string PaletteInputForeground = "#dddddd";
  std::string InfoMsgBackground = "#090603";
  std::string InfoMsgForeground = "#dddddd";
  std::string WarnMsgBackground = "#090603";
  std::string WarnMsgForeground = "#efc541";
  std::string ErrorMsgBackground = "#090603";
  std::string ErrorMsgForeground = "#ff5e56";
  std::string WorkspaceBackground = "#3b3b3b";
  std::string WorkspaceForeground = "#b9b9b9";
  std::string WorkspaceBackgroundActive = "#dddddd";
  std::string WorkspaceForegroundActive = "#3b3b3b";
  std::string TabBackground = "#3b3b3b";
  std::string TabForeground = "#b9b9b9";
  std::string TabBackgroundActive = "#3b3b3b";
  std::string TabForegroundActive = "#dddddd";

  static constexpr auto Fields = std::make_tuple(
      core::Field{"MainBackground", &Colors::MainBackground}, core::Field{"MainForeground", &Colors::MainForeground},
      core::Field{"LineNumberBackground", &Colors::LineNumberBackground},
      core::Field{"LineNumberForeground", &Colors::LineNumberForeground},
      core::Field{"CursorColor", &Colors::CursorColor}, core::Field{"CursorColorWrite", &Colors::CursorColorWrite},
      core::Field{"PaletteBarBackground", &Colors::PaletteBarBackground},
      core::Field{"PaletteBarForeground", &Colors::PaletteBarForeground},
      core::Field{"PaletteInputBackground", &Colors::PaletteInputBackground},
      core::Field{"PaletteInputForeground", &Colors::PaletteInputForeground},
      core::Field{"InfoMsgBackground", &Colors::InfoMsgBackground},
      core::Field{"InfoMsgForeground", &Colors::InfoMsgForeground},
      core::Field{"WarnMsgBackground", &Colors::WarnMsgBackground},
      core::Field{"WarnMsgForeground", &Colors::WarnMsgForeground},
      core::Field{"ErrorMsgBackground", &Colors::ErrorMsgBackground},
      core::Field{"ErrorMsgForeground", &Colors::ErrorMsgForeground},
      core::Field{"WorkspaceBackground", &Colors::WorkspaceBackground},
      core::Field{"WorkspaceForeground", &Colors::WorkspaceForeground},
      core::Field{"WorkspaceBackgroundActive", &Colors::WorkspaceBackgroundActive},
      core::Field{"WorkspaceForegroundActive", &Colors::WorkspaceForegroundActive},
      core::Field{"TabBackground", &Colors::TabBackground}, core::Field{"TabForeground", &Colors::TabForeground},
      core::Field{"TabBackgroundActive", &Colors::TabBackgroundActive},
      core::Field{"TabForegroundActive", &Colors::TabForegroundActive});
};

struct Properties {
  int64_t GutterWidth = 4;
  bool TabSpaces = false;
  int64_t TabWidthSpaces = 4;

  static constexpr auto Fields = std::make_tuple(core::Field{"GutterWidth", &Properties::GutterWidth},
                                                 core::Field{"TabSpaces", &Properties::TabSpaces},
                                                 core::Field{"TabWidthSpaces", &Properties::TabWidthSpaces});
};

struct Config {
  // Derived from MainForeground/MainBackground by DefaultConfig and
  // ReloadConfig; it has no declared default of its own, so it is not in the
  // field table.
  platform::term::Style StyleDefault;
  tovra::editor::Colors Colors;
  tovra::editor::Properties Properties;

  static constexpr auto Fields =
      std::make_tuple(core::Field{"Colors", &Config::Colors}, core::Field{"Properties", &Config::Properties});
};

void Dump(platform::dump::Dumper& d, const Colors& v);
void Dump(platform::dump::Dumper& d, const Properties& v);
void Dump(platform::dump::Dumper& d, const Config& v);

// A configuration with every default; StyleDefault is the plain default style
// with the main colours.
Config DefaultConfig();

// Applies MainBackground, then MainForeground to Config.StyleDefault (the
// rest of the style stays) and makes the result the screen's default style.
// A model without a screen only updates its configuration.
void ReloadConfig(Model* model);

// A colour string as a screen colour: the CSS Level 4 names other than
// "cyan" and "magenta" (exact, lower case; the sixteen basic names are the
// terminal's palette entries 0 to 15), '#rrggbb' in either case, and the
// terminal's default colour for everything else.
platform::term::Color ColorFromString(std::string_view text);

// The base style with both colours or the background replaced by converted
// colour strings.
platform::term::Style StyleWithColors(const Config& config, std::string_view foreground, std::string_view background);
platform::term::Style StyleWithBackground(const Config& config, std::string_view background);

// One use of StyleWithColors or StyleWithBackground, kept with the base style
// and the colour strings it was made from: while they compare equal the style
// is given back without converting the strings again, so a frame compares a
// few short strings instead of parsing them, and a changed string (from a
// script or the configuration) takes effect at its next use.
class CachedStyle {
 public:
  platform::term::Style WithColors(const Config& config, std::string_view foreground, std::string_view background);
  platform::term::Style WithBackground(const Config& config, std::string_view background);

 private:
  bool holds(const Config& config, bool withForeground, std::string_view foreground,
             std::string_view background) const {
    return valid_ && withForeground_ == withForeground && base_ == config.StyleDefault && foreground_ == foreground &&
           background_ == background;
  }
  void keep(const Config& config, bool withForeground, std::string_view foreground, std::string_view background,
            platform::term::Style style);

  bool valid_ = false;
  bool withForeground_ = false;
  platform::term::Style base_;
  std::string foreground_;
  std::string background_;
  platform::term::Style style_;
};

// 'gutter_width' -> 'GutterWidth': lower-cases the key, splits it at "_",
// upper-cases the first letter of every non-empty part, joins the parts.
std::string snakeToCamel(std::string_view key);

// --- A small table abstraction, backed by Lua tables in the script host ---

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

template <class T>
concept FieldRecord = requires {
  T::Fields;
};

// Sets every field that still holds its zero value (empty string, 0, false)
// from the record's declared default; nested records are filled the same way.
template <FieldRecord Record>
void fillDefaults(Record& target) {
  const Record defaults{};
  std::apply(
      [&](const auto&... field) {
        (
            [&](auto& member, const auto& fallback) {
              using Member = std::remove_cvref_t<decltype(member)>;
              if constexpr (FieldRecord<Member>) {
                fillDefaults(member);
              } else if (member == Member{}) {
                member = fallback;
              }
            }(target.*(field.Pointer), defaults.*(field.Pointer)),
            ...);
      },
      Record::Fields);
}

// Fills the record with its defaults, then from the table's entries named
// exactly like its fields, each only when the value's kind suits the field.
template <FieldRecord Record>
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
  } else if constexpr (FieldRecord<Member>) {
    if (value.Kind == TableValue::KindTable && value.Nested) {
      return parseStructTable(&member, *value.Nested);
    }
  }
  return std::nullopt;
}

}  // namespace detail

template <FieldRecord Record>
core::MaybeError parseStructTable(Record* target, const Table& table) {
  if (target == nullptr) return core::Error("dst must be a pointer to struct");
  fillDefaults(*target);
  core::MaybeError failure;
  auto setField = [&](const auto& field) {
    failure = detail::setFieldFromValue(target->*(field.Pointer), table.RawGet(field.Name));
    return !failure;
  };
  // Stops at the first nested failure, like an early return.
  std::apply([&](const auto&... field) { (setField(field) && ...); }, Record::Fields);
  return failure;
}

}  // namespace tovra::editor
