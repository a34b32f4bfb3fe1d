#pragma once
// Puts a text into a buffer the way the editor opens a file: the store adopts
// a fresh string and indexes its lines in the same pass (LoadText).
#include <string>
#include <utility>

#include "buffer/buffer.hpp"

namespace tovra::bench {

inline void setText(buffer::Buffer& b, std::string text) { buffer::InstallText(b, buffer::LoadText(std::move(text))); }

}  // namespace tovra::bench
