// Raw descriptor records (ISO/IEC 13818-1, 2.6).
#include "descriptor.h"

#include <cstdlib>
#include <cstring>

#include "internal/heap.hpp"

using namespace sectab::detail;

extern "C" SECTAB_API sectab_descriptor_t* sectab_NewDescriptor(uint8_t i_tag, uint8_t i_length,
                                                                const uint8_t* p_data) noexcept {
  HeapPtr<sectab_descriptor_t> d(heap_new<sectab_descriptor_t>());
  if (!d) return nullptr;
  // An empty descriptor still gets a one-byte buffer: p_data is never null, whatever the heap
  // answers for a zero-byte request.
  auto* data = static_cast<uint8_t*>(std::malloc(i_length > 0 ? i_length : 1));
  if (data == nullptr) return nullptr;
  d->i_tag = i_tag;
  d->i_length = i_length;
  d->p_data = data;
  if (p_data != nullptr && i_length > 0) std::memcpy(data, p_data, i_length);
  d->p_decoded = nullptr;
  d->p_next = nullptr;
  return d.release();
}

extern "C" SECTAB_API void sectab_DeleteDescriptors(sectab_descriptor_t* p_descriptor) noexcept {
  while (p_descriptor != nullptr) {
    sectab_descriptor_t* next = p_descriptor->p_next;
    std::free(p_descriptor->p_data);
    // Most descriptors of a decoded table are never decoded: no call for the form they lack.
    if (p_descriptor->p_decoded != nullptr) std::free(p_descriptor->p_decoded);
    std::free(p_descriptor);
    p_descriptor = next;
  }
}
