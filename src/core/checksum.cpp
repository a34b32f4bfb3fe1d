/*
 * Sums a text with XXH3 in blocks of kChecksumBlock bytes, then sums the text's length and the
 * block sums into one value. BlockChecksum takes whole blocks in any order, while StreamChecksum
 * takes pieces of any size in text order. Both cut at the same places, so the same bytes give the
 * same result.
 */
#include "core/checksum.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace tovra::core {
namespace {

// The blocks' checksums and the text's length, summed once more.
uint64_t combine(const std::vector<uint64_t>& blocks, uint64_t size) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  XXH3_64bits_update(&state, &size, sizeof size);
  if (!blocks.empty()) XXH3_64bits_update(&state, blocks.data(), blocks.size() * sizeof(uint64_t));
  return XXH3_64bits_digest(&state);
}

}  // namespace

uint64_t Checksum(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }
uint64_t Checksum(std::string_view bytes, uint64_t seed) {
  return XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed);
}

// The block count rounds up: two and a half blocks of text need three entries. done_ takes its
// length from blocks_, so blocks_ must be declared first.
BlockChecksum::BlockChecksum(size_t size)
    : size_(size),
      blocks_((size + kChecksumBlock - 1) / kChecksumBlock),
      done_(std::make_unique<std::atomic<bool>[]>(blocks_.size())) {}

void BlockChecksum::Add(size_t size, size_t offset, std::string_view bytes) {
  if (size != size_ || offset % kChecksumBlock != 0 || offset + bytes.size() > size_) {
    broken_.store(true, std::memory_order_relaxed);
    return;
  }
  for (size_t at = 0; at < bytes.size(); at += kChecksumBlock) {
    const size_t block = (offset + at) / kChecksumBlock;
    // Only the text's last block may be short; a piece ending inside any other block marks the
    // whole sum broken.
    const size_t expected = std::min(kChecksumBlock, size_ - block * kChecksumBlock);
    const std::string_view piece = bytes.substr(at, kChecksumBlock);
    if (piece.size() != expected) {
      broken_.store(true, std::memory_order_relaxed);
      return;
    }
    blocks_[block] = Checksum(piece);
    // Set after the sum is written, so a thread that sees true in Complete also sees the sum.
    done_[block].store(true, std::memory_order_release);
  }
}

bool BlockChecksum::Complete() const {
  if (broken_.load()) return false;
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (!done_[i].load(std::memory_order_acquire)) return false;
  return true;
}

// Does not look at done_ or broken_, so the value only means something once Complete has returned
// true.
uint64_t BlockChecksum::Result() const { return combine(blocks_, size_); }

struct StreamChecksum::State {
  XXH3_state_t block;
  size_t inBlock = 0;
  uint64_t size = 0;
  std::vector<uint64_t> blocks;
};

StreamChecksum::StreamChecksum() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->block); }
StreamChecksum::~StreamChecksum() = default;

void StreamChecksum::Add(std::string_view piece) {
  State& s = *state_;
  s.size += piece.size();
  while (!piece.empty()) {
    const size_t take = std::min(piece.size(), kChecksumBlock - s.inBlock);
    XXH3_64bits_update(&s.block, piece.data(), take);
    s.inBlock += take;
    piece.remove_prefix(take);
    // A full block is closed at once, so a text ending on a block boundary leaves no empty block
    // for Result to add.
    if (s.inBlock == kChecksumBlock) {
      s.blocks.push_back(XXH3_64bits_digest(&s.block));
      XXH3_64bits_reset(&s.block);
      s.inBlock = 0;
    }
  }
}

uint64_t StreamChecksum::Result() {
  State& s = *state_;
  // Works on a copy, so the unfinished block is not stored and Add can carry on afterwards.
  std::vector<uint64_t> blocks = s.blocks;
  if (s.inBlock > 0) blocks.push_back(XXH3_64bits_digest(&s.block));
  return combine(blocks, s.size);
}

uint64_t TextChecksum(std::string_view text) {
  BlockChecksum sum(text.size());
  sum.Add(text.size(), 0, text);
  return sum.Result();
}

}  // namespace tovra::core
