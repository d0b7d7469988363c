// The corpus of the side-by-side measurement: every complete section of the PSI/SI PIDs of the test
// streams, cut by the library's own reassembly, and the packets of those PIDs, grouped by PID.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psi.h"

namespace sidebyside {

// The table types measured, in the order of the report.
enum class Type { pat, cat, pmt, nit, sdt, bat, eit, tdt, tot, sis };
constexpr size_t kTypes = 10;
constexpr std::array<Type, kTypes> kAllTypes = {Type::pat, Type::cat, Type::pmt, Type::nit, Type::sdt,
                                                Type::bat, Type::eit, Type::tdt, Type::tot, Type::sis};
const char* type_name(Type t);
inline size_t index_of(Type t) {
  return static_cast<size_t>(t);
}
inline bool is_psi(Type t) {
  return t == Type::pat || t == Type::cat || t == Type::pmt;
}

// The byte-wise MPEG-2 CRC register over the bytes, through the library's table: 0 over an intact
// section, its CRC_32 included.
inline uint32_t crc_register(const uint8_t* p, size_t n) {
  uint32_t reg = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) reg = (reg << 8) ^ sectab_crc32_table[(reg >> 24) ^ p[i]];
  return reg;
}

// The PIDs the sections come from, as the decoders of the packet path see them: one PAT, CAT or
// PMT decoder, or one demultiplexer, per PID.
enum class Group { pat, cat, pmt, nit, sdt_bat, eit, time, splice };
constexpr size_t kGroups = 8;
constexpr std::array<Group, kGroups> kAllGroups = {Group::pat,     Group::cat, Group::pmt,  Group::nit,
                                                   Group::sdt_bat, Group::eit, Group::time, Group::splice};
const char* group_name(Group g);
inline size_t index_of(Group g) {
  return static_cast<size_t>(g);
}

// One section as the reassembler delivered it: its whole bytes, CRC_32 included.
struct Section {
  Type type;
  Group group;
  uint16_t pid;
  size_t stream; // index in Corpus::streams
  std::vector<uint8_t> bytes;
  bool long_form() const { return (bytes[1] & 0x80) != 0; }
  // Whether the section carries a CRC_32 that its decoder tests (every long section, the TOT and
  // the splice information section).
  bool has_crc() const { return long_form() || type == Type::tot || type == Type::sis; }
  // The buffer the reassembler opens for it: 1024 bytes on the PAT, CAT and PMT PIDs, 4096 on a
  // demultiplexer.
  int buffer_size() const { return is_psi(type) ? 1024 : 4096; }
};

// A decoder of the packet path and the program it follows (PMT decoders only).
struct Slot {
  Group group;
  uint16_t program;
};
// One packet for one decoder of its stream.
struct Route {
  size_t packet; // index in the stream's packets
  size_t slot;
};

struct Stream {
  std::string name;
  std::vector<uint8_t> packets; // the PSI/SI packets, in stream order
  std::vector<Slot> slots;
  // Per group, the packets to push, in stream order (a PMT PID shared by two programs sends each
  // packet to both decoders).
  std::array<std::vector<Route>, kGroups> routes;
  const uint8_t* packet(size_t i) const { return packets.data() + i * 188; }
};

struct Corpus {
  std::vector<Stream> streams;
  std::vector<Section> sections; // every section cut, in stream order
  // Sections whose table_id does not belong to their PID, or that their table's decoder refuses
  // (the count per group, for the report).
  std::array<size_t, kGroups> foreign{};
};

// Reads every .ts file of `dir`, in name order.
Corpus load_corpus(const std::string& dir);

} // namespace sidebyside
