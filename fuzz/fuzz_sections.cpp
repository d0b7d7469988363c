// Fuzz target: section images straight into the Decode...Sections function of every table, past the
// reassembly and its CRC_32 test, so that the body parsers meet any bytes a section can hold.
//
// The first input byte picks the table (its low four bits) and two options: bit 6 writes the
// table's own table_id over that of every section, bit 7 writes a matching CRC_32 in the last four
// bytes of every section (the TOT decoder tests its CRC itself). The other bytes are sections back
// to back, each as long as its section_length says, padded with 0xFF stuffing when the input ends
// first. The records are filled as the reassembly fills them; a section it would refuse (longer
// than the table's handle takes, or of the long form below its 9 bytes of header and CRC_32) ends
// the chain. Every section lives in a heap block that ends where its payload does, so that a read
// past it is caught. Every descriptor decoded is then decoded again with the codec of its tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_compare.hpp"
#include "fuzz_tables.hpp"
#include "support/section_record.hpp"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace {

constexpr size_t kHeaderSize = 3;
constexpr size_t kMinLongLength = 9;
constexpr size_t kCrcSize = 4;
constexpr size_t kMaxChain = 256;
// The PAT, PMT and CAT handles take sections of 1024 bytes; the demultiplexer 4096.
constexpr size_t kPsiMax = 1024;
constexpr size_t kSiMax = 4096;

// What a decoded record holds stays within its wire fields.
void check(const sectab_eit_t& t) {
  for (const sectab_eit_event_t* e = t.p_first_event; e != nullptr; e = e->p_next)
    if (e->i_start_time >> 40 != 0 || e->i_duration >> 24 != 0) std::abort();
}
void check(const sectab_tot_t& t) {
  if (t.i_utc_time >> 40 != 0) std::abort();
}
void check(const sectab_sis_t& t) {
  if (t.i_pts_adjustment >> 33 != 0 || t.i_encryption_algorithm >> 6 != 0 || t.i_splice_command_length >> 12 != 0)
    std::abort();
}
template <class T> void check(const T&) {}

// The TOT decoder reads one section: every one of the chain goes in turn into the same record.
void decode_each_tot(sectab_tot_t* t, sectab_psi_section_t* s) {
  for (; s != nullptr; s = s->p_next) sectab_DecodeTOTSections(t, s);
}

// A chain decoded into an empty record, which is checked, has its descriptors decoded and is
// released.
template <class T, auto Decode, auto Empty> void decode_chain(sectab_psi_section_t* chain) {
  T t{};
  Decode(&t, chain);
  check(t);
  sectab_fuzz::decode_table_descriptors(t);
  Empty(&t);
}

// One table: its table_id, the largest section its handle takes, and its decoding.
struct Table {
  uint8_t table_id;
  size_t max_size;
  void (*decode)(sectab_psi_section_t* chain);
};

const Table kTables[] = {
    {0x00, kPsiMax, decode_chain<sectab_pat_t, sectab_DecodePATSections, sectab_EmptyPAT>},
    {0x02, kPsiMax, decode_chain<sectab_pmt_t, sectab_DecodePMTSections, sectab_EmptyPMT>},
    {0x01, kPsiMax, decode_chain<sectab_cat_t, sectab_DecodeCATSections, sectab_EmptyCAT>},
    {0x42, kSiMax, decode_chain<sectab_sdt_t, sectab_DecodeSDTSections, sectab_EmptySDT>},
    {0x4E, kSiMax, decode_chain<sectab_eit_t, sectab_DecodeEITSections, sectab_EmptyEIT>},
    {0x40, kSiMax, decode_chain<sectab_nit_t, sectab_DecodeNITSections, sectab_EmptyNIT>},
    {0x4A, kSiMax, decode_chain<sectab_bat_t, sectab_DecodeBATSections, sectab_EmptyBAT>},
    {0x73, kSiMax, decode_chain<sectab_tot_t, decode_each_tot, sectab_EmptyTOT>},
    {0xFC, kSiMax, decode_chain<sectab_sis_t, sectab_DecodeSISSections, sectab_EmptySIS>},
};
constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

// The next section of the input as the reassembly hands it over (the records of the tests'
// support, whose buffers end at the payload end); null when the input is spent or the reassembly
// would refuse the section.
sectab_psi_section_t* next_section(const uint8_t*& data, size_t& size, const Table& table, uint8_t options) {
  if (size < kHeaderSize) return nullptr;
  const size_t length = ((data[1] & 0x0FU) << 8) | data[2];
  const size_t total = kHeaderSize + length;
  const bool long_form = (data[1] & 0x80) != 0;
  if (total > table.max_size || (long_form && length < kMinLongLength)) return nullptr;
  const size_t taken = size < total ? size : total;
  sectab::test::Bytes image(data, data + taken);
  image.resize(total, 0xFF);
  data += taken;
  size -= taken;

  if (options & 0x40) image[0] = table.table_id;
  if ((options & 0x80) && total >= kHeaderSize + kCrcSize) {
    const uint32_t crc = sectab_fuzz::crc32_of(image.data(), total - kCrcSize);
    for (size_t i = 0; i < kCrcSize; ++i) image[total - kCrcSize + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  }
  return (long_form ? sectab::test::section_record(image) : sectab::test::short_section_record(image)).release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const Table& table = kTables[(options & 0x0F) % kTableCount];
  ++data;
  --size;
  sectab_psi_section_t* chain = nullptr;
  sectab_psi_section_t** tail = &chain;
  for (size_t n = 0; n < kMaxChain; ++n) {
    sectab_psi_section_t* s = next_section(data, size, table, options);
    if (s == nullptr) break;
    *tail = s;
    tail = &s->p_next;
  }
  if (chain != nullptr) table.decode(chain);
  sectab_DeletePSISections(chain);
  return 0;
}
