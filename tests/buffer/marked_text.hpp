#pragma once
// Buffers written as marked text for tests: "ab|c^d" is the text "abcd" with
// a cursor at 2 and the primary cursor at 3. Without a '^' the first '|' is
// the primary; without any mark there is one cursor at 0. Goals are the
// cursors' columns.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer.hpp"
#include "support/positions.hpp"

namespace tovra::buffer {

// Readable failure output.
inline void PrintTo(const Edit& e, std::ostream* os) {
  *os << "{" << e.Offset << ", \"" << e.Deleted.View() << "\", \"" << e.Inserted.View() << "\"}";
}

}  // namespace tovra::buffer

namespace tovra::buffer::testing {

inline Buffer MakeBuffer(std::string_view text) {
  Buffer b = NewBuffer();
  InstallText(b, LoadText(std::string(text)));
  return b;
}

inline Buffer FromMarked(std::string_view marked) {
  std::string text;
  CursorManager cm;
  cm.Cursors.clear();
  bool primarySeen = false;
  for (char ch : marked) {
    if (ch == '|' || ch == '^') {
      if (ch == '^') {
        cm.PrimaryIdx = static_cast<int64_t>(cm.Cursors.size());
        primarySeen = true;
      }
      cm.Cursors.push_back(At(static_cast<int64_t>(text.size()), 0));
    } else {
      text.push_back(ch);
    }
  }
  if (cm.Cursors.empty()) cm.Cursors.push_back(Cursor{});
  if (!primarySeen) cm.PrimaryIdx = 0;
  Buffer b = MakeBuffer(text);
  for (auto& c : cm.Cursors) c.Goal = LineCol(b, c.Offset).Column;
  b.CM = cm;
  return b;
}

// The text with every cursor marked: '^' the primary, '|' the others.
inline std::string ToMarked(const Buffer& b) {
  const std::string text = String(b);
  std::string out;
  size_t next = 0;
  const auto& cursors = b.CM.Cursors;
  for (size_t i = 0; i <= text.size(); ++i) {
    while (next < cursors.size() && cursors[next].Offset.value() == static_cast<int64_t>(i)) {
      out.push_back(static_cast<int64_t>(next) == b.CM.PrimaryIdx ? '^' : '|');
      ++next;
    }
    if (i < text.size()) out.push_back(text[i]);
  }
  return out;
}

// The cursors' goals, which the marked text does not show.
inline std::vector<int64_t> Goals(const Buffer& b) {
  std::vector<int64_t> out;
  for (const auto& c : b.CM.Cursors) out.push_back(c.Goal.value());
  return out;
}

}  // namespace tovra::buffer::testing
