// PMTs and CATs built with sectab's generators, written as transport streams for tshark to read back.
//
// `oracle_table_cases DIR` writes DIR/<case>.ts for every case and prints one JSON line per case:
//   {"name":..,"file":..,"table":{..},"layout":[..]}
// "table" is what the case put in, in the shape of `sectab dump --json` (descriptor bodies as hex,
// and "decoded" with the fields of the CA and one-language ISO 639 descriptors); it is written from
// the case's own description, never from sectab's records or sections. "layout" is where the
// generator has to place the entries: per section [program descriptors, streams] for a PMT, the
// number of descriptors for a CAT. A PMT file starts with a PAT that names its PID, so that a
// decoder which follows the PAT finds it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/dr_09.h"
#include "node.hpp"
#include "tables/cat.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "ts_packets.hpp"

using sectab_tool::Node;
using sectab_tool::Packetizer;

namespace {

using Bytes = std::vector<uint8_t>;

// A descriptor as a case describes it. A CA descriptor is made by sectab's CA generator from its
// fields; the others are added with their bytes. `body` is always written out here, from the fields.
struct Descriptor {
  uint8_t tag = 0;
  Bytes body;
  bool ca = false;  // ca_system_id, ca_pid and private data in `body` after its first 4 bytes
  uint16_t ca_system_id = 0;
  uint16_t ca_pid = 0;
  bool language = false;  // one ISO 639 language: the 3 code bytes and audio_type of `body`
};

Descriptor ca_descriptor(uint16_t system_id, uint16_t pid, size_t private_length) {
  Descriptor d;
  d.tag = 0x09;
  d.ca = true;
  d.ca_system_id = system_id;
  d.ca_pid = pid;
  // CA_system_ID, 3 reserved bits set and the CA_PID, then the private data.
  d.body = {static_cast<uint8_t>(system_id >> 8), static_cast<uint8_t>(system_id),
            static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)};
  for (size_t i = 0; i < private_length; ++i) d.body.push_back(static_cast<uint8_t>(0xA0 + i));
  return d;
}

Descriptor language(const char* code, uint8_t audio_type) {
  Descriptor d;
  d.tag = 0x0a;
  d.language = true;
  d.body = {static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]), static_cast<uint8_t>(code[2]), audio_type};
  return d;
}

// A user-private descriptor (tags 0x80 to 0xFE are left to private use) of `length` counting bytes.
Descriptor private_descriptor(uint8_t tag, size_t length, uint8_t seed) {
  Descriptor d;
  d.tag = tag;
  for (size_t i = 0; i < length; ++i) d.body.push_back(static_cast<uint8_t>(seed + i));
  return d;
}

struct Stream {
  uint8_t type;
  uint16_t pid;
  std::vector<Descriptor> descriptors;
};

struct PmtCase {
  std::string name;
  uint16_t pmt_pid;
  uint16_t program_number;
  uint8_t version;
  bool current;
  uint16_t pcr_pid;
  std::vector<Descriptor> descriptors;
  std::vector<Stream> streams;
  std::vector<std::pair<int, int>> layout;
};

struct CatCase {
  std::string name;
  uint8_t version;
  bool current;
  std::vector<Descriptor> descriptors;
  std::vector<int> layout;
};

// ---- building the tables with the library ------------------------------------------------------

// Adds one descriptor at the end of a list, made the way the case says.
bool add(sectab_descriptor_t*& list, const Descriptor& d) {
  sectab_descriptor_t* made = nullptr;
  if (d.ca) {
    sectab_ca_dr_t rec{};
    rec.i_ca_system_id = d.ca_system_id;
    rec.i_ca_pid = d.ca_pid;
    rec.i_private_length = static_cast<uint8_t>(d.body.size() - 4);
    std::memcpy(rec.i_private_data, d.body.data() + 4, d.body.size() - 4);
    made = sectab_GenCADr(&rec, 0);
  } else {
    made = sectab_NewDescriptor(d.tag, static_cast<uint8_t>(d.body.size()), d.body.data());
  }
  if (made == nullptr) return false;
  sectab_descriptor_t** link = &list;
  while (*link != nullptr) link = &(*link)->p_next;
  *link = made;
  return true;
}

bool put_chain(Packetizer& pk, uint16_t pid, sectab_psi_section_t* chain, Bytes& out) {
  if (chain == nullptr) return false;
  pk.put_chain(pid, chain, out);
  sectab_DeletePSISections(chain);
  return true;
}

