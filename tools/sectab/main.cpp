// The sectab command: `dump` prints the tables of a transport stream, `gen` builds tables into packets.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "check.hpp"
#include "description.hpp"
#include "dump.hpp"
#include "gen.hpp"
#include "gen_sample.hpp"
#include "report.hpp"
#include "ts_packets.hpp"

using namespace sectab_tool;

namespace {

// The exit status of dump and gen for a command line they refuse, apart from the 1 they return
// when reading, generating or writing fails. check and report return kCheckFailed and
// kReportFailed instead.
constexpr int kUsageStatus = 2;

// A command line that does not parse: its reason, and where to find the usage.
int usage_error(const std::string& what, const std::string& command) {
  std::fprintf(stderr, "sectab: %s\nRun '%s --help' for more information.\n", what.c_str(), command.c_str());
  return kUsageStatus;
}

// A bad value of an option whose meaning is clear: one line that says what is accepted.
int value_error(const std::string& what) {
  std::fprintf(stderr, "sectab: %s\n", what.c_str());
  return kUsageStatus;
}

// Decimal or 0x hexadecimal, without sign.
bool parse_uint(const std::string& s, unsigned long long max, unsigned long long& out) {
  // Base 0 takes the radix from the prefix, so "31" and "0x1F" both give 31. errno is cleared
  // first because strtoull sets it on overflow but does not reset it on success.
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // An empty text leaves `end` at the start and is refused, as is a text with anything after the
  // number. The sign test is needed because strtoull accepts "-1" and wraps it to a huge value.
  // `out` stays untouched on failure.
  if (errno != 0 || end == s.c_str() || *end != '\0' || v > max || s[0] == '-' || s[0] == '+') return false;
  out = v;
  return true;
}

// Calls `item` for every element of a comma-separated list; false at the first element it refuses.
template <class Item> bool each_item(std::string_view list, Item item) {
  // Each round handles the text before the next comma and then drops it with the comma: "1,2"
  // gives "1", then "2". Empty elements are passed on too, so "" gives one empty item and "1,"
  // gives "1" and "", and it is up to `item` to refuse them.
  for (;;) {
    const size_t comma = list.find(',');
    if (!item(std::string(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// Returns 0, or the usage status after the error line. The list replaces whatever tables the
// filter selected before, since the mask is cleared and then built up one bit at a time.
int parse_tables(const std::string& value, DumpFilter& filter) {
  std::string bad;
  filter.tables = 0;
  const bool ok = each_item(value, [&](const std::string& name) {
    const unsigned bit = DumpFilter::bit_of(name);
    filter.tables |= bit;
    // A zero bit means that the name is unknown. The name is kept here because each_item reports
    // just that it stopped, not at which element.
    if (bit == 0) bad = name;
    return bit != 0;
  });
  if (ok) return 0;
  return value_error("bad --tables: \"" + bad + "\" is none of " + table_name_list());
}

// Works as parse_tables does, on a set of PIDs: the set is emptied first, and naming a PID twice
// has no further effect.
int parse_pids(const std::string& value, DumpFilter& filter) {
  std::string bad;
  filter.pids.reset();
  const bool ok = each_item(value, [&](const std::string& item) {
    unsigned long long pid = 0;
    // The limit 0x1FFF is the largest 13-bit PID, which also bounds the index given to the set
    // below.
    if (!parse_uint(item, 0x1FFF, pid)) {
      bad = item;
      return false;
    }
    filter.pids.set(pid);
    return true;
  });
  if (ok) return 0;
  return value_error("bad --pids: \"" + bad + "\" is no PID (0 to 0x1FFF, decimal or 0x hexadecimal)");
}

// Streams the input through a Dump packet by packet and returns 0, or 1 for input that cannot be
// opened or read, is no transport stream, or ends inside a packet. Tables found before such an end
// are still printed.
int dump_file(const std::string& path, const DumpOptions& options) {
  const bool use_stdin = path == "-";
  std::FILE* in = use_stdin ? stdin : std::fopen(path.c_str(), "rb");
  const char* name = use_stdin ? "standard input" : path.c_str();
  if (in == nullptr) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  ReadStats st;
  {
    // The block ends the Dump's life before standard output is flushed and any error about the
    // input is printed.
    Dump dump(options);
    st = read_packets(in, [&dump](const uint8_t* p) { dump.push(p); });
    // Input that is no transport stream has no statistics, only its error.
    if (st.packets > 0) dump.finish();
  }
  // Flushing here puts the tables ahead of the messages on stderr when both go to the same
  // terminal or file.
  std::fflush(stdout);
  if (!use_stdin) std::fclose(in);
  // A read error comes first because it can also be the cause of having no packets or a partial
  // last one. Its errno comes from the statistics, as the flush and the close above may have
  // changed the global one.
  if (st.read_error) {
    std::fprintf(stderr, "sectab: error reading %s: %s\n", name, std::strerror(st.read_errno));
    return 1;
  }
  if (st.packets == 0) {
    std::fprintf(stderr, "sectab: %s is not an MPEG transport stream (no 188-byte packet with sync byte 0x47)\n", name);
    return 1;
  }
  // Lost synchronisation is just a warning: the status stays 0 unless the stream is truncated as
  // well.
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

// The monitor's options of check and report: --bitrate BPS, --limit NAME=SECONDS, --expect-si.
struct MonitorArgs {
  // Kept as text so that the error message can quote it as typed. It is converted in apply(),
  // after the command line has parsed.
  std::optional<std::string> bitrate;
  std::vector<std::string> limits;
  bool expect_si = false;

  // The options are bound to the members of this object, so it must stay in place until the parse
  // is over.
  void add_to(CLI::App* command) {
    command->add_option("--bitrate", bitrate, "Time the packets at BPS bit/s rather than by the PCRs")
        ->type_name("BPS");
    // allow_extra_args(false) makes one --limit take one value. Without it, the file name in
    // "--limit NAME=5 in.ts" would be taken as a second limit.
    command->add_option("--limit", limits, "Set one limit in seconds (repeatable); NAME is one of:\n" + limit_help())
        ->type_name("NAME=S")
        ->allow_extra_args(false);
    command->add_flag("--expect-si", expect_si,
                      "Require NIT, SDT, EIT and TDT from the start (else once the stream carries any of them)");
  }

  // The options into `options`; false after the one-line error of a bad value.
  bool apply(const std::string& command, sectab::MonitorOptions& options) const {
    options.expect_si = expect_si;
    if (bitrate) {
      char* end = nullptr;
      options.bitrate = std::strtod(bitrate->c_str(), &end);
      // The lower bound is written as a negated comparison so that "nan", which strtod accepts, is
      // refused too: any comparison with NaN is false. "inf" falls to the upper bound. Exponents
      // are allowed, so "4e7" is 40000000 bit/s.
      if (end == bitrate->c_str() || *end != '\0' || !(options.bitrate >= 1000) || options.bitrate > 1e11) {
        value_error("bad --bitrate: \"" + *bitrate + "\" is no bit rate (1000 to 1e11 bit/s)");
        return false;
      }
    }
    for (const std::string& limit : limits)
      if (!parse_limit(limit, options)) {
        value_error("bad --limit \"" + limit + "\" (NAME=SECONDS; sectab " + command + " --help lists the names)");
        return false;
      }
    return true;
  }
};

// The bundled sample: the stream of its description, built into the tool.
int sample_stream(const GenTiming& timing, std::vector<uint8_t>& ts) {
  std::istringstream in{std::string(kSampleDescription)};
  return gen_description(in, "the sample", timing, ts);
}

// The default GenTiming has no bit rate and one cycle, so the sample holds its tables once, back
// to back, without null packets.
int dump_sample(const DumpOptions& options) {
  std::vector<uint8_t> ts;
  if (int rc = sample_stream(GenTiming{}, ts)) return rc;
  Dump dump(options);
  // The packets come from memory and are cut at multiples of kPacketSize, so no search for the
  // sync byte is needed here.
  for (size_t off = 0; off + kPacketSize <= ts.size(); off += kPacketSize) dump.push(ts.data() + off);
  dump.finish();
  return 0;
}

// The text of an option or a positional as given (an empty text too), or none.
using Given = std::optional<std::string>;

// Sets `value` when the option is present, which keeps an option given with an empty text apart
// from one not given. The callback holds a reference, so `value` must outlive the parse.
CLI::Option* add_given(CLI::App* app, const std::string& name, Given& value, const std::string& what) {
  return app->add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, what);
}

// Writes the finished stream to the file, or to standard output when no file was given. Returns 0,
// or 1 after an error line.
int write_output(const Given& file, const std::vector<uint8_t>& ts) {
  const bool to_stdout = !file;
  const std::string path = file.value_or("");
  std::FILE* out = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "sectab: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  const bool ok = std::fwrite(ts.data(), 1, ts.size(), out) == ts.size();
  // Buffered bytes may fail to reach the disk as late as the flush or close, so its result counts
  // as much as that of fwrite. It runs even after a short write, so the file is closed before it
  // is removed. Standard output is flushed but left open.
  const bool closed = to_stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!ok || !closed) {
    // The stream was built whole before the file was opened; a failed write leaves no part of it.
    if (!to_stdout) std::remove(path.c_str());
    std::fprintf(stderr, "sectab: cannot write %s\n", to_stdout ? "standard output" : path.c_str());
    return 1;
  }
  return 0;
}

// Calls `use` with the input stream of a path (- for standard input) and the name to give it.
template <class Use> int with_input(const std::string& path, Use use) {
  // The result of `use` becomes the result of the call. The file stream lives just for that call,
  // so `use` must not keep the reference.
  if (path == "-") return use(std::cin, std::string_view("standard input"));
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return use(file, std::string_view(path));
}

// Decimal digits only (a leading 0 is no octal prefix here), at most `max`.
bool parse_decimal(const std::string& s, unsigned long long max, unsigned long long& out) {
  // Ten digits at most keep the value at or below 9999999999, which stoull converts without
  // throwing. The digit test also refuses the signs and leading spaces that stoull would accept.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  // `out` is written even when the value is above `max`, so callers must test the result before
  // using it.
  out = std::stoull(s);
  return out <= max;
}

// --duration SECONDS: decimal seconds with up to three decimals, in milliseconds.
bool parse_seconds(const std::string& s, uint64_t& ms) {
  // "1.5" splits into "1" and "5"; the fraction is padded to "500", which gives 1 * 1000 + 500 =
  // 1500 ms. "2." is padded to "000" and gives 2000 ms, while ".5" is refused because its whole
  // part is empty.
  const size_t dot = s.find('.');
  unsigned long long seconds = 0, thousandths = 0;
  std::string fraction = dot == std::string::npos ? "000" : s.substr(dot + 1);
  if (fraction.size() > 3 || !parse_decimal(s.substr(0, dot), 86400, seconds)) return false;
  fraction.resize(3, '0');
  if (!parse_decimal(fraction, 999, thousandths)) return false;
  ms = seconds * 1000 + thousandths;
  // The sum is checked again because "86400.001" passes the test of the whole seconds. Zero is
  // refused since a duration_ms of 0 tells the generator to count cycles instead.
  return ms > 0 && ms <= 86400000;
}

// --interval TABLE=MS into the interval of its table.
bool parse_interval(const std::string& item, GenTiming& timing) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  // The position of the name in kTableNames is also its index in timing.interval_ms. With
  // "pat=200", index 0 is set to 200; if a table is given twice, the last value holds.
  const auto name = std::find(kTableNames.begin(), kTableNames.end(), item.substr(0, eq));
  unsigned long long ms = 0;
  if (name == kTableNames.end() || !parse_decimal(item.substr(eq + 1), kMaxIntervalMs, ms) || ms < kMinIntervalMs)
    return false;
  timing.interval_ms[static_cast<size_t>(name - kTableNames.begin())] = static_cast<uint32_t>(ms);
  return true;
}

// The options of gen as typed. They are checked in parse_timing, once it is known that a
// description is to be generated.
struct GenArgs {
  Given description, out, check, cycles, duration, bitrate;
  std::vector<std::string> intervals;
};

// Options not given leave the defaults of `timing` alone. The rules between options, such as
// --duration needing --bitrate, are enforced by the parser and not here.
int parse_timing(const GenArgs& a, GenTiming& timing) {
  unsigned long long n = 0;
  if (a.cycles) {
    if (!parse_uint(*a.cycles, 1000000, n) || n == 0) return value_error("bad --cycles (1 to 1000000)");
    timing.cycles = n;
  }
  if (a.bitrate) {
    // Zero is refused because a bitrate of 0 in GenTiming means a stream without timing.
    if (!parse_decimal(*a.bitrate, 1000000000, n) || n == 0)
      return value_error("bad --bitrate \"" + *a.bitrate + "\" (1 to 1000000000 bit/s)");
    timing.bitrate = n;
  }
  if (a.duration && !parse_seconds(*a.duration, timing.duration_ms))
    return value_error("bad --duration \"" + *a.duration + "\" (seconds, up to 3 decimals, above 0 and up to 86400)");
  for (const std::string& item : a.intervals)
    if (!parse_interval(item, timing))
      return value_error("bad --interval \"" + item + "\" (TABLE=MS, TABLE one of " + table_name_list() + ", MS " +
                         std::to_string(kMinIntervalMs) + " to " + std::to_string(kMaxIntervalMs) + ")");
  return 0;
}

struct PatArgs {
  Given ts_id, version, max_pps, out;
  bool next = false;
  std::vector<std::string> programs;
};

// Returns 0, or the usage status at the first bad value. `v` is reused from one option to the
// next, so each value must be stored before the next is parsed.
int parse_pat(const PatArgs& a, PatOptions& pat) {
  unsigned long long v = 0, pid = 0;
  // A missing id becomes the empty text, which parse_uint refuses, so this option has no default,
  // unlike the two after it.
  if (!parse_uint(a.ts_id.value_or(""), 0xFFFF, v)) return value_error("bad --ts-id (0 to 0xFFFF)");
  pat.ts_id = static_cast<uint16_t>(v);
  if (!parse_uint(a.version.value_or("0"), 31, v)) return value_error("bad --version (0 to 31)");
  pat.version = static_cast<uint8_t>(v);
  // 253 programs fill the largest PAT section: 1024 bytes less 8 of header and 4 of CRC_32 leave
  // 1012, at 4 bytes per program.
  if (!parse_uint(a.max_pps.value_or("0"), 253, v))
    return value_error("bad --max-pps (1 to 253, 0 for as many as fit)");
  pat.max_pps = static_cast<int>(v);
  pat.next = a.next;
  for (const std::string& p : a.programs) {
    // "1:0x100" gives program 1 on PID 256. The split is at the first colon, so a second one lands
    // in the PID text and is refused there.
    const size_t colon = p.find(':');
    if (colon == std::string::npos || !parse_uint(p.substr(0, colon), 0xFFFF, v) ||
        !parse_uint(p.substr(colon + 1), 0x1FFF, pid))
      return value_error("bad --program \"" + p + "\" (NUM:PID, NUM up to 0xFFFF, PID up to 0x1FFF)");
    pat.programs.emplace_back(static_cast<uint16_t>(v), static_cast<uint16_t>(pid));
  }
  return 0;
}

// Ends with a colon and a newline because main appends the table of interval_defaults_help() to
// it.
const char kGenFooter[] =
    "Without --bitrate every table is written once per cycle, back to back in description order.\n"
    "With --bitrate the tables are laid out in time: packet k stands at k*188*8/BPS seconds, each\n"
    "table is sent at 0, its interval, twice its interval... within --duration (or --cycles times,\n"
    "1 by default), and null packets fill the rest. The stream lasts --duration (and the end of a\n"
    "send due before it), or ends with the last table packet of --cycles. Slots go to the tables of\n"
    "the shortest interval first; a bit rate that cannot carry every table within its interval is\n"
    "refused. A description line's \"interval_ms\" member comes before --interval, which comes\n"
    "before these defaults (maxima of ETSI TR 101 211):\n";

// A CLI11 message in the tool's words where they say more; `command` is the deepest subcommand
// parsed, which holds the arguments that none of them took.
std::string usage_text(const CLI::ParseError& e, const CLI::App& command) {
  const std::string what = e.what();
  // An unknown option explains the other errors (a misspelt required option is also missing).
  const std::vector<std::string> extras = command.remaining();
  // A lone "-" stands for standard input and is not taken for an option, hence the length test.
  for (const std::string& arg : extras)
    if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extras.empty())
    return "unexpected argument " + extras.front();
  // "--ts-id: 1 required TEXT missing"
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.ends_with(" missing")) {
    // For the message above the colon is at 7, which gives "missing value after --ts-id".
    const size_t colon = what.find(": ");
    if (colon != std::string::npos) return "missing value after " + what.substr(0, colon);
  }
  return what;
}

} // namespace

// Declares the commands, parses, and then runs the one that was chosen. Text values are checked
// after the parse by the parse_ and apply functions, so that their errors use the tool's own
// wording.
int main(int argc, char** argv) {
  CLI::App app{"Decode and generate the PSI/SI tables of MPEG-2 transport streams.", "sectab"};
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", "sectab " SECTAB_VERSION, "Print the version and exit");
  // Exactly one of the four commands is required. The nested "gen pat" is outside this rule, so
  // gen also runs without it.
  app.require_subcommand(1);

  // The parser keeps references to these and the other option variables of main, and fills them
  // during app.parse.
  DumpOptions dump_options;
  Given dump_file_name, tables, pids;
  CLI::App* dump = app.add_subcommand("dump", "Print every table version of a transport stream");
  dump->add_flag("--json", dump_options.json, "One JSON object per line and table (what gen reads)");
  dump->add_flag("--stats", dump_options.stats, "Then print the packets, PIDs, sections, tables and errors seen");
  add_given(dump, "--tables", tables, "Print only these tables of " + table_name_list() + " (comma-separated)")
      ->type_name("LIST");
  add_given(dump, "--pids", pids, "Decode only these PIDs (comma-separated); PMTs only on listed PIDs")
      ->type_name("LIST");
  add_given(dump, "file", dump_file_name, "The stream, - for standard input; without it, the bundled sample")
      ->type_name("FILE.ts|-");

  GenArgs g;
  CLI::App* gen = app.add_subcommand("gen", "Write tables as transport stream packets");
  gen->footer(kGenFooter + interval_defaults_help());
  CLI::Option* description =
      add_given(gen, "description", g.description,
                "A table description (JSON Lines, as dump --json prints), - for standard input, or sample "
                "for the bundled sample")
          ->type_name("FILE.json|-|sample");
  CLI::Option* out = add_given(gen, "-o", g.out, "Write to FILE rather than to standard output")->type_name("FILE");
  CLI::Option* cycles = add_given(gen, "--cycles", g.cycles, "Send every table N times (1 to 1000000)")->type_name("N");
  CLI::Option* bitrate =
      add_given(gen, "--bitrate", g.bitrate, "Lay the tables out on a multiplex of BPS bit/s")->type_name("BPS");
  // A duration means nothing without a bit rate to convert it into packets. It excludes --cycles
  // because the layout derives the number of sends from one or the other: when a duration is set,
  // the cycles are ignored.
  CLI::Option* duration = add_given(gen, "--duration", g.duration, "Make the stream SECONDS long (up to 3 decimals)")
                              ->type_name("SECONDS")
                              ->needs(bitrate)
                              ->excludes(cycles);
  CLI::Option* interval =
      gen->add_option("--interval", g.intervals, "Send the tables of TABLE every MS milliseconds (repeatable)")
          ->type_name("TABLE=MS")
          ->allow_extra_args(false)
          ->needs(bitrate);
  // The test of the description reader.
  CLI::Option* check =
      add_given(gen, "--check-description", g.check, "Print each table of FILE as its generated sections decode again")
          ->type_name("FILE|-")
          ->group("Testing the description reader");

  // A subcommand of gen, so both count as parsed after "gen pat", and options typed before the
  // word "pat" go to gen.
  PatArgs p;
  CLI::App* pat = gen->add_subcommand("pat", "Write a PAT as TS packets on PID 0");
  // required() takes effect just when "gen pat" is used; the other commands do not ask for it.
  add_given(pat, "--ts-id", p.ts_id, "transport_stream_id (0 to 0xFFFF)")->type_name("N")->required();
  add_given(pat, "--version", p.version, "version_number (0 to 31, 0 by default)")->type_name("V");
  pat->add_flag("--next", p.next, "current_next_indicator 0: the next version");
  add_given(pat, "--max-pps", p.max_pps, "Programs per section (1 to 253; 0, the default: as many as fit)")
      ->type_name("N");
  pat->add_option("--program", p.programs, "A program_number and its PID (repeatable)")
      ->type_name("NUM:PID")
      ->allow_extra_args(false);
  add_given(pat, "-o", p.out, "Write to FILE rather than to standard output")->type_name("FILE");

  CheckOptions check_options;
  std::string check_file_name;
  MonitorArgs check_args;
  CLI::App* check_cmd = app.add_subcommand("check", "Report the TR 101 290 PSI/SI errors of a stream");
  check_cmd->add_flag("--json", check_options.json, "One JSON object per line and event, then per summary line");
  check_args.add_to(check_cmd);
  check_cmd->add_option("file", check_file_name, "The stream, - for standard input")
      ->type_name("FILE.ts|-")
      ->required();
  check_cmd->footer("Prints each event (time, packet, PID, indicator, priority, table, what was seen against what "
                    "was required), then per indicator and PID the count and the first and last time.\n"
                    "Exit status: 0 no event, 1 a priority 1 indicator fired, 2 only priority 2 or 3 ones fired, 3 "
                    "the command line was wrong or the stream could not be read (3 rather than the other commands' "
                    "2, which here means priority 2 and 3 events).");

  ReportOptions report_options;
  std::string report_file_name;
  MonitorArgs report_args;
  std::string report_out;
  CLI::App* report_cmd =
      app.add_subcommand("report", "Write a self-contained HTML page on a stream: PIDs, services, TR 101 290, "
                                   "table repetition, programme guide");
  report_cmd->add_option("-o", report_out, "Write the page to FILE (- for standard output)")
      ->type_name("FILE")
      ->required();
  report_args.add_to(report_cmd);
  report_cmd->add_option("file", report_file_name, "The stream, - for standard input")
      ->type_name("FILE.ts|-")
      ->required();
  report_cmd->footer("The page needs nothing but a browser: its style and its charts (inline SVG) are in the file. "
                     "It shows the stream's size, duration, bit rate, time base and PIDs; its programs and services; "
                     "every TR 101 290 indicator with its count and a time line of its events; the sections of "
                     "each table over time with their versions and repetition intervals; and the programme guide "
                     "of the EIT schedule (or of the EIT present/following when there is no schedule).\n"
                     "The page is written once it is whole: on an error no file is left. Exit status: 0 written, "
                     "3 the command line was wrong, the stream could not be read or the page not written.");

  // These tests run before the parser so that a missing or misspelt command gets a short message
  // of its own. This one also makes reading argv[1] below valid.
  if (argc < 2) return usage_error("missing command (dump, gen, check or report)", "sectab");
  const std::string_view command = argv[1];
  if (!command.starts_with('-') && command != "dump" && command != "gen" && command != "check" && command != "report")
    return usage_error("unknown command " + std::string(command), "sectab");
  if (command.starts_with('-') && command != "-h" && command != "--help" && command != "--version")
    return usage_error("unknown option " + std::string(command), "sectab");
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one, which would report them as errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // pat is tested before gen because both are parsed for "gen pat", and the innermost command
    // holds the leftover arguments that usage_text looks at.
    const CLI::App* deepest = pat->parsed() ? pat : gen->parsed() ? gen : dump->parsed() ? dump : &app;
    std::string where = "sectab";
    if (deepest != &app) where += deepest == pat ? " gen pat" : " " + deepest->get_name();
    // check and report print the same kind of message but need their own status: for check, 2
    // already means that priority 2 or 3 events were found.
    if (check_cmd->parsed()) {
      usage_error(usage_text(e, *check_cmd), "sectab check");
      return kCheckFailed;
    }
    if (report_cmd->parsed()) {
      usage_error(usage_text(e, *report_cmd), "sectab report");
      return kReportFailed;
    }
    return usage_error(usage_text(e, *deepest), where);
  }

