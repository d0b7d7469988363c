// The malloc wrapper behind AllocFailure (the link uses -Wl,--wrap=malloc).
#include "support/alloc_failure.hpp"

#include <cstdlib>

extern "C" void* __real_malloc(size_t size);

namespace {

// The test binary runs its tests on one thread; plain counters are enough.
size_t g_count = 0;
size_t g_fail_at = 0;  // absolute index of the first allocation to fail; 0 when disarmed
bool g_fail_after = false;
size_t g_failed = 0;

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  const size_t index = ++g_count;
  if (g_fail_at != 0 && (index == g_fail_at || (g_fail_after && index > g_fail_at))) {
    ++g_failed;
    return nullptr;
  }
  return __real_malloc(size);
}

namespace sectab::test {

size_t allocation_count() { return g_count; }

AllocFailure::AllocFailure(size_t nth, bool and_after) : start_(g_count) {
  g_fail_at = nth == 0 ? 0 : g_count + nth;
  g_fail_after = and_after;
  g_failed = 0;
}

AllocFailure::~AllocFailure() {
  g_fail_at = 0;
  g_fail_after = false;
}

size_t AllocFailure::failed() const { return g_failed; }
size_t AllocFailure::requested() const { return g_count - start_; }

}  // namespace sectab::test