bool write_pmt(const PmtCase& c, Bytes& out) {
  Packetizer pk;
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, 0, 1);
  bool ok = sectab_PATAddProgram(&pat, c.program_number, c.pmt_pid) != nullptr &&
            put_chain(pk, 0x0000, sectab_GenPATSections(&pat, 0), out);
  sectab_EmptyPAT(&pat);

  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, c.program_number, c.version, c.current ? 1 : 0, c.pcr_pid);
  for (const Descriptor& d : c.descriptors) ok = ok && add(pmt.p_first_descriptor, d);
  for (const Stream& s : c.streams) {
    sectab_pmt_es_t* es = sectab_PMTAddES(&pmt, s.type, s.pid);
    ok = ok && es != nullptr;
    for (const Descriptor& d : s.descriptors) ok = ok && add(es->p_first_descriptor, d);
  }
  ok = ok && put_chain(pk, c.pmt_pid, sectab_GenPMTSections(&pmt), out);
  sectab_EmptyPMT(&pmt);
  return ok;
}

bool write_cat(const CatCase& c, Bytes& out) {
  Packetizer pk;
  sectab_cat_t cat;
  sectab_InitCAT(&cat, c.version, c.current ? 1 : 0);
  bool ok = true;
  for (const Descriptor& d : c.descriptors) ok = ok && add(cat.p_first_descriptor, d);
  ok = ok && put_chain(pk, 0x0001, sectab_GenCATSections(&cat), out);
  sectab_EmptyCAT(&cat);
  return ok;
}

// ---- what the cases hold, in the dump's shape --------------------------------------------------

Node descriptors_node(const std::vector<Descriptor>& list) {
  Node arr = Node::array("descriptors");
  for (const Descriptor& d : list) {
    Node& n = arr.add(Node::object());
    n.num("tag", d.tag).num("length", d.body.size()).hex("data", d.body.data(), d.body.size());
    if (d.ca) {
      Node& dec = n.add(Node::object("decoded"));
      dec.num("ca_system_id", d.ca_system_id).num("ca_pid", d.ca_pid);
      dec.num("private_length", d.body.size() - 4).hex("private_data", d.body.data() + 4, d.body.size() - 4);
    } else if (d.language) {
      Node& dec = n.add(Node::object("decoded"));
      dec.num("code_count", 1);
      Node& entry = dec.add(Node::array("code")).add(Node::object());
      entry.str("iso_639_code", std::string(d.body.begin(), d.body.begin() + 3)).num("audio_type", d.body[3]);
    }
  }
  return arr;
}

Node expected(const PmtCase& c) {
  Node t = Node::object("table");
  t.str("table", "pmt").num("pid", c.pmt_pid).num("program_number", c.program_number).num("version", c.version);
  t.num("current_next", c.current ? 1 : 0).num("pcr_pid", c.pcr_pid);
  t.add(descriptors_node(c.descriptors));
  Node& streams = t.add(Node::array("es"));
  for (const Stream& s : c.streams) {
    Node& e = streams.add(Node::object());
    e.num("type", s.type).num("pid", s.pid);
    e.add(descriptors_node(s.descriptors));
  }
  return t;
}

Node expected(const CatCase& c) {
  Node t = Node::object("table");
  t.str("table", "cat").num("pid", 0x0001).num("version", c.version).num("current_next", c.current ? 1 : 0);
  t.add(descriptors_node(c.descriptors));
  return t;
}

Node layout_node(const std::vector<std::pair<int, int>>& layout) {
  Node arr = Node::array("layout");
  for (auto [descriptors, streams] : layout) {
    Node& section = arr.add(Node::array(""));
    section.num("", static_cast<uint64_t>(descriptors)).num("", static_cast<uint64_t>(streams));
  }
  return arr;
}

Node layout_node(const std::vector<int>& layout) {
  Node arr = Node::array("layout");
  for (int descriptors : layout) arr.num("", static_cast<uint64_t>(descriptors));
  return arr;
}

// ---- the cases ----------------------------------------------------------------------------------
//
// Section arithmetic: a section has at most 1024 bytes. A PMT section's entries lie between offset 12
// (after the header, PCR_PID and program_info_length) and offset 1020 (before the CRC_32): 1008 bytes;
// a CAT section's descriptors between offsets 8 and 1020: 1012 bytes. A 255-byte descriptor takes 257.

