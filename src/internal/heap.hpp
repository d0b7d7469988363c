// Heap records handed across the C boundary: malloc'd, released with free, never new/delete.
#pragma once

#include <cstdlib>
#include <memory>

namespace sectab::detail {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <class T> using HeapPtr = std::unique_ptr<T, FreeDeleter>;

// One uninitialised block for a plain C record; the caller sets every field it relies on.
template <class T> T* heap_new() noexcept {
  return static_cast<T*>(std::malloc(sizeof(T)));
}

// The place where the next item of a singly linked list goes: the null p_next of its last item, or
// its head while it is empty. A decoder that appends many items keeps one for each list it fills, so
// that every item is linked in constant time and the list comes out in the order of the appends, as
// if each had walked from the head. It is made on a list that may already hold items (a table a
// client filled before decoding into it) and walks to the tail once. Nothing else may link items into
// the list while the cursor is in use.
template <class T> class TailCursor {
public:
  explicit TailCursor(T*& head) noexcept : link_(&head) {
    while (*link_ != nullptr) link_ = &(*link_)->p_next;
  }
  // Links `item`, whose p_next is null, at the tail and returns it. A null item (an allocation that
  // failed) leaves the list and the cursor as they are, so the next item takes its place.
  T* append(T* item) noexcept {
    if (item != nullptr) {
      *link_ = item;
      link_ = &item->p_next;
    }
    return item;
  }

private:
  T** link_;
};

// Appends `item` at the tail of the list headed by `head`, walking from the head: the tables' Add
// functions, which keep no tail between calls.
template <class T> T* append_tail(T*& head, T* item) noexcept {
  return TailCursor<T>(head).append(item);
}

} // namespace sectab::detail
