// Stand-ins for the C heap functions: each forwards to the C library's allocator and, while a
// trace is set, notes the request. Defined in the program, they serve the libraries it loads too,
// so the peers and the library pay the same one test per call.
#include "alloc_trace.hpp"

#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t n) noexcept;
void* __libc_calloc(size_t count, size_t n) noexcept;
void* __libc_realloc(void* p, size_t n) noexcept;
void __libc_free(void* p) noexcept;
}

namespace sidebyside {
namespace {
AllocTrace* current = nullptr;
}
void set_alloc_trace(AllocTrace* trace) {
  current = trace;
}
} // namespace sidebyside

extern "C" void* malloc(size_t n) noexcept {
  if (sidebyside::current != nullptr) sidebyside::current->note(n);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t count, size_t n) noexcept {
  if (sidebyside::current != nullptr) sidebyside::current->note(count * n);
  return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, size_t n) noexcept {
  if (sidebyside::current != nullptr) sidebyside::current->note(n);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) noexcept {
  __libc_free(p);
}
