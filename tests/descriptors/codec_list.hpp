// The descriptor codecs as one list (ISO/IEC 13818-1 tags 0x02 to 0x0f; the DVB delivery system,
// service, event, component, time and identification descriptors of ETSI EN 300 468; the cue
// identifier of SCTE 35): the unit tests, the fuzz target and the benchmarks all expand it, so that
// a check common to every codec is written once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "descriptor.h"
#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_04.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_06.h"
#include "descriptors/dr_07.h"
#include "descriptors/dr_08.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0b.h"
#include "descriptors/dr_0c.h"
#include "descriptors/dr_0d.h"
#include "descriptors/dr_0e.h"
#include "descriptors/dr_0f.h"
#include "descriptors/dr_42.h"
#include "descriptors/dr_43.h"
#include "descriptors/dr_44.h"
#include "descriptors/dr_45.h"
#include "descriptors/dr_47.h"
#include "descriptors/dr_48.h"
#include "descriptors/dr_4d.h"
#include "descriptors/dr_4e.h"
#include "descriptors/dr_52.h"
#include "descriptors/dr_55.h"
#include "descriptors/dr_56.h"
#include "descriptors/dr_58.h"
#include "descriptors/dr_59.h"
#include "descriptors/dr_5a.h"
#include "descriptors/dr_69.h"
#include "descriptors/dr_8a.h"

namespace sectab_test {

// What a decoder makes of a body, stated independently of the library: which bodies it accepts, the
// line it writes for the others, and the body that generating the decoded record gives back.
struct BodyRule {
  enum Kind {
    kExactly,
    kAtLeast,
    kNonZeroMultipleOf,
    kVideoStream,
    kAnyLength,      // every length from 0 to 255
    kMultipleOf,     // 0 included; its own length line
    kLeading,        // at least n bytes, of which only the first n are read
    kService,        // at least 3 bytes; a truncated body decodes in part
    kShortEvent,     // at least 5 bytes, both strings inside the body; checked before the cache
    kExtendedEvent,  // at least 6 bytes, items and text consistent with the body; checked before the cache
    kVbiData,        // more than 2 bytes of whole services; the first 85 kept
    kTeletext,       // more than 2 bytes, a multiple of 5; its own line for the multiple
    kTimeOffsets,    // every length; whole 13-byte entries read, the remainder ignored
    kSubtitling,     // more than 2 bytes, a multiple of 8; its own line for the multiple; the first 20 kept
  } kind;
  size_t n;

  bool accepts(std::span<const uint8_t> body) const {
    switch (kind) {
    case kExactly:
      return body.size() == n;
    case kAtLeast:
    case kLeading:
      return body.size() >= n;
    case kNonZeroMultipleOf:
      return !body.empty() && body.size() % n == 0;
    // One byte when MPEG_1_only_flag (bit 2 of byte 0) is set, three otherwise.
    case kVideoStream:
      return !body.empty() && body.size() == ((body[0] & 0x04) ? 1U : 3U);
    case kAnyLength:
      return true;
    case kMultipleOf:
      return body.size() % n == 0;
    case kService:
      return body.size() >= 3;
    case kShortEvent:
    case kExtendedEvent:
      return consistent_length(body).has_value();
    case kVbiData:
      return body.size() > 2 && vbi_services(body).has_value();
    case kTeletext:
      return body.size() > 2 && body.size() % 5 == 0;
    case kTimeOffsets:
      return true;
    case kSubtitling:
      return body.size() > 2 && body.size() % 8 == 0;
    }
    return false;
  }

  // Whether the decoder tests the body before it looks at a cached record.
  bool checks_body_before_cache() const { return kind == kShortEvent || kind == kExtendedEvent; }

  // The text of the line for a descriptor of another tag, the tag shown as `shown` ("0x4d").
  std::string bad_tag_text(const std::string& shown) const {
    if (checks_body_before_cache()) return "bad tag or corrupted(" + shown + ")";
    return "bad tag (" + shown + ")";
  }