  if (check_cmd->parsed()) {
    // apply() has already printed the reason, so just the status is left to return.
    if (!check_args.apply("check", check_options.monitor)) return kCheckFailed;
    return check_file(check_file_name, check_options, stdout);
  }

  if (report_cmd->parsed()) {
    if (!report_args.apply("report", report_options.monitor)) return kReportFailed;
    return report_file(report_file_name, report_out, report_options);
  }

  if (dump->parsed()) {
    if (tables)
      if (int rc = parse_tables(*tables, dump_options.filter)) return rc;
    if (pids)
      if (int rc = parse_pids(*pids, dump_options.filter)) return rc;
    // Without a file the bundled sample is dumped; standard input has to be asked for with "-".
    return dump_file_name ? dump_file(*dump_file_name, dump_options) : dump_sample(dump_options);
  }

  // One command is required and the other three have returned by now, so from here on the command
  // is gen. The stream is collected in memory and written after it has been generated in full.
  std::vector<uint8_t> ts;
  if (pat->parsed()) {
    // --duration and --interval cannot be given without --bitrate, so testing the latter covers
    // them as well. -o of gen is let through, see below.
    if (description->count() > 0 || cycles->count() > 0 || bitrate->count() > 0)
      return usage_error("gen pat takes only its own options", "sectab gen pat");
    PatOptions options;
    if (int rc = parse_pat(p, options)) return rc;
    if (int rc = gen_pat(options, ts)) return rc;
    // The -o may stand before or after the word "pat"; the one after it wins when both are given.
    return write_output(p.out ? p.out : g.out, ts);
  }
  if (check->count() > 0) {
    // The check prints text and writes no stream, so options that shape or place a stream are
    // refused rather than ignored.
    for (const CLI::Option* other : {description, out, cycles, bitrate, duration, interval})
      if (other->count() > 0) return usage_error("gen --check-description takes one file and no option", "sectab gen");
    // The test of the description reader: each table as its generated sections decode again.
    return with_input(*g.check, [](std::istream& in, std::string_view) { return check_description(in, stdout); });
  }
  if (!g.description)
    return usage_error("gen needs a description or a table: FILE.json, -, sample or pat", "sectab gen");
  GenTiming timing;
  // The options are checked before the description is opened, so a bad value is reported without
  // waiting for standard input.
  if (int rc = parse_timing(g, timing)) return rc;
  // The word "sample" is taken before any file of that name; such a file can be given as
  // "./sample".
  if (*g.description == "sample") {
    if (int rc = sample_stream(timing, ts)) return rc;
  } else if (int rc = with_input(*g.description, [&](std::istream& in, std::string_view name) {
               return gen_description(in, name, timing, ts);
             })) {
    return rc;
  }
  // Reached just when the stream was generated, so a description that fails does not create or
  // overwrite the output file.
  return write_output(g.out, ts);
}
