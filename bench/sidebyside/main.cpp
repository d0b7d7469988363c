// Side by side in one process: the library's decoding and generation against libdvbv5 and
// GStreamer's MPEG-TS library and against the floors of the work the library must do, over the
// sections and packets of the test streams. Every workload is checked to decode the same sections
// before anything is timed; the passes are then interleaved round after round on one core, and the
// report (Markdown on standard output) gives per workload the median and the best pass, as time and
// as a multiple of the byte-wise CRC over the same sections.
//
//   sectab_sidebyside [--cpu N] [--rounds N] [--warmup N] [--min-pass-us N] [--streams DIR] [--check]
//
// --check verifies the workloads and exits: 0 when they all decode the same sections and tables.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench_support.hpp"
#include "corpus.hpp"
#include "workloads.hpp"

using namespace sidebyside;

namespace {

// The run's settings. `cpu` stays empty unless --cpu is given, and pin then picks the core itself;
// `streams` gets its default in parse_options.
struct Options {
  std::optional<int> cpu;
  int rounds = 31;
  int warmup = 3;
  // In microseconds, while the timings are in nanoseconds. main turns it into a repetition count
  // per cell: a pass that takes 300 µs is run ceil(2000 / 300) = 7 times per round.
  double min_pass_us = 2000;
  std::string streams;
  bool check = false;
};

// The command line, read with CLI11 as the tool reads its own; exits on --help or a bad option.
Options parse_options(int argc, char** argv) {
  Options o;
  o.streams = sectab_bench::streams_dir();
  CLI::App app{"The library's decoding and generation beside libdvbv5, GStreamer and its floors."};
  // -1 stands for an option that was not given. The check on --cpu refuses negative values, so no
  // user input can be mistaken for it.
  int cpu = -1;
  app.add_option("--cpu", cpu, "core to pin to (default: the first one allowed)")->check(CLI::NonNegativeNumber);
  app.add_option("--rounds", o.rounds, "timed rounds")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--warmup", o.warmup, "rounds run before timing")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--min-pass-us", o.min_pass_us, "each pass repeated to last at least this long")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--streams", o.streams, "directory of .ts files")->capture_default_str();
  app.add_flag("--check", o.check, "verify that every workload decodes the same sections, then exit");
  // CLI11 reports --help by exception too. app.exit prints the matching text and returns the
  // process's exit code, which is 0 for help.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::exit(app.exit(e));
  }
  if (cpu >= 0) o.cpu = cpu;
  return o;
}

// ---- the comparison set ----------------------------------------------------------------------------

struct Decoders {
  // The reference: compare measures each peer's entry counts against this decoder's.
  SectionDecoder sectab;
  std::vector<SectionDecoder> peers;
  std::vector<std::string> missing;
};

// Tries each peer in turn: its function returns false when the peer was not built in, and the name
// then goes to `missing` for the report's header. `p` is reused, which works because push_back
// stores a copy of it.
Decoders decoders() {
  Decoders d{sectab_decoder(), {}, {}};
  SectionDecoder p;
  if (dvbv5_decoder(p))
    d.peers.push_back(p);
  else
    d.missing.push_back("libdvbv5 (not found at configure time)");
  if (gst_decoder(p))
    d.peers.push_back(p);
  else
    d.missing.push_back("GStreamer MPEG-TS library (not found at configure time)");
  return d;
}

// What the workloads run on. The sets hold pointers into Corpus::sections, so the corpus must
// outlive this record and its section list must not grow or move.
struct Comparison {
  std::array<SectionSet, kTypes> sets;
  // Summed over the kept sections only. main later demands exactly this sum from each decoder's G1
  // pass.
  std::array<long, kTypes> entries{}; // the library's entry count over each set
  std::vector<std::string> notes;     // refusals and disagreements, per peer and type
  std::array<size_t, kTypes> left_out{};
};

// Decodes every section of the list in a child process, so that a section on which the decoder
// crashes is found and reported instead of ending the measurement: per section the decoder's
// result, or kCrashed.
constexpr long kCrashed = -2;

