/*
 * Allocates, grows and frees the raw blocks under `Stack`, which keeps the pointer and counts
 * itself.
 */
#include "stack.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace gulm::syntax {

void* grow_stack(void* data, size_t size, size_t* cap, size_t need, size_t elem) {
  // Neither byte count below, doubled or needed, may wrap round to a small block.
  if (*cap > SIZE_MAX / 2 / elem || need > SIZE_MAX / elem) throw std::bad_alloc();
  const size_t twice = *cap == 0 ? 16 : *cap * 2;
  const size_t room = need > twice ? need : twice;
  // A throw here leaves the old block and `*cap` untouched.
  void* grown = ::operator new(room* elem);
  if (size != 0) std::memcpy(grown, data, size * elem);
  ::operator delete(data);
  *cap = room;
  return grown;
}

void release_stack(void* data) noexcept { ::operator delete(data); }

}  // namespace gulm::syntax
