// Builds a PAT and a PMT and writes them as transport stream packets, on the C++ interface.
//
// A table is built in a record of its own: its Init function sets the header, its Add functions
// append the entries (programs, streams, descriptors), and its Gen function returns the sections,
// header and CRC_32 written, in a chain that the caller owns (here a sectab::Sections, which
// releases it). A descriptor is made from its decoded record by its codec's Gen function (here the
// ISO 639 language of the audio stream) and copied into the loop it belongs to. sectab::Packetizer
// cuts the sections into the 188-byte packets of their PID, with the continuity counters running
// on per PID. The PAT goes on PID 0 and names PID 0x100 for program 1, whose PMT goes there.
//
// Usage: build_tables OUT.ts      (then: sectab dump OUT.ts)
#include <cstdio>
#include <cstring>
#include <vector>

#include <sectab/sectab.hpp>

namespace {

constexpr uint16_t kTsId = 1;
constexpr uint16_t kProgram = 1;
constexpr uint16_t kPmtPid = 0x0100;
constexpr uint16_t kVideoPid = 0x0101;
constexpr uint16_t kAudioPid = 0x0102;

sectab::Sections pat_sections() {
  sectab::Pat pat = sectab::make_table<sectab_pat_t>();
  if (!pat) return nullptr;
  sectab_InitPAT(pat.get(), kTsId, 0, 1);
  if (sectab_PATAddProgram(pat.get(), kProgram, kPmtPid) == nullptr) return nullptr;
  return sectab::Sections(sectab_GenPATSections(pat.get(), 0));
}

sectab::Sections pmt_sections() {
  sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
  if (!pmt) return nullptr;
  sectab_InitPMT(pmt.get(), kProgram, 0, 1, kVideoPid);                       // the video carries the PCR
  if (sectab_PMTAddES(pmt.get(), 0x1B, kVideoPid) == nullptr) return nullptr; // H.264 video
  sectab_pmt_es_t* audio = sectab_PMTAddES(pmt.get(), 0x04, kAudioPid);       // MPEG-2 audio
  if (audio == nullptr) return nullptr;

  sectab_iso639_dr_t language{};
  language.i_code_count = 1;
  std::memcpy(language.code[0].iso_639_code, "eng", 3);
  language.code[0].i_audio_type = 0; // undefined: ordinary audio
  const sectab::Descriptors d(sectab_GenISO639Dr(&language, 0));
  if (!d || sectab_PMTESAddDescriptor(audio, d->i_tag, d->i_length, d->p_data) == nullptr) return nullptr;
  return sectab::Sections(sectab_GenPMTSections(pmt.get()));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.ts\n", argv[0]);
    return 1;
  }
  const sectab::Sections pat = pat_sections();
  const sectab::Sections pmt = pmt_sections();
  if (!pat || !pmt) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  std::vector<uint8_t> ts;
  sectab::Packetizer packetizer;
  packetizer.put_chain(0x0000, pat.get(), ts);
  packetizer.put_chain(kPmtPid, pmt.get(), ts);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(ts.data(), 1, ts.size(), out) == ts.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%zu packets written to %s\n", ts.size() / sectab::kPacketSize, argv[1]);
  return 0;
}
