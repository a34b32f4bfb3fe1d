#pragma once
// The leaves of the line index: line lengths stored as LEB128 varints, one
// byte for a line shorter than 128 bytes, so the index of a large text takes
// a small fraction of the text's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer/rope_btree.hpp"

namespace tovra::buffer::detail {

struct GapCount {
  int64_t count = 0;  // line lengths, that is line starts after the first
  int64_t sum = 0;    // their total: the start of the line after them
  GapCount& operator+=(const GapCount& o) {
    count += o.count;
    sum += o.sum;
    return *this;
  }
  GapCount& operator-=(const GapCount& o) {
    count -= o.count;
    sum -= o.sum;
    return *this;
  }
};

inline constexpr int kGapFanout = 32;
inline constexpr size_t kGapBytes = 248;
inline constexpr size_t kMaxVarint = 10;
inline constexpr size_t kMinGapBytes = kGapBytes / 4;

inline size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

inline size_t PutVarint(unsigned char* out, uint64_t v) {
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<unsigned char>(v);
  return n;
}

inline uint64_t GetVarint(const unsigned char* in, size_t& at) {
  uint64_t v = in[at] & 0x7F;
  for (int shift = 7; in[at++] & 0x80; shift += 7) v |= static_cast<uint64_t>(in[at] & 0x7F) << shift;
  return v;
}

struct GapLeaf : BLeaf<GapCount, kGapFanout> {
  uint16_t used = 0;  // bytes of buf in use
  unsigned char buf[kGapBytes];

  std::vector<int64_t> items() const {
    std::vector<int64_t> out;
    out.reserve(static_cast<size_t>(this->agg.count));
    for (size_t at = 0; at < used;) out.push_back(static_cast<int64_t>(GetVarint(buf, at)));
    return out;
  }
  // Stores [first, last), which must fit, and returns its summary.
  GapCount assign(const int64_t* first, const int64_t* last) {
    GapCount c;
    used = 0;
    for (const int64_t* g = first; g != last; ++g) {
      used = static_cast<uint16_t>(used + PutVarint(buf + used, static_cast<uint64_t>(*g)));
      ++c.count;
      c.sum += *g;
    }
    return c;
  }
};

inline size_t EncodedSize(const int64_t* first, const int64_t* last) {
  size_t n = 0;
  for (const int64_t* g = first; g != last; ++g) n += VarintSize(static_cast<uint64_t>(*g));
  return n;
}

// Where a list of line lengths is cut into leaves: each leaf filled in turn,
// then the last two shared evenly when the last would be short. Returns the
// end index of each piece.
inline std::vector<size_t> GapCuts(const std::vector<int64_t>& gaps) {
  std::vector<size_t> cuts;
  size_t bytes = 0, lastStart = 0;
  for (size_t i = 0; i < gaps.size(); ++i) {
    size_t size = VarintSize(static_cast<uint64_t>(gaps[i]));
    if (bytes + size > kGapBytes) {
      cuts.push_back(i);
      lastStart = i;
      bytes = 0;
    }
    bytes += size;
  }
  cuts.push_back(gaps.size());
  if (cuts.size() >= 2 && bytes < kMinGapBytes) {
    size_t from = cuts.size() >= 3 ? cuts[cuts.size() - 3] : 0;
    size_t half = EncodedSize(gaps.data() + from, gaps.data() + gaps.size()) / 2, acc = 0, mid = from;
    while (mid < lastStart && acc + VarintSize(static_cast<uint64_t>(gaps[mid])) <= half)
      acc += VarintSize(static_cast<uint64_t>(gaps[mid++]));
    cuts[cuts.size() - 2] = mid;
  }
  return cuts;
}

}  // namespace tovra::buffer::detail
