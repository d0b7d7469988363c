// `sectab dump`: decodes the signalling tables of a transport stream and prints each version.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "node.hpp"
#include "sectab.hpp"
#include "stats.hpp"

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

  // The bit of a table name of a description's "table" member (kTableNames); 0 for any other name.
  static unsigned bit_of(std::string_view name);

  bool wants(unsigned any_of) const { return (tables & any_of) != 0; }
  bool decodes(uint16_t pid) const { return pids.test(pid & 0x1FFF); }
};

// Every section that the first decoder of a PID completes (its CRC_32 checked), with its PID,
// before a decoder has it.
using SectionSink = std::function<void(uint16_t pid, const sectab_psi_section_t& section)>;

struct DumpOptions {
  bool json = false;
  bool stats = false; // print the statistics at the end
  DumpFilter filter;
};

// What the dump does with each tree it builds, in stream order: a table, or the statistics.
using TreeSink = std::function<void(Node&&)>;

class Dump {
public:
  // Prints every tree to `out`, as JSON Lines or as text.
  explicit Dump(const DumpOptions& options, std::FILE* out = stdout);
  Dump(const DumpOptions& options, TreeSink sink);
  ~Dump() = default;
  Dump(const Dump&) = delete;
  Dump& operator=(const Dump&) = delete;

  void push(const uint8_t* packet);
  // From the next push on, every section goes to `sink` too.
  void show_sections(SectionSink sink) { sections_ = std::move(sink); }
  // Prints the statistics when they were asked for; the decoders stay attached.
  void finish();

private:
  // The owner of one decoder of a PID, of whatever type: destroying it detaches the decoder.
  struct Owner {
    virtual ~Owner() = default;
  };
  template <class D> struct Held;
  struct PidDecoder {
    std::unique_ptr<Owner> owner;
    sectab_handle handle;
    bool started; // has received a packet
    bool counted; // its sections are counted (the first decoder of the PID, with --stats)
    bool first;   // the first decoder of the PID, whose sections go to the section sink
  };

  // Keeps a decoder among those of the PID (reports a decoder that could not be attached).
  template <class D> void attach(uint16_t pid, D decoder);
  void attach_demux(uint16_t pid, unsigned tables);
  void attach_pmt(uint16_t pid, uint16_t program_number);
  // The decoder of the pair's table type, when the PID carries it and the filter asks for it.
  void attach_subtable(sectab::Subtables& subtables, uint16_t pid, uint8_t table_id, uint16_t extension);
  // Hands a table on and counts it under its type (none: not counted).
  void show(Node table, const char* type);
  void follow_pat(const sectab_pat_t& pat);
  void follow_pmt(const sectab_pmt_t& pmt);
  bool finds_pmts() const { return filter_.wants(DumpFilter::kPmt | DumpFilter::kSis); }
  // What every push shows of each section that the packet completes, before its decoder has it.
  void watch(uint16_t pid, bool counted, bool first, const sectab_psi_section_t& section);

  bool json_;
  DumpFilter filter_;
  TreeSink sink_;
  SectionSink sections_;
  std::unique_ptr<StreamStats> stats_; // with --stats only
  DiagnosticTap tap_;
  bool tapped_ = false;                       // the library's CRC_32 lines are counted
  std::map<uint16_t, unsigned> demux_tables_; // the tables that the demultiplexer of a PID decodes
  std::map<uint32_t, bool> pmt_attached_;     // (PID << 16 | program_number)
  std::bitset<0x2000> pat_named_;             // PIDs named by an entry of a PAT
  // The splice command body of the last splice information section completed (none: not known).
  // A splice information section is a table of its own, delivered while the push of the packet
  // that completes it hands it over: its record, which carries no command body, is printed with
  // this one.
  std::optional<std::vector<uint8_t>> splice_command_;
  // Declared last, so destroyed first: the callbacks of the decoders refer to the members above.
  std::map<uint16_t, std::vector<PidDecoder>> decoders_;
};

} // namespace sectab_tool
