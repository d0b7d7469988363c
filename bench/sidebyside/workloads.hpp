// The workloads of the side-by-side measurement and what each implementation registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corpus.hpp"

namespace sidebyside {

// The sections of one table type that every decoder accepts alike: the comparison set.
using SectionSet = std::vector<const Section*>;

// A decoder of single sections into tables, each table released before the next section.
struct SectionDecoder {
  std::string name;
  std::function<bool(Type)> covers;
  // Whether the decoder tests the CRC_32 of the sections of the type that carry one.
  std::function<bool(Type)> checks_crc;
  // Decodes the section and releases what it made: the number of entries the table holds
  // (programs, streams, services, events, transport streams, or descriptors of the tables without
  // entries), or -1 when the decoder refuses the section.
  std::function<long(const Section&)> decode;
};

// One timed pass over a set: returns a value that depends on all the work, so that none of it can
// be left out.
using Pass = std::function<uint64_t()>;

// The generators, one pass per table type in the order of the report; a pass gives the section
// bytes it wrote, or, with the packetizer, the packets. An empty pass is not measured.
struct Workload {
  std::string name;
  std::vector<Pass> passes;
  // Per pass, the tables or packets made (generation), for the rates.
  std::vector<uint64_t> tables;
  std::vector<uint64_t> packets;
};

// The library's own decoders of single sections (G1).
SectionDecoder sectab_decoder();
// The peers' decoders of single sections; false when the program was built without the peer.
bool dvbv5_decoder(SectionDecoder& out);
bool gst_decoder(SectionDecoder& out);

// The floors over a set of sections: a copy of the bytes, the byte-wise CRC, and the reassembler's
// prescribed work per section: two allocations, the bytes copied in runs of `run` bytes (the whole
// section at once, or as the payloads of its packets bring them), the CRC (byte-wise, or with
// `library_crc` the library's own, the fastest this CPU runs).
uint64_t floor_memcpy(const SectionSet& set);
uint64_t floor_crc(const SectionSet& set);
constexpr size_t kWholeSection = SIZE_MAX;
constexpr size_t kPacketPayload = 184;
uint64_t floor_alloc_copy_crc(const SectionSet& set, size_t run, bool library_crc);
// The work the library must do to decode one section, found by decoding it once: the sizes of its
// heap allocations in order (the section's record and buffer, then the table's entries and
// descriptors), which of them is the section's buffer, and the lengths of the descriptor bodies it
// copies.
struct Prescribed {
  std::vector<uint32_t> allocs;
  size_t buffer = 0;
  std::vector<uint8_t> copies;
};
std::vector<Prescribed> prescribed_work(const SectionSet& set);
// The floor of that work: the same allocations and releases, the section copied into its buffer
// and each descriptor body copied as a block, and the library's own CRC_32 (the fastest this CPU
// runs) over the section.
uint64_t floor_prescribed(const SectionSet& set, const std::vector<Prescribed>& work);
// The packet loop: the 4-byte header and the payload bounds of every routed packet of a group.
uint64_t floor_packet_loop(const Corpus& corpus, Group g);
// The packets of a group through the library's decoders (G2): the number of tables delivered.
uint64_t push_group(const Corpus& corpus, Group g);

// Generation (G5) of the tables decoded from each set: by the library, alone and with its
// packetizer; by GStreamer, section creation and serialisation (none without it).
std::vector<Workload> sectab_generation(const std::array<SectionSet, kTypes>& sets);
std::vector<Workload> gst_generation(const std::array<SectionSet, kTypes>& sets);

} // namespace sidebyside