  // The text of the line for a body that the decoder of `tag` refuses.
  std::string refusal_text(uint8_t tag, std::span<const uint8_t> body) const {
    const std::string length = std::to_string(body.size());
    char shown[8];
    std::snprintf(shown, sizeof shown, "0x%x", tag);
    switch (kind) {
    case kMultipleOf:
      return "length not multiple of 4 (" + length + ")";
    case kTeletext:
      if (body.size() > 2) return "length not multiple of 5(" + length + ")";
      return "bad length (" + length + ")";
    case kSubtitling:
      if (body.size() > 2) return "length not multiple of 8 (" + length + ")";
      return "bad length (" + length + ")";
    case kShortEvent:
      if (body.size() < 5) return bad_tag_text(shown);
      return std::string("invalid length/content (tag=") + shown + ")";
    case kExtendedEvent:
      return bad_tag_text(shown);
    default:
      return "bad length (" + length + ")";
    }
  }

  // The body that the generator writes for the record decoded from an accepted `body`, before the
  // reserved bits of the codec's list entry are set: the bytes that the decoder read (the rules of
  // the bodies made of entries set the reserved bits of each entry themselves). Nothing when the
  // record holds less than that (a truncated service descriptor, whose names were not copied).
  std::optional<std::vector<uint8_t>> regenerated(std::span<const uint8_t> body) const {
    size_t used = body.size();
    switch (kind) {
    case kVbiData:
      return vbi_services(body);
    case kTimeOffsets: {
      // Bit 1 of entry byte 3, above local_time_offset_polarity, is reserved.
      std::vector<uint8_t> out(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 13 * 13));
      for (size_t at = 3; at < out.size(); at += 13) out[at] |= 0x02;
      return out;
    }
    case kSubtitling:
      used = std::min<size_t>(body.size(), 20 * 8);
      break;
    case kLeading:
      used = n;
      break;
    case kService: {
      const size_t provider = body[1];
      if (provider > 252 || provider + 3 > body.size()) return std::nullopt;
      used = provider + 3 + body[provider + 2];
      if (used > body.size()) return std::nullopt;
      break;
    }
    case kShortEvent:
    case kExtendedEvent:
      used = *consistent_length(body);
      break;
    default:
      break;
    }
    return std::vector<uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(used));
  }

 private:
  // For the VBI data descriptor: the first 85 services of a body that ends where a service ends, as
  // the generator writes them (the reserved bits of every line byte set: bits 7-6 of the services 1
  // to 7, the whole byte of the others); nothing for another body.
  static std::optional<std::vector<uint8_t>> vbi_services(std::span<const uint8_t> body) {
    std::vector<uint8_t> out;
    size_t services = 0;
    for (size_t at = 0; at < body.size(); ++services) {
      if (at + 2 > body.size() || at + 2 + body[at + 1] > body.size()) return std::nullopt;
      const uint8_t id = body[at];
      const size_t lines = body[at + 1];
      if (services < 85) {
        out.push_back(id);
        out.push_back(static_cast<uint8_t>(lines));
        for (size_t j = 0; j < lines; ++j)
          out.push_back(id >= 1 && id <= 7 ? static_cast<uint8_t>(body[at + 2 + j] | 0xC0) : uint8_t{0xFF});
      }
      at += 2 + lines;
    }
    return out;
  }

  // For the two event descriptors: the length of the part that their lengths describe, or nothing
  // when those lengths do not fit the body.
  std::optional<size_t> consistent_length(std::span<const uint8_t> body) const {
    if (kind == kShortEvent) {
      if (body.size() < 5 || body[3] + 5U > body.size()) return std::nullopt;
      const size_t used = 5U + body[3] + body[4U + body[3]];
      return used <= body.size() ? std::optional<size_t>(used) : std::nullopt;
    }
    if (body.size() < 6) return std::nullopt;
    const size_t items_end = 5U + body[4];
    if (items_end + 1 > body.size()) return std::nullopt;  // no room for text_length
    size_t at = 5;
    while (at < items_end) {  // description length, description, item length, item
      at += 1U + body[at];
      if (at >= items_end) return std::nullopt;
      at += 1U + body[at];
    }
    if (at != items_end) return std::nullopt;
    const size_t used = items_end + 1U + body[items_end];
    return used <= body.size() ? std::optional<size_t>(used) : std::nullopt;
  }
};

