// Interim flat store: a single string behind the Rope interface, replaced by
// the balanced tree.
#include "buffer/rope.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace tovra::buffer {

struct Rope::Impl {
  std::string bytes;
};

Rope::Rope() : impl_(std::make_unique<Impl>()) {}
Rope::Rope(std::string_view bytes) : impl_(std::make_unique<Impl>()) { impl_->bytes.assign(bytes); }
Rope::~Rope() = default;
Rope::Rope(Rope&&) noexcept = default;
Rope& Rope::operator=(Rope&&) noexcept = default;

int64_t Rope::Len() const { return static_cast<int64_t>(impl_->bytes.size()); }
void Rope::Insert(int64_t at, std::string_view bytes) { impl_->bytes.insert(static_cast<size_t>(at), bytes); }
void Rope::Remove(int64_t start, int64_t end) {
  if (end > start) impl_->bytes.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
}
std::string Rope::Read(int64_t start, int64_t end) const {
  if (start >= end) return {};
  return impl_->bytes.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}
unsigned char Rope::ByteAt(int64_t at) const { return static_cast<unsigned char>(impl_->bytes[static_cast<size_t>(at)]); }
std::string Rope::String() const { return impl_->bytes; }

void Rope::ForEachChunk(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const {
  if (start < end) visit(std::string_view(impl_->bytes).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}
void Rope::ForEachChunkBackward(int64_t start, int64_t end, const std::function<bool(std::string_view)>& visit) const {
  ForEachChunk(start, end, visit);
}
int64_t Rope::NewlineCount(int64_t start, int64_t end) const {
  if (start >= end) return 0;
  return std::count(impl_->bytes.begin() + start, impl_->bytes.begin() + end, '\n');
}
int64_t Rope::RuneCount(int64_t start, int64_t end) const {
  if (start >= end) return 0;
  return static_cast<int64_t>(util::CountRunes(std::string_view(impl_->bytes).substr(start, end - start)));
}
int64_t Rope::OffsetAfterRunes(int64_t from, int64_t runes, int64_t limit) const {
  std::string_view s(impl_->bytes);
  while (from < limit && runes > 0) {
    auto d = util::DecodeRune(s.substr(from, limit - from));
    from += static_cast<int64_t>(std::max<size_t>(d.size, 1));
    --runes;
  }
  return std::min(from, limit);
}

}  // namespace tovra::buffer
