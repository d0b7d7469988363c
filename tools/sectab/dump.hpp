// `sectab dump`: decodes the signalling tables of a transport stream and prints each version.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "node.hpp"
#include "sectab.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"

namespace sectab_tool {

// What `dump` prints and where it looks: the tables to print and the PIDs to decode.
struct DumpFilter {
  enum Table : unsigned { kPat = 1, kPmt = 2, kCat = 4, kSdt = 8, kEit = 16, kAll = 31 };
  unsigned tables = kAll;
  std::bitset<0x2000> pids = std::bitset<0x2000>().set();

  bool wants(Table t) const { return (tables & t) != 0; }
  bool decodes(uint16_t pid) const { return pids.test(pid & 0x1FFF); }
};

class Dump {
public:
  explicit Dump(bool json, const DumpFilter& filter = {}, std::FILE* out = stdout);
  ~Dump();
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  void push(const uint8_t* packet);

private:
  // What a callback needs to print: the dump, the PID the table came on and, for the subtables of
  // a demultiplexer, their table_id.
  struct Origin {
    Dump* dump;
    uint16_t pid;
    uint8_t table_id;
  };
  struct Decoder {
    sectab_handle handle;
    void (*detach)(sectab_handle);
    bool started; // has received a packet
  };

  void attach(uint16_t pid, sectab_handle handle, void (*detach)(sectab_handle));
  void attach_pmt(uint16_t pid, uint16_t program_number);
  void print(const Node& table);
  Origin* origin(uint16_t pid, uint8_t table_id = 0);
  void follow_pat(const sectab_pat_t& pat);

  static void on_pat(void* origin, sectab_pat_t* pat);
  static void on_pmt(void* origin, sectab_pmt_t* pmt);
  static void on_cat(void* origin, sectab_cat_t* cat);
  static void on_subtable(void* origin, sectab_handle demux, uint8_t table_id, uint16_t extension);
  static void on_sdt(void* origin, sectab_sdt_t* sdt);
  static void on_eit(void* origin, sectab_eit_t* eit);

  bool json_;
  DumpFilter filter_;
  std::FILE* out_;
  std::map<uint16_t, std::vector<Decoder>> decoders_;
  std::map<uint32_t, bool> pmt_attached_; // (PID << 16 | program_number)
  std::bitset<0x2000> pat_named_;         // PIDs named by an entry of a PAT
  std::vector<std::unique_ptr<Origin>> origins_;
};

} // namespace sectab_tool
