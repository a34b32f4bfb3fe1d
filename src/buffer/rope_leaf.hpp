#pragma once
// The parts of the rope that its edits (rope.cpp) and its loading
// (rope_load.cpp) share: the leaves, the block of bytes a store was made
// from, and the sizes both keep to.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/rope_btree.hpp"
#include "buffer/rope_text.hpp"

namespace tovra::buffer::detail {

using detail::TextCount;

constexpr int kFanout = 32;
// An owned leaf buffer of 4088 bytes fills a 4 KiB malloc chunk.
constexpr size_t kLeafCapacity = 4088;
// Pieces made by splitting aim a little below capacity, so moving a split
// point back to a sequence start never overfills.
constexpr size_t kPieceTarget = kLeafCapacity - 8;
constexpr size_t kMinLeaf = kLeafCapacity / 4;
// Leaves that show a text in place are larger: four times fewer of them to
// make when a whole text is installed. One is cut into leaves of the
// ordinary size before it is edited.
constexpr size_t kViewLeaf = 4 * kLeafCapacity;
// Texts from this size up get their copy in huge pages where the system
// offers them, which fault in far faster than 4 KiB ones.
constexpr size_t kHugePage = size_t{2} << 20;

// The bytes a store was made from, shared by the leaves that still show
// them unchanged; freed when the last of those leaves lets go.
class Block {
 public:
  // Takes the string over as it is.
  explicit Block(std::string&& bytes) : adopted_(std::move(bytes)), data_(adopted_.data()), size_(adopted_.size()) {}
  // Room for `size` bytes, written once while the store is built.
  explicit Block(size_t size) : size_(size) {
    if (size_ >= kHugePage) {
      mappedSize_ = (size_ + kHugePage - 1) / kHugePage * kHugePage;
      void* m = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m != MAP_FAILED) {
        madvise(m, mappedSize_, MADV_HUGEPAGE);
        data_ = mapped_ = static_cast<char*>(m);
        return;
      }
      mappedSize_ = 0;
    }
    heap_ = std::make_unique_for_overwrite<char[]>(size_);
    data_ = heap_.get();
  }
  ~Block() {
    if (mapped_) munmap(mapped_, mappedSize_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }
  int64_t allocated() const {
    size_t bytes = mapped_ ? mappedSize_ : heap_ ? size_ : adopted_.capacity();
    return static_cast<int64_t>(bytes + sizeof(Block));
  }
  int64_t refs = 0;

 private:
  std::string adopted_;
  std::unique_ptr<char[]> heap_;
  char* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  char* data_ = nullptr;
  size_t size_ = 0;
};

// A leaf shows either bytes of the shared block (read only) or a buffer of
// its own; it takes a buffer of its own before its bytes change.
struct RopeLeaf : detail::BLeaf<TextCount, kFanout> {
  char* data = nullptr;
  uint32_t len = 0;
  Block* block = nullptr;

  RopeLeaf() = default;
  RopeLeaf(Block* shared, size_t offset, size_t size)
      : data(shared->data() + offset), len(static_cast<uint32_t>(size)), block(shared) {
    ++shared->refs;
  }
  ~RopeLeaf() { release(); }
  RopeLeaf(const RopeLeaf&) = delete;
  RopeLeaf& operator=(const RopeLeaf&) = delete;

  std::string_view view() const { return {data, len}; }
  std::string_view view(size_t from, size_t to) const { return {data + from, to - from}; }

  // Shows `size` bytes of the shared block from `offset`.
  void show(Block* shared, size_t offset, size_t size) {
    if (block != shared) {
      release();
      block = shared;
      ++shared->refs;
    }
    data = shared->data() + offset;
    len = static_cast<uint32_t>(size);
  }

  // Makes sure the leaf writes into a buffer of its own, keeping its bytes
  // when `keep`.
  void own(bool keep) {
    if (!block && data) return;
    char* fresh = new char[std::max<size_t>(kLeafCapacity, len)];
    if (keep && len) std::memcpy(fresh, data, len);
    release();
    data = fresh;
  }

 private:
  void release() {
    if (block) {
      if (--block->refs == 0) delete block;
      block = nullptr;
    } else {
      delete[] data;
    }
    data = nullptr;
  }
};

using Tree = detail::BTree<RopeLeaf, TextCount, kFanout>;

// The counts of a text's view pieces made while it was read (RopeLoader).
struct PieceCounts;

// Leaves showing the whole block in view pieces, in order, for Tree::Build.
// Each piece is copied in from `source` when one is given, then counted,
// unless `counted` has its counts already, and shown to eachPiece while it
// is still in the cache.
std::vector<RopeLeaf*> ViewLeaves(Block* block, std::string_view source,
                                  const std::function<void(std::string_view)>& eachPiece,
                                  const PieceCounts* counted = nullptr);

}  // namespace tovra::buffer::detail
