// The heap allocations a piece of work makes, seen by the process's own stand-ins for the C heap
// functions (alloc_trace.cpp), which forward every call to the C library's allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sidebyside {

struct AllocTrace {
  static constexpr size_t kCapacity = 8192;
  uint32_t sizes[kCapacity];
  size_t count = 0;
  bool overflow = false;
  void note(size_t n) {
    if (count == kCapacity) {
      overflow = true;
      return;
    }
    sizes[count++] = static_cast<uint32_t>(n);
  }
};

// While a trace is set, every malloc, calloc and realloc of the process is noted in it (frees are
// not). One thread only: the measurement runs on one.
void set_alloc_trace(AllocTrace* trace);

} // namespace sidebyside