// A child decodes from `next` onwards and sends each result through a pipe; when it dies, a new
// child resumes after the section that ended it. With 5 sections and a crash on index 2, the first
// child reports 0 and 1, out[2] keeps kCrashed, and a second child starts at 3, reports 3 and 4
// and exits with 0, which ends the loop.
std::vector<long> probe(const SectionDecoder& p, const SectionSet& list) {
  // Prefilled with the crash mark, so a section whose result does not arrive needs no further
  // handling.
  std::vector<long> out(list.size(), kCrashed);
  size_t next = 0;
  while (next < list.size()) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
      ::close(fds[0]);
      for (size_t i = next; i < list.size(); ++i) {
        // The index travels with the result, so the parent knows how far the child came. The
        // record is far smaller than PIPE_BUF, so a pipe write does not split it, and both ends
        // are the same program, so the raw longs need no conversion.
        const long r[2] = {static_cast<long>(i), p.decode(*list[i])};
        if (::write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    long r[2];
    // Starts at `next`, so a child that dies before its first record puts the blame on the section
    // it began with. The next start is therefore at least one further on, and the outer loop ends.
    size_t done = next;
    // The read returns 0 once every write end is closed. The parent has closed its own copy above;
    // while that stayed open, this loop would wait forever after the child's end.
    while (::read(fds[0], r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
      out[static_cast<size_t>(r[0])] = r[1];
      done = static_cast<size_t>(r[0]) + 1;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 0 is reached only after the child's whole loop, so the rest of the list has its
    // results. A signal or another exit code leads to a restart.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    next = done + 1; // the section at `done` ended the child
  }
  return out;
}

// Every section goes to every decoder that covers its type; one that a peer refuses (or crashes
// on), or decodes into another number of entries than the library, is reported and left out of
// every workload.
Comparison compare(const Corpus& corpus, const Decoders& d) {
  // The peers are probed first, each in child processes; the library then decodes in this process,
  // and every section's results are weighed together. One objection from any decoder is enough to
  // drop the section for all of them, so that all workloads run over the same input.
  Comparison c;
  SectionSet all;
  for (const Section& s : corpus.sections) all.push_back(&s);
  // One list per peer, each aligned with `all`: results[k][i] is peer k's result on section i.
  std::vector<std::vector<long>> results;
  for (const SectionDecoder& p : d.peers) {
    SectionSet mine;
    for (const Section* s : all)
      if (p.covers(s->type)) mine.push_back(s);
    const std::vector<long> r = probe(p, mine);
    std::vector<long> per_section(all.size(), -3); // -3: not covered
    // Spreads the shorter probe result back over all sections; `j` advances only on covered ones,
    // in the order in which `mine` was filled. For a PAT, a BAT and a PMT and a peer without a BAT
    // parser, r has two results and per_section becomes r[0], -3, r[1].
    for (size_t i = 0, j = 0; i < all.size(); ++i)
      if (p.covers(all[i]->type)) per_section[i] = r[j++];
    results.push_back(per_section);
  }
  std::map<std::string, size_t> refused, crashed, differ;
  for (size_t i = 0; i < all.size(); ++i) {
    const Section& s = *all[i];
    const long mine = d.sectab.decode(s);
    // A negative count is a refusal; 0 is a valid result, as a table may have no entries.
    bool keep = mine >= 0;
    if (!keep) refused[d.sectab.name + " " + type_name(s.type)]++;
    for (size_t k = 0; k < d.peers.size(); ++k) {
      const long theirs = results[k][i];
      const std::string key = d.peers[k].name + " " + type_name(s.type);
      // The two special values are negative as well, so they must be sorted out before the general
      // test for a refusal below.
      if (theirs == -3) continue;
      if (theirs == kCrashed) {
        crashed[key]++;
        keep = false;
      } else if (theirs < 0) {
        refused[key]++;
        keep = false;
      } else if (keep && theirs != mine) {
        // Counted only while the section is still kept: one that the library or an earlier peer
        // has already ruled out adds nothing here.
        differ[key]++;
        keep = false;
      }
    }
    if (keep) {
      c.sets[index_of(s.type)].push_back(&s);
      c.entries[index_of(s.type)] += mine;
    } else {
      ++c.left_out[index_of(s.type)];
    }
  }
  // The maps are ordered by key, so the notes come out sorted by decoder name and type within each
  // kind.
  for (const auto& [k, n] : refused) c.notes.push_back(k + ": " + std::to_string(n) + " refused");
  for (const auto& [k, n] : crashed) c.notes.push_back(k + ": " + std::to_string(n) + " crash the decoder");
  for (const auto& [k, n] : differ)
    c.notes.push_back(k + ": " + std::to_string(n) + " decoded into other entry counts");
  return c;
}

// ---- cells: one pass of one workload over one set ----------------------------------------------

struct Cell {
  std::string table; // "G1", "G2", "G5"
  std::string workload;
  size_t row; // type or group index
  // Does the work once and returns a number that depends on it, which lets every run be checked
  // against `expected`.
  Pass pass;
  uint64_t expected = 0; // the result every pass must give
  size_t reps = 1;
  // Filled once per timed round for every cell, so the same position means the same round in all
  // cells. stat_of relies on that when it adds cells up.
  std::vector<double> ns; // per round, time of one pass
};

// The index stores positions rather than addresses, because `all` moves its elements as it grows.
// The pointers that find returns are valid only until the next add, so main adds every cell before
// the reports look any up.
struct Cells {
  std::vector<Cell> all;
  std::map<std::tuple<std::string, std::string, size_t>, size_t> index;
  void add(const std::string& table, const std::string& workload, size_t row, Pass pass) {
    // An empty pass means that the workload has nothing to do for this row, as gst_generation
    // marks types without a source table. No cell is made, find then gives null and the report
    // shows a dash.
    if (!pass) return;
    // Taken before the push, the size is the position that the new cell is about to get.
    index[{table, workload, row}] = all.size();
    all.push_back({table, workload, row, std::move(pass), 0, 1, {}});
  }
  const Cell* find(const std::string& table, const std::string& workload, size_t row) const {
    const auto it = index.find({table, workload, row});
    return it == index.end() ? nullptr : &all[it->second];
  }
};

// The sum equals the library's entry count over the set when every section decodes as it did in
// compare. A refusal adds -1, which wraps in the unsigned sum and shows up as a different result.
uint64_t decode_pass(const SectionDecoder& d, const SectionSet& set) {
  uint64_t sum = 0;
  for (const Section* s : set) sum += static_cast<uint64_t>(d.decode(*s));
  return sum;
}

// Takes every section cut from the group's PIDs, including those that compare left out: the
// packets pushed for G2 carry them all, so the floors beside it must count them too.
SectionSet sections_of(const Corpus& corpus, Group g) {
  SectionSet set;
  for (const Section& s : corpus.sections)
    if (s.group == g) set.push_back(&s);
  return set;
}

// The steady clock is not moved by changes of the system time, so the difference of two readings
// is a true duration.
double now_ns() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Returns the mean time of one pass over c.reps runs. `same` is only ever cleared, so one flag can
// collect the outcome of many calls.
double time_pass(Cell& c, bool& same) {
  const double start = now_ns();
  // The pass stands on the left of && on purpose of order: with `same` first, a single mismatch
  // would short-circuit all later passes and the timer would measure an empty loop.
  for (size_t i = 0; i < c.reps; ++i) same = (c.pass() == c.expected) && same;
  return (now_ns() - start) / static_cast<double>(c.reps);
}

// ---- statistics over rounds --------------------------------------------------------------------

struct Stat {
  double median = 0;
  double best = 0;
  bool valid = false;
};

// The per-round sum of several cells (a total over types or groups), its median and best round.
Stat stat_of(const std::vector<const Cell*>& cells) {
  Stat s;
  if (cells.empty()) return s;
  // One null cell makes the whole figure invalid, so callers may hand in the result of find
  // without testing it first.
  for (const Cell* c : cells)
    if (c == nullptr) return s;
  // The first cell sets the number of rounds; the others must have as many entries.
  std::vector<double> sums(cells.front()->ns.size(), 0.0);
  // Adds the cells round by round before any statistic is taken. With 10, 20, 30 and 5, 1, 3 the
  // rounds sum to 15, 21, 33: the median is 21 and the best 15, a round that really ran, whereas
  // the two best passes alone would add up to 11.
  for (const Cell* c : cells)
    for (size_t r = 0; r < sums.size(); ++r) sums[r] += c->ns[r];
  if (sums.empty()) return s;
  std::sort(sums.begin(), sums.end());
  const size_t n = sums.size();
  // An even count has no middle round, so the two around the middle are averaged: 10, 20, 30, 40
  // gives 25.
  s.median = n % 2 == 1 ? sums[n / 2] : (sums[n / 2 - 1] + sums[n / 2]) / 2;
  s.best = sums.front();
  s.valid = true;
  return s;
}

// Nanoseconds in, microseconds out, with fewer decimals as the value grows: 4321 gives "4.32",
// 234567 gives "234.6" and 12345678 gives "12346".
std::string us(double ns) {
  char b[32];
  if (ns >= 1e7)
    std::snprintf(b, sizeof b, "%.0f", ns / 1e3);
  else if (ns >= 1e5)
    std::snprintf(b, sizeof b, "%.1f", ns / 1e3);
  else
    std::snprintf(b, sizeof b, "%.2f", ns / 1e3);
  return b;
}

// Keeps about three significant digits: 1.234 gives "1.23", 12.34 gives "12.3" and 123.4 gives
// "123".
std::string times(double x) {
  char b[32];
  std::snprintf(b, sizeof b, x >= 100 ? "%.0f" : (x >= 10 ? "%.1f" : "%.2f"), x);
  return b;
}

// "median µs (× CRC) / best µs"
std::string cell_text(const Stat& s, const Stat& crc) {
  // A median of 3000 ns and a best of 2800 ns against a CRC median of 1500 ns reads "3.00 (2.00×)
  // / 2.80". Without a usable CRC figure the bracket is dropped.
  if (!s.valid) return "-";
  std::string t = us(s.median);
  if (crc.valid && crc.median > 0) t += " (" + times(s.median / crc.median) + "×)";
  return t + " / " + us(s.best);
}

std::string ratio_text(const Stat& a, const Stat& b) {
  if (!a.valid || !b.valid || b.median <= 0 || b.best <= 0) return "-";
  // The second ratio sets the best round of one side against the best of the other; these may be
  // different rounds.
  return times(a.median / b.median) + " (" + times(a.best / b.best) + ")";
}

// ---- the report --------------------------------------------------------------------------------

constexpr const char* kMemcpy = "memcpy";
// These names are both the headings of the report and the keys under which main files the cells. A
// string that differs between the two uses finds no cell, and its column shows dashes.
constexpr const char* kCrc = "byte-wise CRC";
constexpr const char* kAllocCopyCrc = "2 alloc + copy + CRC";
constexpr const char* kAllocCopiesCrc = "2 alloc + copy per packet + CRC";
constexpr const char* kPrescribed = "prescribed floor";
constexpr const char* kPacketLoop = "packet loop";
constexpr const char* kPush = "sectab G2";

struct Row {
  std::string name;
  // A row can stand for several indices; its figures are then per-round sums over the cells of all
  // of them.
  std::vector<size_t> members; // type or group indices
};

// One row per type (or group), then the total and the PAT/CAT/PMT subset.
template <class E, size_t N>
std::vector<Row> rows_of(const std::array<E, N>& all, const char* (*name)(E), std::array<E, 3> psi) {
  std::vector<Row> rows;
  Row total{"**all**", {}};
  for (E e : all) {
    rows.push_back({name(e), {index_of(e)}});
    total.members.push_back(index_of(e));
  }
  rows.push_back(total);
  // These three are already in the total, so this row is an extract of it and not a further share.
  rows.push_back({"**PAT/CAT/PMT**", {index_of(psi[0]), index_of(psi[1]), index_of(psi[2])}});
  return rows;
}

std::vector<Row> type_rows() {
  return rows_of(kAllTypes, type_name, {Type::pat, Type::cat, Type::pmt});
}

std::vector<Row> group_rows() {
  return rows_of(kAllGroups, group_name, {Group::pat, Group::cat, Group::pmt});
}

// The cells of a workload over the members of a row that `covers` admits (all when null); the
// members it lacks are left out of the row.
std::vector<const Cell*> cells_of(const Cells& cells, const std::string& table, const std::string& workload,
                                  const std::vector<size_t>& members, const std::vector<size_t>* only = nullptr) {
  // A member without a cell is skipped silently, so two workloads may be divided by each other
  // only over members that both have. Callers narrow the list with covered first where the two can
  // differ.
  std::vector<const Cell*> out;
  for (size_t m : members) {
    if (only != nullptr && std::find(only->begin(), only->end(), m) == only->end()) continue;
    if (const Cell* c = cells.find(table, workload, m)) out.push_back(c);
  }
  return out;
}

// The members of a row that a workload has a cell for.
std::vector<size_t> covered(const Cells& cells, const std::string& table, const std::string& workload,
                            const std::vector<size_t>& members) {
  std::vector<size_t> out;
  for (size_t m : members)
    if (cells.find(table, workload, m) != nullptr) out.push_back(m);
  return out;
}

// One line of the closing target list. `met` is decided on the exact ratio and `figure` is
// rounded: a ratio of 1.504 prints as 1.50 and still misses a limit of 1.5.
struct Verdict {
  std::string what;
  std::string figure;
  bool met;
};

void report_g1(const Cells& cells, const Decoders& d, std::vector<Verdict>& verdicts) {
  std::vector<std::string> columns = {kMemcpy, kCrc, kAllocCopyCrc, kPrescribed, d.sectab.name};
  // The peer's name serves as column heading and as workload key, just as it does where main adds
  // the cells.
  for (const SectionDecoder& p : d.peers) columns.push_back(p.name);
  std::printf("\n## G1: sections to tables\n\nPer cell: median µs per pass (× the byte-wise CRC over the same "
              "sections) / best pass µs. A peer's total covers the types it decodes.\n\n| type |");
  for (const auto& c : columns) std::printf(" %s |", c.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < columns.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (const Row& row : type_rows()) {
    const Stat crc = stat_of(cells_of(cells, "G1", kCrc, row.members));
    std::printf("| %s |", row.name.c_str());
    for (const auto& c : columns) {
      const auto mine = covered(cells, "G1", c, row.members);
      // A peer that decodes only some types of a total row must be divided by the CRC over those
      // types alone. Divided by the CRC over the full row, its multiple would look smaller than it
      // is.
      const Stat crc_own = stat_of(cells_of(cells, "G1", kCrc, mine));
      std::printf(" %s |",
                  cell_text(stat_of(cells_of(cells, "G1", c, mine)), mine.size() == row.members.size() ? crc : crc_own)
                      .c_str());
    }
    std::printf("\n");
  }

  std::printf("\nThe %s does, per section, the heap allocations and releases the library's decode makes "
              "(the section's record and buffer, one per entry, two per descriptor: found by decoding each "
              "section once with the process's heap calls traced), the section copied into its buffer and every "
              "descriptor body copied as a block, and the library's CRC_32 over the section (the fastest method "
              "this CPU has). Ratios, median (best): the library's G1 over that floor and over each peer, on the "
              "types the peer decodes; against the fastest peer, on the types it decodes and whose CRC_32 it "
              "tests.\n\n| type | G1 / floor |",
              kPrescribed);
  for (const SectionDecoder& p : d.peers) std::printf(" G1 / %s |", p.name.c_str());
  std::printf(" G1 / fastest peer |\n|---|---:|");
  // One column per peer and one more for the fastest, hence the `<=`.
  for (size_t i = 0; i <= d.peers.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (const Row& row : type_rows()) {
    const Stat g1 = stat_of(cells_of(cells, "G1", d.sectab.name, row.members));
    const Stat floor = stat_of(cells_of(cells, "G1", kPrescribed, row.members));
    std::printf("| %s | %s |", row.name.c_str(), ratio_text(g1, floor).c_str());
    // A type without compared sections has no cells and yields no target, so it counts neither as
    // met nor as missed.
    if (g1.valid && floor.valid)
      verdicts.push_back(
          {"G1 ≤ 1.5 × floor, " + row.name, times(g1.median / floor.median), g1.median <= 1.5 * floor.median});
    // The fastest peer that tests the CRC_32, compared on the types it decodes and tests.
    double best_ratio = 0;
    // Empty until a peer qualifies; the first one is then taken whatever its ratio.
    std::string best_name;
    for (const SectionDecoder& p : d.peers) {
      const auto theirs = covered(cells, "G1", p.name, row.members);
      std::printf(" %s |", ratio_text(stat_of(cells_of(cells, "G1", d.sectab.name, theirs)),
                                      stat_of(cells_of(cells, "G1", p.name, theirs)))
                               .c_str());
      // A peer that skips the CRC_32 of a type does less work there, so that type does not count
      // in the contest for the fastest. Its own column, printed just above, still includes it:
      // GStreamer's TOT is an example.
      std::vector<size_t> tested;
      for (size_t m : theirs)
        if (p.checks_crc(kAllTypes[m])) tested.push_back(m);
      const Stat peer = stat_of(cells_of(cells, "G1", p.name, tested));
      const Stat mine = stat_of(cells_of(cells, "G1", d.sectab.name, tested));
      // The peer's own column is already printed at this point, so skipping here does not shift
      // the table.
      if (!peer.valid || !mine.valid) continue;
      // Peers may cover different types, so their raw times cannot be ranked; the ratio can,
      // because both of its sides run over the same types. If the library takes 6 where one peer
      // takes 10, and 6 where another takes 8, the ratios are 0.6 and 0.75 and the second peer is
      // the faster.
      const double r = mine.median / peer.median;
      // The fastest peer is the one against which the library fares worst.
      if (best_name.empty() || r > best_ratio) {
        best_ratio = r;
        best_name = p.name;
      }
    }
    if (best_name.empty()) {
      std::printf(" - |\n");
    } else {
      std::printf(" %s (%s) |\n", times(best_ratio).c_str(), best_name.c_str());
      verdicts.push_back(
          {"G1 ≤ 0.6 × fastest peer, " + row.name, times(best_ratio) + " vs " + best_name, best_ratio <= 0.6});
    }
  }
}

void report_g2(const Cells& cells, const Corpus& corpus, std::vector<Verdict>& verdicts) {
  std::printf("\n## G2: packets to tables\n\nThe PSI/SI packets of each PID group through PAT, CAT and PMT "
              "decoders and demultiplexers with every DVB decoder attached. The reassembler's floor is, per "
              "round, the packet loop over the same packets plus %s over the sections they carry. Per cell: "
              "median µs (× the byte-wise CRC over those sections) / best µs.\n\n",
              kAllocCopiesCrc);
  std::printf("| PID group | packets | sections | tables | %s | %s | floor | %s | G2 / floor |\n", kPacketLoop,
              kAllocCopiesCrc, kPush);
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& row : group_rows()) {
    size_t packets = 0, sections = 0;
    uint64_t tables = 0;
    for (size_t m : row.members) {
      // Counts routes, not distinct packets: a packet that goes to two PMT decoders counts twice,
      // as it is also pushed twice.
      for (const Stream& st : corpus.streams) packets += st.routes[m].size();
      for (const Section& s : corpus.sections) sections += index_of(s.group) == m ? 1 : 0;
      // The result of the push pass, recorded when main checked the cells, serves as the number of
      // tables.
      if (const Cell* c = cells.find("G2", kPush, m)) tables += c->expected;
    }
    const Stat crc = stat_of(cells_of(cells, "G2", kCrc, row.members));
    const Stat loop = stat_of(cells_of(cells, "G2", kPacketLoop, row.members));
    const Stat acc = stat_of(cells_of(cells, "G2", kAllocCopiesCrc, row.members));
    // The floor is the sum of two workloads, so their cells go into one list and stat_of adds them
    // per round. Loop times 10, 12, 11 and copy times 20, 18, 25 give 30, 30, 36 and a median of
    // 30. A group whose packets carry no section has only the loop in its floor.
    auto both = cells_of(cells, "G2", kPacketLoop, row.members);
    for (const Cell* c : cells_of(cells, "G2", kAllocCopiesCrc, row.members)) both.push_back(c);
    const Stat floor = stat_of(both);
    const Stat push = stat_of(cells_of(cells, "G2", kPush, row.members));
    std::printf("| %s | %zu | %zu | %llu | %s | %s | %s | %s | %s |\n", row.name.c_str(), packets, sections,
                static_cast<unsigned long long>(tables), cell_text(loop, crc).c_str(), cell_text(acc, crc).c_str(),
                cell_text(floor, crc).c_str(), cell_text(push, crc).c_str(), ratio_text(push, floor).c_str());
    // Only the two rows that combine several groups carry a target; single groups are shown
    // without one.
    if (push.valid && floor.valid && row.members.size() > 1)
      verdicts.push_back({"G2 ≤ 1.3 × reassembler floor, " + row.name, times(push.median / floor.median),
                          push.median <= 1.3 * floor.median});
  }
}

// Work per pass and nanoseconds per pass become a rate per second: 50 tables in 25000 ns are
// 2000000 per second, printed as "2.00 M", and 10 in 1000000 ns print as "10 k".
std::string rate(double per_pass, double ns) {
  if (ns <= 0 || per_pass <= 0) return "-";
  char b[32];
  const double r = per_pass / (ns * 1e-9);
  std::snprintf(b, sizeof b, r >= 1e6 ? "%.2f M" : "%.0f k", r >= 1e6 ? r / 1e6 : r / 1e3);
  return b;
}

void report_g5(const Cells& cells, const Comparison& cmp, const std::vector<Workload>& gen,
               std::vector<Verdict>& verdicts) {
  std::printf("\n## G5: generation\n\nThe tables decoded from the comparison set generated again, each its own "
              "pass; rates per second from the median pass (best pass in µs). The library's packetizer cuts "
              "TS packets; GStreamer's packetize writes the section bytes only. Section bytes: those of the "
              "comparison set, and those each generator writes per pass.\n\n");
  std::printf("| type | tables | ");
  for (const Workload& w : gen) std::printf("%s tables/s (µs best) | ", w.name.c_str());
  std::printf("packets/s | sectab / GStreamer speed | section bytes in / sectab / GStreamer |\n|---|---:|");
  // The three extra columns are packets per second, the speed ratio and the section bytes; type
  // and tables are already in the line above.
  for (size_t i = 0; i < gen.size() + 3; ++i) std::printf("---:|");
  std::printf("\n");
  std::vector<size_t> common;
  for (Type t : kAllTypes) {
    const size_t i = index_of(t);
    uint64_t tables = 0, packets = 0;
    std::printf("| %s |", type_name(t));
    std::string line;
    for (const Workload& w : gen) {
      const Cell* c = cells.find("G5", w.name, i);
      const Stat s = stat_of({c});
      // The generators may hold different numbers of tables for a type, since GStreamer keeps only
      // the sections it could parse; the column shows the largest.
      if (c != nullptr) tables = std::max(tables, w.tables[i]);
      // A generator that writes no TS packets reports 0, as GStreamer's does, and must not
      // overwrite the packetizer's count.
      if (c != nullptr && w.packets[i] > 0) packets = w.packets[i];
      line += ' ';
      if (s.valid) {
        line += rate(static_cast<double>(w.tables[i]), s.median);
        line += " (";
        line += us(s.best);
        line += ')';
      } else {
        line += '-';
      }
      line += " |";
    }
    // Looked up by literal name, so these strings must match the names that the generation
    // functions give their workloads; otherwise the ratio columns show dashes.
    const Cell* mine = cells.find("G5", "sectab G5 generate+packetize", i);
    const Cell* theirs = cells.find("G5", "GStreamer create+packetize", i);
    const Stat sm = stat_of({mine}), st = stat_of({theirs});
    std::string speed = "-";
    if (sm.valid && st.valid) {
      // Both make the same number of tables per pass: the speed ratio is the inverse time ratio.
      speed = times(st.median / sm.median) + "×";
      // Remembers the types that both sides were timed on, so that the closing row sums the same
      // types for each.
      common.push_back(i);
    }
    const Stat pk = stat_of({mine});
    size_t in = 0;
    for (const Section* s : cmp.sets[i]) in += s->bytes.size();
    // The result of a generation pass is the number of section bytes it wrote, so the checked
    // `expected` can be printed as is.
    const Cell* written = cells.find("G5", "sectab G5 generate", i);
    const auto bytes = [](const Cell* c) { return c != nullptr ? std::to_string(c->expected) : std::string("-"); };
    std::printf(" %llu |%s %s | %s | %zu / %s / %s |\n", static_cast<unsigned long long>(tables), line.c_str(),
                pk.valid ? rate(static_cast<double>(packets), pk.median).c_str() : "-", speed.c_str(), in,
                bytes(written).c_str(), bytes(theirs).c_str());
  }
  if (!common.empty()) {
    const Stat sm = stat_of(cells_of(cells, "G5", "sectab G5 generate+packetize", common));
    const Stat st = stat_of(cells_of(cells, "G5", "GStreamer create+packetize", common));
    // The blanks are counted for a header with three workloads: tables, three rates and packets/s
    // come before the ratio. Another number of workloads needs another number of blanks.
    std::printf("| **types both write** | | | | | | %s× | |\n", times(st.median / sm.median).c_str());
    verdicts.push_back({"G5 ≥ 3 × GStreamer create+packetize (types both write)", times(st.median / sm.median) + "×",
                        st.median >= 3 * sm.median});
  }
}

// Ties the process to one core and exits with 2 if that fails, so no figures are reported from an
// unpinned run.
void pin(const Options& o) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpu = 0;
  if (o.cpu) {
    cpu = *o.cpu;
  } else {
    // Without --cpu the first core of the current affinity mask is taken, which respects a
    // restriction set from outside. If the mask cannot be read, core 0 is tried.
    cpu_set_t current;
    if (sched_getaffinity(0, sizeof current, &current) == 0)
      for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &current)) {
          cpu = i;
          break;
        }
  }
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::fprintf(stderr, "sectab_sidebyside: cannot pin to CPU %d: %s\n", cpu, std::strerror(errno));
    std::exit(2);
  }
  std::printf("Pinned to CPU %d. ", cpu);
}

} // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  // Must live to the end of main: the comparison sets and the passes of the cells keep pointers
  // into it.
  const Corpus corpus = load_corpus(o.streams);
  if (corpus.sections.empty()) {
    std::fprintf(stderr, "sectab_sidebyside: no sections in the streams of %s\n", o.streams.c_str());
    return 1;
  }
  const Decoders d = decoders();
  Comparison cmp;
  {
    // Sections that a decoder refuses make it write its diagnostic lines.
    const sectab_bench::QuietStderr quiet;
    cmp = compare(corpus, d);
  }

  std::printf("# Side by side: sectab, its peers and its floors\n\n");
  // Counts the streams that were kept; load_corpus drops a file in which no packet goes to any
  // decoder.
  std::printf("Streams: %zu files of %s.", corpus.streams.size(), o.streams.c_str());
  for (size_t i = 0; i < d.peers.size(); ++i)
    std::printf("%s%s%s", i == 0 ? " Peers built in: " : ", ", d.peers[i].name.c_str(),
                i + 1 == d.peers.size() ? "." : "");
  for (size_t i = 0; i < d.missing.size(); ++i)
    std::printf("%s%s%s", i == 0 ? " Left out: " : ", ", d.missing[i].c_str(), i + 1 == d.missing.size() ? "." : "");
  std::printf("\n\n## Corpus\n\n| type | sections | bytes | left out | compared | compared bytes | entries |\n"
              "|---|---:|---:|---:|---:|---:|---:|\n");
  size_t total_sections = 0, total_bytes = 0, total_compared = 0, total_compared_bytes = 0;
  for (Type t : kAllTypes) {
    size_t n = 0, bytes = 0, cbytes = 0;
    for (const Section& s : corpus.sections)
      if (s.type == t) {
        ++n;
        bytes += s.bytes.size();
      }
    for (const Section* s : cmp.sets[index_of(t)]) cbytes += s->bytes.size();
    total_sections += n;
    total_bytes += bytes;
    total_compared += cmp.sets[index_of(t)].size();
    total_compared_bytes += cbytes;
    std::printf("| %s | %zu | %zu | %zu | %zu | %zu | %ld |\n", type_name(t), n, bytes, cmp.left_out[index_of(t)],
                cmp.sets[index_of(t)].size(), cbytes, cmp.entries[index_of(t)]);
  }
  std::printf("| **all** | %zu | %zu | | %zu | %zu | |\n", total_sections, total_bytes, total_compared,
              total_compared_bytes);
  size_t packets = 0, foreign = 0;
  for (const Stream& st : corpus.streams)
    for (const auto& r : st.routes) packets += r.size();
  for (size_t f : corpus.foreign) foreign += f;
  std::printf("\n%zu PSI/SI packets. Not in the corpus: %zu section(s) of other tables on these PIDs, or refused "
              "by their own table's test.\n",
              packets, foreign);
  if (!cmp.notes.empty()) std::printf("\nLeft out of every workload:\n\n");
  for (const std::string& n : cmp.notes) std::printf("- %s\n", n.c_str());

  // The cells, each checked to give the result of the comparison before anything is timed.
  Cells cells;
  // The passes capture these pointers into `d`, so its peer list must not change from here on.
  const std::vector<const SectionDecoder*> g1 = [&] {
    std::vector<const SectionDecoder*> v{&d.sectab};
    for (const SectionDecoder& p : d.peers) v.push_back(&p);
    return v;
  }();
  // The passes keep pointers to the elements. The array has a fixed size, so its elements stay
  // where they are while the loop fills them one after another.
  static std::array<std::vector<Prescribed>, kTypes> prescribed;
  for (Type t : kAllTypes) {
    const SectionSet* set = &cmp.sets[index_of(t)];
    // A type with nothing left to compare gets no cells at all, so its G1 row shows dashes instead
    // of ratios of empty passes.
    if (set->empty()) continue;
    cells.add("G1", kMemcpy, index_of(t), [set] { return floor_memcpy(*set); });
    cells.add("G1", kCrc, index_of(t), [set] { return floor_crc(*set); });
    cells.add("G1", kAllocCopyCrc, index_of(t), [set] { return floor_alloc_copy_crc(*set, kWholeSection, false); });
    const std::vector<Prescribed>* work = &prescribed[index_of(t)];
    // Computed once here, outside the timed passes. The pointer taken above stays good, because
    // the assignment replaces the contents of the element and not the element itself.
    prescribed[index_of(t)] = prescribed_work(*set);
    cells.add("G1", kPrescribed, index_of(t), [set, work] { return floor_prescribed(*set, *work); });
    for (const SectionDecoder* dec : g1)
      if (dec->covers(t)) cells.add("G1", dec->name, index_of(t), [dec, set] { return decode_pass(*dec, *set); });
  }
  static std::array<SectionSet, kGroups> group_sets;
  for (Group g : kAllGroups) {
    bool any = false;
    for (const Stream& st : corpus.streams) any = any || !st.routes[index_of(g)].empty();
    if (!any) continue;
    group_sets[index_of(g)] = sections_of(corpus, g);
    const SectionSet* set = &group_sets[index_of(g)];
    const Corpus* c = &corpus;
    cells.add("G2", kPacketLoop, index_of(g), [c, g] { return floor_packet_loop(*c, g); });
    // Packets can arrive without ever completing a section; the two workloads over sections are
    // then left out and the packet loop remains.
    if (!set->empty()) {
      cells.add("G2", kCrc, index_of(g), [set] { return floor_crc(*set); });
      cells.add("G2", kAllocCopiesCrc, index_of(g), [set] { return floor_alloc_copy_crc(*set, kPacketPayload, true); });
    }
    cells.add("G2", kPush, index_of(g), [c, g] { return push_group(*c, g); });
  }
  std::vector<Workload> gen = sectab_generation(cmp.sets);
  // The generators share one list, whose order sets the order of the columns in report_g5. The
  // passes are copied into the cells below, because the report still needs the table and packet
  // counts of each workload.
  for (Workload& w : gst_generation(cmp.sets)) gen.push_back(std::move(w));
  for (const Workload& w : gen)
    for (size_t i = 0; i < w.passes.size(); ++i) cells.add("G5", w.name, i, w.passes[i]);

  bool same = true;
  {
    const sectab_bench::QuietStderr quiet;
    for (Cell& c : cells.all) {
      // The first run sets the expected result and the second must repeat it. A pass that carries
      // state from one run to the next is caught here, before any timing depends on it.
      c.expected = c.pass();
      const bool stable = c.pass() == c.expected;
      bool agrees = stable;
      // Every decoder of single sections gives the library's entry count over the set.
      if (c.table == "G1" && c.workload != kMemcpy && c.workload != kCrc && c.workload != kAllocCopyCrc &&
          c.workload != kPrescribed)
        agrees = agrees && c.expected == static_cast<uint64_t>(cmp.entries[c.row]);
      // The comparison counts entries of single sections and has no figure for these two kinds of
      // pass, so a stable result above zero is all that can be asked.
      if (c.table == "G2" && c.workload == kPush) agrees = agrees && c.expected > 0;
      if (c.table == "G5") agrees = agrees && c.expected > 0;
      if (!agrees) {
        std::fprintf(stderr, "sectab_sidebyside: %s %s row %zu: pass gives %llu, expected %s\n", c.table.c_str(),
                     c.workload.c_str(), c.row, static_cast<unsigned long long>(c.expected),
                     c.table == "G1" ? std::to_string(cmp.entries[c.row]).c_str() : "a stable non-zero result");
        // The loop goes on after a mismatch, so that one run lists every workload that disagrees.
        same = false;
      }
    }
  }
  if (!same) {
    std::fprintf(stderr, "sectab_sidebyside: the workloads do not decode the same sections and tables\n");
    return 1;
  }
  // Leaves before pinning and timing, so the check also works where the affinity cannot be set.
  if (o.check) {
    std::printf("\nCheck: %zu workload passes decode the same sections and tables.\n", cells.all.size());
    return 0;
  }

  std::printf("\n");
  // Pinned before the repetitions are worked out, so they are derived on the same core that is
  // then measured.
  pin(o);
  std::printf("Rounds: %d after %d warm-up rounds; each pass repeated to last at least %.0f µs.\n", o.rounds, o.warmup,
              o.min_pass_us);
  // The rounds can take long, and buffered output would otherwise hold back everything printed so
  // far until later.
  std::fflush(stdout);
  bool stable = true;
  {
    const sectab_bench::QuietStderr quiet;
    for (Cell& c : cells.all) {
      const double t = time_pass(c, stable);
      // A pass of 300000 ns with a minimum of 2000 µs gives ceil(6.67) = 7 repetitions. The inner
      // max avoids a division by zero when the clock shows no difference for a very short pass.
      c.reps = static_cast<size_t>(std::max(1.0, std::ceil(o.min_pass_us * 1e3 / std::max(t, 1.0))));
    }
    const size_t n = cells.all.size();
    // Rounds below 0 are the warm-up: with 3 of them the count runs from -3, and those three are
    // executed like the others but not recorded.
    for (int round = -o.warmup; round < o.rounds; ++round) {
      // Each round starts at another cell, so that no workload always follows the same one.
      const size_t first = static_cast<size_t>(round + o.warmup) * 7 % n;
      // Goes once through all cells and wraps at the end, so each gets exactly one time per round.
      // With 10 cells the rounds start at 0, 7, 4, 1 and so on.
      for (size_t k = 0; k < n; ++k) {
        Cell& c = cells.all[(first + k) % n];
        const double t = time_pass(c, stable);
        if (round >= 0) c.ns.push_back(t);
      }
    }
  }
  // One deviating result discards the whole run: times of passes that did different work cannot be
  // compared.
  if (!stable) {
    std::fprintf(stderr, "sectab_sidebyside: a pass gave another result while timed\n");
    return 1;
  }

  // Filled by the three reports in turn and printed after them, so the targets appear in the order
  // of the sections.
  std::vector<Verdict> verdicts;
  report_g1(cells, d, verdicts);
  report_g2(cells, corpus, verdicts);
  report_g5(cells, cmp, gen, verdicts);
  std::printf("\n## Targets\n\n| target | figure (median) | met |\n|---|---:|---|\n");
  for (const Verdict& v : verdicts)
    std::printf("| %s | %s | %s |\n", v.what.c_str(), v.figure.c_str(), v.met ? "yes" : "**no**");
  const auto met = std::count_if(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.met; });
  std::printf("\n%zu of %zu targets met.\n", static_cast<size_t>(met), verdicts.size());
  // A missed target does not change the exit code; 0 says that the measurement ran to its end.
  return 0;
}
