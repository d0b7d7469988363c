// `sectab gen`: the transport stream of a table description, back to back or laid out in time on a
// multiplex of constant bit rate, and the PAT of the command line.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sectab_tool {

// The table names of a description's "table" member, which --interval takes too.
inline constexpr std::array<std::string_view, 10> kTableNames = {"pat", "pmt", "cat", "nit", "sdt",
                                                                 "bat", "eit", "tdt", "tot", "sis"};
// The table names, comma-separated, for the messages that list them.
std::string table_name_list();

// The bounds of a repetition interval, in milliseconds: DVB leaves at least 25 ms between two
// sections of one table on a PID (ETSI TR 101 211, 4.4); an hour is far beyond any maximum.
inline constexpr uint32_t kMinIntervalMs = 25;
inline constexpr uint32_t kMaxIntervalMs = 3600000;

struct GenTiming {
  // The multiplex bit rate in bit/s; 0: no timing, every table once per cycle back to back.
  uint64_t bitrate = 0;
  // With a bit rate: the length of the stream in milliseconds, or (0) `cycles` sends of each table.
  uint64_t duration_ms = 0;
  uint64_t cycles = 1;
  // --interval TABLE=MS, by the index of TABLE in kTableNames.
  std::array<std::optional<uint32_t>, kTableNames.size()> interval_ms{};
};

// The help text of the interval defaults, one line per table type.
std::string interval_defaults_help();

// A description that reads but whose stream cannot be made (a bit rate too low for its tables, a
// stream beyond the 1 GiB limit): what() is one line saying why.
struct GenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Appends to `ts` the stream of a description (JSON Lines). Throws DescriptionError for a bad line,
// GenError when the stream cannot be made, std::bad_alloc when memory runs out.
void gen_stream(const std::string& text, const GenTiming& timing, std::vector<uint8_t>& ts);

// Writes to `ts` the stream of the description read from `in` (named `name` in messages). Returns
// 0, or 1 after one error line on stderr ("sectab: ...") with `ts` to be dropped.
int gen_description(std::istream& in, std::string_view name, const GenTiming& timing, std::vector<uint8_t>& ts);

struct PatOptions {
  uint16_t ts_id = 0;
  uint8_t version = 0;
  bool next = false;
  int max_pps = 0;                                     // programs per section; 0: as many as fit
  std::vector<std::pair<uint16_t, uint16_t>> programs; // program_number, PID
};

// Writes the PAT's packets on PID 0 to `ts`. Returns 0, or 1 after one error line.
int gen_pat(const PatOptions& options, std::vector<uint8_t>& ts);

} // namespace sectab_tool
