#include "platform/term/cell_journal.hpp"

#include <cstring>

namespace tovra::platform::term {
namespace {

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
  if (noteBefore) writes_.swap(before_);
  Restart();
}

void RowJournal::Restart() {
  writes_.clear();
  applied_ = 0;
}

}  // namespace tovra::platform::term
