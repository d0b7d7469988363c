// `sectab dump`: decodes the signalling tables of a transport stream and prints each version.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "node.hpp"
#include "sectab.h"
#include "tables/pat.h"

namespace sectab_tool {

class Dump {
 public:
  explicit Dump(bool json, std::FILE* out = stdout);
  ~Dump();
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  void push(const uint8_t* packet);
  void print(const Node& table);

  // Table callbacks (the client data is the Dump).
  static void on_pat(void* self, sectab_pat_t* pat);

 private:
  bool json_;
  std::FILE* out_;
  // PID -> decoder handle with the function that detaches it.
  struct Decoder {
    sectab_handle handle;
    void (*detach)(sectab_handle);
  };
  std::map<uint16_t, Decoder> decoders_;
};

}  // namespace sectab_tool
