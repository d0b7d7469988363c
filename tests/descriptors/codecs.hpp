// The codec list as a table of type-erased entries, for the checks that run over every codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec_list.hpp"
#include "describe.hpp"

namespace sectab_test {

struct Codec {
  uint8_t tag;
  const char* component;  // "dr_0a"
  const char* record;     // "sectab_iso639_dr_t"
  std::vector<uint8_t> sample;
  std::vector<uint8_t> reserved;
  LengthRule rule;
  size_t record_size;
  const void* (*decode)(sectab_descriptor_t*);
  sectab_descriptor_t* (*generate)(const void* record, int duplicate);
  std::string (*describe)(const void* record);
};

#define SECTAB_TEST_CODEC_ENTRY(tag, component, Record, decoder, generator, sample, reserved, rule)                    \
  Codec{tag,                                                                                                           \
        component,                                                                                                     \
        #Record,                                                                                                       \
        {SECTAB_BYTES sample},                                                                                         \
        {SECTAB_BYTES reserved},                                                                                       \
        rule,                                                                                                          \
        sizeof(Record),                                                                                                \
        [](sectab_descriptor_t* d) -> const void* { return decoder(d); },                                              \
        [](const void* r, int dup) { return generator(static_cast<const Record*>(r), dup); },                          \
        [](const void* r) { return describe(*static_cast<const Record*>(r)); }},

inline const std::vector<Codec>& codecs() {
  static const std::vector<Codec> list{SECTAB_MPEG2_CODECS(SECTAB_TEST_CODEC_ENTRY)};
  return list;
}

#undef SECTAB_TEST_CODEC_ENTRY

// The entry of a tag, or null when no codec of the list serves it.
inline const Codec* find_codec(uint8_t tag) {
  for (const Codec& c : codecs())
    if (c.tag == tag) return &c;
  return nullptr;
}

// The body of a generated descriptor.
inline std::vector<uint8_t> body_of(const sectab_descriptor_t& d) {
  return {d.p_data, d.p_data + d.i_length};
}

// `body` with the codec's reserved bits set: what the generator writes for the record decoded from it.
inline std::vector<uint8_t> with_reserved_bits(const Codec& c, std::vector<uint8_t> body) {
  for (size_t i = 0; i < body.size() && i < c.reserved.size(); ++i) body[i] |= c.reserved[i];
  return body;
}

}  // namespace sectab_test
