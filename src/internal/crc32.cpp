// The CRC-32 entry point: the method is chosen from the CPU on the first call and kept.
#include "crc32.hpp"

#include <atomic>

#include "crc32_kernels.hpp"

namespace sectab::detail {
namespace {

using Crc32Fn = uint32_t (*)(const uint8_t*, size_t, uint32_t) noexcept;

uint32_t first_call(const uint8_t* p, size_t n, uint32_t reg) noexcept;

// Starts at first_call, which replaces itself with the chosen method. Threads that meet first_call
// together choose the same method, and one that has been set (use_crc32_method) stays.
constinit std::atomic<Crc32Fn> g_crc32{first_call};

Crc32Fn best_method() noexcept {
#ifdef SECTAB_CRC32_CARRYLESS
  if (cpu_has_carryless()) return crc32_carryless;
#endif
  return crc32_sliced;
}

// Puts the best method in place of first_call unless a method is already set; the one in use.
Crc32Fn settled() noexcept {
  Crc32Fn expected = first_call;
  const Crc32Fn chosen = best_method();
  return g_crc32.compare_exchange_strong(expected, chosen, std::memory_order_relaxed) ? chosen : expected;
}

uint32_t first_call(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  return settled()(p, n, reg);
}

} // namespace

uint32_t crc32(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  return g_crc32.load(std::memory_order_relaxed)(p, n, reg);
}

Crc32Method crc32_method() noexcept {
  Crc32Fn fn = g_crc32.load(std::memory_order_relaxed);
  if (fn == first_call) fn = settled();
#ifdef SECTAB_CRC32_CARRYLESS
  if (fn == crc32_carryless) return Crc32Method::kCarryless;
#endif
  return Crc32Method::kSlicing;
}

bool use_crc32_method(Crc32Method method) noexcept {
  switch (method) {
  case Crc32Method::kSlicing:
    g_crc32.store(crc32_sliced, std::memory_order_relaxed);
    return true;
  case Crc32Method::kCarryless:
#ifdef SECTAB_CRC32_CARRYLESS
    if (!cpu_has_carryless()) return false;
    g_crc32.store(crc32_carryless, std::memory_order_relaxed);
    return true;
#else
    return false;
#endif
  }
  return false;
}

} // namespace sectab::detail
