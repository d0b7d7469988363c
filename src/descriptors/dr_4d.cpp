// Short event descriptor (ETSI EN 300 468, 6.2.37).
#include "descriptors/dr_4d.h"

#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct ShortEventCodec {
  using Record = sectab_short_event_dr_t;
  static constexpr uint8_t kTag = 0x4d;
  static constexpr DecodeOrder kOrder = DecodeOrder::kBodyBeforeCache;
  // The language code, event_name_length and text_length.
  static constexpr size_t kMinLength = 5;
  static constexpr size_t kEventNameLengthAt = 3;
  static constexpr size_t kCapacity = std::size(Record{}.i_text);
  static_assert(std::size(Record{}.i_event_name) == kCapacity && kCapacity >= kMaxBodyLength - kMinLength);

  // Both strings lie inside the body; bytes behind the text are ignored. Called only on bodies of
  // at least kMinLength bytes.
  static bool inner_lengths_ok(std::span<const uint8_t> body) noexcept {
    const size_t name_length = body[kEventNameLengthAt];
    if (name_length + kMinLength > body.size()) return false;
    const size_t text_length = body[kEventNameLengthAt + 1 + name_length];
    return name_length + text_length + kMinLength <= body.size();
  }
  static void fill(ByteReader& r, Record& rec) noexcept {
    r.copy(rec.i_iso_639_code, sizeof rec.i_iso_639_code);
    rec.i_event_name_length = r.u8();
    r.copy(rec.i_event_name, static_cast<size_t>(rec.i_event_name_length));
    rec.i_text_length = r.u8();
    r.copy(rec.i_text, static_cast<size_t>(rec.i_text_length));
  }
  // Lengths below 0 or beyond the arrays break the caller's limits; two that fit the arrays but not
  // the length byte give a body over 255. The generator refuses both.
  static size_t body_length(const Record& rec) noexcept {
    const int32_t name = rec.i_event_name_length;
    const int32_t text = rec.i_text_length;
    if (name < 0 || text < 0 || static_cast<size_t>(name) > kCapacity || static_cast<size_t>(text) > kCapacity)
      return kUnfit;
    return kMinLength + static_cast<size_t>(name) + static_cast<size_t>(text);
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    const auto name = static_cast<size_t>(rec.i_event_name_length);
    const auto text = static_cast<size_t>(rec.i_text_length);
    w.bytes(rec.i_iso_639_code);
    w.u8(name);
    w.bytes({rec.i_event_name, name});
    w.u8(text);
    w.bytes({rec.i_text, text});
  }
};

}  // namespace

extern "C" SECTAB_API sectab_short_event_dr_t* sectab_DecodeShortEventDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<ShortEventCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenShortEventDr(const sectab_short_event_dr_t* p_decoded,
                                                                  int b_duplicate) noexcept {
  return generate_descriptor<ShortEventCodec>(p_decoded, b_duplicate);
}
