// Tables built with sectab's generators (PMT, CAT, SDT, NIT, BAT, TDT, TOT, splice information),
// written as transport streams for tshark and ffprobe to read back.
//
// `oracle_table_cases DIR` writes DIR/<case>.ts for every case and prints one JSON line per case:
//   {"name":..,"file":..,"table":{..},"layout":[..]}
// "table" is what the case put in, in the shape of `sectab dump --json` (descriptor bodies as hex,
// and "decoded" with the fields of the descriptors that the dump decodes and the case makes with
// sectab's generators or describes); it is written from the case's own description, never from
// sectab's records or sections. "layout" is where the generator has to place the entries: per
// section [program descriptors, streams] for a PMT and [descriptors, transport streams] for a NIT or
// a BAT, the number of descriptors for a CAT and for the one section of a TDT, TOT or splice
// information section, the number of services for an SDT. A BAT whose sections come again marked
// current adds "activated": the header-only table that a decoder then delivers. A PMT file starts
// with a PAT that names its PID, so that a decoder which follows the PAT finds it; an SDT file with
// a PAT and a PMT for each of its services, without which a player lists no program to name; a
// splice information file with a PAT and the PMT whose stream of type 0x86 carries it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "descriptors/dr_09.h"
#include "descriptors/dr_43.h"
#include "descriptors/dr_44.h"
#include "descriptors/dr_47.h"
#include "descriptors/dr_48.h"
#include "descriptors/dr_58.h"
#include "descriptors/dr_5a.h"
#include "descriptors/dr_8a.h"
#include "node.hpp"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"
#include "ts_packets.hpp"

using sectab_tool::Node;
using sectab_tool::Packetizer;

namespace {

using Bytes = std::vector<uint8_t>;

// A descriptor as a case describes it: its tag and body, which the case always writes out itself
// from its fields, and for a descriptor that sectab's generator makes, the call that makes it from
// the same fields; for a tag that the dump decodes, the fields it shows under "decoded". A
// descriptor without `make` is added with its bytes.
struct Descriptor {
  uint8_t tag = 0;
  Bytes body;
  std::function<sectab_descriptor_t*()> make;
  std::function<void(Node&)> decoded;
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v);
}

Descriptor ca_descriptor(uint16_t system_id, uint16_t pid, size_t private_length) {
  Descriptor d;
  d.tag = 0x09;
  // CA_system_ID, 3 reserved bits set and the CA_PID, then the private data.
  put16(d.body, system_id);
  put16(d.body, 0xE000u | pid);
  for (size_t i = 0; i < private_length; ++i) d.body.push_back(static_cast<uint8_t>(0xA0 + i));
  sectab_ca_dr_t rec{};
  rec.i_ca_system_id = system_id;
  rec.i_ca_pid = pid;
  rec.i_private_length = static_cast<uint8_t>(private_length);
  std::memcpy(rec.i_private_data, d.body.data() + 4, private_length);
  d.make = [rec] { return sectab_GenCADr(&rec, 0); };
  const Bytes priv(d.body.begin() + 4, d.body.end());
  d.decoded = [system_id, pid, priv](Node& dec) {
    dec.num("ca_system_id", system_id).num("ca_pid", pid);
    dec.num("private_length", priv.size()).hex("private_data", priv.data(), priv.size());
  };
  return d;
}

Descriptor language(const char* code, uint8_t audio_type) {
  Descriptor d;
  d.tag = 0x0a;
  d.body = {static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]), static_cast<uint8_t>(code[2]), audio_type};
  const std::string text(code, 3);
  d.decoded = [text, audio_type](Node& dec) {
    dec.num("code_count", 1);
    dec.add(Node::array("code")).add(Node::object()).str("iso_639_code", text).num("audio_type", audio_type);
  };
  return d;
}

Descriptor service_descriptor(uint8_t type, const std::string& provider, const std::string& name) {
  Descriptor d;
  d.tag = 0x48;
  d.body.push_back(type);
  d.body.push_back(static_cast<uint8_t>(provider.size()));
  d.body.insert(d.body.end(), provider.begin(), provider.end());
  d.body.push_back(static_cast<uint8_t>(name.size()));
  d.body.insert(d.body.end(), name.begin(), name.end());
  sectab_service_dr_t rec{};
  rec.i_service_type = type;
  rec.i_service_provider_name_length = static_cast<uint8_t>(provider.size());
  std::memcpy(rec.i_service_provider_name, provider.data(), provider.size());
  rec.i_service_name_length = static_cast<uint8_t>(name.size());
  std::memcpy(rec.i_service_name, name.data(), name.size());
  d.make = [rec] { return sectab_GenServiceDr(&rec, 0); };
  d.decoded = [type, provider, name](Node& dec) {
    dec.num("service_type", type);
    dec.num("service_provider_name_length", provider.size()).str("service_provider_name", provider);
    dec.num("service_name_length", name.size()).str("service_name", name);
  };
  return d;
}

