// The descriptors in the PMTs and CATs of the test streams (tags 0x02 to 0x0f, and the DVB and SCTE 35
// descriptors of the PMTs: stream identifier, VBI data, teletext, VBI teletext, subtitling, cue
// identifier), decoded by the codecs and compared field by field with the reference decodes made by
// an independent decoder (reference/NAME.json beside the streams). Skipped when the
// streams are not there, and a failure then where the oracles are required (CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptors/reference_compare.hpp"
#include "descriptors/stream_tables.hpp"
#include "support/stderr_capture.hpp"

namespace {

using namespace sectab_test;
using sectab::test::StderrCapture;

std::vector<const Json*> descriptors_of(const Json& entry) {
  std::vector<const Json*> out;
  for (const Json& n : nodes_of(entry))
    if (name_of(n) != "metadata" && name_of(n) != "component") out.push_back(&n);
  return out;
}

void compare_stream(const std::string& dir, const std::string& stem, Tally& tally) {
  SCOPED_TRACE(stem);
  std::string text;
  ASSERT_TRUE(read_file(dir + "/reference/" + stem + ".json", text));
  const Json reference = parse_reference(text);
  ASSERT_FALSE(reference.is_discarded()) << "reference/" << stem << ".json is not a JSON array";
  StreamTables tables;
  {
    // Real streams make the table decoders report (continuity, damaged sections): not our subject.
    const StderrCapture quiet;
    ASSERT_TRUE(tables.load(dir + "/" + stem + ".ts"));
  }
  for (const Json& entry : reference) {
    const std::string kind = name_of(entry);
    if (kind != "PMT" && kind != "CAT") continue;
    const Json* version = member(entry, "version");
    ASSERT_NE(version, nullptr);
    if (kind == "CAT") {
      const sectab_cat_t* cat = nullptr;
      for (const sectab_cat_t* c : tables.cats)
        if (c->i_version == number_of(*version) && c->b_current_next) cat = c;
      ASSERT_NE(cat, nullptr) << "CAT version " << number_of(*version) << " not delivered";
      compare_loop(cat->p_first_descriptor, descriptors_of(entry), stem + " CAT", tally);
      continue;
    }
    const Json* program = member(entry, "service_id");
    ASSERT_NE(program, nullptr);
    const sectab_pmt_t* pmt = nullptr;
    for (const sectab_pmt_t* p : tables.pmts)
      if (p->i_program_number == number_of(*program) && p->i_version == number_of(*version) && p->b_current_next)
        pmt = p;
    const std::string where = stem + " PMT " + std::to_string(number_of(*program));
    ASSERT_NE(pmt, nullptr) << where << " version " << number_of(*version) << " not delivered";
    compare_loop(pmt->p_first_descriptor, descriptors_of(entry), where + " program loop", tally);
    const sectab_pmt_es_t* es = pmt->p_first_es;
    for (const Json& component : nodes_of(entry)) {
      if (name_of(component) != "component") continue;
      ASSERT_NE(es, nullptr) << where << ": fewer streams than the reference";
      const Json* pid = member(component, "elementary_pid");
      ASSERT_NE(pid, nullptr);
      EXPECT_EQ(es->i_pid, number_of(*pid)) << where;
      compare_loop(es->p_first_descriptor, descriptors_of(component), where + " ES " + std::to_string(es->i_pid),
                   tally);
      es = es->p_next;
    }
    EXPECT_EQ(es, nullptr) << where << ": more streams than the reference";
  }
}

// gen-descriptors.ts carries every MPEG-2 tag of the list in real loops, and in its ES loops stream
// identifiers, the DVB component descriptors (PMT 0x0102) and cue identifiers (PMT 0x0103); each
// must have been compared.
TEST(Mpeg2Reference, GenDescriptorsStream) {
  const std::string dir = streams_dir();
  if (!have_reference(dir, "gen-descriptors"))
    SKIP_OR_FAIL_WITHOUT_STREAMS("no gen-descriptors.ts with its reference decode in " + dir + " (set SECTAB_STREAMS)");
  Tally tally;
  compare_stream(dir, "gen-descriptors", tally);
  for (uint8_t tag = 0x02; tag <= 0x0f; ++tag) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
  for (uint8_t tag : {0x45, 0x46, 0x52, 0x56, 0x59, 0x8a}) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
  EXPECT_EQ(tally.refused_long_form, 1U);
}

// The other streams whose reference decode has PMTs or CATs: the captures carry CA, ISO 639 and
// registration descriptors, the generated ones the rest.
TEST(Mpeg2Reference, OtherStreams) {
  const std::string dir = streams_dir();
  std::vector<std::string> stems;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() == ".ts" && stem != "gen-descriptors" && have_reference(dir, stem))
      stems.push_back(stem);
  }
  if (stems.empty())
    SKIP_OR_FAIL_WITHOUT_STREAMS("no test streams with reference decodes in " + dir + " (set SECTAB_STREAMS)");
  std::sort(stems.begin(), stems.end());
  Tally tally;
  for (const std::string& stem : stems) compare_stream(dir, stem, tally);
  size_t decoded = 0;
  for (size_t n : tally.decoded) decoded += n;
  EXPECT_GT(decoded, 0U);
}

} // namespace
