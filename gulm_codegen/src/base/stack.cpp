#include "stack.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace gulm::syntax {

void* grow_stack(void* data, size_t size, size_t* cap, size_t elem) {
  const size_t room = *cap == 0 ? 16 : *cap * 2;
  if (room > SIZE_MAX / 2 / elem) throw std::bad_alloc();
  void* grown = ::operator new(room * elem);
  if (size != 0) std::memcpy(grown, data, size * elem);
  ::operator delete(data);
  *cap = room;
  return grown;
}

void release_stack(void* data) noexcept { ::operator delete(data); }

}  // namespace gulm::syntax
