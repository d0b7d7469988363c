// Comparisons of decoded records for the round trips of the fuzz targets.
#pragma once

#include <cstring>

#include "descriptor.h"

namespace sectab_fuzz {

// The same descriptors, tag, length and bytes, in the same order.
inline bool same_descriptors(const sectab_descriptor_t* a, const sectab_descriptor_t* b) {
  for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next) {
    if (a->i_tag != b->i_tag || a->i_length != b->i_length) return false;
    if (a->i_length > 0 && std::memcmp(a->p_data, b->p_data, a->i_length) != 0) return false;
  }
  return a == nullptr && b == nullptr;
}

}  // namespace sectab_fuzz
