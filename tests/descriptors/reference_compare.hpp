// The comparison of decoded descriptors with the reference decodes made by an independent decoder
// (reference/NAME.json beside the test streams), field by field, shared by the tests that find the
// descriptors in PMTs and CATs and those that find them in SDTs, EITs, BATs and NITs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "descriptors/codecs.hpp"
#include "descriptors/dvb_text.hpp"
#include "support/stderr_capture.hpp"

namespace sectab_test {

// The reference decodes are JSON arrays of tables, each an object whose "#name" is the table or
// descriptor name, whose "#nodes" are its children (objects, or strings of text and hexadecimal
// bytes) and whose other members are its fields.
using Json = nlohmann::json;

// The value of an object's member, or null when there is none.
inline const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

inline std::string name_of(const Json& j) {
  const Json* n = member(j, "#name");
  return n != nullptr && n->is_string() ? n->get<std::string>() : std::string();
}

// The "#nodes" children, empty when there are none.
inline const Json& nodes_of(const Json& j) {
  static const Json none = Json::array();
  const Json* n = member(j, "#nodes");
  return n != nullptr && n->is_array() ? *n : none;
}

// An integer field; a negative one as its two's complement, anything else 0.
inline uint64_t number_of(const Json& j) {
  if (j.is_number_unsigned()) return j.get<uint64_t>();
  if (j.is_number_integer()) return static_cast<uint64_t>(j.get<int64_t>());
  return 0;
}

// A string as it is, an integer as its decimal text (the reference writes some values one way,
// some the other); empty for anything else.
inline std::string text_of(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return j.dump();
  return "";
}

// The reference decode in `text`: an array, or a discarded value when it does not parse.
inline Json parse_reference(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  return j.is_array() ? j : Json(Json::value_t::discarded);
}

// The reference decoder's name for each tag.
inline const std::map<uint8_t, std::string>& reference_names() {
  static const std::map<uint8_t, std::string> names{
      {0x02, "video_stream_descriptor"},
      {0x03, "audio_stream_descriptor"},
      {0x04, "hierarchy_descriptor"},
      {0x05, "registration_descriptor"},
      {0x06, "data_stream_alignment_descriptor"},
      {0x07, "target_background_grid_descriptor"},
      {0x08, "video_window_descriptor"},
      {0x09, "CA_descriptor"},
      {0x0a, "ISO_639_language_descriptor"},
      {0x0b, "system_clock_descriptor"},
      {0x0c, "multiplex_buffer_utilization_descriptor"},
      {0x0d, "copyright_descriptor"},
      {0x0e, "maximum_bitrate_descriptor"},
      {0x0f, "private_data_indicator_descriptor"},
      {0x42, "DVB_stuffing_descriptor"},
      {0x43, "satellite_delivery_system_descriptor"},
      {0x44, "cable_delivery_system_descriptor"},
      {0x45, "VBI_data_descriptor"},
      {0x46, "VBI_teletext_descriptor"},
      {0x47, "bouquet_name_descriptor"},
      {0x48, "service_descriptor"},
      {0x4d, "short_event_descriptor"},
      {0x4e, "extended_event_descriptor"},
      {0x52, "stream_identifier_descriptor"},
      {0x55, "parental_rating_descriptor"},
      {0x56, "teletext_descriptor"},
      {0x58, "local_time_offset_descriptor"},
      {0x59, "subtitling_descriptor"},
      {0x5a, "terrestrial_delivery_system_descriptor"},
      {0x69, "PDC_descriptor"},
      {0x8a, "cue_identifier_descriptor"},
  };
  return names;
}

inline std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    s += buf;
  }
  return s;
}

// The hexadecimal text nodes of `node` ("01 02 03"), upper case, without their spaces.
inline std::string text_bytes(const Json& node) {
  std::string out;
  for (const Json& text : nodes_of(node))
    for (char ch : text_of(text))
      if (!std::isspace(static_cast<unsigned char>(ch))) out += static_cast<char>(std::toupper(ch));
  return out;
}

