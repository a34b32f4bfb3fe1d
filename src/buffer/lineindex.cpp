// Interim flat index: a sorted vector of line starts behind the LineIndex
// interface, replaced by the balanced tree.
#include "buffer/lineindex.hpp"

#include <algorithm>
#include <cstring>

#include "buffer/rope.hpp"

namespace tovra::buffer {

struct LineIndex::Impl {
  std::vector<int64_t> starts{0};
};

LineIndex::LineIndex() : impl_(std::make_unique<Impl>()) {}
LineIndex::~LineIndex() = default;
LineIndex::LineIndex(LineIndex&&) noexcept = default;
LineIndex& LineIndex::operator=(LineIndex&&) noexcept = default;

void LineIndex::Rebuild(const Rope* store) {
  impl_->starts.assign(1, 0);
  if (!store) return;
  std::string s = store->String();
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') impl_->starts.push_back(static_cast<int64_t>(i) + 1);
}
int64_t LineIndex::Count() const { return static_cast<int64_t>(impl_->starts.size()); }
int64_t LineIndex::LineForOffset(int64_t offset) const {
  auto& st = impl_->starts;
  auto it = std::upper_bound(st.begin(), st.end(), offset);
  int64_t i = it - st.begin();
  return i == 0 ? 0 : i - 1;
}
int64_t LineIndex::OffsetForLine(int64_t line) const {
  line = std::clamp<int64_t>(line, 0, Count() - 1);
  return impl_->starts[static_cast<size_t>(line)];
}
void LineIndex::InsertAt(int64_t pos, std::string_view data) {
  if (data.empty()) return;
  auto& st = impl_->starts;
  size_t low = std::upper_bound(st.begin(), st.end(), pos) - st.begin();
  std::vector<int64_t> out(st.begin(), st.begin() + low);
  for (size_t j = 0; j < data.size(); ++j)
    if (data[j] == '\n') out.push_back(pos + static_cast<int64_t>(j) + 1);
  for (size_t i = low; i < st.size(); ++i) out.push_back(st[i] + static_cast<int64_t>(data.size()));
  st = std::move(out);
}
void LineIndex::RemoveAt(int64_t start, int64_t end) {
  if (end <= start) return;
  auto& st = impl_->starts;
  size_t low = std::upper_bound(st.begin(), st.end(), start) - st.begin();
  size_t high = std::upper_bound(st.begin(), st.end(), end) - st.begin();
  std::vector<int64_t> out(st.begin(), st.begin() + low);
  for (size_t i = high; i < st.size(); ++i) out.push_back(st[i] - (end - start));
  st = std::move(out);
}
std::vector<int64_t> LineIndex::Starts() const { return impl_->starts; }

LineIndex NewLineIndex() { return LineIndex(); }
LineIndex NewLineIndexFromRope(const Rope* store) {
  LineIndex li;
  li.Rebuild(store);
  return li;
}

}  // namespace tovra::buffer
