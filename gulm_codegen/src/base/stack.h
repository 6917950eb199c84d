// A stack of trivially copyable values for the explicit stacks of the tree
// walks. Its elements are moved with a memory copy, so that the growth of
// every such stack is one function, `grow_stack`, instead of a
// `std::vector` instantiation for each element type.
#pragma once

#include <cstddef>
#include <type_traits>

namespace gulm::syntax {

// Moves the `size` elements of `elem` bytes at `data` (null when `*cap` is
// 0) to a new block with room for twice `*cap` (16 at first), releases the
// old block and returns the new one, whose room goes to `*cap`. Throws
// std::bad_alloc as `new` does.
void* grow_stack(void* data, size_t size, size_t* cap, size_t elem);
// Releases a block of grow_stack (null too).
void release_stack(void* data) noexcept;

template <class T>
class Stack {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= alignof(std::max_align_t));

 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() { release_stack(data_); }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(const T& v) {
    if (size_ == cap_) data_ = static_cast<T*>(grow_stack(data_, size_, &cap_, sizeof(T)));
    data_[size_++] = v;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

}  // namespace gulm::syntax
