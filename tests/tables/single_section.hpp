// The single-section tables (the TDT/TOT, the splice information section) as their tests send and
// read them: short-form sections with a CRC_32 of their own, one such section decoded by a table's
// Decode function, and the packets of a test stream pushed into a demultiplexer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "descriptors/stream_tables.hpp"
#include "psi.h"
#include "sectab.h"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"

namespace sectab::test {

constexpr size_t kCrcSize = 4;

// The header, the payload and the CRC_32 of everything before it, section_length counting the
// CRC_32. With `corrupt` the low bit of the last CRC_32 byte is flipped.
inline Bytes crc_section(uint8_t table_id, bool private_indicator, const Bytes& payload, bool corrupt = false) {
  Bytes s = SectionBuilder::short_form(table_id)
                .private_indicator(private_indicator)
                .section_length(static_cast<uint16_t>(payload.size() + kCrcSize))
                .payload(payload)
                .bytes();
  append_crc32(s);
  if (corrupt) s.back() ^= 0x01;
  return s;
}

// One short section decoded into a record made by `init`, as a value; the record's buffer ends with
// the section, so the address sanitizer sees any read past it.
template <class Record, class Value, Value (*view)(const Record&), void (*empty)(Record*), class Init>
Value decode_one(const Bytes& section, Init init, void (*decode)(Record*, sectab_psi_section_t*)) {
  SectionRecords record = short_section_record(section);
  Record r;
  init(&r);
  decode(&r, record.get());
  Value out = view(r);
  empty(&r);
  return out;
}

// Pushes every packet of `pid` in the test stream `name` into `h`; returns the lines written.
inline Lines push_stream(sectab_handle h, const std::string& name, uint16_t pid) {
  std::string ts;
  EXPECT_TRUE(sectab_test::read_file(sectab_test::streams_dir() + "/" + name, ts)) << name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(ts.data());
  StderrCapture cap;
  for (size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize)
    if (((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]) == pid) sectab_PushPacket(h, bytes + at);
  return cap.lines();
}

} // namespace sectab::test
