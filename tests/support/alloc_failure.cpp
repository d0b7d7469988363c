// The allocation wrappers behind AllocFailure (the link uses -Wl,--wrap=malloc,--wrap=calloc) and
// behind the nothrow operator new, with the census of the places that allocate.
#include "support/alloc_failure.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

namespace {

// The test binary runs its tests on one thread; plain counters are enough.
size_t g_count = 0;
size_t g_fail_at = 0; // absolute index of the first allocation to fail; 0 when disarmed
bool g_fail_after = false;
size_t g_failed = 0;

// ---- the census ------------------------------------------------------------------------------
// With SECTAB_ALLOC_CENSUS naming a file, every allocation through the wrappers is attributed to its
// call stack: the return addresses of the few innermost frames above the wrapper. One frame is not
// enough where the allocation sits in a helper that is not inlined (heap_new<T> in a debug build,
// sectab_NewPSISection, the descriptor loop walker): the caller of the helper is the place that
// handles the failure. The stacks are kept in a fixed table, which never allocates, and written at
// exit, one line per stack: its frames as offsets into the object that holds them, then how often
// it was reached and failed.

constexpr int kDepth = 10;
constexpr size_t kSlots = 1 << 14;

struct CensusEntry {
  void* frames[kDepth];
  int depth;
  size_t reached;
  size_t failed;
};

CensusEntry g_census[kSlots];
size_t g_census_overflow = 0; // stacks that found no free slot
int g_census_state = 0;       // 0 not yet looked at, 1 off, 2 on
const char* g_census_path = nullptr;

void write_census();

bool census_on() {
  if (g_census_state == 0) {
    const char* path = std::getenv("SECTAB_ALLOC_CENSUS");
    g_census_state = path != nullptr && *path != '\0' ? 2 : 1;
    if (g_census_state == 2) {
      g_census_path = path;
      std::atexit(write_census);
    }
  }
  return g_census_state == 2;
}

size_t hash_frames(void* const* frames, int depth) {
  size_t h = 1469598103934665603ULL;
  for (int i = 0; i < depth; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ULL;
  return h;
}

// Counts one allocation against the stack it was made from. `caller` is the wrapper's return
// address, where the stack of the code that allocated begins.
[[gnu::noinline]] void census_note(bool failed, void* caller) {
  constexpr int kSearch = 8; // frames of the census and the wrappers, above the caller
  void* stack[kDepth + kSearch];
  const int got = backtrace(stack, kDepth + kSearch);
  int first = 0;
  while (first < got && stack[first] != caller) ++first;
  int depth = got - first < kDepth ? got - first : kDepth;
  if (first == got) { // not found (an unwinder that sees other frames): the caller alone
    stack[0] = caller;
    first = 0;
    depth = 1;
  }
  void* const* frames = stack + first;
  size_t slot = hash_frames(frames, depth) & (kSlots - 1);
  for (size_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
    CensusEntry& e = g_census[slot];
    if (e.reached == 0) {
      std::memcpy(e.frames, frames, sizeof(void*) * static_cast<size_t>(depth));
      e.depth = depth;
    } else if (e.depth != depth || std::memcmp(e.frames, frames, sizeof(void*) * static_cast<size_t>(depth)) != 0) {
      continue;
    }
    ++e.reached;
    e.failed += failed ? 1 : 0;
    return;
  }
  ++g_census_overflow;
}

// One line per write, so that processes appending to the same file never interleave their lines.
void write_line(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void write_census() {
  const int fd = ::open(g_census_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  char line[1024];
  for (const CensusEntry& e : g_census) {
    if (e.reached == 0) continue;
    size_t at = 0;
    for (int i = 0; i < e.depth; ++i) {
      Dl_info info{};
      // A return address points after the call: one byte back stays on the calling line.
      const auto pc = reinterpret_cast<uintptr_t>(e.frames[i]) - 1;
      if (dladdr(reinterpret_cast<void*>(pc), &info) != 0 && info.dli_fname != nullptr) {
        const uintptr_t offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
        at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "%s%s:0x%jx", i == 0 ? "" : " ",
                                                info.dli_fname, static_cast<uintmax_t>(offset)));
      } else {
        at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "%s?", i == 0 ? "" : " "));
      }
      if (at >= sizeof line - 64) break;
    }
    at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "\t%zu\t%zu\n", e.reached, e.failed));
    write_line(fd, line, at < sizeof line ? at : sizeof line - 1);
  }
  if (g_census_overflow > 0) {
    const int n = std::snprintf(line, sizeof line, "# overflow\t%zu\n", g_census_overflow);
    write_line(fd, line, static_cast<size_t>(n));
  }
  ::close(fd);
}

// Whether the allocation about to be made fails; counts it, in the census as well.
[[gnu::always_inline]] inline bool next_fails(void* caller) {
  const size_t index = ++g_count;
  const bool fail = g_fail_at != 0 && (index == g_fail_at || (g_fail_after && index > g_fail_at));
  if (fail) ++g_failed;
  if (census_on()) census_note(fail, caller);
  return fail;
}

} // namespace

extern "C" void* __wrap_malloc(size_t size) {
  if (next_fails(__builtin_return_address(0))) return nullptr;
  return __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (next_fails(__builtin_return_address(0))) return nullptr;
  return __real_calloc(count, size);
}

// The nothrow forms of new, which the C++ interface uses, fail like malloc. The memory comes from the
// ordinary operator new, so the ordinary delete releases it.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (next_fails(__builtin_return_address(0))) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  if (next_fails(__builtin_return_address(0))) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace sectab::test {

size_t allocation_count() {
  return g_count;
}

AllocFailure::AllocFailure(size_t nth, bool and_after) : start_(g_count) {
  g_fail_at = nth == 0 ? 0 : g_count + nth;
  g_fail_after = and_after;
  g_failed = 0;
}

AllocFailure::~AllocFailure() {
  g_fail_at = 0;
  g_fail_after = false;
}

size_t AllocFailure::failed() const {
  return g_failed;
}
size_t AllocFailure::requested() const {
  return g_count - start_;
}

} // namespace sectab::test
