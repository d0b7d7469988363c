// Decoded views of the descriptors that the library has codecs for.
#include "descriptors.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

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
#include "dvb_text.hpp"
#include "dvb_time.hpp"
#include "names.hpp"

namespace sectab_tool {

namespace {

using Style = Node::Style;

// A length field of a record as a count of bytes that lie in its array of `capacity`.
size_t within(int32_t length, size_t capacity) {
  // The sign is tested before the cast: -1 turned into size_t would be the largest value there is,
  // and the line below would then return the whole capacity instead of nothing.
  if (length < 0) return 0;
  // A length past the end is cut to the array: with a capacity of 256, 40 stays 40 and 300 becomes
  // 256.
  return static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity;
}

// Gives the node both the decoded text and the bytes it was decoded from. `len` is not checked
// here, so the caller must pass a length that lies within the memory behind `p`; a length of 0
// stands for an empty string.
void dvb_string(Node& n, const std::string& name, const uint8_t* p, size_t len) {
  n.text_field(name, dvb_text(p, len), p, len);
}

// Taking the code as a reference to an array of exactly three bytes makes the compiler refuse a
// bare pointer or an array of another size, so the fixed length of 3 below cannot read past the
// code.
void language(Node& n, const uint8_t (&code)[3]) {
  n.str("iso_639_code", latin1_text(code, 3));
}

// The fields of each codec's record, under the record's names without their type prefix.

void fields(Node& n, const sectab_vstream_dr_t& r) {
  n.num("multiple_frame_rate", r.b_multiple_frame_rate)
      .num("frame_rate_code", r.i_frame_rate_code, names::frame_rate_code);
  n.num("mpeg2", r.b_mpeg2).num("constrained_parameter", r.b_constrained_parameter);
  n.num("still_picture", r.b_still_picture);
  // These three fields are shown for the MPEG-2 form only. Without the flag they are left out of
  // the tree altogether, so a reader of the dump must not expect them in each video stream
  // descriptor.
  if (r.b_mpeg2)
    n.num("profile_level_indication", r.i_profile_level_indication, Style::Hex8)
        .num("chroma_format", r.i_chroma_format, names::chroma_format)
        .num("frame_rate_extension", r.b_frame_rate_extension);
}

void fields(Node& n, const sectab_astream_dr_t& r) {
  n.num("free_format", r.b_free_format).num("id", r.i_id).num("layer", r.i_layer, names::audio_layer);
}

void fields(Node& n, const sectab_hierarchy_dr_t& r) {
  n.num("h_type", r.i_h_type, names::hierarchy_type).num("h_layer_index", r.i_h_layer_index);
  n.num("h_embedded_layer", r.i_h_embedded_layer).num("h_priority", r.i_h_priority);
}

// additional_length is both shown and used as the number of bytes to dump, so the two agree in the
// output. The identifier is written as a 32-bit hex value because it is a code, not a quantity.
void fields(Node& n, const sectab_registration_dr_t& r) {
  n.num("format_identifier", r.i_format_identifier, Style::Hex32).num("additional_length", r.i_additional_length);
  n.hex("additional_info", r.i_additional_info, r.i_additional_length);
}

void fields(Node& n, const sectab_ds_alignment_dr_t& r) {
  n.num("alignment_type", r.i_alignment_type);
}

void fields(Node& n, const sectab_target_bg_grid_dr_t& r) {
  n.num("horizontal_size", r.i_horizontal_size).num("vertical_size", r.i_vertical_size);
  n.num("pel_aspect_ratio", r.i_pel_aspect_ratio);
}

void fields(Node& n, const sectab_vwindow_dr_t& r) {
  n.num("horizontal_offset", r.i_horizontal_offset).num("vertical_offset", r.i_vertical_offset);
  n.num("window_priority", r.i_window_priority);
}

void fields(Node& n, const sectab_ca_dr_t& r) {
  n.num("ca_system_id", r.i_ca_system_id, Style::Hex16, names::ca_system_id).num("ca_pid", r.i_ca_pid, Style::Hex16);
  n.num("private_length", r.i_private_length).hex("private_data", r.i_private_data, r.i_private_length);
}

void fields(Node& n, const sectab_iso639_dr_t& r) {
  n.num("code_count", r.i_code_count);
  // `codes` refers to the array now inside `n`, so what is added through it lands in the tree.
  // With a code_count of 0 the array is still there, empty.
  Node& codes = n.add(Node::array("code"));
  for (int i = 0; i < r.i_code_count; ++i) {
    Node& c = codes.add(Node::object());
    language(c, r.code[i].iso_639_code);
    c.num("audio_type", r.code[i].i_audio_type, names::audio_type);
  }
}

void fields(Node& n, const sectab_system_clock_dr_t& r) {
  n.num("external_clock_ref", r.b_external_clock_ref).num("clock_accuracy_integer", r.i_clock_accuracy_integer);
  n.num("clock_accuracy_exponent", r.i_clock_accuracy_exponent);
}

void fields(Node& n, const sectab_mx_buff_utilization_dr_t& r) {
  n.num("mdv_valid", r.b_mdv_valid).num("mx_delay_variation", r.i_mx_delay_variation);
  n.num("mx_strategy", r.i_mx_strategy);
}

void fields(Node& n, const sectab_copyright_dr_t& r) {
  n.num("copyright_identifier", r.i_copyright_identifier, Style::Hex32).num("additional_length", r.i_additional_length);
  n.hex("additional_info", r.i_additional_info, r.i_additional_length);
}

void fields(Node& n, const sectab_max_bitrate_dr_t& r) {
  n.num("max_bitrate", r.i_max_bitrate);
}

void fields(Node& n, const sectab_private_data_dr_t& r) {
  n.num("private_data", r.i_private_data, Style::Hex32);
}

void fields(Node& n, const sectab_stuffing_dr_t& r) {
  n.num("stuffing_length", r.i_stuffing_length).hex("stuffing_byte", r.i_stuffing_byte, r.i_stuffing_length);
}

void fields(Node& n, const sectab_bouquet_name_dr_t& r) {
  n.num("name_length", r.i_name_length);
  dvb_string(n, "char", r.i_char, r.i_name_length);
}

// The service descriptor's record keeps a name's length as sent even where the body is too short
// for the name, which is then not copied: only the bytes that the body holds are shown.
void fields(Node& n, const sectab_service_dr_t& r, uint8_t descriptor_length) {
  const size_t provider = r.i_service_provider_name_length;
  // The 2 stands for the service_type byte and the provider name's length byte, which come before
  // the provider name. With a descriptor_length of 10, a provider name of 6 bytes fits (6 + 2 =
  // 8), one of 9 does not (11).
  const bool provider_copied = provider + 2 <= descriptor_length && provider <= sizeof r.i_service_provider_name;
  // The 3 adds the service name's own length byte. With a descriptor_length of 10 and a provider
  // name of 6, a service name of 1 byte just fits (6 + 3 + 1 = 10) and one of 2 does not. A
  // provider name that was not copied rules out the service name too, as the latter's place in the
  // body depends on it.
  const bool name_copied = provider_copied && provider + 3 + r.i_service_name_length <= descriptor_length;
  n.num("service_type", r.i_service_type, Style::Hex8, names::service_type);
  n.num("service_provider_name_length", provider);
  // The length field above keeps the value that was sent, while the text becomes empty when the
  // name was not copied. A nonzero length beside an empty name is therefore the sign of a body
  // that was too short.
  dvb_string(n, "service_provider_name", r.i_service_provider_name, provider_copied ? provider : 0);
  n.num("service_name_length", r.i_service_name_length);
  dvb_string(n, "service_name", r.i_service_name, name_copied ? r.i_service_name_length : 0);
}

void fields(Node& n, const sectab_short_event_dr_t& r) {
  language(n, r.i_iso_639_code);
  // Unlike the service descriptor, this one shows the lengths after they are cut to the arrays, so
  // each printed length is the number of bytes that its text was made from.
  const size_t name = within(r.i_event_name_length, sizeof r.i_event_name);
  const size_t text = within(r.i_text_length, sizeof r.i_text);
  n.num("event_name_length", name);
  dvb_string(n, "event_name", r.i_event_name, name);
  n.num("text_length", text);
  dvb_string(n, "text", r.i_text, text);
}

void fields(Node& n, const sectab_extended_event_dr_t& r) {
  n.num("descriptor_number", r.i_descriptor_number).num("last_descriptor_number", r.i_last_descriptor_number);
  language(n, r.i_iso_639_code);
  // The count is held to the number of item slots before the loop, because it indexes five things
  // at once by the same k: the object being filled, and the description, the item and the length
  // of each.
  const size_t count = within(r.i_entry_count, std::size(r.i_item));
  n.num("entry_count", count);
  Node& items = n.add(Node::array("items"));
  for (size_t k = 0; k < count; ++k) {
    Node& item = items.add(Node::object());
    item.num("item_description_length", r.i_item_description_length[k]);
    dvb_string(item, "item_description", r.i_item_description[k], r.i_item_description_length[k]);
    item.num("item_length", r.i_item_length[k]);
    dvb_string(item, "item", r.i_item[k], r.i_item_length[k]);
  }
  const size_t text = within(r.i_text_length, sizeof r.i_buffer);
  n.num("text_length", text);
  dvb_string(n, "text", r.i_text, text);
}

void fields(Node& n, const sectab_stream_identifier_dr_t& r) {
  n.num("component_tag", r.i_component_tag, Style::Hex8);
}

void fields(Node& n, const sectab_parental_rating_dr_t& r) {
  n.num("ratings_number", r.i_ratings_number);
  Node& ratings = n.add(Node::array("parental_rating"));
  // The loop stops at the end of the record's array as well as at the count, while ratings_number
  // above is shown uncut. The number printed can thus be larger than the number of entries that
  // follow it, which is not so for the lists made by entries().
  for (size_t k = 0; k < r.i_ratings_number && k < std::size(r.p_parental_rating); ++k) {
    const uint32_t cc = r.p_parental_rating[k].i_country_code;
    // The country code is packed into one integer with its first letter in bits 16 to 23, so it is
    // taken apart from the top down: 0x465241 gives 0x46, 0x52, 0x41, which is "FRA". Bits 24 to
    // 31 are ignored.
    const uint8_t country[3] = {static_cast<uint8_t>(cc >> 16), static_cast<uint8_t>(cc >> 8),
                                static_cast<uint8_t>(cc)};
    ratings.add(Node::object())
        .str("country_code", latin1_text(country, 3))
        .num("rating", r.p_parental_rating[k].i_rating);
  }
}

// Delivery systems (ETSI EN 300 468, 6.2.13): frequencies and symbol rates in their units. The
// satellite and cable values are BCD digits with a decimal point at a fixed place; the terrestrial
// centre_frequency is a binary count of 10 Hz.

void fields(Node& n, const sectab_sat_deliv_sys_dr_t& r) {
  // The arguments are the number of BCD digits and how many of them stand before the decimal
  // point. The digits 01172700, with 8 and 3, mean 11.727 GHz; for the orbital position, the
  // digits 0130 with 4 and 3 mean 13.0 degrees.
  n.str("frequency", bcd_decimal_text(r.i_frequency, 8, 3, "GHz"));
  n.str("orbital_position", bcd_decimal_text(r.i_orbital_position, 4, 3, "degrees"));
  // The orbital position has no sign of its own: this flag alone tells 13.0 degrees east from 13.0
  // degrees west.
  n.num("west_east_flag", r.i_west_east_flag, names::west_east_flag);
  n.num("polarization", r.i_polarization, names::polarization).num("roll_off", r.i_roll_off, names::roll_off);
  n.num("modulation_system", r.i_modulation_system, names::modulation_system);
  n.num("modulation_type", r.i_modulation_type, names::satellite_modulation);
  n.str("symbol_rate", bcd_decimal_text(r.i_symbol_rate, 7, 3, "Msymbol/s"));
  n.num("fec_inner", r.i_fec_inner, names::fec_inner);
}

void fields(Node& n, const sectab_cable_deliv_sys_dr_t& r) {
  // The cable frequency has four digits before the point where the satellite one has three, and is
  // in MHz: the digits 03460000 mean 346 MHz here. The 4 must not be made to match the satellite
  // overload's 3.
  n.str("frequency", bcd_decimal_text(r.i_frequency, 8, 4, "MHz"));
  n.num("modulation", r.i_modulation, Style::Hex8, names::cable_modulation);
  n.str("symbol_rate", bcd_decimal_text(r.i_symbol_rate, 7, 3, "Msymbol/s"));
  n.num("fec_inner", r.i_fec_inner, names::fec_inner).num("fec_outer", r.i_fec_outer, names::fec_outer);
}

void fields(Node& n, const sectab_terr_deliv_sys_dr_t& r) {
  // The longest text is ten digits, the point, five digits, " MHz" and the terminator, 21 bytes in
  // all, so the buffer cannot cut it.
  char mhz[32];
  // One MHz is 100000 units of 10 Hz, so the quotient is the whole MHz and the remainder the five
  // decimals: 47416667 gives "474.16667 MHz". The padding to five digits matters: 50001250 must
  // give 500.01250, and would read 500.1250 without it.
  std::snprintf(mhz, sizeof mhz, "%u.%05u MHz", static_cast<unsigned>(r.i_centre_frequency / 100000),
                static_cast<unsigned>(r.i_centre_frequency % 100000));
  n.str("centre_frequency", mhz);
  n.num("bandwidth", r.i_bandwidth, names::bandwidth).num("priority", r.i_priority, names::priority);
  n.num("time_slice_indicator", r.i_time_slice_indicator).num("mpe_fec_indicator", r.i_mpe_fec_indicator);
  n.num("constellation", r.i_constellation, names::constellation);
  n.num("hierarchy_information", r.i_hierarchy_information, names::hierarchy_information);
  n.num("code_rate_hp_stream", r.i_code_rate_hp_stream, names::code_rate);
  n.num("code_rate_lp_stream", r.i_code_rate_lp_stream, names::code_rate);
  n.num("guard_interval", r.i_guard_interval, names::guard_interval);
  n.num("transmission_mode", r.i_transmission_mode, names::transmission_mode);
  n.num("other_frequency_flag", r.i_other_frequency_flag);
}

// A record's array of entries and the count of those in use: the count, kept within the array,
// under its name, then an array of one object per entry, which `entry` fills.
template <class Entry, size_t N, class Fill>
void entries(Node& n, const char* count_name, size_t number, const char* array_name, const Entry (&array)[N],
             Fill entry) {
  // N is deduced from the record's array, so the limit follows the library's declaration by
  // itself. A count of 70 for an array of 64 is shown as 64 and visits 64 entries.
  const size_t count = std::min(number, N);
  n.num(count_name, count);
  Node& list = n.add(Node::array(array_name));
  // `entry` is given the new object by reference, after it has been added to the list, and fills
  // it in place. It has to take a Node&, since fields written to a copy would not reach the tree.
  for (size_t k = 0; k < count; ++k) entry(list.add(Node::object()), array[k]);
}

// The line entries exist for the data services 1 to 7 only; the line bytes of other services are
// reserved, and their count alone is shown.
void fields(Node& n, const sectab_vbi_dr_t& r) {
  entries(n, "services_number", r.i_services_number, "services", r.p_services, [](Node& e, const sectab_vbidata_t& s) {
    e.num("data_service_id", s.i_data_service_id, Style::Hex8, names::data_service_id).num("lines", s.i_lines);
    Node& lines = e.add(Node::array("line"));
    // Returning here leaves the "line" array empty but present, so each service object has the
    // same keys whatever its data_service_id.
    if (s.i_data_service_id < 1 || s.i_data_service_id > 7) return;
    for (size_t j = 0; j < s.i_lines; ++j)
      lines.add(Node::object()).num("parity", s.p_lines[j].i_parity).num("line_offset", s.p_lines[j].i_line_offset);
  });
}

void fields(Node& n, const sectab_teletext_dr_t& r) {
  entries(n, "pages_number", r.i_pages_number, "pages", r.p_pages, [](Node& e, const sectab_teletextpage_t& p) {
    e.str("iso6392_language_code", latin1_text(p.i_iso6392_language_code, 3));
    e.num("teletext_type", p.i_teletext_type, names::teletext_type)
        .num("teletext_magazine_number", p.i_teletext_magazine_number);
    // A teletext page number is two 4-bit digits, so hex shows it as viewers know it: 0x50 is page
    // 50 of its magazine, where decimal would show 80.
    e.num("teletext_page_number", p.i_teletext_page_number, Style::Hex8);
  });
}

// Offsets carry the sign of their polarity (0 ahead of UTC, 1 behind it), which EN 300 468 gives
// to both the current and the next offset.
void fields(Node& n, const sectab_local_time_offset_dr_t& r) {
  entries(n, "local_time_offsets_number", r.i_local_time_offsets_number, "local_time_offset", r.p_local_time_offset,
          [](Node& e, const sectab_local_time_offset_t& o) {
            e.str("country_code", latin1_text(o.i_country_code, 3)).num("country_region_id", o.i_country_region_id);
            e.num("local_time_offset_polarity", o.i_local_time_offset_polarity);
            e.str("local_time_offset", time_offset_text(o.i_local_time_offset_polarity, o.i_local_time_offset));
            // The time of change is a date and time in UTC in the same coding as an event's
            // start_time, which is why the formatter for start times serves here. The two offsets
            // are durations and need the other one.
            e.str("time_of_change", start_time_text(o.i_time_of_change));
            e.str("next_time_offset", time_offset_text(o.i_local_time_offset_polarity, o.i_next_time_offset));
          });
}

void fields(Node& n, const sectab_subtitling_dr_t& r) {
  entries(n, "subtitles_number", r.i_subtitles_number, "subtitle", r.p_subtitle,
          [](Node& e, const sectab_subtitle_t& s) {
            e.str("iso6392_language_code", latin1_text(s.i_iso6392_language_code, 3));
            e.num("subtitling_type", s.i_subtitling_type, Style::Hex8, names::subtitling_type);
            e.num("composition_page_id", s.i_composition_page_id, Style::Hex16);
            e.num("ancillary_page_id", s.i_ancillary_page_id, Style::Hex16);
          });
}

// The programme identification label: the day, month, hour and minute of the announced start.
void fields(Node& n, const sectab_PDC_dr_t& r) {
  n.num("day", r.i_PDC[0]).num("month", r.i_PDC[1]).num("hour", r.i_PDC[2]).num("minute", r.i_PDC[3]);
}

void fields(Node& n, const sectab_cuei_dr_t& r) {
  n.num("cue_stream_type", r.i_cue_stream_type, Style::Hex8, names::cue_stream_type);
}

// The fields of the record a codec made, or false when the codec refused the descriptor (the
// library wrote why on stderr).
template <class Record, class... Extra> bool show(const Record* r, Node& n, Extra... extra) {
  // The test comes before any field is written, so `n` is unchanged when the result is false. The
  // record is not freed here, because it stays with the descriptor it was decoded from.
  if (r == nullptr) return false;
  // The record's type picks the overload, and `extra` carries what the record itself does not
  // hold. The overloads have to be declared above this template: they are in an unnamed namespace,
  // where a call that depends on a template parameter does not find functions declared later. A
  // new codec needs its overload above and its case in decoded_fields().
  fields(n, *r, extra...);
  return true;
}

// Chooses the codec by the tag alone and fills `n` from its record. False covers both a tag
// without a codec and a descriptor that its codec refused; the caller treats the two alike. The
// tags are those of MPEG and DVB, so a descriptor from another tag space must not be passed in.
bool decoded_fields(sectab_descriptor_t& d, Node& n) {
  switch (d.i_tag) {
  case 0x02:
    return show(sectab_DecodeVStreamDr(&d), n);
  case 0x03:
    return show(sectab_DecodeAStreamDr(&d), n);
  case 0x04:
    return show(sectab_DecodeHierarchyDr(&d), n);
  case 0x05:
    return show(sectab_DecodeRegistrationDr(&d), n);
  case 0x06:
    return show(sectab_DecodeDSAlignmentDr(&d), n);
  case 0x07:
    return show(sectab_DecodeTargetBgGridDr(&d), n);
  case 0x08:
    return show(sectab_DecodeVWindowDr(&d), n);
  case 0x09:
    return show(sectab_DecodeCADr(&d), n);
  case 0x0a:
    return show(sectab_DecodeISO639Dr(&d), n);
  case 0x0b:
    return show(sectab_DecodeSystemClockDr(&d), n);
  case 0x0c:
    return show(sectab_DecodeMxBuffUtilizationDr(&d), n);
  case 0x0d:
    return show(sectab_DecodeCopyrightDr(&d), n);
  case 0x0e:
    return show(sectab_DecodeMaxBitrateDr(&d), n);
  case 0x0f:
    return show(sectab_DecodePrivateDataDr(&d), n);
  case 0x42:
    return show(sectab_DecodeStuffingDr(&d), n);
  case 0x43:
    return show(sectab_DecodeSatDelivSysDr(&d), n);
  case 0x44:
    return show(sectab_DecodeCableDelivSysDr(&d), n);
  case 0x45:
    return show(sectab_DecodeVBIDataDr(&d), n);
  case 0x46: // VBI teletext: the body of the teletext descriptor
  case 0x56:
    return show(sectab_DecodeTeletextDr(&d), n);
  case 0x47:
    return show(sectab_DecodeBouquetNameDr(&d), n);
  case 0x48:
    // The service descriptor's length goes along because its record alone does not tell whether
    // the names were copied.
    return show(sectab_DecodeServiceDr(&d), n, d.i_length);
  case 0x4d:
    return show(sectab_DecodeShortEventDr(&d), n);
  case 0x4e:
    return show(sectab_DecodeExtendedEventDr(&d), n);
  case 0x52:
    return show(sectab_DecodeStreamIdentifierDr(&d), n);
  case 0x55:
    return show(sectab_DecodeParentalRatingDr(&d), n);
  case 0x58:
    return show(sectab_DecodeLocalTimeOffsetDr(&d), n);
  case 0x59:
    return show(sectab_DecodeSubtitlingDr(&d), n);
  case 0x5a:
    return show(sectab_DecodeTerrDelivSysDr(&d), n);
  case 0x69:
    return show(sectab_DecodePDCDr(&d), n);
  case 0x8a:
    return show(sectab_DecodeCUEIDr(&d), n);
  default:
    return false;
  }
}

} // namespace

namespace {

// The descriptors of a list, named by the tags of `tags`; `decode` tells whether the tags are those
// of the codecs.
Node descriptor_array(const sectab_descriptor_t* list, NameTable tags, bool decode) {
  // A null list gives an empty array rather than no array, so a table's output has its
  // "descriptors" in either case.
  Node arr = Node::array("descriptors");
  for (auto* d = const_cast<sectab_descriptor_t*>(list); d != nullptr; d = d->p_next) {
    Node& n = arr.add(Node::object());
    // The raw bytes go in first and do not depend on a codec, so a descriptor that cannot be
    // decoded still appears with its tag, length and data.
    n.num("tag", d->i_tag, Style::Hex8, tags).num("length", d->i_length).hex("data", d->p_data, d->i_length);
    if (!decode) continue;
    // The decoded fields are gathered in a node apart from `n` and joined to it only on success;
    // otherwise a descriptor without a codec would show an empty "decoded" object.
    Node decoded = Node::object("decoded");
    // Decoding caches the record on the descriptor, which the table owns: the list is the
    // dump's to annotate even though it is handed in as const.
    if (decoded_fields(*d, decoded)) n.add(std::move(decoded));
  }
  return arr;
}

} // namespace

Node descriptors_node(const sectab_descriptor_t* list) {
  return descriptor_array(list, names::descriptor_tag, true);
}

// Decoding must stay off here, since the same numbers mean other things in the two tag spaces:
// 0x02 is the segmentation descriptor in SCTE 35, but decoded_fields() would hand it to the video
// stream codec and show fields that are not there.
Node splice_descriptors_node(const sectab_descriptor_t* list) {
  return descriptor_array(list, names::splice_descriptor_tag, false);
}

} // namespace sectab_tool