std::vector<PmtCase> pmt_cases() {
  std::vector<PmtCase> cases;
  {
    // 8 + 3 * 257 = 779 bytes fill section 0 (a fourth 257 would end at 1048); 3 * 257 = 771 fill
    // section 1; the last two and both streams go to section 2.
    PmtCase c{"pmt program descriptors over three sections", 0x0100, 1, 3, true, 0x0101, {}, {}, {{4, 0}, {3, 0}, {2, 2}}};
    c.descriptors.push_back(ca_descriptor(0x0B00, 0x1FF0, 2));
    for (uint8_t i = 0; i < 8; ++i) c.descriptors.push_back(private_descriptor(static_cast<uint8_t>(0xF0 + i), 255, i));
    c.streams.push_back({0x02, 0x0101, {private_descriptor(0xC0, 2, 0x10)}});
    c.streams.push_back({0x04, 0x0102, {language("eng", 0), ca_descriptor(0x0500, 0x0FFF, 0)}});
    cases.push_back(c);
  }
  {
    // A stream with one ISO 639 descriptor takes 5 + 6 = 11 bytes: 91 of them fit 1008 bytes.
    PmtCase c{"pmt of 200 streams over three sections", 0x0200, 2, 9, true, 0x0201, {}, {}, {{0, 91}, {0, 91}, {0, 18}}};
    const char* codes[] = {"eng", "deu", "fra", "spa", "ita"};
    for (int i = 0; i < 200; ++i)
      c.streams.push_back({static_cast<uint8_t>(i % 2 ? 0x04 : 0x03), static_cast<uint16_t>(0x0201 + i),
                           {language(codes[i % 5], static_cast<uint8_t>(i % 4))}});
    cases.push_back(c);
  }
  {
    // After 3 * 257 program descriptor bytes (offset 783) the first stream, 5 + 202 bytes, ends at 990;
    // the second, 5 + 102 bytes, would end at 1097, so it opens section 1, and the third stream, which
    // would still have fitted section 0, follows it there.
    PmtCase c{"pmt stream moved to a new section", 0x0300, 3, 0, true, 0x0301, {}, {}, {{3, 1}, {0, 2}}};
    for (uint8_t i = 0; i < 3; ++i) c.descriptors.push_back(private_descriptor(static_cast<uint8_t>(0xE0 + i), 255, i));
    c.streams.push_back({0x1B, 0x0301, {private_descriptor(0xC1, 200, 0x40)}});
    c.streams.push_back({0x06, 0x0302, {private_descriptor(0xC2, 100, 0x80)}});
    c.streams.push_back({0x04, 0x0303, {language("nld", 3)}});
    cases.push_back(c);
  }
  {
    // The highest PID tshark reads sections on: it hands PID 0x1FFE to its DOCSIS dissector.
    PmtCase c{"pmt next version without streams or descriptors", 0x1FFD, 0xFFFF, 31, false, 0x1FFF, {}, {}, {{0, 0}}};
    cases.push_back(c);
  }
  {
    // Streams without descriptors, and PIDs at both ends of their range.
    PmtCase c{"pmt streams at the PID limits", 0x0010, 0x1234, 17, true, 0x0000, {}, {}, {{1, 3}}};
    c.descriptors.push_back(ca_descriptor(0xFFFF, 0x1FFF, 0));
    c.streams.push_back({0x01, 0x0000, {}});
    c.streams.push_back({0xFF, 0x1FFF, {ca_descriptor(0x0000, 0x0000, 1)}});
    c.streams.push_back({0x86, 0x1000, {}});
    cases.push_back(c);
  }
  return cases;
}

std::vector<CatCase> cat_cases() {
  std::vector<CatCase> cases;
  {
    // 3 * 257 = 771 bytes; a fourth would end at offset 1036.
    CatCase c{"cat of four 255-byte CA descriptors", 7, true, {}, {3, 1}};
    for (uint16_t i = 0; i < 4; ++i)
      c.descriptors.push_back(ca_descriptor(static_cast<uint16_t>(0x0100 + i), static_cast<uint16_t>(0x1000 + i), 251));
    cases.push_back(c);
  }
  {
    CatCase c{"cat of small CA descriptors", 30, true, {}, {3}};
    c.descriptors.push_back(ca_descriptor(0x0000, 0x0000, 0));
    c.descriptors.push_back(ca_descriptor(0xFFFF, 0x1FFF, 1));
    c.descriptors.push_back(ca_descriptor(0x4AE1, 0x0ABC, 16));
    cases.push_back(c);
  }
  cases.push_back(CatCase{"empty next cat", 0, false, {}, {0}});
  return cases;
}

std::string file_name(const std::string& name) {
  std::string out;
  for (char ch : name) out.push_back(ch == ' ' ? '_' : ch);
  return out + ".ts";
}

bool write_file(const std::string& path, const Bytes& ts) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(ts.data(), 1, ts.size(), f) == ts.size();
  return std::fclose(f) == 0 && ok;
}

template <class Case>
bool emit(const std::string& dir, const Case& c, bool (*write)(const Case&, Bytes&)) {
  Bytes ts;
  const std::string file = file_name(c.name);
  if (!write(c, ts) || !write_file(dir + "/" + file, ts)) {
    std::fprintf(stderr, "oracle_table_cases: cannot write the case \"%s\" to %s\n", c.name.c_str(), dir.c_str());
    return false;
  }
  Node line = Node::object();
  line.str("name", c.name).str("file", file);
  line.add(expected(c));
  line.add(layout_node(c.layout));
  std::printf("%s\n", sectab_tool::render_json(line).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: oracle_table_cases DIR\n");
    return 2;
  }
  bool ok = true;
  for (const PmtCase& c : pmt_cases()) ok = emit<PmtCase>(argv[1], c, write_pmt) && ok;
  for (const CatCase& c : cat_cases()) ok = emit<CatCase>(argv[1], c, write_cat) && ok;
  return ok ? 0 : 1;
}
