// `sectab dump`: decodes the signalling tables of a transport stream and prints each version.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "node.hpp"
#include "sectab.h"
#include "stats.hpp"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace sectab_tool {

// What `dump` prints and where it looks: the tables to print and the PIDs to decode.
struct DumpFilter {
  enum Table : unsigned {
    kPat = 1,
    kPmt = 2,
    kCat = 4,
    kSdt = 8,
    kEit = 16,
    kNit = 32,
    kBat = 64,
    kTdt = 128,
    kTot = 256,
    kSis = 512,
    kAll = 1023
  };
  unsigned tables = kAll;
  std::bitset<0x2000> pids = std::bitset<0x2000>().set();

  bool wants(unsigned any_of) const { return (tables & any_of) != 0; }
  bool decodes(uint16_t pid) const { return pids.test(pid & 0x1FFF); }
};

struct DumpOptions {
  bool json = false;
  bool stats = false; // print the statistics at the end
  DumpFilter filter;
};

class Dump {
public:
  explicit Dump(const DumpOptions& options, std::FILE* out = stdout);
  ~Dump();
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  void push(const uint8_t* packet);
  // Prints the statistics when they were asked for; the decoders stay attached.
  void finish();

private:
  // What a callback needs to print: the dump, the PID the table came on and, for the subtables of
  // a demultiplexer, their table_id. A BAT subtable also remembers the header of the last table it
  // delivered, to tell its activation signal from a table.
  struct Origin {
    Dump* dump;
    uint16_t pid;
    uint8_t table_id;
    int delivered_version = -1;
    int delivered_current_next = 0;
  };
  struct Decoder {
    sectab_handle handle;
    void (*detach)(sectab_handle);
    bool started;                 // has received a packet
    sectab_callback section_sink; // the handle's own section callback while the dump counts its sections
  };

  void attach(uint16_t pid, sectab_handle handle, void (*detach)(sectab_handle));
  void attach_demux(uint16_t pid, unsigned tables);
  void attach_pmt(uint16_t pid, uint16_t program_number);
  void print(const Node& table);
  // Prints a table and counts it under its type (none: not counted).
  void show(const Node& table, const char* type);
  // Shows a delivered table, then releases it as its owner: its lists, then the record.
  template <class Table> void release(Table* table, void (*empty)(Table*), const Node& shown, const char* type) {
    show(shown, type);
    empty(table);
    std::free(table);
  }
  Origin* origin(uint16_t pid, uint8_t table_id = 0);
  void follow_pat(const sectab_pat_t& pat);
  void follow_pmt(const sectab_pmt_t& pmt);
  bool finds_pmts() const { return filter_.wants(DumpFilter::kPmt | DumpFilter::kSis); }

  static void on_pat(void* origin, sectab_pat_t* pat);
  static void on_pmt(void* origin, sectab_pmt_t* pmt);
  static void on_cat(void* origin, sectab_cat_t* cat);
  static void on_subtable(void* origin, sectab_handle demux, uint8_t table_id, uint16_t extension);
  // The decoder of one table type (one bit of DumpFilter::Table) for the pair; 0 when attached.
  static int attach_subtable(unsigned table, sectab_handle demux, uint8_t table_id, uint16_t extension, Origin* sub);
  static void on_nit(void* origin, sectab_nit_t* nit);
  static void on_sdt(void* origin, sectab_sdt_t* sdt);
  static void on_bat(void* origin, sectab_bat_t* bat);
  static void on_eit(void* origin, sectab_eit_t* eit);
  static void on_tot(void* origin, sectab_tot_t* tot);
  static void on_sis(void* origin, sectab_sis_t* sis);
  static void count_section(sectab_decoder_t* handle, sectab_psi_section_t* section);

  bool json_;
  DumpFilter filter_;
  std::FILE* out_;
  std::map<uint16_t, std::vector<Decoder>> decoders_;
  std::map<uint16_t, unsigned> demux_tables_; // the tables that the demultiplexer of a PID decodes
  std::map<uint32_t, bool> pmt_attached_;     // (PID << 16 | program_number)
  std::bitset<0x2000> pat_named_;             // PIDs named by an entry of a PAT
  std::vector<std::unique_ptr<Origin>> origins_;
  std::unique_ptr<StreamStats> stats_; // with --stats only
  DiagnosticTap tap_;
  bool tapped_ = false; // the library's CRC_32 lines are counted
  // The decoder being pushed while its sections are counted (count_section gets the handle only).
  uint16_t counting_pid_ = 0;
  sectab_callback counting_sink_ = nullptr;
};

} // namespace sectab_tool