constexpr BodyRule exactly(size_t n) {
  return {BodyRule::kExactly, n};
}
constexpr BodyRule at_least(size_t n) {
  return {BodyRule::kAtLeast, n};
}
constexpr BodyRule non_zero_multiple_of(size_t n) {
  return {BodyRule::kNonZeroMultipleOf, n};
}
constexpr BodyRule video_stream_form() {
  return {BodyRule::kVideoStream, 0};
}
constexpr BodyRule any_length() {
  return {BodyRule::kAnyLength, 0};
}
constexpr BodyRule multiple_of(size_t n) {
  return {BodyRule::kMultipleOf, n};
}
constexpr BodyRule leading(size_t n) {
  return {BodyRule::kLeading, n};
}
constexpr BodyRule service_form() {
  return {BodyRule::kService, 0};
}
constexpr BodyRule short_event_form() {
  return {BodyRule::kShortEvent, 0};
}
constexpr BodyRule extended_event_form() {
  return {BodyRule::kExtendedEvent, 0};
}
constexpr BodyRule vbi_data_form() {
  return {BodyRule::kVbiData, 0};
}
constexpr BodyRule teletext_form() {
  return {BodyRule::kTeletext, 0};
}
constexpr BodyRule time_offsets_form() {
  return {BodyRule::kTimeOffsets, 0};
}
constexpr BodyRule subtitling_form() {
  return {BodyRule::kSubtitling, 0};
}

// What two codecs do otherwise than the rest of the list, by record type: the teletext decoder
// also serves the VBI teletext tag and names itself otherwise in its bad tag line than in its other
// lines; the cue identifier generator has no b_duplicate (generate_with below).
template <class Record> struct CodecDeparture {
  static constexpr uint8_t kSecondTag = 0;              // none
  static constexpr const char* kTagComponent = nullptr; // as in the other lines
};
template <> struct CodecDeparture<sectab_teletext_dr_t> {
  static constexpr uint8_t kSecondTag = 0x46;
  static constexpr const char* kTagComponent = "dr_46/56";
};

// Whether a generator takes b_duplicate and may attach a copy.
template <class Record, class Generator> constexpr bool takes_duplicate(Generator) {
  return std::is_invocable_v<Generator, const Record*, int>;
}

// Calls a generator with b_duplicate when it takes one.
template <class Record, class Generator>
sectab_descriptor_t* generate_with(Generator generator, const Record* r, int duplicate) {
  if constexpr (std::is_invocable_v<Generator, const Record*, int>)
    return generator(r, duplicate);
  else
    return generator(r);
}

}  // namespace sectab_test

// Unwraps a parenthesised byte list: SECTAB_BYTES (1, 2, 3) gives 1, 2, 3.
#define SECTAB_BYTES(...) __VA_ARGS__

// X(tag, component, record type, decoder, generator, sample body, reserved bits, body rule)
//
// - tag: the tag that the decoder takes and the generator writes.
// - component: the name in the decoder's diagnostic lines.
// - sample body: a valid body with every reserved bit set and no byte that the decoder does not read,
//   so that generating its record gives the same bytes back.
// - reserved bits: the bits that the generator writes as 1 whatever the record holds, byte by byte
//   from body byte 0 (missing bytes have none); the decoder ignores them.
#define SECTAB_MPEG2_CODECS(X)                                                                                         \
  X(0x02, "dr_02", sectab_vstream_dr_t, sectab_DecodeVStreamDr, sectab_GenVStreamDr, (0xDB, 0x48, 0xBF),               \
    (0x00, 0x00, 0x1F), video_stream_form())                                                                           \
  X(0x03, "dr_03", sectab_astream_dr_t, sectab_DecodeAStreamDr, sectab_GenAStreamDr, (0xDF), (0x0F), exactly(1))       \
  X(0x04, "dr_04", sectab_hierarchy_dr_t, sectab_DecodeHierarchyDr, sectab_GenHierarchyDr, (0xF3, 0xC5, 0xC2, 0xC9),   \
    (0xF0, 0xC0, 0xC0, 0xC0), exactly(4))                                                                              \
  X(0x05, "dr_05", sectab_registration_dr_t, sectab_DecodeRegistrationDr, sectab_GenRegistrationDr,                    \
    (0x48, 0x44, 0x4D, 0x56, 0xFF, 0x1B, 0x44, 0x3F), (), at_least(4))                                                 \
  X(0x06, "dr_06", sectab_ds_alignment_dr_t, sectab_DecodeDSAlignmentDr, sectab_GenDSAlignmentDr, (0x02), (),          \
    exactly(1))                                                                                                        \
  X(0x07, "dr_07", sectab_target_bg_grid_dr_t, sectab_DecodeTargetBgGridDr, sectab_GenTargetBgGridDr,                  \
    (0x1E, 0x00, 0x43, 0x83), (), exactly(4))                                                                          \
  X(0x08, "dr_08", sectab_vwindow_dr_t, sectab_DecodeVWindowDr, sectab_GenVWindowDr, (0x01, 0x90, 0x03, 0x27), (),     \
    exactly(4))                                                                                                        \
  X(0x09, "dr_09", sectab_ca_dr_t, sectab_DecodeCADr, sectab_GenCADr,                                                  \
    (0x01, 0x00, 0xE6, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x42), (0x00, 0x00, 0xE0), at_least(4))                           \
  X(0x0a, "dr_0a", sectab_iso639_dr_t, sectab_DecodeISO639Dr, sectab_GenISO639Dr,                                      \
    ('e', 'n', 'g', 0x01, 'f', 'r', 'a', 0x03), (), non_zero_multiple_of(4))                                           \
  X(0x0b, "dr_0b", sectab_system_clock_dr_t, sectab_DecodeSystemClockDr, sectab_GenSystemClockDr, (0xDE, 0xDF),        \
    (0x40, 0x1F), exactly(2))                                                                                          \
  X(0x0c, "dr_0c", sectab_mx_buff_utilization_dr_t, sectab_DecodeMxBuffUtilizationDr, sectab_GenMxBuffUtilizationDr,   \
    (0x81, 0x23, 0x5F), (0x00, 0x00, 0x1F), exactly(3))                                                                \
  X(0x0d, "dr_0d", sectab_copyright_dr_t, sectab_DecodeCopyrightDr, sectab_GenCopyrightDr,                             \
    (0x43, 0x4F, 0x50, 0x59, '1', '2', '3'), (), at_least(4))                                                          \
  X(0x0e, "dr_0e", sectab_max_bitrate_dr_t, sectab_DecodeMaxBitrateDr, sectab_GenMaxBitrateDr, (0xC0, 0x92, 0x7C),     \
    (0xC0, 0x00, 0x00), exactly(3))                                                                                    \
  X(0x0f, "dr_0f", sectab_private_data_dr_t, sectab_DecodePrivateDataDr, sectab_GenPrivateDataDr,                      \
    (0x50, 0x44, 0x49, 0x31), (), exactly(4))

