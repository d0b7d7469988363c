// PMTs, CATs and SDTs built with sectab's generators, written as transport streams for tshark and
// ffprobe to read back.
//
// `oracle_table_cases DIR` writes DIR/<case>.ts for every case and prints one JSON line per case:
//   {"name":..,"file":..,"table":{..},"layout":[..]}
// "table" is what the case put in, in the shape of `sectab dump --json` (descriptor bodies as hex,
// and "decoded" with the fields of the CA, one-language ISO 639 and service descriptors); it is
// written from the case's own description, never from sectab's records or sections. "layout" is
// where the generator has to place the entries: per section [program descriptors, streams] for a
// PMT, the number of descriptors for a CAT, the number of services for an SDT. A PMT file starts
// with a PAT that names its PID, so that a decoder which follows the PAT finds it; an SDT file with
// a PAT and a PMT for each of its services, without which a player lists no program to name.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/dr_09.h"
#include "descriptors/dr_48.h"
#include "node.hpp"
#include "tables/cat.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "ts_packets.hpp"

using sectab_tool::Node;
using sectab_tool::Packetizer;

namespace {

using Bytes = std::vector<uint8_t>;

// A descriptor as a case describes it. CA and service descriptors are made by sectab's generators
// from their fields; the others are added with their bytes. `body` is always written out here, from
// the fields.
struct Descriptor {
  uint8_t tag = 0;
  Bytes body;
  bool ca = false;  // ca_system_id, ca_pid and private data in `body` after its first 4 bytes
  uint16_t ca_system_id = 0;
  uint16_t ca_pid = 0;
  bool language = false;  // one ISO 639 language: the 3 code bytes and audio_type of `body`
  bool service = false;   // service_type, then the provider and service names, each after its length
  uint8_t service_type = 0;
  std::string provider;
  std::string service_name;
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

Descriptor service_descriptor(uint8_t type, const std::string& provider, const std::string& name) {
  Descriptor d;
  d.tag = 0x48;
  d.service = true;
  d.service_type = type;
  d.provider = provider;
  d.service_name = name;
  d.body.push_back(type);
  d.body.push_back(static_cast<uint8_t>(provider.size()));
  d.body.insert(d.body.end(), provider.begin(), provider.end());
  d.body.push_back(static_cast<uint8_t>(name.size()));
  d.body.insert(d.body.end(), name.begin(), name.end());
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

struct Service {
  uint16_t id;
  bool eit_schedule;
  bool eit_present;
  uint8_t running_status;
  bool free_ca;
  std::vector<Descriptor> descriptors;
};

struct SdtCase {
  std::string name;
  uint16_t ts_id;
  uint16_t network_id;
  uint8_t version;
  bool current;
  std::vector<Service> services;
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
  } else if (d.service) {
    sectab_service_dr_t rec{};
    rec.i_service_type = d.service_type;
    rec.i_service_provider_name_length = static_cast<uint8_t>(d.provider.size());
    std::memcpy(rec.i_service_provider_name, d.provider.data(), d.provider.size());
    rec.i_service_name_length = static_cast<uint8_t>(d.service_name.size());
    std::memcpy(rec.i_service_name, d.service_name.data(), d.service_name.size());
    made = sectab_GenServiceDr(&rec, 0);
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

// The PMT PID and the one elementary stream's PID of the program of the k-th service of an SDT case.
uint16_t program_pmt_pid(size_t k) { return static_cast<uint16_t>(0x1000 + k); }
uint16_t program_es_pid(size_t k) { return static_cast<uint16_t>(0x0100 + k); }

bool write_sdt(const SdtCase& c, Bytes& out) {
  Packetizer pk;
  sectab_pat_t pat;
  sectab_InitPAT(&pat, c.ts_id, 0, 1);
  bool ok = true;
  for (size_t k = 0; k < c.services.size(); ++k)
    ok = ok && sectab_PATAddProgram(&pat, c.services[k].id, program_pmt_pid(k)) != nullptr;
  ok = ok && put_chain(pk, 0x0000, sectab_GenPATSections(&pat, 0), out);
  sectab_EmptyPAT(&pat);

  // Each program: one MPEG-2 video stream, which carries the PCR.
  for (size_t k = 0; k < c.services.size() && ok; ++k) {
    sectab_pmt_t pmt;
    sectab_InitPMT(&pmt, c.services[k].id, 0, 1, program_es_pid(k));
    ok = sectab_PMTAddES(&pmt, 0x02, program_es_pid(k)) != nullptr &&
         put_chain(pk, program_pmt_pid(k), sectab_GenPMTSections(&pmt), out);
    sectab_EmptyPMT(&pmt);
  }

  sectab_sdt_t sdt;
  sectab_InitSDT(&sdt, c.ts_id, c.version, c.current ? 1 : 0, c.network_id);
  for (const Service& sv : c.services) {
    sectab_sdt_service_t* entry =
        sectab_SDTAddService(&sdt, sv.id, sv.eit_schedule, sv.eit_present, sv.running_status, sv.free_ca);
    ok = ok && entry != nullptr;
    for (const Descriptor& d : sv.descriptors) ok = ok && add(entry->p_first_descriptor, d);
  }
  ok = ok && put_chain(pk, 0x0011, sectab_GenSDTSections(&sdt), out);
  sectab_EmptySDT(&sdt);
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
    } else if (d.service) {
      Node& dec = n.add(Node::object("decoded"));
      dec.num("service_type", d.service_type);
      dec.num("service_provider_name_length", d.provider.size()).str("service_provider_name", d.provider);
      dec.num("service_name_length", d.service_name.size()).str("service_name", d.service_name);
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

Node expected(const SdtCase& c) {
  Node t = Node::object("table");
  t.str("table", "sdt").num("pid", 0x0011).num("table_id", 0x42).num("ts_id", c.ts_id).num("version", c.version);
  t.num("current_next", c.current ? 1 : 0).num("network_id", c.network_id);
  Node& services = t.add(Node::array("services"));
  for (const Service& sv : c.services) {
    Node& e = services.add(Node::object());
    e.num("service_id", sv.id).num("eit_schedule", sv.eit_schedule ? 1 : 0).num("eit_present", sv.eit_present ? 1 : 0);
    e.num("running_status", sv.running_status).num("free_ca", sv.free_ca ? 1 : 0);
    e.add(descriptors_node(sv.descriptors));
  }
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

// An SDT section's services lie between offset 11 (after the header, original_network_id and
// reserved_future_use) and offset 1020 (before the CRC_32): 1009 bytes. A service that is not the
// first of its section moves to the next one when its descriptors, counted one by one from its
// start while the count still ends within those bytes, leave one uncounted; a service with a single
// descriptor therefore stays where its 5-byte entry fits, descriptor or not, so the services of the
// multi-section case are sized to end exactly where the next entry no longer fits.
std::vector<SdtCase> sdt_cases() {
  std::vector<SdtCase> cases;
  {
    // The flags in their combinations, running_status 0 to 5, an empty provider name, a service
    // without descriptors, service ids at both ends of their range (0 would be the PAT's network PID).
    SdtCase c{"sdt of services with service descriptors", 0x0101, 0x2001, 3, true, {}, {5}};
    c.services.push_back({0x0001, true, true, 4, false, {service_descriptor(0x01, "Sectab Labs", "Oracle One")}});
    c.services.push_back({0x0002, false, true, 1, true,
                          {service_descriptor(0x02, "Sectab Labs", "Oracle Radio"), private_descriptor(0xF0, 3, 0x30)}});
    c.services.push_back({0x0010, true, false, 0, false, {service_descriptor(0x19, "", "Oracle HD")}});
    c.services.push_back({0x1234, false, false, 2, true, {}});
    c.services.push_back({0xFFFF, true, true, 5, true,
                          {private_descriptor(0xC0, 4, 0x50), service_descriptor(0x0C, "Operator Zwei", "Daten")}});
    cases.push_back(c);
  }
  {
    // 5 + 23 = 28 bytes a service: 36 of them take 1008 bytes, and the 37th, at offset 1019, has no
    // room for its 5-byte entry, so it opens the next section.
    SdtCase c{"sdt of 80 services over three sections", 0x0202, 0x2002, 30, true, {}, {36, 36, 8}};
    for (uint16_t i = 1; i <= 80; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Service %04u", static_cast<unsigned>(i));
      c.services.push_back({static_cast<uint16_t>(0x0100 + i), i % 2 == 0, i % 3 != 0, 4, i % 5 == 0,
                            {service_descriptor(0x01, "Sectab", name)}});
    }
    cases.push_back(c);
  }
  {
    // The first service takes 5 + 23 + 2 * 257 bytes, to offset 553. The second one counts 5, its
    // service descriptor (to 30 bytes), a 255-byte descriptor (to 287, ending at 840) and a 200-byte
    // one (to 489, ending at 1042): its last descriptor is left uncounted, so it opens section 1, and
    // the third service, which would still have fitted in section 0, follows it there.
    SdtCase c{"sdt service moved to a new section", 0x0303, 0x2003, 0, true, {}, {1, 2}};
    c.services.push_back({0x0301, true, true, 4, false,
                          {service_descriptor(0x01, "Sectab Labs", "Big One"), private_descriptor(0xE0, 255, 0),
                           private_descriptor(0xE1, 255, 1)}});
    c.services.push_back({0x0302, false, true, 4, false,
                          {service_descriptor(0x01, "Sectab Labs", "Moved Two"), private_descriptor(0xE2, 255, 2),
                           private_descriptor(0xE3, 200, 3), private_descriptor(0xE4, 2, 4)}});
    c.services.push_back({0x0303, false, false, 1, true, {service_descriptor(0x02, "Sectab Labs", "Follower")}});
    cases.push_back(c);
  }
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
  for (const SdtCase& c : sdt_cases()) ok = emit<SdtCase>(argv[1], c, write_sdt) && ok;
  return ok ? 0 : 1;
}
