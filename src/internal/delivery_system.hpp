// What the delivery system descriptors of ETSI EN 300 468, 6.2.13 share: an 11-byte body, and in the
// satellite (6.2.13.2) and cable (6.2.13.1) forms the same four closing bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixed_length.hpp"

namespace sectab::detail {

// The satellite, cable and terrestrial bodies. A body shorter than 11 bytes is refused with the
// length line: the fields missing from it would be tuning parameters that the network never sent,
// and a client tuning to them would fail without knowing why. Bytes behind byte 10 are ignored.
using DeliverySystemBody = LeadingFixedBody<11>;

// Bytes 7 to 10 of the satellite and cable bodies, read as one word: the seven BCD digits of
// symbol_rate in bits 31-4, kept as they stand (the record's bits 27-0), and FEC_inner in bits 3-0.
struct SymbolRateAndFecInner {
  static constexpr unsigned kSymbolRateShift = 4;

  template <class Record> static void read(ByteReader& r, Record& rec) noexcept {
    const uint32_t word = r.u32();
    rec.i_symbol_rate = word >> kSymbolRateShift;
    rec.i_fec_inner = static_cast<uint8_t>(field<4>(word));
  }
  // Bits 31-28 of i_symbol_rate have no place on the wire.
  template <class Record> static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(field<28>(rec.i_symbol_rate) << kSymbolRateShift | field<4>(rec.i_fec_inner));
  }
};

}  // namespace sectab::detail