// A user-private descriptor (tags 0x80 to 0xFE are left to private use) of `length` counting bytes.
Descriptor private_descriptor(uint8_t tag, size_t length, uint8_t seed) {
  Descriptor d;
  d.tag = tag;
  for (size_t i = 0; i < length; ++i) d.body.push_back(static_cast<uint8_t>(seed + i));
  return d;
}

// A descriptor added with the bytes given (those of descriptors that the dump does not decode).
Descriptor raw_descriptor(uint8_t tag, Bytes body) {
  Descriptor d;
  d.tag = tag;
  d.body = std::move(body);
  return d;
}

// A BCD field as the dump shows it: its digits with the decimal point after the first
// `integer_digits`, the zeros in front of the point dropped but the last, then the unit.
std::string bcd_text(uint32_t bcd, int digits, int integer_digits, const char* unit) {
  std::string whole, fraction;
  for (int k = digits - 1; k >= 0; --k)
    (digits - 1 - k < integer_digits ? whole : fraction).push_back(static_cast<char>('0' + ((bcd >> (4 * k)) & 0xF)));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  return whole + "." + fraction + " " + unit;
}

// The delivery system descriptors (0x43, 0x44, 0x5a) from the fields of a record that the case
// fills; their BCD fields are the wire's digits, written as they stand.
Descriptor satellite(const sectab_sat_deliv_sys_dr_t& r) {
  Descriptor d;
  d.tag = 0x43;
  put32(d.body, r.i_frequency);
  put16(d.body, r.i_orbital_position);
  d.body.push_back(static_cast<uint8_t>(r.i_west_east_flag << 7 | r.i_polarization << 5 | r.i_roll_off << 3 |
                                        r.i_modulation_system << 2 | r.i_modulation_type));
  put32(d.body, r.i_symbol_rate << 4 | r.i_fec_inner);
  d.make = [r] { return sectab_GenSatDelivSysDr(&r, 0); };
  d.decoded = [r](Node& dec) {
    dec.str("frequency", bcd_text(r.i_frequency, 8, 3, "GHz"));
    dec.str("orbital_position", bcd_text(r.i_orbital_position, 4, 3, "degrees"));
    dec.num("west_east_flag", r.i_west_east_flag).num("polarization", r.i_polarization).num("roll_off", r.i_roll_off);
    dec.num("modulation_system", r.i_modulation_system).num("modulation_type", r.i_modulation_type);
    dec.str("symbol_rate", bcd_text(r.i_symbol_rate, 7, 3, "Msymbol/s")).num("fec_inner", r.i_fec_inner);
  };
  return d;
}

Descriptor cable(const sectab_cable_deliv_sys_dr_t& r) {
  Descriptor d;
  d.tag = 0x44;
  put32(d.body, r.i_frequency);
  d.body.push_back(0xFF);  // reserved_future_use, then 4 more bits of it before FEC_outer
  d.body.push_back(static_cast<uint8_t>(0xF0 | r.i_fec_outer));
  d.body.push_back(r.i_modulation);
  put32(d.body, r.i_symbol_rate << 4 | r.i_fec_inner);
  d.make = [r] { return sectab_GenCableDelivSysDr(&r, 0); };
  d.decoded = [r](Node& dec) {
    dec.str("frequency", bcd_text(r.i_frequency, 8, 4, "MHz")).num("modulation", r.i_modulation);
    dec.str("symbol_rate", bcd_text(r.i_symbol_rate, 7, 3, "Msymbol/s"));
    dec.num("fec_inner", r.i_fec_inner).num("fec_outer", r.i_fec_outer);
  };
  return d;
}