// The bytes of a child such as {"#name": "private_data", "#nodes": ["01 02 03"]}; empty when the
// child is absent (no bytes).
inline std::string child_bytes(const Json& ref, const char* child) {
  for (const Json& n : nodes_of(ref))
    if (name_of(n) == child) return text_bytes(n);
  return "";
}

// What was compared, per tag.
struct Tally {
  std::array<size_t, 256> decoded{}; // by tag
  size_t refused_long_form = 0;
};

class DescriptorCheck {
public:
  DescriptorCheck(const std::string& where, const Json& ref) : where_(where), ref_(ref) {}

  // A field of the reference (a number or a flag) against ours.
  void field(const char* name, uint64_t ours) {
    const Json* theirs = member(ref_, name);
    if (theirs == nullptr) {
      ADD_FAILURE() << where_ << ": the reference has no " << name;
      return;
    }
    const uint64_t value = theirs->is_boolean() ? (theirs->get<bool>() ? 1 : 0) : number_of(*theirs);
    EXPECT_EQ(ours, value) << where_ << ": " << name;
  }
  void bytes(const char* child, const uint8_t* p, size_t n) {
    EXPECT_EQ(hex(p, n), child_bytes(ref_, child)) << where_ << ": " << child;
  }
  // A member that the reference writes as text (a name, a signed number, a formatted value).
  void text(const char* name, const std::string& ours) {
    const Json* theirs = member(ref_, name);
    if (theirs == nullptr) {
      ADD_FAILURE() << where_ << ": the reference has no " << name;
      return;
    }
    EXPECT_EQ(ours, text_of(*theirs)) << where_ << ": " << name;
  }
  void absent(const char* name) { EXPECT_EQ(member(ref_, name), nullptr) << where_ << ": " << name; }

private:
  const std::string& where_;
  const Json& ref_;
};

