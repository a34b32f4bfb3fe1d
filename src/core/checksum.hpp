#pragma once
// Checksums of texts and of the records that describe them: XXH3, 64 bits.
//
// A text's checksum is made of the checksums of its blocks of
// kChecksumBlock bytes, so that the blocks of a large file can be summed on
// the threads that read them, in any order, while their bytes are still in
// the cache, and a text read piece by piece from a store gives the same.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tovra::core {

// XXH3 of the bytes, and the same from another seed.
uint64_t Checksum(std::string_view bytes);
uint64_t Checksum(std::string_view bytes, uint64_t seed);

inline constexpr size_t kChecksumBlock = size_t{8} << 20;

// The checksum of a text of a known size, from its blocks in any order and
// on several threads at once.
class BlockChecksum {
 public:
  explicit BlockChecksum(size_t size);
  // `bytes` sit at `offset`: whole blocks only (the last may be short).
  // Anything else, or a size other than the one given, leaves the checksum
  // unknown.
  void Add(size_t size, size_t offset, std::string_view bytes);
  // Whether every block was added, once all adding has ended.
  bool Complete() const;
  // The checksum, once Complete.
  uint64_t Result() const;

 private:
  size_t size_;
  std::vector<uint64_t> blocks_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<bool> broken_{false};
};

// The same checksum from the text's pieces in order, of any sizes.
class StreamChecksum {
 public:
  StreamChecksum();
  ~StreamChecksum();
  StreamChecksum(const StreamChecksum&) = delete;
  StreamChecksum& operator=(const StreamChecksum&) = delete;
  void Add(std::string_view piece);
  uint64_t Result();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The checksum of a whole text held in one piece.
uint64_t TextChecksum(std::string_view text);

}  // namespace tovra::core