Descriptor terrestrial(const sectab_terr_deliv_sys_dr_t& r) {
  Descriptor d;
  d.tag = 0x5a;
  put32(d.body, r.i_centre_frequency);
  // bandwidth, priority, Time_Slicing_indicator, MPE-FEC_indicator and 2 reserved bits; constellation,
  // hierarchy_information, code_rate-HP_stream; code_rate-LP_stream, guard_interval,
  // transmission_mode, other_frequency_flag; 32 reserved bits.
  d.body.push_back(static_cast<uint8_t>(r.i_bandwidth << 5 | r.i_priority << 4 | r.i_time_slice_indicator << 3 |
                                        r.i_mpe_fec_indicator << 2 | 0x03));
  d.body.push_back(static_cast<uint8_t>(r.i_constellation << 6 | r.i_hierarchy_information << 3 | r.i_code_rate_hp_stream));
  d.body.push_back(static_cast<uint8_t>(r.i_code_rate_lp_stream << 5 | r.i_guard_interval << 3 |
                                        r.i_transmission_mode << 1 | r.i_other_frequency_flag));
  put32(d.body, 0xFFFFFFFF);
  d.make = [r] { return sectab_GenTerrDelivSysDr(&r, 0); };
  d.decoded = [r](Node& dec) {
    // centre_frequency counts 10 Hz.
    char mhz[32];
    std::snprintf(mhz, sizeof mhz, "%u.%05u MHz", static_cast<unsigned>(r.i_centre_frequency / 100000),
                  static_cast<unsigned>(r.i_centre_frequency % 100000));
    dec.str("centre_frequency", mhz).num("bandwidth", r.i_bandwidth).num("priority", r.i_priority);
    dec.num("time_slice_indicator", r.i_time_slice_indicator).num("mpe_fec_indicator", r.i_mpe_fec_indicator);
    dec.num("constellation", r.i_constellation).num("hierarchy_information", r.i_hierarchy_information);
    dec.num("code_rate_hp_stream", r.i_code_rate_hp_stream).num("code_rate_lp_stream", r.i_code_rate_lp_stream);
    dec.num("guard_interval", r.i_guard_interval).num("transmission_mode", r.i_transmission_mode);
    dec.num("other_frequency_flag", r.i_other_frequency_flag);
  };
  return d;
}

Descriptor bouquet_name(const std::string& name) {
  Descriptor d;
  d.tag = 0x47;
  d.body.assign(name.begin(), name.end());
  sectab_bouquet_name_dr_t rec{};
  rec.i_name_length = static_cast<uint8_t>(name.size());
  std::memcpy(rec.i_char, name.data(), name.size());
  d.make = [rec] { return sectab_GenBouquetNameDr(&rec, 0); };
  d.decoded = [name](Node& dec) {
    dec.num("name_length", name.size());
    dec.text_field("char", name, reinterpret_cast<const uint8_t*>(name.data()), name.size());
  };
  return d;
}

// A UTC time of ETSI EN 300 468 Annex C: the Modified Julian Date in bits 39-24, then hours, minutes
// and seconds as six BCD digits, with its text as the dump shows it.
struct UtcTime {
  uint64_t bits;
  std::string text;
};

UtcTime utc(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 of the Gregorian date (counted from March, so the leap day ends a year);
  // MJD 40587 is 1970-01-01.
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const uint64_t mjd = static_cast<uint64_t>(era * 146097 + doe - 719468 + 40587);
  const auto bcd = [](int v) { return static_cast<uint64_t>((v / 10) << 4 | (v % 10)); };
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return {mjd << 24 | bcd(hour) << 16 | bcd(minute) << 8 | bcd(second), text};
}

// One region of a local time offset descriptor (0x58): the offsets as hours and minutes.
struct TimeOffset {
  const char* country;
  uint8_t region;
  bool negative;
  int offset_minutes;
  UtcTime change;
  int next_minutes;
};

