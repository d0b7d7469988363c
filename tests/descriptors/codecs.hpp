// The codec list as a table of type-erased entries, for the checks that run over every codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "codec_list.hpp"
#include "describe.hpp"

namespace sectab_test {

struct Codec {
  uint8_t tag;
  const char* component;     // "dr_0a"
  const char* record;        // "sectab_iso639_dr_t"
  uint8_t second_tag;        // another tag that the decoder takes (0x46 for the teletext), or 0
  const char* tag_component; // the name in the bad tag line
  bool duplicates;           // whether the generator takes b_duplicate and attaches a copy
  std::vector<uint8_t> sample;
  std::vector<uint8_t> reserved;
  BodyRule rule;
  size_t record_size;
  const void* (*decode)(sectab_descriptor_t*);
  sectab_descriptor_t* (*generate)(const void* record, int duplicate);
  std::string (*describe)(const void* record);
  // Whether `copy`, attached by a generator asked for a duplicate, is a faithful copy of `original`.
  bool (*copy_matches)(const void* copy, const void* original);

  // Whether the decoder takes descriptors of `t`.
  bool serves(uint8_t t) const { return t == tag || (second_tag != 0 && t == second_tag); }
  // The codec's source file, "dr_56": a name for test cases and benchmarks.
  std::string name() const {
    char buf[8];
    std::snprintf(buf, sizeof buf, "dr_%02x", tag);
    return buf;
  }
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const Codec& c, std::ostream* os) {
  *os << c.name();
}

// A duplicate is the record copied whole: every field alike. (The bytes no field uses, padding and
// array tails past their length, are copied too but hold nothing to compare.)
template <class R> bool copy_matches(const R& copy, const R& original) {
  return describe(copy) == describe(original);
}

// ... except for the extended event, whose copy points into its own i_buffer where the original
// pointed into the original's: every field alike, each pointer at the same offset of its record's
// buffer (or, pointing elsewhere, the same pointer).
inline bool copy_matches(const sectab_extended_event_dr_t& copy, const sectab_extended_event_dr_t& original) {
  auto same_place = [&](const uint8_t* c, const uint8_t* o) {
    const bool inside = o >= original.i_buffer && o <= original.i_buffer + sizeof original.i_buffer;
    return inside ? c == copy.i_buffer + (o - original.i_buffer) : c == o;
  };
  if (copy.i_descriptor_number != original.i_descriptor_number ||
      copy.i_last_descriptor_number != original.i_last_descriptor_number ||
      std::memcmp(copy.i_iso_639_code, original.i_iso_639_code, 3) != 0 ||
      copy.i_entry_count != original.i_entry_count || copy.i_text_length != original.i_text_length ||
      describe(copy) != describe(original) || !same_place(copy.i_text, original.i_text))
    return false;
  for (int k = 0; k < original.i_entry_count && k < 126; ++k)
    if (copy.i_item_description_length[k] != original.i_item_description_length[k] ||
        copy.i_item_length[k] != original.i_item_length[k] ||
        !same_place(copy.i_item_description[k], original.i_item_description[k]) ||
        !same_place(copy.i_item[k], original.i_item[k]))
      return false;
  return true;
}

#define SECTAB_TEST_CODEC_ENTRY(tag, component, Record, decoder, generator, sample, reserved, rule)                    \
  Codec{tag,                                                                                                           \
        component,                                                                                                     \
        #Record,                                                                                                       \
        CodecDeparture<Record>::kSecondTag,                                                                            \
        CodecDeparture<Record>::kTagComponent != nullptr ? CodecDeparture<Record>::kTagComponent : component,          \
        takes_duplicate<Record>(generator),                                                                            \
        {SECTAB_BYTES sample},                                                                                         \
        {SECTAB_BYTES reserved},                                                                                       \
        rule,                                                                                                          \
        sizeof(Record),                                                                                                \
        [](sectab_descriptor_t* d) -> const void* { return decoder(d); },                                              \
        [](const void* r, int dup) { return generate_with(generator, static_cast<const Record*>(r), dup); },           \
        [](const void* r) { return describe(*static_cast<const Record*>(r)); },                                        \
        [](const void* c, const void* o) {                                                                             \
          return copy_matches(*static_cast<const Record*>(c), *static_cast<const Record*>(o));                         \
        }},

inline const std::vector<Codec>& codecs() {
  static const std::vector<Codec> list{SECTAB_CODECS(SECTAB_TEST_CODEC_ENTRY)};
  return list;
}

#undef SECTAB_TEST_CODEC_ENTRY

// The entry whose decoder serves a tag, or null when no codec of the list does.
inline const Codec* find_codec(uint8_t tag) {
  for (const Codec& c : codecs())
    if (c.serves(tag)) return &c;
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

} // namespace sectab_test
