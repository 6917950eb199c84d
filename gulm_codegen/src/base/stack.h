// A stack (or an array) of trivially copyable values, for the explicit
// stacks of the tree walks and the tree checks' work lists. Its elements
// are moved with a memory copy, so that the growth of every such stack is
// one function, `grow_stack`, instead of a `std::vector` instantiation for
// each element type.
#pragma once

#include <cstddef>
#include <type_traits>

namespace gulm::syntax {

// Moves the `size` elements of `elem` bytes at `data` (null when `*cap` is
// 0) to a new block with room for twice `*cap`, 16 at first, and at least
// `need`; releases the old block and returns the new one, whose room goes
// to `*cap`. Throws std::bad_alloc as `new` does.
void* grow_stack(void* data, size_t size, size_t* cap, size_t need, size_t elem);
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
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(const T& v) {
    if (size_ == cap_) data_ = static_cast<T*>(grow_stack(data_, size_, &cap_, size_ + 1, sizeof(T)));
    data_[size_++] = v;
  }
  void clear() { size_ = 0; }
  // `n` copies of `v` in place of the elements.
  void assign(size_t n, const T& v) {
    if (n > cap_) data_ = static_cast<T*>(grow_stack(data_, 0, &cap_, n, sizeof(T)));
    for (size_t i = 0; i < n; ++i) data_[i] = v;
    size_ = n;
  }
  void swap(Stack& o) {
    T* const d = data_;
    const size_t s = size_;
    const size_t c = cap_;
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    o.data_ = d;
    o.size_ = s;
    o.cap_ = c;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

}  // namespace gulm::syntax
