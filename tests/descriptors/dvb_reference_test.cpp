// The DVB descriptors in the SDTs, EITs, BATs, NITs and TOTs of the test streams (stuffing, bouquet
// name, service, short and extended event, parental rating, the delivery systems, PDC, local time
// offset), decoded by the codecs and compared field by field, texts included, with the reference
// decodes made by an independent decoder (reference/NAME.json beside the streams). Every section
// that the reference decoded is looked up among the sections reassembled from the stream; the loops
// are then walked by the test itself (si_loops.hpp). The descriptors found in PMTs (stream
// identifiers, VBI data, teletext, subtitling, cue identifiers) are compared with the MPEG-2
// descriptors. Skipped when the streams are not there, and a failure then where the oracles are
// required (CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "descriptors/reference_compare.hpp"
#include "descriptors/si_loops.hpp"
#include "descriptors/stream_tables.hpp"

namespace {

using namespace sectab_test;

constexpr uint8_t kServiceEventTags[] = {0x42, 0x47, 0x48, 0x4d, 0x4e, 0x55};
// The delivery systems in NITs and the PDC in EITs, as gen-descriptors.ts carries them.
constexpr uint8_t kDeliveryPdcTags[] = {0x43, 0x44, 0x5a, 0x69};

SectionBytes from_hex(const std::string& text) {
  SectionBytes out;
  unsigned value = 0;
  int digits = 0;
  for (char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) continue;
    value = value << 4 | static_cast<unsigned>(
                             std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
    if (++digits == 2) {
      out.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

void compare_descriptors(const std::vector<sectab_descriptor_t*>& ours, const std::vector<const Json*>& theirs,
                         const std::string& where, Tally& tally) {
  ASSERT_EQ(ours.size(), theirs.size()) << where << ": descriptors in the loop";
  for (size_t i = 0; i < ours.size(); ++i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%02x", ours[i]->i_tag);
    compare_descriptor(*ours[i], *theirs[i], where + ", descriptor " + std::to_string(i) + " (tag " + tag + ")", tally);
  }
}

std::vector<sectab_descriptor_t*> list_of(const SiLoop& loop) {
  std::vector<sectab_descriptor_t*> out;
  for (sectab_descriptor_t* d = loop.first; d != nullptr; d = d->p_next) out.push_back(d);
  return out;
}

class StreamComparison {
public:
  StreamComparison(std::string dir, std::string stem) : dir_(std::move(dir)), stem_(std::move(stem)) {}

  void run(Tally& tally) {
    SCOPED_TRACE(stem_);
    std::string text;
    ASSERT_TRUE(read_file(dir_ + "/reference/" + stem_ + ".json", text));
    const Json reference = parse_reference(text);
    ASSERT_FALSE(reference.is_discarded()) << "reference/" << stem_ << ".json is not a JSON array";
    size_t index = 0;
    for (const Json& entry : reference) {
      const std::string kind = name_of(entry);
      if (kind == "SDT" || kind == "EIT" || kind == "BAT" || kind == "NIT" || kind == "TOT")
        compare_table(entry, index, tally);
      ++index;
    }
  }

private:
  // The sections of `pid` as reassembled from the stream, read once per PID.
  const std::set<SectionBytes>& sections_of(uint16_t pid) {
    auto it = sections_.find(pid);
    if (it != sections_.end()) return it->second;
    std::vector<SectionBytes> found;
    {
      // Streams cut short make the reassembly report: not our subject.
      const sectab::test::StderrCapture quiet;
      EXPECT_TRUE(stream_sections(dir_ + "/" + stem_ + ".ts", pid, found)) << stem_ << ".ts cannot be read";
    }
    return sections_.emplace(pid, std::set<SectionBytes>(found.begin(), found.end())).first->second;
  }

  void compare_table(const Json& entry, size_t index, Tally& tally) {
    const std::string where = stem_ + " " + name_of(entry) + " (table " + std::to_string(index) + ")";
    ASSERT_FALSE(nodes_of(entry).empty()) << where;
    const Json& metadata = nodes_of(entry).front();
    ASSERT_EQ(name_of(metadata), "metadata") << where;
    const Json* pid = member(metadata, "pid");
    ASSERT_NE(pid, nullptr) << where;
    const std::set<SectionBytes>& in_stream = sections_of(static_cast<uint16_t>(number_of(*pid)));

    // Our loops, section after section; the first loops of a BAT or NIT make one list, as in the
    // reference, and so does the loop of a TOT.
    std::vector<SiLoop> loops;
    std::vector<sectab_descriptor_t*> top;
    std::vector<std::vector<sectab_descriptor_t*>> entries;
    std::vector<uint32_t> keys; // of the transport streams
    for (const Json& section : nodes_of(metadata)) {
      if (name_of(section) != "section") continue;
      std::string hex_text;
      for (const Json& t : nodes_of(section)) hex_text += text_of(t);
      const SectionBytes bytes = from_hex(hex_text);
      EXPECT_TRUE(in_stream.count(bytes) == 1) << where << ": a section of the reference is not in the stream";
      for (SiLoop& loop : si_loops(bytes)) {
        if (loop.kind == "top") {
          const auto list = list_of(loop);
          top.insert(top.end(), list.begin(), list.end());
        } else {
          entries.push_back(list_of(loop));
          keys.push_back(loop.key);
        }
        loops.push_back(std::move(loop));
      }
    }

    std::vector<const Json*> their_top;
    std::vector<const Json*> their_entries;
    for (size_t i = 1; i < nodes_of(entry).size(); ++i) {
      const Json& n = nodes_of(entry)[i];
      const std::string name = name_of(n);
      if (name == "service" || name == "event" || name == "transport_stream")
        their_entries.push_back(&n);
      else
        their_top.push_back(&n);
    }
    compare_descriptors(top, their_top, where + " first loop", tally);
    ASSERT_EQ(entries.size(), their_entries.size()) << where << ": entries";
    std::vector<bool> matched(entries.size());
    for (size_t i = 0; i < their_entries.size(); ++i) {
      const std::string at = where + " " + name_of(*their_entries[i]) + " " + std::to_string(i);
      // The reference lists the transport streams of a NIT or BAT in the order of their ids, not
      // in wire order: each is paired with ours by its transport_stream_id and original_network_id.
      size_t ours = i;
      if (name_of(*their_entries[i]) == "transport_stream") {
        const Json* ts_id = member(*their_entries[i], "transport_stream_id");
        const Json* on_id = member(*their_entries[i], "original_network_id");
        ASSERT_TRUE(ts_id != nullptr && on_id != nullptr) << at;
        const auto key = static_cast<uint32_t>(number_of(*ts_id) << 16 | number_of(*on_id));
        ours = 0;
        while (ours < entries.size() && (matched[ours] || keys[ours] != key)) ++ours;
        ASSERT_LT(ours, entries.size()) << at << ": no transport stream of these ids in the sections";
      }
      matched[ours] = true;
      std::vector<const Json*> theirs;
      for (const Json& n : nodes_of(*their_entries[i])) theirs.push_back(&n);
      compare_descriptors(entries[ours], theirs, at, tally);
    }
  }

  std::string dir_;
  std::string stem_;
  std::map<uint16_t, std::set<SectionBytes>> sections_;
};

// gen-descriptors.ts carries every DVB service and event descriptor in the loops of its SDT and EIT,
// the delivery systems in its NIT and PDC descriptors in its EIT; each tag must have been compared.
TEST(DvbReference, GenDescriptorsStream) {
  const std::string dir = streams_dir();
  if (!have_reference(dir, "gen-descriptors"))
    SKIP_OR_FAIL_WITHOUT_STREAMS("no gen-descriptors.ts with its reference decode in " + dir + " (set SECTAB_STREAMS)");
  Tally tally;
  StreamComparison(dir, "gen-descriptors").run(tally);
  for (uint8_t tag : kServiceEventTags) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
  for (uint8_t tag : kDeliveryPdcTags) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
}

// The other streams with reference decodes: the bouquets of gen-bat, the events of gen-eit with
// their PDC labels, the 60 services and the 3-section NIT of gen-large, the local time offsets of
// gen-time, and the captures' services, events, networks and time offsets, in several character
// tables.
TEST(DvbReference, OtherStreams) {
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
  for (const std::string& stem : stems) StreamComparison(dir, stem).run(tally);
  for (uint8_t tag : kServiceEventTags) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
  for (uint8_t tag : kDeliveryPdcTags) EXPECT_GT(tally.decoded[tag], 0U) << "tag " << int{tag};
  EXPECT_GT(tally.decoded[0x58], 0U) << "local time offset";
}

} // namespace