Descriptor local_time_offset(const std::vector<TimeOffset>& regions) {
  Descriptor d;
  d.tag = 0x58;
  sectab_local_time_offset_dr_t rec{};
  const auto hhmm = [](int minutes) { return static_cast<uint16_t>((minutes / 600) << 12 | (minutes / 60 % 10) << 8 |
                                                                   (minutes % 60 / 10) << 4 | (minutes % 10)); };
  for (const TimeOffset& t : regions) {
    sectab_local_time_offset_t& e = rec.p_local_time_offset[rec.i_local_time_offsets_number++];
    std::memcpy(e.i_country_code, t.country, 3);
    e.i_country_region_id = t.region;
    e.i_local_time_offset_polarity = t.negative ? 1 : 0;
    e.i_local_time_offset = hhmm(t.offset_minutes);
    e.i_time_of_change = t.change.bits;
    e.i_next_time_offset = hhmm(t.next_minutes);
    // country_code, country_region_id with a reserved bit and the polarity, local_time_offset,
    // time_of_change (5 bytes), next_time_offset.
    d.body.insert(d.body.end(), t.country, t.country + 3);
    d.body.push_back(static_cast<uint8_t>(t.region << 2 | 0x02 | e.i_local_time_offset_polarity));
    put16(d.body, e.i_local_time_offset);
    d.body.push_back(static_cast<uint8_t>(t.change.bits >> 32));
    put32(d.body, static_cast<uint32_t>(t.change.bits));
    put16(d.body, e.i_next_time_offset);
  }
  d.make = [rec] { return sectab_GenLocalTimeOffsetDr(&rec, 0); };
  // The offsets as "+hh:mm", signed by the polarity, which applies to both.
  const auto signed_text = [](bool negative, int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", negative ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text);
  };
  d.decoded = [regions, signed_text](Node& dec) {
    dec.num("local_time_offsets_number", regions.size());
    Node& list = dec.add(Node::array("local_time_offset"));
    for (const TimeOffset& t : regions)
      list.add(Node::object())
          .str("country_code", std::string(t.country, 3))
          .num("country_region_id", t.region)
          .num("local_time_offset_polarity", t.negative ? 1 : 0)
          .str("local_time_offset", signed_text(t.negative, t.offset_minutes))
          .str("time_of_change", t.change.text)
          .str("next_time_offset", signed_text(t.negative, t.next_minutes));
  };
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

// A NIT (table_id 0x40 or 0x41, extension network_id) or a BAT (0x4A, extension bouquet_id).
struct TransportStream {
  uint16_t ts_id;
  uint16_t orig_network_id;
  std::vector<Descriptor> descriptors;
};

struct TwoLoopCase {
  std::string name;
  bool bat;
  uint8_t table_id;
  uint16_t id;
  uint8_t version;
  bool current;
  std::vector<Descriptor> descriptors;
  std::vector<TransportStream> streams;
  std::vector<std::pair<int, int>> layout;
  // A BAT of a next version whose sections come again marked current: a decoder then hands over
  // the version's header alone.
  bool activated = false;
};

// A TDT when it has no descriptor, else a TOT.
struct TimeCase {
  std::string name;
  UtcTime time;
  std::vector<Descriptor> descriptors;
};

// A splice information section; its command body is splice_command_length zero bytes.
struct SisCase {
  std::string name;
  uint64_t pts_adjustment;
  uint8_t cw_index;
  uint8_t command_type;
  uint16_t command_length;
  std::vector<Descriptor> descriptors;
};

// ---- building the tables with the library ------------------------------------------------------

// Adds one descriptor at the end of a list, made the way the case says.
bool add(sectab_descriptor_t*& list, const Descriptor& d) {
  sectab_descriptor_t* made =
      d.make ? d.make() : sectab_NewDescriptor(d.tag, static_cast<uint8_t>(d.body.size()), d.body.data());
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

// The network and the transport streams of a NIT or a BAT, added to its record.
template <class Table, class Ts>
bool fill_two_loop(Table& table, const TwoLoopCase& c, Ts* (*add_ts)(Table*, uint16_t, uint16_t)) {
  bool ok = true;
  for (const Descriptor& d : c.descriptors) ok = ok && add(table.p_first_descriptor, d);
  for (const TransportStream& ts : c.streams) {
    Ts* entry = add_ts(&table, ts.ts_id, ts.orig_network_id);
    ok = ok && entry != nullptr;
    for (const Descriptor& d : ts.descriptors) ok = ok && add(entry->p_first_descriptor, d);
  }
  return ok;
}

// A NIT on PID 0x0010 or a BAT on PID 0x0011 (ETSI EN 300 468, 5.1.3).
bool write_two_loop(const TwoLoopCase& c, Bytes& out) {
  Packetizer pk;
  sectab_psi_section_t* chain = nullptr;
  bool ok = false;
  if (c.bat) {
    sectab_bat_t bat;
    sectab_InitBAT(&bat, c.id, c.version, c.current ? 1 : 0);
    ok = fill_two_loop(bat, c, sectab_BATAddTS);
    if (ok) chain = sectab_GenBATSections(&bat);
    if (ok && c.activated) {
      ok = put_chain(pk, 0x0011, chain, out);
      bat.b_current_next = 1;
      chain = ok ? sectab_GenBATSections(&bat) : nullptr;
    }
    sectab_EmptyBAT(&bat);
  } else {
    sectab_nit_t nit;
    sectab_InitNIT(&nit, c.id, c.version, c.current ? 1 : 0);
    ok = fill_two_loop(nit, c, sectab_NITAddTS);
    if (ok) chain = sectab_GenNITSections(&nit, c.table_id);
    sectab_EmptyNIT(&nit);
  }
  return ok && put_chain(pk, c.bat ? 0x0011 : 0x0010, chain, out);
}

bool write_time(const TimeCase& c, Bytes& out) {
  Packetizer pk;
  sectab_tot_t tot{};
  sectab_InitTOT(&tot, c.time.bits);
  bool ok = true;
  for (const Descriptor& d : c.descriptors) ok = ok && add(tot.p_first_descriptor, d);
  ok = ok && put_chain(pk, 0x0014, sectab_GenTOTSections(&tot), out);
  sectab_EmptyTOT(&tot);
  return ok;
}

// The PMT PID of the program of a splice information case, and the PID of its splice information.
constexpr uint16_t kSisPmtPid = 0x0100;
constexpr uint16_t kSisPid = 0x0103;
constexpr uint8_t kSpliceStreamType = 0x86;  // ANSI/SCTE 35, 8.1

uint16_t descriptors_size(const std::vector<Descriptor>& list) {
  size_t n = 0;
  for (const Descriptor& d : list) n += 2 + d.body.size();
  return static_cast<uint16_t>(n);
}

// A PAT, the PMT of one program whose stream of type 0x86 (with a cue identifier descriptor, and
// the "CUEI" registration of ANSI/SCTE 35 in the program loop) carries the section, and the section.
bool write_sis(const SisCase& c, Bytes& out) {
  Packetizer pk;
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, 0, 1);
  bool ok = sectab_PATAddProgram(&pat, 1, kSisPmtPid) != nullptr &&
            put_chain(pk, 0x0000, sectab_GenPATSections(&pat, 0), out);
  sectab_EmptyPAT(&pat);

  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 1, 0, 1, 0x1FFF);
  const uint8_t cuei[] = {'C', 'U', 'E', 'I'};
  ok = ok && sectab_PMTAddDescriptor(&pmt, 0x05, sizeof cuei, cuei) != nullptr;
  sectab_pmt_es_t* es = sectab_PMTAddES(&pmt, kSpliceStreamType, kSisPid);
  const sectab_cuei_dr_t all_commands{0x01};
  sectab_descriptor_t* cue = es != nullptr ? sectab_GenCUEIDr(&all_commands) : nullptr;
  if (cue != nullptr) es->p_first_descriptor = cue;
  ok = ok && cue != nullptr && put_chain(pk, kSisPmtPid, sectab_GenPMTSections(&pmt), out);
  sectab_EmptyPMT(&pmt);

  sectab_sis_t sis;
  sectab_InitSIS(&sis, 0);
  sis.i_pts_adjustment = c.pts_adjustment;
  sis.cw_index = c.cw_index;
  sis.i_splice_command_type = c.command_type;
  sis.i_splice_command_length = c.command_length;
  sis.i_descriptors_length = descriptors_size(c.descriptors);
  for (const Descriptor& d : c.descriptors) ok = ok && add(sis.p_first_descriptor, d);
  ok = ok && put_chain(pk, kSisPid, sectab_GenSISSections(&sis), out);
  sectab_EmptySIS(&sis);
  return ok;
}

