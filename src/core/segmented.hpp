#pragma once
// A sequence that grows and shrinks at its end, kept in blocks of a fixed
// number of elements: growing never moves what it holds. A vector moves all
// of its elements now and then, which for a long undo history is a pause of
// a tenth of a second on one key, with room for both copies meanwhile.
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovra::core {

template <class T, std::size_t BlockSize = 32>
class Segmented {
  static_assert(BlockSize > 0);

 public:
  using value_type = T;

  std::size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * BlockSize + blocks_.back().size(); }
  bool empty() const { return blocks_.empty(); }

  T& operator[](std::size_t i) { return blocks_[i / BlockSize][i % BlockSize]; }
  const T& operator[](std::size_t i) const { return blocks_[i / BlockSize][i % BlockSize]; }
  T& back() { return blocks_.back().back(); }
  const T& back() const { return blocks_.back().back(); }

  // Both leave the sequence as it was when memory runs out.
  void push_back(T value) { emplace_back(std::move(value)); }
  // An element made in place from `args`.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    if (blocks_.empty() || blocks_.back().size() == BlockSize) {
      // Made whole aside first, so that no empty block is left behind.
      std::vector<T> block;
      block.reserve(BlockSize);
      blocks_.push_back(std::move(block));
    }
    return blocks_.back().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() {
    blocks_.back().pop_back();
    if (blocks_.back().empty()) blocks_.pop_back();
  }
  void clear() { blocks_.clear(); }

  // Front to back.
  template <class Owner, class Element>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Element>;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t i) : owner_(owner), i_(i) {}
    Element& operator*() const { return (*owner_)[i_]; }
    Element* operator->() const { return &(*owner_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    Owner* owner_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = Iterator<Segmented, T>;
  using const_iterator = Iterator<const Segmented, const T>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // Every block but the last holds BlockSize elements; none is empty.
  std::vector<std::vector<T>> blocks_;
};

}  // namespace tovra::core
