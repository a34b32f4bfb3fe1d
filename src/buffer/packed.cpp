#include "buffer/packed.hpp"

namespace tovra::buffer {
namespace {

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

uint64_t getVarint(const std::string& in, std::size_t& at) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return v;
  }
}

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

}  // namespace

void PackedInts::startRun(int64_t step) {
  if (runLength_ > 0) {
    putVarint(bytes_, zigzag(runStep_));
    putVarint(bytes_, runLength_);
  }
  runStep_ = step;
  runLength_ = 1;
}

std::vector<int64_t> PackedInts::Unpack() const {
  std::vector<int64_t> out;
  out.reserve(size_);
  int64_t v = 0;
  auto run = [&](int64_t step, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
      v = static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(step));
      out.push_back(v);
    }
  };
  for (std::size_t at = 0; at < bytes_.size();) {
    const int64_t step = unzigzag(getVarint(bytes_, at));
    run(step, getVarint(bytes_, at));
  }
  run(runStep_, runLength_);
  return out;
}

PackedCursors::PackedCursors(const std::vector<Cursor>& cursors) {
  if (cursors.size() == 1) {
    single_ = cursors[0];
    return;
  }
  if (cursors.empty()) return;
  auto lists = std::make_shared<Lists>();
  for (const Cursor& c : cursors) {
    lists->offsets.push_back(c.Offset.value());
    lists->goals.push_back(c.Goal.value());
  }
  lists->offsets.Shrink();
  lists->goals.Shrink();
  lists_ = std::move(lists);
}

std::vector<Cursor> PackedCursors::Unpack() const {
  if (single_) return {*single_};
  if (!lists_) return {};
  const std::vector<int64_t> offsets = lists_->offsets.Unpack(), goals = lists_->goals.Unpack();
  std::vector<Cursor> out(offsets.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = Cursor{core::ByteOffset{offsets[i]}, core::RuneColumn{goals[i]}};
  return out;
}

}  // namespace tovra::buffer