// ---- what the cases hold, in the dump's shape --------------------------------------------------

Node descriptors_node(const std::vector<Descriptor>& list) {
  Node arr = Node::array("descriptors");
  for (const Descriptor& d : list) {
    Node& n = arr.add(Node::object());
    n.num("tag", d.tag).num("length", d.body.size()).hex("data", d.body.data(), d.body.size());
    if (d.decoded) d.decoded(n.add(Node::object("decoded")));
  }
  return arr;
}

// A table's loop of entries, each with its fixed fields (written by `fields`) and its descriptors.
template <class Entry, class Fields>
void add_entries(Node& table, const char* name, const std::vector<Entry>& list, Fields fields) {
  Node& entries = table.add(Node::array(name));
  for (const Entry& entry : list) {
    Node& e = entries.add(Node::object());
    fields(e, entry);
    e.add(descriptors_node(entry.descriptors));
  }
}

Node expected(const PmtCase& c) {
  Node t = Node::object("table");
  t.str("table", "pmt").num("pid", c.pmt_pid).num("program_number", c.program_number).num("version", c.version);
  t.num("current_next", c.current ? 1 : 0).num("pcr_pid", c.pcr_pid);
  t.add(descriptors_node(c.descriptors));
  add_entries(t, "es", c.streams, [](Node& e, const Stream& s) { e.num("type", s.type).num("pid", s.pid); });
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
  add_entries(t, "services", c.services, [](Node& e, const Service& sv) {
    e.num("service_id", sv.id).num("eit_schedule", sv.eit_schedule ? 1 : 0).num("eit_present", sv.eit_present ? 1 : 0);
    e.num("running_status", sv.running_status).num("free_ca", sv.free_ca ? 1 : 0);
  });
  return t;
}

