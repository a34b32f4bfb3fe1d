#pragma once
// Puts a text into a buffer the way the benchmarks set up their scenes: a
// store copied from the bytes and a line index built from it.
#include <memory>
#include <string_view>

#include "buffer/buffer.hpp"

namespace tovra::bench {

inline void setText(buffer::Buffer& b, std::string_view text) {
  b.Rope = std::make_unique<buffer::Rope>(text);
  b.LI.Rebuild(b.Rope.get());
}

}  // namespace tovra::bench
