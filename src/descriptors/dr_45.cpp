// VBI data descriptor (ETSI EN 300 468, 6.2.47).
#include "descriptors/dr_45.h"

#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct VBIDataCodec {
  using Record = sectab_vbi_dr_t;
  static constexpr uint8_t kTag = 0x45;
  static constexpr DecodeOrder kOrder = DecodeOrder::kLengthThenAllocate;
  static constexpr size_t kCapacity = std::size(Record{}.p_services);
  // data_service_id and data_service_descriptor_length in front of each service's line bytes.
  static constexpr size_t kServiceHead = 2;
  static constexpr uint8_t kReservedAboveParity = 0xC0;
  static constexpr uint8_t kReservedLine = 0xFF;
  static_assert(std::size(Record{}.p_services[0].p_lines) == kMaxBodyLength, "any line count fits");

  // The services 1 to 7 (EBU teletext, inverted teletext, VPS, WSS, closed captioning, monochrome
  // 4:2:2 samples) give each line byte a field_parity and a line_offset; the line bytes of the
  // others are reserved.
  static bool carries_lines(uint8_t data_service_id) noexcept { return data_service_id >= 1 && data_service_id <= 7; }

  // Bodies of more than 2 bytes that end where their last service ends: a service whose line bytes
  // run past the body, or one byte left over where a service should begin, is a body that its own
  // lengths contradict, refused with the same line as a short one.
  static bool length_ok(std::span<const uint8_t> body) noexcept {
    if (body.size() <= kServiceHead) return false;
    ByteReader r(body);
    while (r.remaining() > 0) {
      r.skip(1);      // data_service_id
      r.skip(r.u8()); // the line bytes
    }
    return r.ok();
  }
  // A body of services without line bytes can hold 127 of them: the first 85, which the record
  // holds, are kept, and the rest of the body, whose shape length_ok has checked, is not read.
  static void fill(ByteReader& r, Record& rec) noexcept {
    size_t k = 0;
    for (; k < kCapacity && r.remaining() > 0; ++k) {
      sectab_vbidata_t& service = rec.p_services[k];
      service.i_data_service_id = r.u8();
      service.i_lines = r.u8();
      ByteReader lines = r.take_exact(service.i_lines);
      if (!carries_lines(service.i_data_service_id)) continue;
      for (size_t j = 0; j < service.i_lines; ++j) {
        const uint8_t b = lines.u8();
        service.p_lines[j].i_parity = (b >> 5) & 0x01;
        service.p_lines[j].i_line_offset = b & 0x1F;
      }
    }
    rec.i_services_number = static_cast<uint8_t>(k);
  }
  // More services than the array holds would be read from past the record; line counts that add up
  // to more than 255 bytes are refused by the generator like any body over 255.
  static size_t body_length(const Record& rec) noexcept {
    if (rec.i_services_number > kCapacity) return kUnfit;
    size_t length = 0;
    for (size_t k = 0; k < rec.i_services_number; ++k) length += kServiceHead + rec.p_services[k].i_lines;
    return length;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    for (size_t k = 0; k < rec.i_services_number; ++k) {
      const sectab_vbidata_t& service = rec.p_services[k];
      w.u8(service.i_data_service_id);
      w.u8(service.i_lines);
      if (!carries_lines(service.i_data_service_id)) {
        w.fill(service.i_lines, kReservedLine);
        continue;
      }
      for (size_t j = 0; j < service.i_lines; ++j)
        w.u8(kReservedAboveParity | low_bit(service.p_lines[j].i_parity) << 5 |
             field<5>(service.p_lines[j].i_line_offset));
    }
  }
};

} // namespace

extern "C" SECTAB_API sectab_vbi_dr_t* sectab_DecodeVBIDataDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<VBIDataCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenVBIDataDr(const sectab_vbi_dr_t* p_decoded,
                                                               int b_duplicate) noexcept {
  return generate_descriptor<VBIDataCodec>(p_decoded, b_duplicate);
}
