// The section body that the NIT and the BAT share (ETSI EN 300 468, 5.2.1 and 5.2.2) for their tests:
// a table as plain values, its wire bytes, and the Init, Add, Decode and Gen calls of either table
// through the traits `Api` of the table under test:
//
//   struct NitApi {
//     using Table = sectab_nit_t;
//     static constexpr uint8_t kTableId = 0x40;                   // of the sections built and generated
//     static constexpr uint16_t kPid = 0x0010;                    // where the tests push them
//     static constexpr const char* kDecoder = "NIT decoder";      // its component name
//     static constexpr const char* kUnableLine = "...";           // the generator's "unable to carry" line
//     static constexpr auto attach = sectab_AttachNIT;            // and init, empty, add_descriptor,
//     ...                                                         // add_ts, ts_add_descriptor, decode
//     static sectab_psi_section_t* gen(const Table*);             // the table's generator
//     static TwoLoopTable view(const Table&);                     // two_loop_values with its id
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "psi.h"
#include "support/alloc_failure.hpp"
#include "support/descriptor_values.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/table_client.hpp"

namespace sectab::test {

// ---- a table as plain values ---------------------------------------------------------------------

struct TransportStream {
  uint16_t ts_id;
  uint16_t orig_network_id = 0x2114;
  std::vector<Dr> descriptors;
  bool operator==(const TransportStream&) const = default;
};
// A NIT (id = network_id) or a BAT (id = bouquet_id).
struct TwoLoopTable {
  uint16_t id;
  uint8_t version = 0;
  bool current_next = true;
  std::vector<Dr> descriptors;
  std::vector<TransportStream> ts;
  bool operator==(const TwoLoopTable&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TransportStream& t) {
  os << "ts(0x" << std::hex << t.ts_id << ", onid 0x" << t.orig_network_id << std::dec << ":";
  for (const Dr& d : t.descriptors) os << " " << d;
  return os << ")";
}
inline std::ostream& operator<<(std::ostream& os, const TwoLoopTable& t) {
  os << "table(0x" << std::hex << t.id << std::dec << ", version " << int{t.version} << ", current_next "
     << t.current_next << ";";
  for (const Dr& d : t.descriptors) os << " " << d;
  os << ";";
  for (const TransportStream& s : t.ts) os << " " << s;
  return os << ")";
}

// The values of a library record; `id` is its network_id or bouquet_id.
template <class Table> TwoLoopTable two_loop_values(const Table& t, uint16_t id) {
  TwoLoopTable out{id, t.i_version, t.b_current_next != 0, values(t.p_first_descriptor), {}};
  for (const auto* s = t.p_first_ts; s != nullptr; s = s->p_next)
    out.ts.push_back({s->i_ts_id, s->i_orig_network_id, values(s->p_first_descriptor)});
  return out;
}

// ---- wire pieces ---------------------------------------------------------------------------------

// A 12-bit length after 4 reserved bits set (network_descriptors_length, transport_stream_loop_length,
// transport_descriptors_length).
inline Bytes loop_length(size_t length) {
  return {static_cast<uint8_t>(0xF0 | ((length >> 8) & 0x0F)), static_cast<uint8_t>(length & 0xFF)};
}
// The 6 bytes in front of a transport stream's descriptors.
inline Bytes ts_head(const TransportStream& t, size_t descriptors_length) {
  return join({{static_cast<uint8_t>(t.ts_id >> 8), static_cast<uint8_t>(t.ts_id & 0xFF),
                static_cast<uint8_t>(t.orig_network_id >> 8), static_cast<uint8_t>(t.orig_network_id & 0xFF)},
               loop_length(descriptors_length)});
}
inline Bytes wire(const std::vector<TransportStream>& list) {
  Bytes out;
  for (const TransportStream& t : list) {
    const Bytes entry = join({ts_head(t, wire(t.descriptors).size()), wire(t.descriptors)});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}
// A section body: the first loop, then the transport stream loop, each after its length.
inline Bytes two_loop_body(const std::vector<Dr>& descriptors, const std::vector<TransportStream>& ts) {
  const Bytes first = wire(descriptors);
  const Bytes second = wire(ts);
  return join({loop_length(first.size()), first, loop_length(second.size()), second});
}

// The header fields of a section besides its table_id and table_id_extension.
struct SectionFields {
  uint8_t version = 0;
  uint8_t number = 0;
  uint8_t last = 0;
  bool current_next = true;
};
// A section as the generators write it: the bit after section_syntax_indicator is set.
inline Bytes two_loop_section(uint8_t table_id, uint16_t extension, const Bytes& body, const SectionFields& f = {}) {
  return SectionBuilder::long_form(table_id)
      .private_indicator(true)
      .extension(extension)
      .version(f.version)
      .current_next(f.current_next)
      .number(f.number)
      .last_number(f.last)
      .payload(body)
      .bytes();
}

// A descriptor taking `size` bytes (2 to 257) in its loop.
inline Dr sized(uint8_t tag, size_t size) {
  return filled(tag, static_cast<uint8_t>(size - 2));
}

inline std::vector<Dr> join_lists(std::vector<Dr> first, const std::vector<Dr>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// ---- the record functions of the table under test ------------------------------------------------

// Fills a record through the Init and Add functions; the caller empties it.
template <class Api> void fill(typename Api::Table& t, const TwoLoopTable& v) {
  Api::init(&t, v.id, v.version, v.current_next ? 1 : 0);
  for (const Dr& d : v.descriptors)
    ASSERT_NE(Api::add_descriptor(&t, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  for (const TransportStream& s : v.ts) {
    auto* ts = Api::add_ts(&t, s.ts_id, s.orig_network_id);
    ASSERT_NE(ts, nullptr);
    for (const Dr& d : s.descriptors)
      ASSERT_NE(Api::ts_add_descriptor(ts, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  }
}

template <class Api> Generated generate(const TwoLoopTable& v) {
  typename Api::Table t;
  fill<Api>(t, v);
  Generated g = generate_sections(Api::gen, t);
  Api::empty(&t);
  return g;
}

// Decodes the sections, as records cut at their payload end, into a record opened for `id`. With
// `failing` set, that allocation of the decode fails, and it is the only one that does.
template <class Api> TwoLoopTable decode(const std::vector<Bytes>& sections, uint16_t id, size_t failing = 0) {
  SectionRecords chain = section_records(sections);
  typename Api::Table t;
  Api::init(&t, id, 0, 1);
  {
    AllocFailure fail(failing);
    Api::decode(&t, chain.get());
    EXPECT_EQ(fail.failed(), failing == 0 ? 0U : 1U);
  }
  TwoLoopTable out = Api::view(t);
  Api::empty(&t);
  return out;
}

} // namespace sectab::test