// A string member of the reference ("service_name": "..."); empty when it is absent (an empty
// string).
inline std::string member_text(const Json& ref, const char* name) {
  const Json* m = member(ref, name);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// The text of a child such as {"#name": "event_name", "#nodes": ["Evening News"]}; empty when the
// child is absent.
inline std::string child_text(const Json& ref, const char* child) {
  for (const Json& n : nodes_of(ref))
    if (name_of(n) == child) {
      std::string out;
      for (const Json& text : nodes_of(n)) out += text_of(text);
      return out;
    }
  return "";
}

inline void expect_text(const uint8_t* raw, size_t n, const std::string& theirs, const std::string& where,
                        const char* what) {
  EXPECT_TRUE(dvb_text_matches(raw, n, theirs)) << where << ": " << what << ": ours " << hex(raw, n) << " ("
                                                << dvb_text_rendering(raw, n) << "), reference \"" << theirs << "\"";
}

inline void compare_dvb_fields(const sectab_descriptor_t& d, const void* decoded, const Json& ref,
                               const std::string& where) {
  DescriptorCheck check(where, ref);
  const auto chars = [](const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
  switch (d.i_tag) {
  case 0x42: {
    const auto& r = *static_cast<const sectab_stuffing_dr_t*>(decoded);
    EXPECT_EQ(hex(r.i_stuffing_byte, r.i_stuffing_length), text_bytes(ref)) << where;
    break;
  }
  case 0x47: {
    const auto& r = *static_cast<const sectab_bouquet_name_dr_t*>(decoded);
    expect_text(r.i_char, r.i_name_length, member_text(ref, "bouquet_name"), where, "bouquet_name");
    break;
  }
  case 0x48: {
    const auto& r = *static_cast<const sectab_service_dr_t*>(decoded);
    check.field("service_type", r.i_service_type);
    expect_text(r.i_service_provider_name, r.i_service_provider_name_length, member_text(ref, "service_provider_name"),
                where, "service_provider_name");
    expect_text(r.i_service_name, r.i_service_name_length, member_text(ref, "service_name"), where, "service_name");
    break;
  }
  case 0x4d: {
    const auto& r = *static_cast<const sectab_short_event_dr_t*>(decoded);
    EXPECT_EQ(chars(r.i_iso_639_code, 3), member_text(ref, "language_code")) << where;
    expect_text(r.i_event_name, static_cast<size_t>(r.i_event_name_length), child_text(ref, "event_name"), where,
                "event_name");
    expect_text(r.i_text, static_cast<size_t>(r.i_text_length), child_text(ref, "text"), where, "text");
    break;
  }
  case 0x4e: {
    const auto& r = *static_cast<const sectab_extended_event_dr_t*>(decoded);
    check.field("descriptor_number", r.i_descriptor_number);
    check.field("last_descriptor_number", r.i_last_descriptor_number);
    EXPECT_EQ(chars(r.i_iso_639_code, 3), member_text(ref, "language_code")) << where;
    expect_text(r.i_text, static_cast<size_t>(r.i_text_length), child_text(ref, "text"), where, "text");
    std::vector<const Json*> items;
    for (const Json& n : nodes_of(ref))
      if (name_of(n) == "item") items.push_back(&n);
    ASSERT_EQ(static_cast<size_t>(r.i_entry_count), items.size()) << where << ": items";
    for (size_t k = 0; k < items.size(); ++k) {
      const std::string at = where + ", item " + std::to_string(k);
      expect_text(r.i_item_description[k], r.i_item_description_length[k], child_text(*items[k], "description"), at,
                  "description");
      expect_text(r.i_item[k], r.i_item_length[k], child_text(*items[k], "name"), at, "name");
    }
    break;
  }
  case 0x52:
    check.field("component_tag", static_cast<const sectab_stream_identifier_dr_t*>(decoded)->i_component_tag);
    break;
  case 0x55: {
    const auto& r = *static_cast<const sectab_parental_rating_dr_t*>(decoded);
    std::vector<const Json*> countries;
    for (const Json& n : nodes_of(ref))
      if (name_of(n) == "country") countries.push_back(&n);
    ASSERT_EQ(r.i_ratings_number, countries.size()) << where << ": countries";
    for (size_t k = 0; k < countries.size(); ++k) {
      const uint32_t code = r.p_parental_rating[k].i_country_code;
      EXPECT_EQ(code >> 24, 0U) << where;
      const char ours[] = {static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code), 0};
      EXPECT_EQ(std::string(ours), member_text(*countries[k], "country_code")) << where << ", country " << k;
      DescriptorCheck(where + ", country " + std::to_string(k), *countries[k])
          .field("rating", r.p_parental_rating[k].i_rating);
    }
    break;
  }
  default:
    ADD_FAILURE() << where << ": tag " << int{d.i_tag} << " is not a DVB service or event descriptor";
  }
}

// The children of `ref` named `name`, in order.
inline std::vector<const Json*> children(const Json& ref, const char* name) {
  std::vector<const Json*> out;
  for (const Json& n : nodes_of(ref))
    if (name_of(n) == name) out.push_back(&n);
  return out;
}

// The decimal value of the `digits` BCD digits in the low bits of `bits`.
inline uint64_t bcd_value(uint64_t bits, int digits) {
  uint64_t v = 0;
  for (int i = digits - 1; i >= 0; --i) v = v * 10 + ((bits >> (4 * i)) & 0xF);
  return v;
}

// 11778000000 as "11,778,000,000", as the reference writes frequencies and rates.
inline std::string with_commas(uint64_t v) {
  const std::string digits = std::to_string(v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The reference's name of a code value: its entry in `names`, or the value in hexadecimal beyond
// them (as it writes a reserved code rate).
inline std::string code_name(std::initializer_list<const char*> names, unsigned v) {
  if (v < names.size()) return names.begin()[v];
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// FEC_inner of the satellite and cable descriptors (ETSI EN 300 468, table 35).
inline std::string fec_inner_name(unsigned v) {
  if (v == 15) return "none";
  return code_name({"undefined", "1/2", "2/3", "3/4", "5/6", "7/8", "8/9", "3/5", "4/5", "9/10"}, v);
}

// An MJD with six BCD digits of UTC, the 40 bits of a DVB time, as "YYYY-MM-DD hh:mm:ss" (the
// civil date of the day count, proleptic Gregorian).
inline std::string dvb_time(uint64_t bits) {
  const int64_t days = static_cast<int64_t>(bits >> 24) - 40587; // MJD 40587 is 1970-01-01
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(bcd_value(bits >> 16 & 0xFF, 2)),
                static_cast<int>(bcd_value(bits >> 8 & 0xFF, 2)), static_cast<int>(bcd_value(bits & 0xFF, 2)));
  return buf;
}

// The delivery system descriptors: the BCD values and codes as the reference names them.
inline void compare_delivery_fields(const sectab_descriptor_t& d, const void* decoded, const Json& ref,
                                    const std::string& where) {
  DescriptorCheck check(where, ref);
  switch (d.i_tag) {
  case 0x43: {
    // GHz with five decimals, degrees with one, Msymbol/s with four.
    const auto& r = *static_cast<const sectab_sat_deliv_sys_dr_t*>(decoded);
    check.text("frequency", with_commas(bcd_value(r.i_frequency, 8) * 10000));
    const uint64_t position = bcd_value(r.i_orbital_position, 4);
    check.text("orbital_position", std::to_string(position / 10) + "." + std::to_string(position % 10));
    check.text("west_east_flag", r.i_west_east_flag ? "east" : "west");
    check.text("polarization", code_name({"horizontal", "vertical", "left", "right"}, r.i_polarization));
    check.text("modulation_system", r.i_modulation_system ? "DVB-S2" : "DVB-S");
    // roll_off means something in DVB-S2 only.
    if (r.i_modulation_system)
      check.text("roll_off", code_name({"0.35", "0.25", "0.20"}, r.i_roll_off));
    else
      check.absent("roll_off");
    check.text("modulation_type", code_name({"auto", "QPSK", "8PSK", "16-QAM"}, r.i_modulation_type));
    check.text("symbol_rate", with_commas(bcd_value(r.i_symbol_rate, 7) * 100));
    check.text("fec_inner", fec_inner_name(r.i_fec_inner));
    EXPECT_EQ(r.i_symbol_rate >> 28, 0U) << where;
    break;
  }
  case 0x44: {
    // MHz with four decimals, Msymbol/s with four.
    const auto& r = *static_cast<const sectab_cable_deliv_sys_dr_t*>(decoded);
    check.text("frequency", with_commas(bcd_value(r.i_frequency, 8) * 100));
    check.text("fec_outer", code_name({"undefined", "none", "RS"}, r.i_fec_outer));
    check.text("modulation",
               code_name({"undefined", "16-QAM", "32-QAM", "64-QAM", "128-QAM", "256-QAM"}, r.i_modulation));
    check.text("symbol_rate", with_commas(bcd_value(r.i_symbol_rate, 7) * 100));
    check.text("fec_inner", fec_inner_name(r.i_fec_inner));
    EXPECT_EQ(r.i_symbol_rate >> 28, 0U) << where;
    break;
  }
  case 0x5a: {
    // Units of 10 Hz; the two indicators are set when the feature is not used.
    const auto& r = *static_cast<const sectab_terr_deliv_sys_dr_t*>(decoded);
    const auto rate = [](unsigned v) { return code_name({"1/2", "2/3", "3/4", "5/6", "7/8"}, v); };
    // The reference shows a centre_frequency of all ones (the networks of test-184, which leave the
    // field unset) as 0.
    const uint64_t centre = r.i_centre_frequency == 0xFFFFFFFF ? 0 : uint64_t{r.i_centre_frequency} * 10;
    check.text("centre_frequency", with_commas(centre));
    check.text("bandwidth", code_name({"8MHz", "7MHz", "6MHz", "5MHz"}, r.i_bandwidth));
    check.text("priority", r.i_priority ? "HP" : "LP");
    check.field("no_time_slicing", r.i_time_slice_indicator);
    check.field("no_mpe_fec", r.i_mpe_fec_indicator);
    check.text("constellation", code_name({"QPSK", "16-QAM", "64-QAM"}, r.i_constellation));
    check.field("hierarchy_information", r.i_hierarchy_information);
    check.text("code_rate_hp_stream", rate(r.i_code_rate_hp_stream));
    check.text("code_rate_lp_stream", rate(r.i_code_rate_lp_stream));
    check.text("guard_interval", code_name({"1/32", "1/16", "1/8", "1/4"}, r.i_guard_interval));
    check.text("transmission_mode", code_name({"2k", "8k", "4k"}, r.i_transmission_mode));
    check.field("other_frequency", r.i_other_frequency_flag);
    break;
  }
  default:
    ADD_FAILURE() << where << ": tag " << int{d.i_tag} << " is not a delivery system descriptor";
  }
}

// The component, time and identification descriptors.
inline void compare_component_fields(const sectab_descriptor_t& d, const void* decoded, const Json& ref,
                                     const std::string& where) {
  DescriptorCheck check(where, ref);
  const auto chars = [](const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 3); };
  switch (d.i_tag) {
  case 0x45: {
    const auto& r = *static_cast<const sectab_vbi_dr_t*>(decoded);
    const auto services = children(ref, "service");
    ASSERT_EQ(r.i_services_number, services.size()) << where << ": services";
    for (size_t k = 0; k < services.size(); ++k) {
      const sectab_vbidata_t& s = r.p_services[k];
      const std::string at = where + ", service " + std::to_string(k);
      DescriptorCheck(at, *services[k]).field("data_service_id", s.i_data_service_id);
      if (s.i_data_service_id < 1 || s.i_data_service_id > 7) continue;
      const auto fields = children(*services[k], "field");
      ASSERT_EQ(s.i_lines, fields.size()) << at << ": fields";
      for (size_t j = 0; j < fields.size(); ++j) {
        DescriptorCheck line(at + ", field " + std::to_string(j), *fields[j]);
        line.field("field_parity", s.p_lines[j].i_parity);
        line.field("line_offset", s.p_lines[j].i_line_offset);
      }
    }
    break;
  }
  case 0x46:
  case 0x56: {
    // The reference gives the page as a decimal number of magazine (0 meaning 8) and the two BCD
    // digits of the page.
    const auto& r = *static_cast<const sectab_teletext_dr_t*>(decoded);
    const auto pages = children(ref, "teletext");
    ASSERT_EQ(r.i_pages_number, pages.size()) << where << ": pages";
    for (size_t k = 0; k < pages.size(); ++k) {
      const sectab_teletextpage_t& p = r.p_pages[k];
      DescriptorCheck page(where + ", page " + std::to_string(k), *pages[k]);
      page.text("language_code", chars(p.i_iso6392_language_code));
      page.field("teletext_type", p.i_teletext_type);
      const unsigned magazine = p.i_teletext_magazine_number == 0 ? 8 : p.i_teletext_magazine_number;
      page.field("page_number", magazine * 100 + bcd_value(p.i_teletext_page_number, 2));
    }
    break;
  }
  case 0x58: {
    // Offsets in minutes, negative when the polarity is set, for both offsets.
    const auto& r = *static_cast<const sectab_local_time_offset_dr_t*>(decoded);
    const auto regions = children(ref, "region");
    ASSERT_EQ(r.i_local_time_offsets_number, regions.size()) << where << ": regions";
    for (size_t k = 0; k < regions.size(); ++k) {
      const sectab_local_time_offset_t& e = r.p_local_time_offset[k];
      const auto minutes = [&](uint16_t bcd) {
        const auto m = static_cast<int64_t>(bcd_value(bcd >> 8, 2) * 60 + bcd_value(bcd & 0xFF, 2));
        return std::to_string(e.i_local_time_offset_polarity ? -m : m);
      };
      DescriptorCheck region(where + ", region " + std::to_string(k), *regions[k]);
      region.text("country_code", chars(e.i_country_code));
      region.field("country_region_id", e.i_country_region_id);
      region.text("local_time_offset", minutes(e.i_local_time_offset));
      region.text("time_of_change", dvb_time(e.i_time_of_change));
      region.text("next_time_offset", minutes(e.i_next_time_offset));
      EXPECT_EQ(e.i_time_of_change >> 40, 0U) << where;
    }
    break;
  }
  case 0x59: {
    const auto& r = *static_cast<const sectab_subtitling_dr_t*>(decoded);
    const auto subtitles = children(ref, "subtitling");
    ASSERT_EQ(r.i_subtitles_number, subtitles.size()) << where << ": subtitles";
    for (size_t k = 0; k < subtitles.size(); ++k) {
      const sectab_subtitle_t& e = r.p_subtitle[k];
      DescriptorCheck subtitle(where + ", subtitle " + std::to_string(k), *subtitles[k]);
      subtitle.text("language_code", chars(e.i_iso6392_language_code));
      subtitle.field("subtitling_type", e.i_subtitling_type);
      subtitle.field("composition_page_id", e.i_composition_page_id);
      subtitle.field("ancillary_page_id", e.i_ancillary_page_id);
    }
    break;
  }
  case 0x69: {
    // "MM-DD hh:mm".
    const auto& r = *static_cast<const sectab_PDC_dr_t*>(decoded);
    char label[32];
    std::snprintf(label, sizeof label, "%02d-%02d %02d:%02d", r.i_PDC[1], r.i_PDC[0], r.i_PDC[2], r.i_PDC[3]);
    check.text("programme_identification_label", label);
    break;
  }
  case 0x8a:
    // SCTE 35, table 6.
    check.text("cue_stream_type",
               code_name({"insert_null_schedule", "all", "segmentation", "tiered_splicing", "tiered_segmentation"},
                         static_cast<const sectab_cuei_dr_t*>(decoded)->i_cue_stream_type));
    break;
  default:
    ADD_FAILURE() << where << ": tag " << int{d.i_tag} << " is not a component, time or identification descriptor";
  }
}

inline void compare_fields(const sectab_descriptor_t& d, const void* decoded, const Json& ref,
                           const std::string& where) {
  DescriptorCheck check(where, ref);
  switch (d.i_tag) {
  case 0x02: {
    const auto& r = *static_cast<const sectab_vstream_dr_t*>(decoded);
    check.field("multiple_frame_rate", static_cast<uint64_t>(r.b_multiple_frame_rate));
    check.field("frame_rate_code", r.i_frame_rate_code);
    check.field("mpeg_1_only", r.b_mpeg2 ? 0 : 1);
    check.field("constrained_parameter", static_cast<uint64_t>(r.b_constrained_parameter));
    check.field("still_picture", static_cast<uint64_t>(r.b_still_picture));
    if (r.b_mpeg2) {
      check.field("profile_and_level_indication", r.i_profile_level_indication);
      check.field("chroma_format", r.i_chroma_format);
      check.field("frame_rate_extension", static_cast<uint64_t>(r.b_frame_rate_extension));
    }
    break;
  }
  case 0x03: {
    const auto& r = *static_cast<const sectab_astream_dr_t*>(decoded);
    check.field("free_format", static_cast<uint64_t>(r.b_free_format));
    check.field("id", r.i_id);
    check.field("layer", r.i_layer);
    break;
  }
  case 0x04: {
    // The six-bit field of the last byte is hierarchy_channel in ISO/IEC 13818-1.
    const auto& r = *static_cast<const sectab_hierarchy_dr_t*>(decoded);
    check.field("hierarchy_type", r.i_h_type);
    check.field("hierarchy_layer_index", r.i_h_layer_index);
    check.field("hierarchy_embedded_layer_index", r.i_h_embedded_layer);
    check.field("hierarchy_channel", r.i_h_priority);
    break;
  }
  case 0x05: {
    const auto& r = *static_cast<const sectab_registration_dr_t*>(decoded);
    check.field("format_identifier", r.i_format_identifier);
    check.bytes("additional_identification_info", r.i_additional_info, r.i_additional_length);
    break;
  }
  case 0x06:
    check.field("alignment_type", static_cast<const sectab_ds_alignment_dr_t*>(decoded)->i_alignment_type);
    break;
  case 0x07: {
    const auto& r = *static_cast<const sectab_target_bg_grid_dr_t*>(decoded);
    check.field("horizontal_size", r.i_horizontal_size);
    check.field("vertical_size", r.i_vertical_size);
    check.field("aspect_ratio_information", r.i_pel_aspect_ratio);
    break;
  }
  case 0x08: {
    const auto& r = *static_cast<const sectab_vwindow_dr_t*>(decoded);
    check.field("horizontal_offset", r.i_horizontal_offset);
    check.field("vertical_offset", r.i_vertical_offset);
    check.field("window_priority", r.i_window_priority);
    break;
  }
  case 0x09: {
    const auto& r = *static_cast<const sectab_ca_dr_t*>(decoded);
    check.field("ca_system_id", r.i_ca_system_id);
    check.field("ca_pid", r.i_ca_pid);
    check.bytes("private_data", r.i_private_data, r.i_private_length);
    break;
  }
  case 0x0a: {
    const auto& r = *static_cast<const sectab_iso639_dr_t*>(decoded);
    std::vector<const Json*> languages;
    for (const Json& n : nodes_of(ref))
      if (name_of(n) == "language") languages.push_back(&n);
    ASSERT_EQ(r.i_code_count, languages.size()) << where;
    for (size_t i = 0; i < languages.size(); ++i) {
      const Json* code = member(*languages[i], "code");
      ASSERT_NE(code, nullptr) << where;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.code[i].iso_639_code), 3), text_of(*code))
          << where << ": language " << i;
      DescriptorCheck(where + ", language " + std::to_string(i), *languages[i])
          .field("audio_type", r.code[i].i_audio_type);
    }
    break;
  }
  case 0x0b: {
    const auto& r = *static_cast<const sectab_system_clock_dr_t*>(decoded);
    check.field("external_clock_reference", static_cast<uint64_t>(r.b_external_clock_ref));
    check.field("clock_accuracy_integer", r.i_clock_accuracy_integer);
    check.field("clock_accuracy_exponent", r.i_clock_accuracy_exponent);
    break;
  }
  case 0x0d: {
    const auto& r = *static_cast<const sectab_copyright_dr_t*>(decoded);
    check.field("copyright_identifier", r.i_copyright_identifier);
    check.bytes("additional_copyright_info", r.i_additional_info, r.i_additional_length);
    break;
  }
  case 0x0e:
    // The reference gives bits per second; the record keeps units of 50 bytes per second.
    check.field("maximum_bitrate", uint64_t{static_cast<const sectab_max_bitrate_dr_t*>(decoded)->i_max_bitrate} * 400);
    break;
  case 0x0f:
    check.field("private_data_indicator", static_cast<const sectab_private_data_dr_t*>(decoded)->i_private_data);
    break;
  case 0x42:
  case 0x47:
  case 0x48:
  case 0x4d:
  case 0x4e:
  case 0x52:
  case 0x55:
    compare_dvb_fields(d, decoded, ref, where);
    break;
  case 0x43:
  case 0x44:
  case 0x5a:
    compare_delivery_fields(d, decoded, ref, where);
    break;
  case 0x45:
  case 0x46:
  case 0x56:
  case 0x58:
  case 0x59:
  case 0x69:
  case 0x8a:
    compare_component_fields(d, decoded, ref, where);
    break;
  default:
    ADD_FAILURE() << where << ": the reference decodes tag " << int{d.i_tag} << " as " << name_of(ref);
  }
}

