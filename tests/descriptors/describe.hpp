// Text forms of the decoded records of the codec list: every meaningful field, name=value, in
// record order. Two records describe alike exactly when a client could not tell them apart, so the
// text serves both as the expected value of a test case and as the record comparison.
#pragma once

#include <cstdio>
#include <string>

#include "codec_list.hpp"

namespace sectab_test {

// Turns a decoded record into text that tests can compare or print. Each describe overload feeds
// the fields of one record type to a Fields object, whose methods append to a single string and
// return the object itself, so the calls chain and their order is the order of the text; str()
// ends the chain. The codec table picks the overload by record type, and the general copy_matches
// compares two such texts, so a field left out of an overload goes uncompared there. A codec added
// to the list needs an overload here.
class Fields {
public:
  // The separating space goes in front of a field and only when text already exists, so the result
  // has no space at either end. The buffer bounds name and value together: the longest name in
  // use, i_service_provider_name_length, takes 30 characters, and with the space, the equals sign
  // and 20 digits makes 52 of the 63 available. A much longer name would be cut without notice.
  Fields& num(const char* name, unsigned long v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%s=%lu", text_.empty() ? "" : " ", name, v);
    text_ += buf;
    return *this;
  }
  // Same buffer limit as num. The value is in lower case without padding, so 0x0A is written 0xa
  // and zero 0x0; expected texts must follow that form.
  Fields& hex(const char* name, unsigned long v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%s=0x%lx", text_.empty() ? "" : " ", name, v);
    text_ += buf;
    return *this;
  }
  // The used part of a byte array, in hexadecimal ("-" when empty); a count beyond the array's
  // capacity shows the whole array.
  Fields& bytes(const char* name, const uint8_t* p, size_t n, size_t capacity) {
    // This must come before the loop, which trusts n. Callers print the stored count in a field of
    // its own, so a count past the capacity still shows there while the dump stops at the end of
    // the array.
    if (n > capacity) n = capacity;
    text_ += text_.empty() ? "" : " ";
    text_ += name;
    text_ += '=';
    // The dash keeps an empty array visible as a value. Nothing is read through p in this case.
    if (n == 0) text_ += '-';
    for (size_t i = 0; i < n; ++i) {
      char buf[4];
      // Two digits for each byte, with no separator: 0x0A then 0xFF gives 0AFF. The fixed width is
      // what keeps the byte boundaries recoverable.
      std::snprintf(buf, sizeof buf, "%02X", p[i]);
      text_ += buf;
    }
    return *this;
  }
  // Copies n raw characters, embedded zeros included, since the length is explicit and no
  // terminator is looked for. There is no capacity check: the caller must pass a count that p
  // really holds, here the constant 3 of the language and country codes.
  Fields& chars(const char* name, const uint8_t* p, size_t n) {
    text_ += text_.empty() ? "" : " ";
    text_ += name;
    text_ += '=';
    text_.append(reinterpret_cast<const char*>(p), n);
    return *this;
  }
  // Returns a copy, which lets an overload build on a temporary Fields() and return the text after
  // that temporary is gone.
  std::string str() const { return text_; }

private:
  // The fields so far; being empty is also the sign that the next one is the first and takes no
  // space.
  std::string text_;
};

inline std::string describe(const sectab_vstream_dr_t& r) {
  Fields f;
  // A named object is used instead of one chain because the fields to show depend on b_mpeg2. When
  // it is false, two records that differ only in the leftover values of the last three fields give
  // the same text and count as equal.
  f.num("b_multiple_frame_rate", static_cast<unsigned>(r.b_multiple_frame_rate))
      .num("i_frame_rate_code", r.i_frame_rate_code)
      .num("b_mpeg2", static_cast<unsigned>(r.b_mpeg2))
      .num("b_constrained_parameter", static_cast<unsigned>(r.b_constrained_parameter))
      .num("b_still_picture", static_cast<unsigned>(r.b_still_picture));
  // The last three fields mean something only in the long form.
  if (r.b_mpeg2)
    f.hex("i_profile_level_indication", r.i_profile_level_indication)
        .num("i_chroma_format", r.i_chroma_format)
        .num("b_frame_rate_extension", static_cast<unsigned>(r.b_frame_rate_extension));
  return f.str();
}

inline std::string describe(const sectab_astream_dr_t& r) {
  return Fields()
      .num("b_free_format", static_cast<unsigned>(r.b_free_format))
      .num("i_id", r.i_id)
      .num("i_layer", r.i_layer)
      .str();
}

inline std::string describe(const sectab_hierarchy_dr_t& r) {
  return Fields()
      .num("i_h_type", r.i_h_type)
      .num("i_h_layer_index", r.i_h_layer_index)
      .num("i_h_embedded_layer", r.i_h_embedded_layer)
      .num("i_h_priority", r.i_h_priority)
      .str();
}

inline std::string describe(const sectab_registration_dr_t& r) {
  return Fields()
      .hex("i_format_identifier", r.i_format_identifier)
      .num("i_additional_length", r.i_additional_length)
      .bytes("i_additional_info", r.i_additional_info, r.i_additional_length, sizeof r.i_additional_info)
      .str();
}

inline std::string describe(const sectab_ds_alignment_dr_t& r) {
  return Fields().num("i_alignment_type", r.i_alignment_type).str();
}

inline std::string describe(const sectab_target_bg_grid_dr_t& r) {
  return Fields()
      .num("i_horizontal_size", r.i_horizontal_size)
      .num("i_vertical_size", r.i_vertical_size)
      .num("i_pel_aspect_ratio", r.i_pel_aspect_ratio)
      .str();
}

inline std::string describe(const sectab_vwindow_dr_t& r) {
  return Fields()
      .num("i_horizontal_offset", r.i_horizontal_offset)
      .num("i_vertical_offset", r.i_vertical_offset)
      .num("i_window_priority", r.i_window_priority)
      .str();
}

inline std::string describe(const sectab_ca_dr_t& r) {
  return Fields()
      .hex("i_ca_system_id", r.i_ca_system_id)
      .hex("i_ca_pid", r.i_ca_pid)
      .num("i_private_length", r.i_private_length)
      .bytes("i_private_data", r.i_private_data, r.i_private_length, sizeof r.i_private_data)
      .str();
}

inline std::string describe(const sectab_iso639_dr_t& r) {
  Fields f;
  f.num("i_code_count", r.i_code_count);
  // The count is printed as stored, but at most 64 entries are read: a count of 70 shows
  // i_code_count=70 followed by 64 entries. Field names repeat for each entry, so position alone
  // tells the entries apart.
  for (size_t i = 0; i < r.i_code_count && i < 64; ++i)
    f.chars("code", r.code[i].iso_639_code, 3).num("i_audio_type", r.code[i].i_audio_type);
  return f.str();
}

inline std::string describe(const sectab_system_clock_dr_t& r) {
  return Fields()
      .num("b_external_clock_ref", static_cast<unsigned>(r.b_external_clock_ref))
      .num("i_clock_accuracy_integer", r.i_clock_accuracy_integer)
      .num("i_clock_accuracy_exponent", r.i_clock_accuracy_exponent)
      .str();
}

inline std::string describe(const sectab_mx_buff_utilization_dr_t& r) {
  // Unlike the video stream's long-form fields, the two values after the flag are shown whatever
  // the flag says, so an expected text has to include them even for b_mdv_valid=0.
  return Fields()
      .num("b_mdv_valid", static_cast<unsigned>(r.b_mdv_valid))
      .num("i_mx_delay_variation", r.i_mx_delay_variation)
      .num("i_mx_strategy", r.i_mx_strategy)
      .str();
}

inline std::string describe(const sectab_copyright_dr_t& r) {
  return Fields()
      .hex("i_copyright_identifier", r.i_copyright_identifier)
      .num("i_additional_length", r.i_additional_length)
      .bytes("i_additional_info", r.i_additional_info, r.i_additional_length, sizeof r.i_additional_info)
      .str();
}

inline std::string describe(const sectab_max_bitrate_dr_t& r) {
  return Fields().num("i_max_bitrate", r.i_max_bitrate).str();
}

inline std::string describe(const sectab_private_data_dr_t& r) {
  return Fields().hex("i_private_data", r.i_private_data).str();
}

inline std::string describe(const sectab_stuffing_dr_t& r) {
  return Fields()
      .num("i_stuffing_length", r.i_stuffing_length)
      .bytes("i_stuffing_byte", r.i_stuffing_byte, r.i_stuffing_length, sizeof r.i_stuffing_byte)
      .str();
}

inline std::string describe(const sectab_bouquet_name_dr_t& r) {
  return Fields()
      .num("i_name_length", r.i_name_length)
      .bytes("i_char", r.i_char, r.i_name_length, sizeof r.i_char)
      .str();
}

// The names as far as their lengths go: meaningful for a record whose names were copied (a
// truncated body leaves a length beyond what was copied; its tests look at the fields one by one).
inline std::string describe(const sectab_service_dr_t& r) {
  // Names are dumped in hexadecimal, not as characters, so a space or control byte inside a name
  // cannot be mistaken for a field separator.
  return Fields()
      .hex("i_service_type", r.i_service_type)
      .num("i_service_provider_name_length", r.i_service_provider_name_length)
      .bytes("i_service_provider_name", r.i_service_provider_name, r.i_service_provider_name_length,
             sizeof r.i_service_provider_name)
      .num("i_service_name_length", r.i_service_name_length)
      .bytes("i_service_name", r.i_service_name, r.i_service_name_length, sizeof r.i_service_name)
      .str();
}

inline std::string describe(const sectab_short_event_dr_t& r) {
  // The lengths are signed. Without this step a length of -1 would convert to a huge size_t and
  // bytes would dump the whole array; with it the dump is a dash. The length field itself still
  // shows the negative value, wrapped to a large unsigned number, so it stays distinct from 0.
  auto used = [](int32_t n) { return n < 0 ? size_t{0} : static_cast<size_t>(n); };
  return Fields()
      .chars("i_iso_639_code", r.i_iso_639_code, 3)
      .num("i_event_name_length", static_cast<unsigned long>(r.i_event_name_length))
      .bytes("i_event_name", r.i_event_name, used(r.i_event_name_length), sizeof r.i_event_name)
      .num("i_text_length", static_cast<unsigned long>(r.i_text_length))
      .bytes("i_text", r.i_text, used(r.i_text_length), sizeof r.i_text)
      .str();
}

// The strings are read through the pointers, wherever these point; where they point is not shown
// (a copy holds the same strings at other addresses), only each string's offset in the record's
// own i_buffer, which tells whether the record is self-contained.
inline std::string describe(const sectab_extended_event_dr_t& r) {
  Fields f;
  // The end of i_buffer itself counts as inside, since an empty string may sit right there. A
  // pointer five bytes in gives 5. Every outside pointer gives the same 9999, so this text cannot
  // tell two outside addresses apart; copy_matches for this record compares those pointers itself.
  auto offset = [&](const uint8_t* p) -> unsigned long {
    if (p < r.i_buffer || p > r.i_buffer + sizeof r.i_buffer) return 9999;  // outside the record
    return static_cast<unsigned long>(p - r.i_buffer);
  };
  f.num("i_descriptor_number", r.i_descriptor_number)
      .num("i_last_descriptor_number", r.i_last_descriptor_number)
      .chars("i_iso_639_code", r.i_iso_639_code, 3)
      .num("i_entry_count", static_cast<unsigned long>(r.i_entry_count));
  // A negative entry count runs no iteration. The strings lie behind pointers, so there is no
  // array size to bound them by and 255 is given as the limit. A two-byte description at the start
  // of the buffer followed by a one-byte item reads like description=4142 @=0 item=43 @=2.
  for (int k = 0; k < r.i_entry_count && k < 126; ++k)
    f.bytes("description", r.i_item_description[k], r.i_item_description_length[k], 255)
        .num("@", offset(r.i_item_description[k]))
        .bytes("item", r.i_item[k], r.i_item_length[k], 255)
        .num("@", offset(r.i_item[k]));
  // A negative length reads nothing, as in the short event, yet the offset of i_text is still
  // shown.
  f.num("i_text_length", static_cast<unsigned long>(r.i_text_length))
      .bytes("i_text", r.i_text, r.i_text_length < 0 ? 0 : static_cast<size_t>(r.i_text_length), 255)
      .num("@", offset(r.i_text));
  return f.str();
}

inline std::string describe(const sectab_stream_identifier_dr_t& r) {
  return Fields().hex("i_component_tag", r.i_component_tag).str();
}

inline std::string describe(const sectab_parental_rating_dr_t& r) {
  Fields f;
  f.num("i_ratings_number", r.i_ratings_number);
  for (size_t i = 0; i < r.i_ratings_number && i < 64; ++i)
    f.hex("i_country_code", r.p_parental_rating[i].i_country_code).num("i_rating", r.p_parental_rating[i].i_rating);
  return f.str();
}

inline std::string describe(const sectab_sat_deliv_sys_dr_t& r) {
  // DVB codes the frequency, orbital position and symbol rate in BCD, so hexadecimal shows their
  // decimal digits: 0x01175725 prints as 0x1175725, the leading zero dropped.
  return Fields()
      .hex("i_frequency", r.i_frequency)
      .hex("i_orbital_position", r.i_orbital_position)
      .num("i_west_east_flag", r.i_west_east_flag)
      .num("i_polarization", r.i_polarization)
      .num("i_roll_off", r.i_roll_off)
      .num("i_modulation_system", r.i_modulation_system)
      .num("i_modulation_type", r.i_modulation_type)
      .hex("i_symbol_rate", r.i_symbol_rate)
      .num("i_fec_inner", r.i_fec_inner)
      .str();
}

inline std::string describe(const sectab_cable_deliv_sys_dr_t& r) {
  return Fields()
      .hex("i_frequency", r.i_frequency)
      .num("i_modulation", r.i_modulation)
      .hex("i_symbol_rate", r.i_symbol_rate)
      .num("i_fec_inner", r.i_fec_inner)
      .num("i_fec_outer", r.i_fec_outer)
      .str();
}

inline std::string describe(const sectab_terr_deliv_sys_dr_t& r) {
  // The frequency is decimal here, unlike the satellite and cable ones, because DVB carries the
  // terrestrial frequency as a plain binary number.
  return Fields()
      .num("i_centre_frequency", r.i_centre_frequency)
      .num("i_bandwidth", r.i_bandwidth)
      .num("i_priority", r.i_priority)
      .num("i_time_slice_indicator", r.i_time_slice_indicator)
      .num("i_mpe_fec_indicator", r.i_mpe_fec_indicator)
      .num("i_constellation", r.i_constellation)
      .num("i_hierarchy_information", r.i_hierarchy_information)
      .num("i_code_rate_hp_stream", r.i_code_rate_hp_stream)
      .num("i_code_rate_lp_stream", r.i_code_rate_lp_stream)
      .num("i_guard_interval", r.i_guard_interval)
      .num("i_transmission_mode", r.i_transmission_mode)
      .num("i_other_frequency_flag", r.i_other_frequency_flag)
      .str();
}

// The line entries of the services 1 to 7 as parity/offset; those of the other services carry
// nothing and are not shown.
inline std::string describe(const sectab_vbi_dr_t& r) {
  Fields f;
  f.num("i_services_number", r.i_services_number);
  for (size_t k = 0; k < r.i_services_number && k < 85; ++k) {
    const sectab_vbidata_t& s = r.p_services[k];
    f.num("i_data_service_id", s.i_data_service_id).num("i_lines", s.i_lines);
    // The test follows the printing of the id and line count, so a skipped service still appears:
    // id 9 with 3 lines gives i_data_service_id=9 i_lines=3 and no parity. The loop goes on to the
    // services after it. For ids 1 to 7, i_lines must count entries that p_lines holds.
    if (s.i_data_service_id < 1 || s.i_data_service_id > 7) continue;
    for (size_t j = 0; j < s.i_lines; ++j)
      f.num("i_parity", s.p_lines[j].i_parity).num("i_line_offset", s.p_lines[j].i_line_offset);
  }
  return f.str();
}

inline std::string describe(const sectab_teletext_dr_t& r) {
  Fields f;
  f.num("i_pages_number", r.i_pages_number);
  // The page number is in hexadecimal because teletext pages are numbered by two hexadecimal
  // digits, while the magazine is a single small number.
  for (size_t k = 0; k < r.i_pages_number && k < 64; ++k)
    f.chars("language", r.p_pages[k].i_iso6392_language_code, 3)
        .num("i_teletext_type", r.p_pages[k].i_teletext_type)
        .num("i_teletext_magazine_number", r.p_pages[k].i_teletext_magazine_number)
        .hex("i_teletext_page_number", r.p_pages[k].i_teletext_page_number);
  return f.str();
}

inline std::string describe(const sectab_local_time_offset_dr_t& r) {
  Fields f;
  f.num("i_local_time_offsets_number", r.i_local_time_offsets_number);
  for (size_t k = 0; k < r.i_local_time_offsets_number && k < 19; ++k) {
    const sectab_local_time_offset_t& e = r.p_local_time_offset[k];
    // The offsets and the time of change hold BCD digits in DVB, hence hexadecimal: one hour,
    // 0x0100, prints as 0x100, and 0xc079124500 is the date 0xc079 followed by 12:45:00.
    f.chars("country", e.i_country_code, 3)
        .num("i_country_region_id", e.i_country_region_id)
        .num("i_local_time_offset_polarity", e.i_local_time_offset_polarity)
        .hex("i_local_time_offset", e.i_local_time_offset)
        .hex("i_time_of_change", static_cast<unsigned long>(e.i_time_of_change))
        .hex("i_next_time_offset", e.i_next_time_offset);
  }
  return f.str();
}

inline std::string describe(const sectab_subtitling_dr_t& r) {
  Fields f;
  f.num("i_subtitles_number", r.i_subtitles_number);
  for (size_t k = 0; k < r.i_subtitles_number && k < 20; ++k)
    f.chars("language", r.p_subtitle[k].i_iso6392_language_code, 3)
        .hex("i_subtitling_type", r.p_subtitle[k].i_subtitling_type)
        .num("i_composition_page_id", r.p_subtitle[k].i_composition_page_id)
        .num("i_ancillary_page_id", r.p_subtitle[k].i_ancillary_page_id);
  return f.str();
}

inline std::string describe(const sectab_PDC_dr_t& r) {
  // The four values sit in one array, so the names here are labels for positions, not field names.
  // The index order is fixed: swapping two labels would change the expected texts but no
  // comparison between records.
  return Fields()
      .num("day", r.i_PDC[0])
      .num("month", r.i_PDC[1])
      .num("hour", r.i_PDC[2])
      .num("minute", r.i_PDC[3])
      .str();
}

inline std::string describe(const sectab_cuei_dr_t& r) {
  return Fields().num("i_cue_stream_type", r.i_cue_stream_type).str();
}

}  // namespace sectab_test
