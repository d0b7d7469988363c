// Service descriptor (ETSI EN 300 468, 6.2.33).
#include "descriptors/dr_48.h"

#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct ServiceCodec {
  using Record = sectab_service_dr_t;
  static constexpr uint8_t kTag = 0x48;
  // The partial record of a truncated body is cached: see fill.
  static constexpr DecodeOrder kOrder = DecodeOrder::kAttachBeforeFill;
  // service_type and the two name lengths.
  static constexpr size_t kFixedBytes = 3;
  static constexpr size_t kNameCapacity = std::size(Record{}.i_service_name);
  static_assert(kNameCapacity == kMaxBodyLength - kFixedBytes);

  // Below three bytes there is not even room for both lengths.
  static bool length_ok(std::span<const uint8_t> body) noexcept { return body.size() >= kFixedBytes; }

  // A truncated body is decoded as far as its bytes go, without a message. A name is copied whole
  // or not at all, its length field keeping the value sent: one that runs past the body is not
  // copied, and neither is a provider name of 253 bytes, which only a 255-byte body can announce
  // and which would not fit the array (that body then has no room for service_name_length either).
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_service_type = r.u8();
    const uint8_t provider_length = r.u8();
    rec.i_service_provider_name_length = provider_length;
    rec.i_service_name_length = 0;
    rec.i_service_provider_name[0] = 0;
    rec.i_service_name[0] = 0;
    if (provider_length > kNameCapacity || !r.copy(rec.i_service_provider_name, provider_length)) return;
    if (r.remaining() == 0) return;  // no service_name_length
    const uint8_t name_length = r.u8();
    rec.i_service_name_length = name_length;
    // What remains after three bytes always fits the array.
    r.copy(rec.i_service_name, name_length);
  }
  // Names that together exceed 252 bytes give a body over 255, which the generator refuses.
  static size_t body_length(const Record& rec) noexcept {
    return kFixedBytes + rec.i_service_provider_name_length + rec.i_service_name_length;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u8(rec.i_service_type);
    w.u8(rec.i_service_provider_name_length);
    w.bytes({rec.i_service_provider_name, rec.i_service_provider_name_length});
    w.u8(rec.i_service_name_length);
    w.bytes({rec.i_service_name, rec.i_service_name_length});
  }
};

}  // namespace

extern "C" SECTAB_API sectab_service_dr_t* sectab_DecodeServiceDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<ServiceCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenServiceDr(const sectab_service_dr_t* p_decoded,
                                                               int b_duplicate) noexcept {
  return generate_descriptor<ServiceCodec>(p_decoded, b_duplicate);
}