// The DVB service and event descriptors (ETSI EN 300 468): their generators write no reserved bit.
#define SECTAB_DVB_SERVICE_EVENT_CODECS(X)                                                                             \
  X(0x42, "dr_42", sectab_stuffing_dr_t, sectab_DecodeStuffingDr, sectab_GenStuffingDr, (0xFF, 0xFF, 0xFF), (),        \
    any_length())                                                                                                      \
  X(0x47, "dr_47", sectab_bouquet_name_dr_t, sectab_DecodeBouquetNameDr, sectab_GenBouquetNameDr,                      \
    ('B', 'o', 'u', 'q', 'u', 'e', 't'), (), any_length())                                                             \
  X(0x48, "dr_48", sectab_service_dr_t, sectab_DecodeServiceDr, sectab_GenServiceDr,                                   \
    (0x01, 0x05, 'S', 'e', 'c', 't', 'a', 0x03, 'O', 'n', 'e'), (), service_form())                                    \
  X(0x4d, "dr_4d", sectab_short_event_dr_t, sectab_DecodeShortEventDr, sectab_GenShortEventDr,                         \
    ('e', 'n', 'g', 0x04, 'N', 'e', 'w', 's', 0x02, 'H', 'i'), (), short_event_form())                                 \
  X(0x4e, "dr_4e", sectab_extended_event_dr_t, sectab_DecodeExtendedEventDr, sectab_GenExtendedEventDr,                \
    (0x01, 'e', 'n', 'g', 0x0C, 0x03, 'D', 'i', 'r', 0x03, 'A', 'n', 'n', 0x00, 0x02, 'B', 'o', 0x02, 'O', 'K'), (),   \
    extended_event_form())                                                                                             \
  X(0x52, "dr_52", sectab_stream_identifier_dr_t, sectab_DecodeStreamIdentifierDr, sectab_GenStreamIdentifierDr,       \
    (0x07), (), leading(1))                                                                                            \
  X(0x55, "dr_55", sectab_parental_rating_dr_t, sectab_DecodeParentalRatingDr, sectab_GenParentalRatingDr,             \
    ('G', 'B', 'R', 0x09, 'F', 'R', 'A', 0x0C), (), multiple_of(4))