Node expected(const TwoLoopCase& c) {
  Node t = Node::object("table");
  t.str("table", c.bat ? "bat" : "nit").num("pid", c.bat ? 0x0011 : 0x0010).num("table_id", c.table_id);
  t.num(c.bat ? "bouquet_id" : "network_id", c.id).num("version", c.version).num("current_next", c.current ? 1 : 0);
  t.add(descriptors_node(c.descriptors));
  add_entries(t, "transport_streams", c.streams, [](Node& e, const TransportStream& ts) {
    e.num("ts_id", ts.ts_id).num("orig_network_id", ts.orig_network_id);
  });
  return t;
}

// The header-only table that announces a BAT version delivered as next as the current one, as the
// dump shows it: the header, marked "activated".
Node activation(const TwoLoopCase& c) {
  Node t = Node::object("activated");
  t.str("table", "bat").num("pid", 0x0011).num("table_id", c.table_id).num("bouquet_id", c.id);
  t.num("version", c.version).num("current_next", 1).num("activated", 1);
  return t;
}

Node expected(const TimeCase& c) {
  Node t = Node::object("table");
  t.str("table", c.descriptors.empty() ? "tdt" : "tot").num("pid", 0x0014).str("utc_time", c.time.text);
  if (!c.descriptors.empty()) t.add(descriptors_node(c.descriptors));
  return t;
}

Node expected(const SisCase& c) {
  Node t = Node::object("table");
  t.str("table", "sis").num("pid", kSisPid).num("protocol_version", 0).num("encrypted_packet", 0);
  t.num("encryption_algorithm", 0).num("pts_adjustment", c.pts_adjustment).num("cw_index", c.cw_index);
  t.num("splice_command_length", c.command_length).num("splice_command_type", c.command_type);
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

// A table of one section: its descriptors.
template <class Case> Node case_layout(const Case& c) { return layout_node(c.layout); }
Node case_layout(const TimeCase& c) { return layout_node(std::vector<int>{static_cast<int>(c.descriptors.size())}); }
Node case_layout(const SisCase& c) { return layout_node(std::vector<int>{static_cast<int>(c.descriptors.size())}); }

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

// A NIT or BAT section's first loop starts at offset 10, after the header and its 12-bit length; a
// descriptor of it that would leave no room for the transport_stream_loop_length before offset
// 1020 goes to the next section. The transport streams follow the loop length; in a section
// without descriptors of the first loop, at offset 12. A transport stream that is not the first
// of its section moves to the next one when its 6 fixed bytes pass offset 1020, or when its
// descriptors, counted one by one while the count still ends within the section, leave one
// uncounted: the cases keep clear of a last descriptor alone crossing the payload end.
Descriptor service_list(uint16_t first, int count) {
  Bytes body;
  for (int i = 0; i < count; ++i) {
    put16(body, static_cast<uint32_t>(first + i));
    body.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0x01 : 0x19));  // service_type
  }
  return raw_descriptor(0x41, body);
}

Descriptor network_name(const std::string& name) { return raw_descriptor(0x40, Bytes(name.begin(), name.end())); }

