#pragma once
// A record's field table: its fields by name and member pointer, declared
// once in a static `Fields` member and read by the exit dump and the
// configuration's table reader alike.
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tovra::core {

template <class Record, class Member>
struct Field {
  std::string_view Name;
  Member Record::*Pointer;
};
template <class Record, class Member>
Field(std::string_view, Member Record::*) -> Field<Record, Member>;

// Calls fn(name, member) for every declared field of `record`, in order.
template <class Record, class Fn>
void ForEachField(Record& record, Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field.Name, record.*(field.Pointer)), ...); },
             std::remove_const_t<Record>::Fields);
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

}  // namespace tovra::core