inline void compare_descriptor(sectab_descriptor_t& d, const Json& ref, const std::string& where, Tally& tally) {
  const Codec* c = find_codec(d.i_tag);
  if (c == nullptr) return;
  const std::string name = name_of(ref);
  if (d.i_tag == 0x0c && name == reference_names().at(0x0c)) {
    // The four-byte form (LTW offset bounds) of later editions: the three-byte decoder refuses it
    // by its length.
    EXPECT_EQ(d.i_length, 4) << where;
    sectab::test::StderrCapture cap;
    EXPECT_EQ(c->decode(&d), nullptr) << where;
    EXPECT_EQ(cap.text(), "libsectab error (dr_0c decoder): bad length (" + std::to_string(d.i_length) + ")\n");
    ++tally.refused_long_form;
    return;
  }
  sectab::test::StderrCapture cap;
  const void* decoded = c->decode(&d);
  EXPECT_EQ(cap.text(), "") << where;
  ASSERT_NE(decoded, nullptr) << where << ": " << name << " not decoded";
  ++tally.decoded[d.i_tag];
  if (name == "generic_descriptor") {
    // Bodies that the reference does not decode in their context (the three-byte multiplex buffer
    // utilization form): the same bytes at least, and our decode gives them back.
    const Json* tag = member(ref, "tag");
    ASSERT_NE(tag, nullptr) << where;
    EXPECT_EQ(number_of(*tag), d.i_tag) << where;
    EXPECT_EQ(hex(d.p_data, d.i_length), text_bytes(ref)) << where;
    sectab_descriptor_t* again = c->generate(decoded, 0);
    ASSERT_NE(again, nullptr) << where;
    const auto regenerated = c->rule.regenerated(body_of(d));
    if (regenerated) {
      EXPECT_EQ(body_of(*again), with_reserved_bits(*c, *regenerated)) << where;
    }
    sectab_DeleteDescriptors(again);
    return;
  }
  ASSERT_EQ(name, reference_names().at(d.i_tag)) << where;
  compare_fields(d, decoded, ref, where);
}

