// The tool's names of coded values, and how the dump shows them beside the numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "names.hpp"
#include "node.hpp"

using sectab_tool::name_of;
using sectab_tool::NameTable;
using sectab_tool::Node;
namespace names = sectab_tool::names;

namespace {

// Looks up values in the tool's name tables, then builds small node trees and compares their JSON
// and text output. The rows of kCases go straight to name_of, where a null name means that none is
// expected. The dump tests take the longer path: a table is handed to num together with the value,
// and the name has to turn up in the rendered output. Those outputs are compared as whole strings,
// so a change in spacing, field order or a name used there makes a test fail.
struct Case {
  const char* table_name;
  NameTable table;
  uint32_t value;
  const char* name; // null: the value has no name
};

// For each table a named value, a value of a range and, where the table leaves some, a value
// without a name.
const Case kCases[] = {
    {"stream_type", names::stream_type, 0x1B, "H.264 video"},
    {"stream_type", names::stream_type, 0x0F, "AAC audio (ADTS)"},
    {"stream_type", names::stream_type, 0x86, "SCTE 35 splice information"},
    {"stream_type", names::stream_type, 0xC3, "user private"},
    {"stream_type", names::stream_type, 0x80, "user private"},
    {"stream_type", names::stream_type, 0x4F, nullptr},
    {"descriptor_tag", names::descriptor_tag, 0x48, "service_descriptor"},
    {"descriptor_tag", names::descriptor_tag, 0x0A, "ISO_639_language_descriptor"},
    {"descriptor_tag", names::descriptor_tag, 0x8A, "cue_identifier_descriptor"},
    {"descriptor_tag", names::descriptor_tag, 0x89, "user defined"},
    {"descriptor_tag", names::descriptor_tag, 0xFE, "user defined"},
    {"descriptor_tag", names::descriptor_tag, 0x01, "reserved"},
    {"descriptor_tag", names::descriptor_tag, 0x3A, nullptr},
    {"splice_descriptor_tag", names::splice_descriptor_tag, 0x02, "segmentation_descriptor"},
    {"splice_descriptor_tag", names::splice_descriptor_tag, 0x48, nullptr},
    {"splice_command_type", names::splice_command_type, 0x06, "time_signal"},
    {"splice_command_type", names::splice_command_type, 0x02, "reserved"},
    {"splice_command_type", names::splice_command_type, 0x80, "reserved"},
    {"splice_command_type", names::splice_command_type, 0xFF, "private_command"},
    {"table_id", names::table_id, 0x42, "SDT actual"},
    {"table_id", names::table_id, 0x5C, "EIT schedule actual"},
    {"table_id", names::table_id, 0xFC, "SCTE 35 splice information"},
    {"table_id", names::table_id, 0xFD, "user defined"},
    {"table_id", names::table_id, 0x43, nullptr},
    {"service_type", names::service_type, 0x01, "digital television"},
    {"service_type", names::service_type, 0x19, "advanced codec HD digital television"},
    {"service_type", names::service_type, 0x90, "user defined"},
    {"service_type", names::service_type, 0x12, nullptr},
    {"running_status", names::running_status, 4, "running"},
    {"running_status", names::running_status, 2, "starts in a few seconds"},
    {"running_status", names::running_status, 7, "reserved"},
    {"ca_system_id", names::ca_system_id, 0x0B00, "Conax"},
    {"ca_system_id", names::ca_system_id, 0x0500, "Viaccess"},
    {"ca_system_id", names::ca_system_id, 0x18FF, "Nagravision"},
    {"ca_system_id", names::ca_system_id, 0x4A42, "various"},
    {"ca_system_id", names::ca_system_id, 0x0042, "standardized systems"},
    {"ca_system_id", names::ca_system_id, 0x0300, nullptr},
    {"ca_system_id", names::ca_system_id, 0xFFFF, nullptr},
    {"service_type", names::service_type, 0x20, "HEVC UHD digital television with HDR or high frame rate"},
    {"frame_rate_code", names::frame_rate_code, 4, "29.97 Hz"},
    {"frame_rate_code", names::frame_rate_code, 12, "reserved"},
    {"chroma_format", names::chroma_format, 2, "4:2:2"},
    {"audio_layer", names::audio_layer, 2, "layer II"},
    {"audio_layer", names::audio_layer, 3, "layer I"},
    {"audio_type", names::audio_type, 0x03, "visual impaired commentary"},
    {"audio_type", names::audio_type, 0x40, "user private"},
    {"audio_type", names::audio_type, 0x80, nullptr},
    {"hierarchy_type", names::hierarchy_type, 15, "base layer"},
    {"hierarchy_type", names::hierarchy_type, 9, nullptr},
    {"teletext_type", names::teletext_type, 0x02, "teletext subtitle page"},
    {"teletext_type", names::teletext_type, 0x1F, "reserved"},
    {"subtitling_type", names::subtitling_type, 0x12, "DVB subtitles for 16:9 display"},
    {"subtitling_type", names::subtitling_type, 0x05, nullptr},
    {"data_service_id", names::data_service_id, 0x04, "VPS"},
    {"data_service_id", names::data_service_id, 0xF5, "user defined"},
    {"data_service_id", names::data_service_id, 0x10, "reserved"},
    {"cue_stream_type", names::cue_stream_type, 0x02, "segmentation"},
    {"cue_stream_type", names::cue_stream_type, 0x81, "user defined"},
    {"fec_inner", names::fec_inner, 3, "3/4"},
    {"fec_inner", names::fec_inner, 12, "reserved"},
    {"fec_inner", names::fec_inner, 15, "no convolutional coding"},
    {"fec_outer", names::fec_outer, 2, "RS(204/188)"},
    {"cable_modulation", names::cable_modulation, 0x05, "256-QAM"},
    {"cable_modulation", names::cable_modulation, 0x06, "reserved"},
    {"polarization", names::polarization, 2, "circular left"},
    {"roll_off", names::roll_off, 2, "0.20"},
    {"modulation_system", names::modulation_system, 1, "DVB-S2"},
    {"satellite_modulation", names::satellite_modulation, 2, "8PSK"},
    {"west_east_flag", names::west_east_flag, 0, "west"},
    {"bandwidth", names::bandwidth, 1, "7 MHz"},
    {"bandwidth", names::bandwidth, 5, "reserved"},
    {"priority", names::priority, 1, "HP"},
    {"constellation", names::constellation, 1, "16-QAM"},
    {"hierarchy_information", names::hierarchy_information, 6, "alpha 2, in-depth interleaver"},
    {"code_rate", names::code_rate, 4, "7/8"},
    {"code_rate", names::code_rate, 6, "reserved"},
    {"guard_interval", names::guard_interval, 0, "1/32"},
    {"transmission_mode", names::transmission_mode, 2, "4k"},
};

// Turns both sides of a comparison into std::string, so that EXPECT_EQ compares characters and not
// the addresses of two C strings. It also gives null a text of its own, since a std::string must
// not be built from a null pointer.
std::string shown(const char* name) {
  return name == nullptr ? "(no name)" : name;
}

TEST(Names, KnownRangeAndUnknownValues) {
  for (const Case& c : kCases) {
    // The value appears in decimal in the trace, so a failure for stream_type 0x4F reads
    // "stream_type 79".
    SCOPED_TRACE(std::string(c.table_name) + " " + std::to_string(c.value));
    // Passing both through shown makes a missing name and an unexpected one fail with readable
    // text: "(no name)" stands on one side and the name on the other.
    EXPECT_EQ(shown(name_of(c.table, c.value)), shown(c.name));
  }
}

// A value beyond the field's width (the table stops at its last value) has no name either.
TEST(Names, ValuesPastTheField) {
  // 7 still has the name "reserved" in kCases, so 8 is the first value past the end. Comparing
  // with nullptr directly is right here, as only the absence of a name matters.
  EXPECT_EQ(name_of(names::running_status, 8), nullptr);
  // A lookup that cut the value down to 8 bits would treat 0x100 as 0; the full value has to reach
  // the bounds check.
  EXPECT_EQ(name_of(names::stream_type, 0x100), nullptr);
  EXPECT_EQ(name_of(names::fec_inner, 16), nullptr);
}

// Builds one list entry with the same two fields in the same order each time, which is what lets
// the entries line up in columns. Whether a name follows the type depends on the value: 0x1B has
// one, 0x4F has none.
Node entry(uint8_t type, uint16_t pid) {
  Node e = Node::object();
  // num can be chained because its result accepts the next field. Hex16 pads to four digits, so
  // 0x101 is printed as 0x0101.
  e.num("type", type, Node::Style::Hex8, names::stream_type).num("pid", pid, Node::Style::Hex16);
  return e;
}

TEST(NamesInTheDump, JsonCarriesTheNameBesideTheNumber) {
  Node n = Node::object();
  // Without a style or table, length is a plain decimal number and gets no name key.
  n.num("tag", 0x48, Node::Style::Hex8, names::descriptor_tag).num("length", 3);
  n.num("type", 0x4F, Node::Style::Hex8, names::stream_type); // no name: no key
  // A table can be given without a style; the number then stays decimal in the text dump too.
  n.num("running_status", 5, names::running_status);
  // JSON ignores the hex styles: 0x48 becomes 72 and 0x4F becomes 79. The name follows its number
  // under the field's key plus "_name", and fields keep the order in which they were added.
  EXPECT_EQ(sectab_tool::render_json(n),
            R"({"tag":72,"tag_name":"service_descriptor","length":3,"type":79,"running_status":5,)"
            R"("running_status_name":"service off-air"})");
}

TEST(NamesInTheDump, TextShowsSyntaxNamesBareAndPhrasesInParentheses) {
  Node n = Node::object();
  n.num("tag", 0x48, Node::Style::Hex8, names::descriptor_tag);
  n.num("service_type", 0x01, Node::Style::Hex8, names::service_type);
  // A second field called tag does not replace the first; both are printed. It uses the same table
  // as the first, yet its name gets parentheses, so the form depends on the name found and not on
  // the table.
  n.num("tag", 0xC0, Node::Style::Hex8, names::descriptor_tag);
  // "running" is a single word and still goes into parentheses, so a lack of spaces does not make
  // a name bare. The unnamed type 0x4F ends the line with nothing after the number.
  n.num("running_status", 4, names::running_status).num("type", 0x4F, Node::Style::Hex8, names::stream_type);
  EXPECT_EQ(sectab_tool::render_text(n), "tag=0x48 service_descriptor service_type=0x01 (digital television) "
                                         "tag=0xc0 (user defined) running_status=4 (running) type=0x4f\n");
}

TEST(NamesInTheDump, EntriesOfAListLineUp) {
  Node n = Node::object();
  // es has to be a reference: the entries are added through it to the list inside n, which is what
  // render_text(n) prints.
  Node& es = n.add(Node::array("es"));
  es.add(entry(0x02, 0x101));
  // The second add acts on the entry just stored, not on es, so the empty array becomes its child.
  // It is printed as "none" one level deeper and does not interrupt the alignment of the entries
  // around it.
  es.add(entry(0x1B, 0x102)).add(Node::array("descriptors"));
  // The gap left by the missing name is filled: "type=0x02 (MPEG-2 video)" takes 24 characters, so
  // the 9 of "type=0x4f" are padded to 24 before pid.
  es.add(entry(0x4F, 0x103));
  // An entry of other fields lines up with none of them; text in other scripts counts by character.
  es.add(Node::object()).str("name", "Çocuk").num("pid", 1);
  // "Çocuk" has five characters but six bytes in UTF-8, as many bytes as "abcdef". Padding by
  // bytes would add nothing and leave the two pid columns one position apart.
  es.add(Node::object()).str("name", "abcdef").num("pid", 2);
  // The text starts with a line break because n has no plain fields to put on its own line.
  // Indentation grows by two spaces per level: the list name at 2, its entries at 4, their
  // children at 6.
  EXPECT_EQ(sectab_tool::render_text(n), "\n"
                                         "  es:\n"
                                         "    type=0x02 (MPEG-2 video) pid=0x0101\n"
                                         "    type=0x1b (H.264 video)  pid=0x0102\n"
                                         "      descriptors: none\n"
                                         "    type=0x4f                pid=0x0103\n"
                                         "    name=\"Çocuk\"  pid=1\n"
                                         "    name=\"abcdef\" pid=2\n");
}

} // namespace
