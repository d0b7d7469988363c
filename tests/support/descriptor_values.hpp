// Descriptor lists as plain values for the table tests: compared as a whole, printed readably, and
// written back to wire bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "descriptor.h"
#include "support/section_builder.hpp"

namespace sectab::test {

struct Dr {
  uint8_t tag;
  Bytes data;
  bool operator==(const Dr&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Dr& d) {
  return os << "dr(0x" << std::hex << int{d.tag} << std::dec << ", " << d.data.size() << " bytes)";
}

// A descriptor of `length` data bytes that differ from those of descriptors with other tags.
inline Dr filled(uint8_t tag, uint8_t length) {
  Bytes data(length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(tag + 3 * i);
  return {tag, data};
}

// The descriptors of a library list, in list order.
inline std::vector<Dr> values(const sectab_descriptor_t* d) {
  std::vector<Dr> out;
  for (; d != nullptr; d = d->p_next) out.push_back({d->i_tag, Bytes(d->p_data, d->p_data + d->i_length)});
  return out;
}

// A descriptor loop: tag, length and data of each.
inline Bytes wire(const std::vector<Dr>& list) {
  Bytes out;
  for (const Dr& d : list) {
    out.push_back(d.tag);
    out.push_back(static_cast<uint8_t>(d.data.size()));
    out.insert(out.end(), d.data.begin(), d.data.end());
  }
  return out;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace sectab::test