inline void compare_loop(sectab_descriptor_t* ours, const std::vector<const Json*>& theirs, const std::string& where,
                         Tally& tally) {
  size_t i = 0;
  for (sectab_descriptor_t* d = ours; d != nullptr; d = d->p_next, ++i) {
    if (i >= theirs.size()) break;
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%02x", d->i_tag);
    compare_descriptor(*d, *theirs[i], where + ", descriptor " + std::to_string(i) + " (tag " + tag + ")", tally);
  }
  size_t count = 0;
  for (sectab_descriptor_t* d = ours; d != nullptr; d = d->p_next) ++count;
  EXPECT_EQ(count, theirs.size()) << where << ": descriptors in the loop";
}

// Where the comparison must run (CI, or SECTAB_REQUIRE_ORACLES set), missing streams are a failure,
// not a skip: a run that compared nothing must not look green.
inline bool oracles_required() {
  const char* req = std::getenv("SECTAB_REQUIRE_ORACLES");
  if (req != nullptr && *req != '\0' && std::string(req) != "0") return true;
  const char* ci = std::getenv("CI");
  const std::string v = ci == nullptr ? "" : ci;
  return v == "1" || v == "true" || v == "yes";
}

#define SKIP_OR_FAIL_WITHOUT_STREAMS(message)                                                                          \
  do {                                                                                                                 \
    if (oracles_required()) FAIL() << (message);                                                                       \
    GTEST_SKIP() << (message);                                                                                         \
  } while (0)

inline bool have_reference(const std::string& dir, const std::string& stem) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir + "/" + stem + ".ts", ec) &&
         std::filesystem::is_regular_file(dir + "/reference/" + stem + ".json", ec);
}

} // namespace sectab_test
