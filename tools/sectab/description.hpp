// Table descriptions: the JSON objects that `sectab dump --json` prints, read back into the
// library's table records, from which the generators write the sections again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "psi.h"

namespace sectab_tool {

// A description that cannot be read: what() is one line, "line N: field: what is wrong".
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One table of a description: its record (released with it), the PID it is sent on and, for the
// DVB tables, its table_id.
class TableDescription {
public:
  // Reads one line of a description; throws DescriptionError naming the field and the line.
  static TableDescription parse(std::string_view line, int line_number);

  TableDescription(TableDescription&&) noexcept;
  TableDescription& operator=(TableDescription&&) noexcept;
  ~TableDescription();

  uint16_t pid() const;
  // The sections of the table, owned by the caller (sectab_DeletePSISections); null when memory
  // runs out or the table does not fit its sections.
  sectab_psi_section_t* generate() const;
  // A BAT's activation line (`"activated":1`) sends the sections of the BAT it activates again,
  // with current_next_indicator 1: the first of them makes the decoder signal that the version it
  // holds is now in force. The BAT activated is the latest of `before` on the same PID with the same
  // table_id and bouquet_id; unless it is of the same version and not current, DescriptionError
  // names the activation's line. The sections are owned by the caller; null when memory runs out.
  sectab_psi_section_t* generate_activation(std::span<const TableDescription> before) const;
  bool is_activation() const;
  // The dump line (JSON, without the newline) of the table that the sections decode to.
  std::string redump(sectab_psi_section_t* sections) const;

  struct Record;

private:
  explicit TableDescription(std::unique_ptr<Record> r);
  std::unique_ptr<Record> record_;
};

// Reads every line of a description (JSON Lines; blank lines are passed over); throws
// DescriptionError at the first bad line.
std::vector<TableDescription> read_description(std::istream& in);

// Reads a whole description and returns what `use` returns for its tables; a bad line (or memory
// running out) gives one error line on stderr ("sectab: line N: field: ...") and 1, `use` not called.
int use_description(std::istream& in, const std::function<int(const std::vector<TableDescription>&)>& use);

// Reads every line of a description, generates each table, decodes its sections again and prints
// its dump line to `out`. Returns 0, or 1 after one error line on stderr ("sectab: line N: ...")
// and nothing on `out`.
int check_description(std::istream& in, std::FILE* out);

} // namespace sectab_tool
