// Counts a process's heap allocations: loaded with LD_PRELOAD, it stands in for the allocation
// functions of the C library, passes each call on to glibc's own implementation and, at exit, writes
// "allocations=N frees=N" to the file named by SECTAB_ALLOC_COUNT (standard error without it).
// operator new of libstdc++ allocates through malloc, so C++ allocations are counted too. Built by
// bench/memory.py:
//
//   c++ -std=c++20 -O2 -shared -fPIC -o alloc_count.so bench/alloc_count.cpp
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
// glibc's allocator under its own names: calling them needs no lookup, which would allocate.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<unsigned long long> allocations{0};
std::atomic<unsigned long long> frees{0};

void count() {
  allocations.fetch_add(1, std::memory_order_relaxed);
}

struct Report {
  ~Report() {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "allocations=%llu frees=%llu\n", allocations.load(), frees.load());
    const char* path = std::getenv("SECTAB_ALLOC_COUNT");
    const int fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : STDERR_FILENO;
    if (fd < 0 || n <= 0) return;
    if (write(fd, line, static_cast<size_t>(n)) < 0) return;
    if (fd != STDERR_FILENO) close(fd);
  }
} report;

} // namespace

extern "C" {

void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}

// Every realloc that keeps a block counts as an allocation (it may move it); realloc(p, 0) frees,
// realloc(null, n) is malloc.
void* realloc(void* p, size_t size) {
  if (p != nullptr && size == 0) {
    frees.fetch_add(1, std::memory_order_relaxed);
  } else {
    count();
  }
  return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22; // EINVAL
  count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr && size != 0) return 12; // ENOMEM
  *out = p;
  return 0;
}

void free(void* p) {
  if (p != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}

} // extern "C"
