// The sample stream: a few versions of the tables, packetized as a multiplexer would send them.
#include "sample.hpp"

#include <cstring>

#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0e.h"
#include "tables/cat.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

struct Chain {
  sectab_psi_section_t* head;
  explicit Chain(sectab_psi_section_t* h) : head(h) {}
  ~Chain() { sectab_DeletePSISections(head); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
};

// Appends a generated descriptor to a list, so the sample exercises the codecs' generators.
void append(sectab_descriptor_t*& head, sectab_descriptor_t* d) {
  if (d == nullptr) return;
  sectab_descriptor_t** link = &head;
  while (*link != nullptr) link = &(*link)->p_next;
  *link = d;
}

void put_pat(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version, int programs) {
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, version, 1);
  sectab_PATAddProgram(&pat, 0, 0x0010);  // network_PID
  for (int i = 1; i <= programs; ++i)
    sectab_PATAddProgram(&pat, static_cast<uint16_t>(i), static_cast<uint16_t>(0x100 * i));
  Chain chain(sectab_GenPATSections(&pat, 0));
  sectab_EmptyPAT(&pat);
  pk.put_chain(0x0000, chain.head, out);
}

void put_cat(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_cat_t cat;
  sectab_InitCAT(&cat, 0, 1);
  sectab_ca_dr_t ca{};
  ca.i_ca_system_id = 0x0B00;
  ca.i_ca_pid = 0x1FF0;
  append(cat.p_first_descriptor, sectab_GenCADr(&ca, 0));
  ca.i_ca_system_id = 0x0500;
  ca.i_ca_pid = 0x1FF1;
  ca.i_private_length = 2;
  ca.i_private_data[0] = 0x12;
  ca.i_private_data[1] = 0x34;
  append(cat.p_first_descriptor, sectab_GenCADr(&ca, 0));
  Chain chain(sectab_GenCATSections(&cat));
  sectab_EmptyCAT(&cat);
  pk.put_chain(0x0001, chain.head, out);
}

// Program 1: MPEG-2 video and two audio languages; version 1 adds a maximum bitrate.
void put_pmt1(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version) {
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 1, version, 1, 0x0101);
  if (version > 0) {
    sectab_max_bitrate_dr_t rate{};
    rate.i_max_bitrate = 20000;  // units of 50 bytes/s: 8 Mbit/s
    append(pmt.p_first_descriptor, sectab_GenMaxBitrateDr(&rate, 0));
  }
  sectab_pmt_es_t* video = sectab_PMTAddES(&pmt, 0x02, 0x0101);
  sectab_vstream_dr_t vs{};
  vs.i_frame_rate_code = 3;
  vs.b_mpeg2 = 1;
  vs.i_profile_level_indication = 0x48;
  vs.i_chroma_format = 1;
  if (video != nullptr) append(video->p_first_descriptor, sectab_GenVStreamDr(&vs, 0));
  const char* languages[] = {"eng", "deu"};
  for (int i = 0; i < 2; ++i) {
    sectab_pmt_es_t* audio = sectab_PMTAddES(&pmt, 0x04, static_cast<uint16_t>(0x0102 + i));
    if (audio == nullptr) continue;
    sectab_astream_dr_t as{};
    as.i_layer = 2;
    append(audio->p_first_descriptor, sectab_GenAStreamDr(&as, 0));
    sectab_iso639_dr_t lang{};
    lang.i_code_count = 1;
    std::memcpy(lang.code[0].iso_639_code, languages[i], 3);
    append(audio->p_first_descriptor, sectab_GenISO639Dr(&lang, 0));
  }
  Chain chain(sectab_GenPMTSections(&pmt));
  sectab_EmptyPMT(&pmt);
  pk.put_chain(0x0100, chain.head, out);
}

// Program 2: an H.264 stream with a registration descriptor, and a private stream.
void put_pmt2(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 2, 0, 1, 0x0201);
  sectab_pmt_es_t* video = sectab_PMTAddES(&pmt, 0x1B, 0x0201);
  sectab_registration_dr_t reg{};
  reg.i_format_identifier = 0x48444D56;  // "HDMV"
  if (video != nullptr) append(video->p_first_descriptor, sectab_GenRegistrationDr(&reg, 0));
  sectab_pmt_es_t* data = sectab_PMTAddES(&pmt, 0x06, 0x0202);
  const uint8_t unknown[] = {0xDE, 0xAD};  // a descriptor without a codec: shown raw
  if (data != nullptr) sectab_PMTESAddDescriptor(data, 0xC0, sizeof unknown, unknown);
  Chain chain(sectab_GenPMTSections(&pmt));
  sectab_EmptyPMT(&pmt);
  pk.put_chain(0x0200, chain.head, out);
}

}  // namespace

std::vector<uint8_t> make_sample_stream() {
  std::vector<uint8_t> out;
  Packetizer pk;
  // Repetitions are delivered once; then the PAT and program 1's PMT change version.
  for (int r = 0; r < 3; ++r) {
    put_pat(pk, out, 0, 2);
    put_cat(pk, out);
    put_pmt1(pk, out, 0);
    put_pmt2(pk, out);
  }
  for (int r = 0; r < 2; ++r) {
    put_pat(pk, out, 1, 2);
    put_pmt1(pk, out, 1);
    put_pmt2(pk, out);
  }
  return out;
}

}  // namespace sectab_tool