// The DVB delivery system descriptors (ETSI EN 300 468): 11-byte bodies, of which a longer body has
// its first 11 bytes read. Satellite: 11.778 GHz at 19.2 degrees east, vertical, roll-off 0.20,
// DVB-S2 8PSK, 27.5 Msymbol/s, FEC 3/4. Cable: 346 MHz, FEC outer RS, 256-QAM, 6.875 Msymbol/s, no
// FEC inner. Terrestrial: 474 MHz, 8 MHz, high priority, no time slicing nor MPE-FEC, 64-QAM,
// non-hierarchical, code rate 2/3 then 1/2, guard interval 1/4, 8k.
#define SECTAB_DVB_DELIVERY_CODECS(X)                                                                                  \
  X(0x43, "dr_43", sectab_sat_deliv_sys_dr_t, sectab_DecodeSatDelivSysDr, sectab_GenSatDelivSysDr,                     \
    (0x01, 0x17, 0x78, 0x00, 0x01, 0x92, 0xB6, 0x02, 0x75, 0x00, 0x03), (), leading(11))                               \
  X(0x44, "dr_44", sectab_cable_deliv_sys_dr_t, sectab_DecodeCableDelivSysDr, sectab_GenCableDelivSysDr,               \
    (0x03, 0x46, 0x00, 0x00, 0xFF, 0xF2, 0x05, 0x00, 0x68, 0x75, 0x0F), (0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0),          \
    leading(11))                                                                                                       \
  X(0x5a, "dr_5a", sectab_terr_deliv_sys_dr_t, sectab_DecodeTerrDelivSysDr, sectab_GenTerrDelivSysDr,                  \
    (0x02, 0xD3, 0x44, 0x40, 0x1F, 0x81, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF),                                                \
    (0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF), leading(11))

// The DVB component, time and identification descriptors (ETSI EN 300 468) and the cue identifier
// of SCTE 35. The reserved bits of the VBI data and local time offset entries are stated by their
// body rules. VBI data: EBU teletext on line 7 of both fields, VPS on line 22 of the first, and a
// reserved service; teletext: an initial page 100 in English and a subtitle page 188 in French;
// local time offsets: Great Britain, +00:00 then +01:00 from 2024-03-31 01:00:00, and region 3 of
// France, -01:30 then -02:30 from the same time.
#define SECTAB_DVB_COMPONENT_CODECS(X)                                                                                 \
  X(0x45, "dr_45", sectab_vbi_dr_t, sectab_DecodeVBIDataDr, sectab_GenVBIDataDr,                                       \
    (0x01, 0x02, 0xE7, 0xC7, 0x04, 0x01, 0xF6, 0x10, 0x01, 0xFF), (), vbi_data_form())                                 \
  X(0x56, "dr_46/dr_56", sectab_teletext_dr_t, sectab_DecodeTeletextDr, sectab_GenTeletextDr,                          \
    ('e', 'n', 'g', 0x09, 0x00, 'f', 'r', 'a', 0x11, 0x88), (), teletext_form())                                       \
  X(0x58, "dr_58", sectab_local_time_offset_dr_t, sectab_DecodeLocalTimeOffsetDr, sectab_GenLocalTimeOffsetDr,         \
    ('G', 'B', 'R', 0x02, 0x00, 0x00, 0xEB, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x00, 'F', 'R', 'A', 0x0F, 0x01, 0x30, 0xEB, \
     0xF0, 0x01, 0x00, 0x00, 0x02, 0x30),                                                                              \
    (), time_offsets_form())                                                                                           \
  X(0x59, "dr_59", sectab_subtitling_dr_t, sectab_DecodeSubtitlingDr, sectab_GenSubtitlingDr,                          \
    ('e', 'n', 'g', 0x10, 0x00, 0x01, 0x00, 0x01, 'f', 'r', 'a', 0x13, 0x00, 0x02, 0x01, 0x02), (), subtitling_form()) \
  X(0x69, "dr_69", sectab_PDC_dr_t, sectab_DecodePDCDr, sectab_GenPDCDr, (0xFC, 0xE5, 0x0F), (0xF0), exactly(3))       \
  X(0x8a, "dr_8a", sectab_cuei_dr_t, sectab_DecodeCUEIDr, sectab_GenCUEIDr, (0x02), (), exactly(1))

// Every codec of the library.
#define SECTAB_CODECS(X)                                                                                               \
  SECTAB_MPEG2_CODECS(X) SECTAB_DVB_DELIVERY_CODECS(X) SECTAB_DVB_SERVICE_EVENT_CODECS(X) SECTAB_DVB_COMPONENT_CODECS(X)
