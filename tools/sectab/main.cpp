// The sectab command: `dump` prints the tables of a transport stream, `gen` builds tables into packets.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "description.hpp"
#include "dump.hpp"
#include "sample.hpp"
#include "sectab.hpp"
#include "tables/pat.h"
#include "ts_packets.hpp"

using namespace sectab_tool;

namespace {

const char kUsage[] =
    "usage: sectab dump [--json] [--stats] [--tables LIST] [--pids LIST] [FILE.ts | -]\n"
    "         print every table version of a transport stream (the bundled sample without FILE)\n"
    "         --stats: then print the packets, PIDs, sections, tables and errors seen\n"
    "         --tables: print only these of pat,pmt,cat,nit,sdt,bat,eit,tdt,tot,sis (comma-separated)\n"
    "         --pids: decode only these PIDs (comma-separated); PMTs only on listed PIDs\n"
    "       sectab gen FILE.json|- [--cycles N] [-o FILE]\n"
    "         write the tables of a description (what dump --json prints), each on its PID, every\n"
    "         table once per cycle in description order (1 cycle by default)\n"
    "       sectab gen sample [-o FILE]\n"
    "         write the bundled sample stream\n"
    "       sectab gen pat --ts-id N [--version V] [--next] [--max-pps N] [--program NUM:PID]... [-o FILE]\n"
    "         write a PAT as TS packets on PID 0\n";

int usage_error(const char* what) {
  std::fprintf(stderr, "sectab: %s\n%s", what, kUsage);
  return 2;
}

bool parse_uint(const char* s, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0' || v > max || s[0] == '-') return false;
  out = v;
  return true;
}

// A bad value of an option whose meaning is clear: one line that says what is accepted.
int value_error(const std::string& what) {
  std::fprintf(stderr, "sectab: %s\n", what.c_str());
  return 2;
}

// Calls `item` for every element of a comma-separated list; false at the first element it refuses.
template <class Item> bool each_item(std::string_view list, Item item) {
  for (;;) {
    const size_t comma = list.find(',');
    if (!item(std::string(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

int parse_tables(const char* value, DumpFilter& filter) {
  using T = DumpFilter;
  static const std::pair<const char*, DumpFilter::Table> kNames[] = {
      {"pat", T::kPat}, {"pmt", T::kPmt}, {"cat", T::kCat}, {"nit", T::kNit}, {"sdt", T::kSdt},
      {"bat", T::kBat}, {"eit", T::kEit}, {"tdt", T::kTdt}, {"tot", T::kTot}, {"sis", T::kSis}};
  std::string bad;
  filter.tables = 0;
  const bool ok = each_item(value, [&](const std::string& name) {
    for (const auto& [known, table] : kNames) {
      if (name != known) continue;
      filter.tables |= table;
      return true;
    }
    bad = name;
    return false;
  });
  if (ok) return 0;
  return value_error("bad --tables: \"" + bad + "\" is none of pat, pmt, cat, nit, sdt, bat, eit, tdt, tot, sis");
}

int parse_pids(const char* value, DumpFilter& filter) {
  std::string bad;
  filter.pids.reset();
  const bool ok = each_item(value, [&](const std::string& item) {
    unsigned long pid = 0;
    if (!parse_uint(item.c_str(), 0x1FFF, pid)) {
      bad = item;
      return false;
    }
    filter.pids.set(pid);
    return true;
  });
  if (ok) return 0;
  return value_error("bad --pids: \"" + bad + "\" is no PID (0 to 0x1FFF, decimal or 0x hexadecimal)");
}

int dump_memory(const std::vector<uint8_t>& ts, const DumpOptions& options) {
  Dump dump(options);
  for (size_t off = 0; off + kPacketSize <= ts.size(); off += kPacketSize) dump.push(ts.data() + off);
  dump.finish();
  return 0;
}

int dump_file(const char* path, const DumpOptions& options) {
  const bool use_stdin = std::strcmp(path, "-") == 0;
  std::FILE* in = use_stdin ? stdin : std::fopen(path, "rb");
  const char* name = use_stdin ? "standard input" : path;
  if (in == nullptr) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  ReadStats st;
  {
    Dump dump(options);
    st = read_packets(in, [&dump](const uint8_t* p) { dump.push(p); });
    // Input that is no transport stream has no statistics, only its error.
    if (st.packets > 0) dump.finish();
  }
  std::fflush(stdout);
  if (!use_stdin) std::fclose(in);
  if (st.read_error) {
    std::fprintf(stderr, "sectab: error reading %s: %s\n", name, std::strerror(st.read_errno));
    return 1;
  }
  if (st.packets == 0) {
    std::fprintf(stderr, "sectab: %s is not an MPEG transport stream (no 188-byte packet with sync byte 0x47)\n", name);
    return 1;
  }
  if (st.skipped_bytes > 0)
    std::fprintf(stderr, "sectab: lost sync in %s, skipped %llu bytes\n", name,
                 static_cast<unsigned long long>(st.skipped_bytes));
  if (st.trailing_bytes > 0) {
    std::fprintf(stderr, "sectab: %s is truncated: its last packet has %llu of 188 bytes\n", name,
                 static_cast<unsigned long long>(st.trailing_bytes));
    return 1;
  }
  return 0;
}

int cmd_dump(int argc, char** argv) {
  DumpOptions options;
  const char* file = nullptr;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--json")
      options.json = true;
    else if (a == "--stats")
      options.stats = true;
    else if (a == "-h" || a == "--help")
      return std::fputs(kUsage, stdout), 0;
    else if ((a == "--tables" || a == "--pids") && i + 1 >= argc)
      return usage_error(("missing value after " + std::string(a)).c_str());
    else if (a == "--tables") {
      if (int rc = parse_tables(argv[++i], options.filter)) return rc;
    } else if (a == "--pids") {
      if (int rc = parse_pids(argv[++i], options.filter)) return rc;
    } else if (a.size() > 1 && a[0] == '-')
      return usage_error(("unknown option " + std::string(a)).c_str());
    else if (file != nullptr)
      return usage_error("dump takes one file");
    else
      file = argv[i];
  }
  if (file == nullptr) return dump_memory(make_sample_stream(), options);
  return dump_file(file, options);
}

int write_output(const char* path, const std::vector<uint8_t>& ts) {
  std::FILE* out = path == nullptr ? stdout : std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "sectab: cannot create %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const bool ok = std::fwrite(ts.data(), 1, ts.size(), out) == ts.size();
  const bool closed = path == nullptr ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!ok || !closed) {
    // The stream was built whole before the file was opened; a failed write leaves no part of it.
    if (path != nullptr) std::remove(path);
    std::fprintf(stderr, "sectab: cannot write %s\n", path == nullptr ? "standard output" : path);
    return 1;
  }
  return 0;
}

int gen_pat(int argc, char** argv, std::vector<uint8_t>& ts) {
  unsigned long ts_id = 0, version = 0, max_pps = 0;
  bool have_ts_id = false;
  int current_next = 1;
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0, 0, 1);
  int rc = 0;
  for (int i = 0; i < argc && rc == 0; ++i) {
    std::string_view a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long num = 0, pid = 0;
    if (a == "--next") {
      current_next = 0;
    } else if (v == nullptr) {
      rc = usage_error(("missing value after " + std::string(a)).c_str());
    } else if (a == "--ts-id") {
      rc = parse_uint(v, 0xFFFF, ts_id) ? 0 : usage_error("bad --ts-id");
      have_ts_id = true;
      ++i;
    } else if (a == "--version") {
      rc = parse_uint(v, 31, version) ? 0 : usage_error("bad --version (0 to 31)");
      ++i;
    } else if (a == "--max-pps") {
      rc = parse_uint(v, 253, max_pps) ? 0 : usage_error("bad --max-pps (1 to 253, 0 for as many as fit)");
      ++i;
    } else if (a == "--program") {
      std::string arg = v;
      const auto colon = arg.find(':');
      if (colon == std::string::npos || !parse_uint(arg.substr(0, colon).c_str(), 0xFFFF, num) ||
          !parse_uint(arg.substr(colon + 1).c_str(), 0x1FFF, pid))
        rc = usage_error("bad --program (NUM:PID, PID up to 0x1FFF)");
      else if (sectab_PATAddProgram(&pat, static_cast<uint16_t>(num), static_cast<uint16_t>(pid)) == nullptr)
        rc = 1;
      ++i;
    } else {
      rc = usage_error(("unknown option " + std::string(a)).c_str());
    }
  }
  if (rc == 0 && !have_ts_id) rc = usage_error("gen pat needs --ts-id");
  if (rc == 0) {
    pat.i_ts_id = static_cast<uint16_t>(ts_id);
    pat.i_version = static_cast<uint8_t>(version);
    pat.b_current_next = current_next;
    sectab_psi_section_t* chain = sectab_GenPATSections(&pat, static_cast<int>(max_pps));
    if (chain == nullptr) {
      std::fprintf(stderr, "sectab: out of memory\n");
      rc = 1;
    }
    Packetizer pk;
    pk.put_chain(0x0000, chain, ts);
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyPAT(&pat);
  return rc;
}

// The stream of a description: `cycles` times every table in description order, each on its PID,
// packed by the library's packetizer whose continuity counters run on per PID across cycles. The
// sections are generated once, before any packet; a BAT's activation line sends the sections of
// the BAT it activates again as current. Returns 0, or 1 after one error line.
int gen_description(const char* path, unsigned long cycles, std::vector<uint8_t>& ts) {
  std::ifstream file;
  if (std::strcmp(path, "-") != 0) {
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "sectab: cannot open %s: %s\n", path, std::strerror(errno));
      return 1;
    }
  }
  std::istream& in = std::strcmp(path, "-") == 0 ? std::cin : file;
  return use_description(in, [&](const std::vector<TableDescription>& tables) {
    if (in.bad()) {
      std::fprintf(stderr, "sectab: cannot read %s\n", std::strcmp(path, "-") == 0 ? "standard input" : path);
      return 1;
    }
    std::vector<sectab::Sections> chains;
    chains.reserve(tables.size());
    for (size_t k = 0; k < tables.size(); ++k) {
      const TableDescription& t = tables[k];
      chains.emplace_back(t.is_activation() ? t.generate_activation(std::span(tables).first(k)) : t.generate());
      if (!chains.back()) {
        std::fprintf(stderr, "sectab: table %zu: its sections cannot be generated\n", k + 1);
        return 1;
      }
    }
    sectab::Packetizer pk;
    for (unsigned long c = 0; c < cycles; ++c)
      for (size_t k = 0; k < tables.size(); ++k) pk.put_chain(tables[k].pid(), chains[k].get(), ts);
    return 0;
  });
}

int cmd_gen(int argc, char** argv) {
  if (argc < 1) return usage_error("gen needs a description or a table: FILE.json, -, sample or pat");
  // -o FILE may stand anywhere after the table name.
  const char* out = nullptr;
  std::vector<char*> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc) return usage_error("missing file after -o");
      out = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::vector<uint8_t> ts;
  std::string_view what = argv[0];
  if (what == "sample") {
    if (!rest.empty()) return usage_error("gen sample takes no options but -o");
    ts = make_sample_stream();
  } else if (what == "--check-description") {
    // Reads a description and prints each table as its generated sections decode again: the test
    // of the description reader.
    if (rest.size() != 1 || out != nullptr) return usage_error("gen --check-description takes one file");
    if (std::strcmp(rest[0], "-") == 0) return check_description(std::cin, stdout);
    std::ifstream file(rest[0]);
    if (!file) {
      std::fprintf(stderr, "sectab: cannot open %s: %s\n", rest[0], std::strerror(errno));
      return 1;
    }
    return check_description(file, stdout);
  } else if (what == "pat") {
    if (int rc = gen_pat(static_cast<int>(rest.size()), rest.data(), ts)) return rc;
  } else if (what.size() > 1 && what[0] == '-') {
    return usage_error(("unknown option " + std::string(what)).c_str());
  } else {
    unsigned long cycles = 1;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (std::strcmp(rest[i], "--cycles") != 0) return usage_error(("unknown option " + std::string(rest[i])).c_str());
      if (i + 1 >= rest.size()) return usage_error("missing value after --cycles");
      if (!parse_uint(rest[++i], 1000000, cycles) || cycles == 0) return usage_error("bad --cycles (1 to 1000000)");
    }
    if (int rc = gen_description(argv[0], cycles, ts)) return rc;
  }
  return write_output(out, ts);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("missing command");
  std::string_view cmd = argv[1];
  if (cmd == "dump") return cmd_dump(argc - 2, argv + 2);
  if (cmd == "gen") return cmd_gen(argc - 2, argv + 2);
  if (cmd == "-h" || cmd == "--help") return std::fputs(kUsage, stdout), 0;
  return usage_error(("unknown command " + std::string(cmd)).c_str());
}
