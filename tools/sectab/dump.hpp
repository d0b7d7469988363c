// `sectab dump`: decodes the signalling tables of a transport stream and prints each version.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "node.hpp"
#include "sectab.h"
#include "tables/cat.h"
#include "tables/pat.h"
#include "tables/pmt.h"

namespace sectab_tool {

class Dump {
 public:
  explicit Dump(bool json, std::FILE* out = stdout);
  ~Dump();
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  void push(const uint8_t* packet);

 private:
  // What a table callback needs to print: the dump and the PID the table came on.
  struct Origin {
    Dump* dump;
    uint16_t pid;
  };
  struct Decoder {
    sectab_handle handle;
    void (*detach)(sectab_handle);
    bool started;  // has received a packet
  };

  void attach(uint16_t pid, sectab_handle handle, void (*detach)(sectab_handle));
  void print(const Node& table);
  Origin* origin(uint16_t pid);
  void follow_pat(const sectab_pat_t& pat);

  static void on_pat(void* origin, sectab_pat_t* pat);
  static void on_pmt(void* origin, sectab_pmt_t* pmt);
  static void on_cat(void* origin, sectab_cat_t* cat);

  bool json_;
  std::FILE* out_;
  std::map<uint16_t, std::vector<Decoder>> decoders_;
  std::map<uint32_t, bool> pmt_attached_;  // (PID << 16 | program_number)
  std::vector<std::unique_ptr<Origin>> origins_;
};

}  // namespace sectab_tool