std::vector<TwoLoopCase> two_loop_cases() {
  std::vector<TwoLoopCase> cases;
  {
    // The delivery system descriptors of the library's generators, in their BCD, flag and code
    // fields; DVB-S and DVB-S2 (whose roll_off counts), and every field of the terrestrial one at
    // its maximum.
    TwoLoopCase c{"nit of delivery system descriptors", false, 0x40, 0x3101, 4, true, {network_name("Sectab Oracle Network")}, {}, {{1, 5}}};
    c.streams.push_back({0x0001, 0x3101, {satellite({0x01177800, 0x0192, 1, 1, 0, 0, 1, 0x0275000, 3}), service_list(0x0101, 3)}});
    c.streams.push_back({0x0002, 0x3101, {satellite({0x01218825, 0x0300, 0, 2, 2, 1, 2, 0x0299000, 9})}});
    c.streams.push_back({0x0003, 0x3101, {cable({0x03460000, 5, 0x0068750, 15, 2})}});
    c.streams.push_back({0x0004, 0x3101, {terrestrial({47400000, 0, 1, 1, 0, 2, 1, 3, 1, 2, 1, 1}), service_list(0x0401, 2)}});
    c.streams.push_back({0xFFFF, 0xFFFF, {terrestrial({0xFFFFFFFF, 7, 1, 1, 1, 3, 7, 7, 7, 3, 3, 1})}});
    cases.push_back(c);
  }
  {
    // Three 255-byte network descriptors end at offset 781; a fourth would leave no room for the
    // transport_stream_loop_length (1038 + 2), so section 0 carries no transport stream and section 1
    // the last two descriptors and both transport streams. Other network, next version.
    TwoLoopCase c{"nit network descriptors over two sections", false, 0x41, 0x3102, 31, false, {}, {}, {{3, 0}, {2, 2}}};
    for (uint8_t i = 0; i < 5; ++i) c.descriptors.push_back(private_descriptor(static_cast<uint8_t>(0xF0 + i), 255, i));
    c.streams.push_back({0x0101, 0x3102, {service_list(0x1001, 4)}});
    c.streams.push_back({0x0102, 0x0001, {}});
    cases.push_back(c);
  }
  {
    // The network name ends its loop at offset 17, so the first transport stream starts at 19 and,
    // with 3 * 257 bytes of descriptors, ends at 796. The second counts 6, then its 102-byte
    // descriptors to 108, 210 and 312 (1108, past 1020) with the fourth uncounted: it opens section 1,
    // and the third, which would still have fitted in section 0, follows it there.
    TwoLoopCase c{"nit transport stream moved to a new section", false, 0x40, 0x3103, 0, true, {network_name("Moved")}, {}, {{1, 1}, {0, 2}}};
    c.streams.push_back({0x0201, 0x3103, {private_descriptor(0xE0, 255, 0), private_descriptor(0xE1, 255, 1),
                                          private_descriptor(0xE2, 255, 2)}});
    c.streams.push_back({0x0202, 0x3103, {private_descriptor(0xE3, 100, 3), private_descriptor(0xE4, 100, 4),
                                          private_descriptor(0xE5, 100, 5), private_descriptor(0xE6, 100, 6)}});
    c.streams.push_back({0x0203, 0x3103, {service_list(0x2031, 3)}});
    cases.push_back(c);
  }
  {
    // Three bouquet names take 80 bytes, so the transport streams of section 0 start at offset 92;
    // each takes 6 + 68 + 10 = 84 bytes: 11 end at 1016, where the next one's fixed bytes no longer
    // fit; 12 fill a section from offset 12 to 1020; the last 7 go to section 2.
    TwoLoopCase c{"bat of bouquet names over three sections", true, 0x4A, 0x2001, 9, true,
                  {bouquet_name("Sectab Oracle Bouquet"), bouquet_name("Bouquet des essais de l oracle"),
                   bouquet_name("Drittes Bouquet, Teil 1")}, {}, {{3, 11}, {0, 12}, {0, 7}}};
    for (uint16_t i = 0; i < 30; ++i)
      c.streams.push_back({static_cast<uint16_t>(0x0400 + i), static_cast<uint16_t>(0x2000 + i % 4),
                           {service_list(static_cast<uint16_t>(0x4000 + 0x40 * i), 22),
                            private_descriptor(0xD0, 8, static_cast<uint8_t>(i))}});
    cases.push_back(c);
  }
  cases.push_back(TwoLoopCase{"empty next bat", true, 0x4A, 0xFFFF, 0, false, {}, {}, {{0, 0}}});
  {
    TwoLoopCase c{"next bat sent again as current", true, 0x4A, 0x2002, 5, false, {bouquet_name("Next")}, {},
                  {{1, 2}}, true};
    c.streams.push_back({0x0501, 0x2002, {service_list(0x5001, 2)}});
    c.streams.push_back({0x0502, 0x2002, {}});
    cases.push_back(c);
  }
  return cases;
}

