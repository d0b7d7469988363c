// Heap records handed across the C boundary: malloc'd, released with free, never new/delete.
#pragma once

#include <cstdlib>
#include <memory>

namespace sectab::detail {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

// One uninitialised block for a plain C record; the caller sets every field it relies on.
template <class T>
T* heap_new() noexcept {
  return static_cast<T*>(std::malloc(sizeof(T)));
}

// Appends `item` at the tail of a singly linked list headed by `head`, walking from the head as the
// table records keep no tail pointer.
template <class T>
void append_tail(T*& head, T* item) noexcept {
  T** link = &head;
  while (*link != nullptr) link = &(*link)->p_next;
  *link = item;
}

}  // namespace sectab::detail