std::vector<TimeCase> time_cases() {
  std::vector<TimeCase> cases;
  cases.push_back(TimeCase{"tdt of a leap day", utc(2024, 2, 29, 23, 59, 59), {}});
  cases.push_back(TimeCase{"tdt of the year 2000", utc(2000, 1, 1, 0, 0, 0), {}});
  // Offsets of both polarities, half and quarter hours, the +13:00 maximum, region ids 0 to 63.
  cases.push_back(TimeCase{"tot of local time offsets", utc(2026, 3, 29, 0, 59, 30),
                           {local_time_offset({{"GBR", 0, false, 0, utc(2026, 3, 29, 1, 0, 0), 60},
                                               {"PRT", 1, false, 0, utc(2026, 3, 29, 1, 0, 0), 60}}),
                            local_time_offset({{"AUS", 63, false, 630, utc(2026, 4, 4, 16, 0, 0), 570},
                                               {"BRA", 2, true, 180, utc(2026, 11, 1, 3, 0, 0), 120},
                                               {"NZL", 5, false, 780, utc(2026, 4, 4, 14, 0, 0), 765}})}});
  {
    // 3 descriptors of 19 regions (249 bytes each) and one of 2: a loop of 3 * 249 + 28 bytes, whose
    // length needs the bits above 8.
    std::vector<Descriptor> list;
    for (int k = 0; k < 4; ++k) {
      std::vector<TimeOffset> regions;
      for (int r = 0; r < (k < 3 ? 19 : 2); ++r)
        regions.push_back({"DEU", static_cast<uint8_t>(19 * k + r), r % 2 == 1, 60 + 15 * r,
                           utc(2026, 10, 25, 1, 0, 0), 60 * (r % 14)});
      list.push_back(local_time_offset(regions));
    }
    cases.push_back(TimeCase{"tot of 59 regions in four descriptors", utc(2026, 10, 25, 0, 59, 59), list});
  }
  return cases;
}

// Splice descriptors (ANSI/SCTE 35, 10.3) as bytes, each with the "CUEI" identifier.
Descriptor splice_descriptor(uint8_t tag, const Bytes& rest) {
  Bytes body = {'C', 'U', 'E', 'I'};
  body.insert(body.end(), rest.begin(), rest.end());
  return raw_descriptor(tag, body);
}

std::vector<SisCase> sis_cases() {
  std::vector<SisCase> cases;
  cases.push_back(SisCase{"sis splice_null", 0, 0, 0x00, 0, {}});
  // time_signal: one byte of splice_time without a time (time_specified_flag 0). An avail descriptor
  // (provider_avail_id), and a segmentation descriptor: event 0x4800008F, program segmentation with a
  // duration of 2700000 ticks, a UPID of type 0x09 and 8 bytes, type 0x30, segment 1 of 1.
  cases.push_back(SisCase{"sis time_signal with splice descriptors", 0x123456789ull, 0xA5, 0x06, 1,
                          {splice_descriptor(0x00, {0x00, 0x00, 0x01, 0x35}),
                           splice_descriptor(0x02, {0x48, 0x00, 0x00, 0x8F, 0x7F, 0xCF, 0x00, 0x00, 0x29, 0x32, 0xE0, 0x09,
                                                    0x08, 'S', 'E', 'C', 'T', 'A', 'B', '0', '1', 0x30, 0x01, 0x01})}});
  // private_command: identifier 0 and 4 private bytes. A DTMF descriptor (preroll 10, the 2
  // characters "12") and a time descriptor (TAI seconds, nanoseconds, UTC offset).
  cases.push_back(SisCase{"sis private_command with the pts_adjustment maximum", 0x1FFFFFFFFull, 0xFF, 0xFF, 8,
                          {splice_descriptor(0x01, {0x0A, 0x5F, '1', '2'}),
                           splice_descriptor(0x03, {0x00, 0x00, 0x65, 0x4A, 0x1B, 0x2C, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x25})}});
  cases.push_back(SisCase{"sis bandwidth_reservation", 0x000000001ull, 0x01, 0x07, 0, {}});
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
  line.add(case_layout(c));
  if constexpr (std::is_same_v<Case, TwoLoopCase>)
    if (c.activated) line.add(activation(c));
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
  for (const TwoLoopCase& c : two_loop_cases()) ok = emit<TwoLoopCase>(argv[1], c, write_two_loop) && ok;
  for (const TimeCase& c : time_cases()) ok = emit<TimeCase>(argv[1], c, write_time) && ok;
  for (const SisCase& c : sis_cases()) ok = emit<SisCase>(argv[1], c, write_sis) && ok;
  return ok ? 0 : 1;
}
