// Table descriptions read with nlohmann-json into the library's records, and their round trip
// through the generators and decoders.
#include "description.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dvb_time.hpp"
#include "eit_section.hpp"
#include "node.hpp"
#include "sectab.hpp"
#include "tables.hpp"

namespace sectab_tool {

namespace {

using nlohmann::json;

// Each text carries its article because it completes "expected ..., got ...". A number written
// with a decimal point or exponent, such as 1.0, is a float to the parser and is called a
// fraction; integers of either sign reach the default.
const char* type_name(const json& v) {
  switch (v.type()) {
  case json::value_t::null:
    return "null";
  case json::value_t::boolean:
    return "a boolean";
  case json::value_t::string:
    return "a string";
  case json::value_t::array:
    return "an array";
  case json::value_t::object:
    return "an object";
  case json::value_t::number_float:
    return "a fraction";
  default:
    return "a number";
  }
}

// A 5 bit field has the maximum 31 and gives "(0 to 31)"; a 13 bit one has 8191 and gives "(0 to
// 0x1FFF)". Both formats take the same unsigned long long argument.
std::string range_text(uint64_t max) {
  char buf[32];
  // Small fields read best in decimal, wide ones (PIDs, identifiers) in hexadecimal.
  std::snprintf(buf, sizeof buf, max < 100 ? "(0 to %llu)" : "(0 to 0x%llX)", static_cast<unsigned long long>(max));
  return buf;
}

// A JSON value with the path that names it in error lines ("pmt.es[1].pid").
class Field {
public:
  // Only a reference to the JSON value is kept, so the parsed document must outlive each Field
  // made from it. The path is a copy and grows with each step down.
  Field(const json& v, std::string path, int line) : v_(v), path_(std::move(path)), line_(line) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw DescriptionError("line " + std::to_string(line_) + ": " + path_ + ": " + what);
  }
  // There is no value to wrap when the member is absent, so a temporary Field with the child's
  // path is put around the parent's value just to throw. The error then names the missing member
  // and not its owner.
  Field member(const char* name) const {
    if (!v_.is_object()) fail(std::string("expected an object, got ") + type_name(v_));
    const auto it = v_.find(name);
    if (it == v_.end()) Field(v_, path_ + "." + name, line_).fail("missing");
    return Field(*it, path_ + "." + name, line_);
  }
  // Tests for optional members without throwing; a value that is no object simply has none.
  bool has(const char* name) const { return v_.is_object() && v_.contains(name); }
  // An unsigned integer of `bits` bits.
  uint64_t uint(int bits) const {
    // Shifting a 64 bit value by 64 is undefined, hence the separate case. For 13 bits the result
    // is 8191, or 0x1FFF.
    const uint64_t max = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    // The parser stores integers without a minus sign as unsigned. An integer that gets past this
    // test is therefore negative and is reported as out of range, not as a wrong type.
    if (v_.is_number_unsigned()) {
      const uint64_t n = v_.get<uint64_t>();
      if (n > max) fail(v_.dump() + " is out of range " + range_text(max));
      return n;
    }
    if (v_.is_number_integer()) fail(v_.dump() + " is out of range " + range_text(max));
    fail(std::string("expected an unsigned integer, got ") + type_name(v_));
  }
  // The cast itself checks nothing, so T must be wide enough for the given bits. One bit flags are
  // read as int, the type the library's functions are given.
  template <class T> T uint_as(int bits) const { return static_cast<T>(uint(bits)); }
  // The reference points into the JSON document and stays valid as long as the document does.
  const std::string& string() const {
    if (!v_.is_string()) fail(std::string("expected a string, got ") + type_name(v_));
    return v_.get_ref<const std::string&>();
  }
  // The elements of an array, each with its index in its path.
  std::vector<Field> elements() const {
    if (!v_.is_array()) fail(std::string("expected an array, got ") + type_name(v_));
    std::vector<Field> out;
    for (size_t i = 0; i < v_.size(); ++i) out.emplace_back(v_[i], path_ + "[" + std::to_string(i) + "]", line_);
    return out;
  }
  // Bytes written as hexadecimal digits, two per byte.
  std::vector<uint8_t> hex() const {
    const std::string& s = string();
    const auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::vector<uint8_t> out;
    // A character that is no digit stops the loop, and an odd last digit is never taken up. Both
    // leave fewer bytes than the text calls for, so the one length test below catches them: "0A1"
    // gives 1 byte, and 2 is not 3. An empty string gives an empty vector.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      const int hi = digit(s[i]), lo = digit(s[i + 1]);
      if (hi < 0 || lo < 0) break;
      out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    if (out.size() * 2 != s.size()) fail(v_.dump() + " is not hexadecimal bytes (two digits per byte)");
    return out;
  }

private:
  const json& v_;
  std::string path_;
  int line_;
};

// A descriptor of a loop: its tag, its length and its body, the length checked against the body.
struct DescriptorBytes {
  uint8_t tag;
  std::vector<uint8_t> body;
};

std::vector<DescriptorBytes> descriptor_list(const Field& loop) {
  std::vector<DescriptorBytes> out;
  for (const Field& d : loop.elements()) {
    const uint8_t tag = d.member("tag").uint_as<uint8_t>(8);
    const Field data = d.member("data");
    std::vector<uint8_t> body = data.hex();
    // This comes before the length is looked at, because a length is read as 8 bits and could
    // never match a longer body. The limit also makes the later cast of the size to uint8_t exact.
    if (body.size() > 255) data.fail(std::to_string(body.size()) + " bytes, more than the 255 of a descriptor body");
    const Field length = d.member("length");
    // The data "0A0B" needs the length 2; with 3 the error is "3 is not the 2 bytes of data",
    // reported at the path of the length.
    if (length.uint(8) != body.size())
      length.fail(std::to_string(length.uint(8)) + " is not the " + std::to_string(body.size()) + " bytes of data");
    out.push_back({tag, std::move(body)});
  }
  return out;
}

// Appends the descriptors of the loop `name` of `owner` with the record's own Add function.
template <class Add> void add_descriptors(const Field& owner, const char* name, Add add) {
  // The whole list is read and checked before the first descriptor is added. A null pointer from
  // the Add function is taken as lack of memory. The bodies live only as long as this loop.
  for (const DescriptorBytes& d : descriptor_list(owner.member(name)))
    if (add(d.tag, static_cast<uint8_t>(d.body.size()), d.body.data()) == nullptr) throw std::bad_alloc();
}

// The inverse of start_time_text: "YYYY-MM-DD HH:MM:SS", "undefined" or the raw 40 bits in hex.
uint64_t start_time_of(const Field& f) {
  const std::string& s = f.string();
  // Stays 0 when the text has neither form or its day is out of range; the comparison at the end
  // then decides on the text of 0.
  uint64_t bits = 0;
  if (s == "undefined") return 0xFFFFFFFFFFull;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // The last conversion in the format reads one character more. A clean match therefore counts 6
  // conversions, and anything after the seconds makes it 7.
  char tail = 0;
  if (s.size() == 12 && s.rfind("0x", 0) == 0) {
    // The length of 12 leaves 10 digits after "0x", which is the 40 bits of the field. A character
    // that is no digit ends the conversion early, and the comparison below finds the difference.
    bits = std::strtoull(s.c_str() + 2, nullptr, 16);
  } else if (std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &se, &tail) == 6 && mo >= 1 &&
             mo <= 12 && d >= 1 && d <= 31) {
    // Days from 0000-03-01, so that the leap day ends a year; MJD 0 is day 678881.
    const long yy = static_cast<long>(y) - (mo <= 2 ? 1 : 0);
    // The calendar repeats every 400 years, or 146097 days. 2024-03-01 has era 5 and yoe 24, mp 0
    // and doy 0: 730485 + 8760 + 6 - 0 + 0 - 678881 = 60370, its MJD. January and February count
    // as months 10 and 11 of the year before.
    const long era = yy / 400, yoe = yy - era * 400;
    const long mp = mo > 2 ? static_cast<long>(mo) - 3 : static_cast<long>(mo) + 9;
    // The fraction gives the days before month mp with March as 0: 0 for March, 31 for April, 61
    // for May. The integer division reproduces the pattern of 31 and 30 day months, so no table is
    // needed.
    const long doy = (153 * mp + 2) / 5 + static_cast<long>(d) - 1;
    const long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 678881;
    // Puts the two decimal digits into the two halves of a byte: 45 becomes 0x45.
    const auto bcd = [](unsigned v) { return static_cast<uint64_t>((v / 10) << 4 | (v % 10)); };
    // The day number has 16 bits above the 24 of the time, so 2024-03-01 12:34:56 becomes
    // 0xEBD2123456. A day the month lacks is not caught here: 31 April turns into 1 May, whose
    // text then differs from the input.
    if (days >= 0 && days <= 0xFFFF) bits = static_cast<uint64_t>(days) << 24 | bcd(h) << 16 | bcd(mi) << 8 | bcd(se);
  }
  // The text form is canonical: a time is accepted only as the dump writes it.
  if (start_time_text(bits) != s)
    f.fail("\"" + s + "\" is not a time (YYYY-MM-DD HH:MM:SS, undefined or 0x and 10 digits)");
  return bits;
}

// The inverse of duration_text: "HH:MM:SS" or the raw 24 bits in hex.
uint32_t duration_of(const Field& f) {
  const std::string& s = f.string();
  // The fields are packed as six decimal digits of 4 bits each: "01:30:00" becomes 0x013000. Text
  // of neither form leaves 0.
  uint32_t bits = 0;
  unsigned h = 0, m = 0, sec = 0;
  char tail = 0;
  if (s.size() == 8 && s.rfind("0x", 0) == 0)
    bits = static_cast<uint32_t>(std::strtoul(s.c_str() + 2, nullptr, 16));
  else if (std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &tail) == 3)
    bits = (h / 10) << 20 | (h % 10) << 16 | (m / 10) << 12 | (m % 10) << 8 | (sec / 10) << 4 | (sec % 10);
  // Rendering the bits again and comparing catches what the scan lets through, such as fields of a
  // single digit or hexadecimal text that stops early.
  if (duration_text(bits) != s) f.fail("\"" + s + "\" is not a duration (HH:MM:SS or 0x and 6 digits)");
  return bits;
}

// A zeroed table record held by its owner; throws when memory runs out.
template <sectab::TableRecord T> sectab::Table<T> new_table() {
  sectab::Table<T> t = sectab::make_table<T>();
  if (t == nullptr) throw std::bad_alloc();
  return t;
}

// Reads the two bytes at offset `at` of the payload, high byte first, and gives 0 when the payload
// ends before them. redump can thus read the fixed fields of a short section without a check of
// its own.
uint16_t payload_u16(const sectab_psi_section_t* s, size_t at) {
  if (s->p_payload_start + at + 2 > s->p_payload_end) return 0;
  return static_cast<uint16_t>(s->p_payload_start[at] << 8 | s->p_payload_start[at + 1]);
}
uint8_t payload_u8(const sectab_psi_section_t* s, size_t at) {
  return s->p_payload_start + at < s->p_payload_end ? s->p_payload_start[at] : 0;
}

} // namespace

// After parse exactly one of the table pointers is set, and generate and redump choose their
// branch by it. The name in `table` is still needed, because a TDT and a TOT share one record
// type.
struct TableDescription::Record {
  std::string table;
  int line = 0; // its line in the description
  uint16_t pid = 0;
  // Stays 0 for the tables whose readers take no table_id (PAT, PMT, CAT, TDT, TOT, SIS); generate
  // then leaves the header as the library wrote it.
  uint8_t table_id = 0;
  bool activated = false; // a BAT's activation line
  sectab::Pat pat;
  sectab::Pmt pmt;
  sectab::Cat cat;
  sectab::Sdt sdt;
  sectab::Eit eit;
  sectab::Nit nit;
  sectab::Bat bat;
  sectab::Tot tot; // TDT and TOT
  sectab::Sis sis;
  // The splice command body, which the record does not carry; none: zero bytes keep its place.
  std::optional<std::vector<uint8_t>> splice_command;
};

namespace {

using Record = TableDescription::Record;

// Returns the table_id when it is one of `ids` and throws otherwise. The error lists the accepted
// ones, for an SDT "(0x42, 0x46)".
uint8_t table_id_in(const Field& top, std::initializer_list<uint8_t> ids) {
  const Field f = top.member("table_id");
  const uint8_t id = f.uint_as<uint8_t>(8);
  for (uint8_t ok : ids)
    if (id == ok) return id;
  std::string list;
  for (uint8_t ok : ids) {
    // The longest piece, ", 0x46", takes 6 characters and the terminator.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s0x%02X", list.empty() ? "" : ", ", ok);
    list += buf;
  }
  f.fail(std::to_string(id) + " is not the table_id of the table (" + list + ")");
}

void read_pat(const Field& t, Record& r) {
  // The record owns the table from here on, so a bad member further down, which throws, also frees
  // what has been built.
  r.pat = new_table<sectab_pat_t>();
  sectab_InitPAT(r.pat.get(), t.member("ts_id").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1));
  for (const Field& p : t.member("programs").elements())
    if (sectab_PATAddProgram(r.pat.get(), p.member("number").uint_as<uint16_t>(16),
                             p.member("pid").uint_as<uint16_t>(13)) == nullptr)
      throw std::bad_alloc();
}

void read_pmt(const Field& t, Record& r) {
  r.pmt = new_table<sectab_pmt_t>();
  // A borrowed pointer for the calls and the lambda below; r.pmt keeps the ownership.
  sectab_pmt_t* pmt = r.pmt.get();
  sectab_InitPMT(pmt, t.member("program_number").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1), t.member("pcr_pid").uint_as<uint16_t>(13));
  add_descriptors(t, "descriptors",
                  [pmt](uint8_t tag, uint8_t n, const uint8_t* p) { return sectab_PMTAddDescriptor(pmt, tag, n, p); });
  for (const Field& e : t.member("es").elements()) {
    sectab_pmt_es_t* es =
        sectab_PMTAddES(pmt, e.member("type").uint_as<uint8_t>(8), e.member("pid").uint_as<uint16_t>(13));
    if (es == nullptr) throw std::bad_alloc();
    // These descriptors belong to the elementary stream just added, so the lambda holds es and not
    // the whole table. Errors name them by both indexes, as in "pmt.es[1].descriptors[0].tag".
    add_descriptors(e, "descriptors", [es](uint8_t tag, uint8_t n, const uint8_t* p) {
      return sectab_PMTESAddDescriptor(es, tag, n, p);
    });
  }
}

void read_cat(const Field& t, Record& r) {
  r.cat = new_table<sectab_cat_t>();
  sectab_cat_t* cat = r.cat.get();
  // A CAT has no identifier of its own in the header, so only the version and current_next are
  // read.
  sectab_InitCAT(cat, t.member("version").uint_as<uint8_t>(5), t.member("current_next").uint_as<int>(1));
  add_descriptors(t, "descriptors",
                  [cat](uint8_t tag, uint8_t n, const uint8_t* p) { return sectab_CATAddDescriptor(cat, tag, n, p); });
}

void read_sdt(const Field& t, Record& r) {
  // 0x42 is the SDT of the actual transport stream and 0x46 that of another. The record has no
  // place for the choice, so it is kept beside it for generate.
  r.table_id = table_id_in(t, {0x42, 0x46});
  r.sdt = new_table<sectab_sdt_t>();
  sectab_sdt_t* sdt = r.sdt.get();
  sectab_InitSDT(sdt, t.member("ts_id").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1), t.member("network_id").uint_as<uint16_t>(16));
  for (const Field& s : t.member("services").elements()) {
    sectab_sdt_service_t* service =
        sectab_SDTAddService(sdt, s.member("service_id").uint_as<uint16_t>(16),
                             s.member("eit_schedule").uint_as<int>(1), s.member("eit_present").uint_as<int>(1),
                             s.member("running_status").uint_as<uint8_t>(3), s.member("free_ca").uint_as<int>(1));
    if (service == nullptr) throw std::bad_alloc();
    add_descriptors(s, "descriptors", [service](uint8_t tag, uint8_t n, const uint8_t* p) {
      return sectab_SDTServiceAddDescriptor(service, tag, n, p);
    });
  }
}

void read_eit(const Field& t, Record& r) {
  const Field id = t.member("table_id");
  r.table_id = id.uint_as<uint8_t>(8);
  // A range is tested here because an EIT has 34 table_ids: 0x4E and 0x4F for present/following,
  // 0x50 to 0x6F for the schedule.
  if (r.table_id < 0x4E || r.table_id > 0x6F)
    id.fail(std::to_string(r.table_id) + " is not an EIT table_id (0x4E to 0x6F)");
  r.eit = new_table<sectab_eit_t>();
  sectab_eit_t* eit = r.eit.get();
  sectab_InitEIT(eit, t.member("service_id").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1), t.member("ts_id").uint_as<uint16_t>(16),
                 t.member("network_id").uint_as<uint16_t>(16),
                 t.member("segment_last_section_number").uint_as<uint8_t>(8),
                 t.member("last_table_id").uint_as<uint8_t>(8));
  for (const Field& e : t.member("events").elements()) {
    // The start time and the duration are text in the description; the two helpers turn them into
    // the packed 40 and 24 bits that the library takes.
    sectab_eit_event_t* event =
        sectab_EITAddEvent(eit, e.member("event_id").uint_as<uint16_t>(16), start_time_of(e.member("start_time")),
                           duration_of(e.member("duration")), e.member("running_status").uint_as<uint8_t>(3),
                           e.member("free_ca").uint_as<int>(1));
    if (event == nullptr) throw std::bad_alloc();
    add_descriptors(e, "descriptors", [event](uint8_t tag, uint8_t n, const uint8_t* p) {
      return sectab_EITEventAddDescriptor(event, tag, n, p);
    });
    // An event cannot be split over sections, and its size is known only once its descriptors are
    // in. Testing it here lets the error name the line and the event, which generate could not do.
    if (eit_event_size(*event) > eit_event_room(kEitMaxSectionSize))
      e.fail("the event does not fit in one EIT section");
  }
}

// The NIT and the BAT: a loop of descriptors, then transport streams with theirs.
template <class Table, class Ts>
void read_two_loops(const Field& t, Table* table,
                    sectab_descriptor_t* (*add_table)(Table*, uint8_t, uint8_t, const uint8_t*),
                    Ts* (*add_ts)(Table*, uint16_t, uint16_t),
                    sectab_descriptor_t* (*add_ts_descriptor)(Ts*, uint8_t, uint8_t, const uint8_t*)) {
  // The library's functions come in as pointers, so one body serves both record types. Capturing
  // by reference is enough, since add_descriptors calls the lambda before it returns.
  add_descriptors(t, "descriptors",
                  [&](uint8_t tag, uint8_t n, const uint8_t* p) { return add_table(table, tag, n, p); });
  for (const Field& s : t.member("transport_streams").elements()) {
    Ts* ts = add_ts(table, s.member("ts_id").uint_as<uint16_t>(16), s.member("orig_network_id").uint_as<uint16_t>(16));
    if (ts == nullptr) throw std::bad_alloc();
    add_descriptors(s, "descriptors",
                    [&](uint8_t tag, uint8_t n, const uint8_t* p) { return add_ts_descriptor(ts, tag, n, p); });
  }
}

void read_nit(const Field& t, Record& r) {
  // 0x40 is the NIT of the actual network and 0x41 that of another. generate hands the value on to
  // the library's generator.
  r.table_id = table_id_in(t, {0x40, 0x41});
  r.nit = new_table<sectab_nit_t>();
  sectab_InitNIT(r.nit.get(), t.member("network_id").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1));
  read_two_loops(t, r.nit.get(), sectab_NITAddDescriptor, sectab_NITAddTS, sectab_NITTSAddDescriptor);
}

void read_bat(const Field& t, Record& r) {
  r.table_id = table_id_in(t, {0x4A});
  r.bat = new_table<sectab_bat_t>();
  sectab_InitBAT(r.bat.get(), t.member("bouquet_id").uint_as<uint16_t>(16), t.member("version").uint_as<uint8_t>(5),
                 t.member("current_next").uint_as<int>(1));
  read_two_loops(t, r.bat.get(), sectab_BATBouquetAddDescriptor, sectab_BATAddTS, sectab_BATTSAddDescriptor);
  if (t.has("activated")) {
    const Field a = t.member("activated");
    // The member is either absent or 1. A 0 is refused, not read as absent, so that a line has one
    // way to say that it is no activation.
    if (a.uint(1) != 1) a.fail("0 is not the activation signal (1, or no member)");
    r.activated = true;
  }
}

// Serves both time tables, as they share a record. For a TDT the flag is false: the descriptor
// list stays empty and a "descriptors" member is not looked at.
void read_time(const Field& t, Record& r, bool with_descriptors) {
  r.tot = new_table<sectab_tot_t>();
  sectab_tot_t* tot = r.tot.get();
  sectab_InitTOT(tot, start_time_of(t.member("utc_time")));
  if (with_descriptors)
    add_descriptors(t, "descriptors", [tot](uint8_t tag, uint8_t n, const uint8_t* p) {
      return sectab_TOTAddDescriptor(tot, tag, n, p);
    });
}

void read_sis(const Field& t, Record& r) {
  r.sis = new_table<sectab_sis_t>();
  sectab_sis_t* sis = r.sis.get();
  sectab_InitSIS(sis, t.member("protocol_version").uint_as<uint8_t>(8));
  // sectab_InitSIS takes only the protocol version, so the other header fields are written
  // straight into the record.
  sis->b_encrypted_packet = t.member("encrypted_packet").uint_as<int>(1);
  sis->i_encryption_algorithm = t.member("encryption_algorithm").uint_as<uint8_t>(6);
  // 33 bits do not fit a 32 bit type, so the value is taken as the 64 bits uint returns.
  sis->i_pts_adjustment = t.member("pts_adjustment").uint(33);
  sis->cw_index = t.member("cw_index").uint_as<uint8_t>(8);
  sis->i_splice_command_length = t.member("splice_command_length").uint_as<uint16_t>(12);
  sis->i_splice_command_type = t.member("splice_command_type").uint_as<uint8_t>(8);
  // The body is optional, but when given it must be as long as splice_command_length says:
  // with_splice_command later copies it into the space of that length without a test of its own.
  if (t.has("splice_command")) {
    const Field command = t.member("splice_command");
    r.splice_command = command.hex();
    if (r.splice_command->size() != sis->i_splice_command_length)
      command.fail(std::to_string(r.splice_command->size()) + " bytes, not the " +
                   std::to_string(sis->i_splice_command_length) + " of splice_command_length");
  }
  size_t length = 0;
  add_descriptors(t, "descriptors", [&](uint8_t tag, uint8_t n, const uint8_t* p) {
    // Each descriptor takes a tag and a length byte besides its body, so bodies of 4 and 10 bytes
    // add 6 and 12, 18 in all. The sum goes into the record after the loop, once all are counted.
    length += 2u + n;
    return sectab_SISAddDescriptor(sis, tag, n, p);
  });
  sis->i_descriptors_length = static_cast<uint16_t>(length);
}

// Writes the CRC_32 of a short-form section that carries one (a TOT, a splice information
// section) into its last 4 bytes, over every byte before them; the section ends at its payload end.
void seal_short_section(sectab_psi_section_t& s) {
  // The payload end must lie after the CRC_32 and not before it, with at least 4 bytes in the
  // section, as the subtraction is unsigned. For the 14 bytes of an empty TOT, 10 are covered and
  // the CRC_32 fills bytes 10 to 13.
  const size_t covered = static_cast<size_t>(s.p_payload_end - s.p_data) - 4;
  uint32_t crc = 0xFFFFFFFF;
  // The CRC runs from the highest bit down: the top byte of the register and the next data byte
  // select the table entry. It starts with all ones and is not inverted at the end.
  for (size_t i = 0; i < covered; ++i) crc = (crc << 8) ^ sectab_crc32_table[(crc >> 24) ^ s.p_data[i]];
  for (size_t i = 0; i < 4; ++i) s.p_data[covered + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  // Keeps the field of the record equal to the bytes just written.
  s.i_crc = crc;
}

// A TOT without descriptors, which the library's generator writes as a TDT: table_id 0x73,
// UTC_time, an empty descriptor loop and the CRC_32 of the short section.
sectab_psi_section_t* empty_tot_section(uint64_t utc_time) {
  // The header takes 3 bytes, UTC_time 5, the length of the descriptor loop 2 and the CRC_32 4, so
  // 14 in all. The section's length field counts what follows it, which is 11.
  constexpr int kSize = 3 + 5 + 2 + 4;
  sectab_psi_section_t* s = sectab_NewPSISection(kSize);
  if (s == nullptr) return nullptr;
  uint8_t* d = s->p_data;
  const uint8_t bytes[kSize - 4] = {0x73,
                                    0x70,
                                    kSize - 3,
                                    static_cast<uint8_t>(utc_time >> 32),
                                    static_cast<uint8_t>(utc_time >> 24),
                                    static_cast<uint8_t>(utc_time >> 16),
                                    static_cast<uint8_t>(utc_time >> 8),
                                    static_cast<uint8_t>(utc_time),
                                    0xF0,
                                    0x00};
  std::copy(std::begin(bytes), std::end(bytes), d);
  // The bytes above are what is sent; these fields repeat them for code that reads the struct, as
  // redump does with i_table_id.
  s->i_table_id = 0x73;
  s->b_syntax_indicator = 0;
  s->b_private_indicator = 1;
  s->i_length = kSize - 3;
  s->p_payload_start = d + 3;
  // The payload end includes the 4 bytes of the CRC_32, as seal_short_section expects. Sealing
  // comes last because it needs this pointer and the finished bytes.
  s->p_payload_end = d + kSize;
  seal_short_section(*s);
  return s;
}

// The library's generator writes zero bytes where the splice command body goes: the description's
// command takes their place, and the CRC_32 is computed again. The command is as long as the
// section's splice_command_length, which the reader has checked.
sectab_psi_section_t* with_splice_command(sectab_psi_section_t* s, const std::optional<std::vector<uint8_t>>& command) {
  // A failed generation passes through as null, and without a command the zero bytes stay. In each
  // case the caller gets its own pointer back, so ownership does not change.
  if (s == nullptr || !command) return s;
  std::copy(command->begin(), command->end(), s->p_data + kSpliceCommandOffset);
  seal_short_section(*s);
  return s;
}

// A DVB table whose generator writes one table_id (the SDT of the actual transport stream, a BAT)
// sent under another of its type: the header and CRC_32 are written again.
void set_table_id(const sectab::Sections& chain, uint8_t table_id) {
  for (sectab_psi_section_t& s : sectab::sections(chain)) {
    // A section that already has the right table_id keeps its header and CRC_32 untouched.
    if (s.i_table_id == table_id) continue;
    s.i_table_id = table_id;
    sectab_BuildPSISection(&s);
  }
}

} // namespace

TableDescription::TableDescription(std::unique_ptr<Record> r) : record_(std::move(r)) {}
TableDescription::TableDescription(TableDescription&&) noexcept = default;
TableDescription& TableDescription::operator=(TableDescription&&) noexcept = default;
// The destructor and the moves are defaulted here and not in the class, because Record is complete
// only in this file and unique_ptr needs the full type to delete it.
TableDescription::~TableDescription() = default;

uint16_t TableDescription::pid() const {
  return record_->pid;
}

// Reads one line into a Record or throws a DescriptionError with the line number. The Fields refer
// to `doc`, which lives until the return; the Record keeps copies, so nothing points into the JSON
// afterwards.
TableDescription TableDescription::parse(std::string_view line, int line_number) {
  json doc;
  try {
    doc = json::parse(line);
  } catch (const json::parse_error& e) {
    // The parser's text after its own "[json.exception...] parse error at line 1, column N: ".
    const std::string what = e.what();
    // The search for ": " starts at "parse error", past the bracketed prefix of the message. If
    // that text is not there, both searches give npos and the whole message is used.
    const size_t at = what.find(": ", what.find("parse error"));
    throw DescriptionError("line " + std::to_string(line_number) + ": bad JSON at column " + std::to_string(e.byte) +
                           ": " + (at == std::string::npos ? what : what.substr(at + 2)));
  }
  if (!doc.is_object())
    throw DescriptionError("line " + std::to_string(line_number) + ": expected a JSON object, got " + type_name(doc));
  // This test must come before doc["table"]: on a document that is not const, operator[] would
  // insert a null member for a missing key.
  if (!doc.contains("table")) throw DescriptionError("line " + std::to_string(line_number) + ": table: missing");
  const std::string table = Field(doc["table"], "table", line_number).string();
  // The fields of the table are named after it: "pmt.es[1].pid".
  const Field t(doc, table, line_number);
  auto r = std::make_unique<Record>();
  r->table = table;
  r->line = line_number;
  // Read before the kind of table is looked at, so a line with an unknown table and no pid is
  // reported for the pid.
  r->pid = t.member("pid").uint_as<uint16_t>(13);
  if (table == "pat")
    read_pat(t, *r);
  else if (table == "pmt")
    read_pmt(t, *r);
  else if (table == "cat")
    read_cat(t, *r);
  else if (table == "sdt")
    read_sdt(t, *r);
  else if (table == "eit")
    read_eit(t, *r);
  else if (table == "nit")
    read_nit(t, *r);
  else if (table == "bat")
    read_bat(t, *r);
  else if (table == "tdt" || table == "tot")
    read_time(t, *r, table == "tot");
  else if (table == "sis")
    read_sis(t, *r);
  else
    Field(doc["table"], "table", line_number)
        .fail("\"" + table + "\" is not a table (pat, pmt, cat, sdt, eit, nit, bat, tdt, tot, sis)");
  return TableDescription(std::move(r));
}

// Builds the sections from the one record that is set. The caller owns the returned chain and must
// be ready for null, as check_description is.
sectab_psi_section_t* TableDescription::generate() const {
  const Record& r = *record_;
  sectab::Sections s;
  if (r.pat) s.reset(sectab_GenPATSections(r.pat.get(), 0));
  if (r.pmt) s.reset(sectab_GenPMTSections(r.pmt.get()));
  if (r.cat) s.reset(sectab_GenCATSections(r.cat.get()));
  if (r.sdt) s.reset(sectab_GenSDTSections(r.sdt.get()));
  // The EIT goes through eit_sections and the NIT's generator takes the table_id as an argument;
  // the SDT and BAT generators are not given it, and set_table_id settles that below.
  if (r.eit) s = eit_sections(*r.eit, r.table_id);
  if (r.nit) s.reset(sectab_GenNITSections(r.nit.get(), r.table_id));
  if (r.bat) s.reset(sectab_GenBATSections(r.bat.get()));
  if (r.tot)
    s.reset(r.table == "tot" && r.tot->p_first_descriptor == nullptr ? empty_tot_section(r.tot->i_utc_time)
                                                                     : sectab_GenTOTSections(r.tot.get()));
  if (r.sis) s.reset(with_splice_command(sectab_GenSISSections(r.sis.get()), r.splice_command));
  if (r.table_id != 0) set_table_id(s, r.table_id);
  return s.release();
}

// Decodes the sections into a fresh record and renders that as JSON, so the text shows what the
// sections carry and not what the description said. The description supplies only the kind of
// table, the PID and the activation mark. The chain stays the caller's, and null gives an empty
// string.
std::string TableDescription::redump(sectab_psi_section_t* sections) const {
  const Record& r = *record_;
  if (sections == nullptr) return {};
  // The header fields come from the first section (and, where they are payload, its bytes); the
  // decoders append the lists of every section.
  const sectab_psi_section_t& h = *sections;
  const uint16_t ext = h.i_extension;
  const uint8_t version = h.i_version;
  const int current_next = h.b_current_next;
  Node n;
  if (r.pat) {
    auto t = new_table<sectab_pat_t>();
    sectab_InitPAT(t.get(), ext, version, current_next);
    sectab_DecodePATSections(t.get(), sections);
    n = pat_node(*t, r.pid);
  } else if (r.pmt) {
    auto t = new_table<sectab_pmt_t>();
    // The PCR PID is the low 13 bits of the first two payload bytes; the mask drops the 3 reserved
    // bits above it, so 0xE100 gives 0x0100.
    sectab_InitPMT(t.get(), ext, version, current_next, payload_u16(&h, 0) & 0x1FFF);
    sectab_DecodePMTSections(t.get(), sections);
    n = pmt_node(*t, r.pid);
  } else if (r.cat) {
    auto t = new_table<sectab_cat_t>();
    sectab_InitCAT(t.get(), version, current_next);
    sectab_DecodeCATSections(t.get(), sections);
    n = cat_node(*t, r.pid);
  } else if (r.sdt) {
    auto t = new_table<sectab_sdt_t>();
    sectab_InitSDT(t.get(), ext, version, current_next, payload_u16(&h, 0));
    sectab_DecodeSDTSections(t.get(), sections);
    n = sdt_node(*t, r.pid, h.i_table_id);
  } else if (r.eit) {
    auto t = new_table<sectab_eit_t>();
    // The fixed part of an EIT payload has ts_id at byte 0, the network id at 2,
    // segment_last_section_number at 4 and last_table_id at 5.
    sectab_InitEIT(t.get(), ext, version, current_next, payload_u16(&h, 0), payload_u16(&h, 2), payload_u8(&h, 4),
                   payload_u8(&h, 5));
    sectab_DecodeEITSections(t.get(), sections);
    n = eit_node(*t, r.pid, h.i_table_id);
  } else if (r.nit) {
    auto t = new_table<sectab_nit_t>();
    sectab_InitNIT(t.get(), ext, version, current_next);
    sectab_DecodeNITSections(t.get(), sections);
    n = nit_node(*t, r.pid, h.i_table_id);
  } else if (r.bat) {
    auto t = new_table<sectab_bat_t>();
    sectab_InitBAT(t.get(), ext, version, current_next);
    sectab_DecodeBATSections(t.get(), sections);
    // An activation has a node function of its own, so that its line can be told from that of an
    // ordinary BAT.
    n = r.activated ? bat_activation_node(*t, r.pid, h.i_table_id) : bat_node(*t, r.pid, h.i_table_id);
  } else if (r.tot) {
    auto t = new_table<sectab_tot_t>();
    sectab_InitTOT(t.get(), 0);
    sectab_DecodeTOTSections(t.get(), sections);
    n = r.table == "tdt" ? tdt_node(*t, r.pid) : tot_node(*t, r.pid);
  } else if (r.sis) {
    auto t = new_table<sectab_sis_t>();
    sectab_InitSIS(t.get(), 0);
    sectab_DecodeSISSections(t.get(), sections);
    // The decoded record does not carry the command body, so it is taken from the bytes of the
    // first section.
    n = sis_node(*t, r.pid, splice_command_of(h));
  }
  return render_json(n);
}

// Makes the sections that put an announced BAT in force: those of the earlier description with
// current_next turned to 1. `before` holds the tables ahead of this one in their order, and this
// one must be a BAT, as r.bat is used without a test. The caller owns the result.
sectab_psi_section_t* TableDescription::generate_activation(std::span<const TableDescription> before) const {
  const Record& r = *record_;
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    const Record& e = *it->record_;
    // Goes back past other tables, other bouquets and earlier activations. The test of e.bat must
    // stay first, because the last one reads through it.
    if (!e.bat || e.activated || e.pid != r.pid || e.table_id != r.table_id ||
        e.bat->i_bouquet_id != r.bat->i_bouquet_id)
      continue;
    // The nearest matching BAT decides, and no older one is tried. If version 5 is to be activated
    // and the nearest is version 4, or is already current, the loop ends in the error below.
    if (e.bat->i_version != r.bat->i_version || e.bat->b_current_next) break;
    sectab::Sections chain(it->generate());
    for (sectab_psi_section_t& s : sectab::sections(chain)) {
      // The flag is part of the header, so each section is built again to bring its bytes and
      // CRC_32 in line with the field.
      s.b_current_next = 1;
      sectab_BuildPSISection(&s);
    }
    return chain.release();
  }
  throw DescriptionError("line " + std::to_string(r.line) +
                         ": bat.activated: the BAT before it on its PID with its table_id and bouquet_id is not "
                         "of its version with current_next 0");
}

bool TableDescription::is_activation() const {
  return record_->activated;
}

std::vector<TableDescription> read_description(std::istream& in) {
  std::vector<TableDescription> tables;
  std::string line;
  // Blank lines are skipped but still counted, so the numbers in errors match the text as an
  // editor shows it. A carriage return alone also counts as blank.
  for (int number = 1; std::getline(in, line); ++number)
    if (line.find_first_not_of(" \t\r") != std::string::npos) tables.push_back(TableDescription::parse(line, number));
  return tables;
}

int use_description(std::istream& in, const std::function<int(const std::vector<TableDescription>&)>& use) {
  try {
    // `use` runs inside the try as well, so a DescriptionError it causes, for instance from
    // generate_activation, is reported like one from the reading. Its return value becomes the
    // result; either exception gives 1.
    return use(read_description(in));
  } catch (const DescriptionError& e) {
    std::fprintf(stderr, "sectab: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sectab: out of memory\n");
  }
  return 1;
}

int check_description(std::istream& in, std::FILE* out) {
  // The whole description is read first: a bad line leaves no output.
  return use_description(in, [out](const std::vector<TableDescription>& tables) {
    // The output is collected and written only when all tables are done, so a failure at a later
    // one leaves nothing on `out`.
    std::string text;
    for (size_t k = 0; k < tables.size(); ++k) {
      const sectab::Sections chain(tables[k].generate());
      if (chain == nullptr) {
        // The number counts tables from 1 and not lines, so blank lines in the description make
        // the two differ.
        std::fprintf(stderr, "sectab: table %zu: its sections cannot be generated\n", k + 1);
        return 1;
      }
      text += tables[k].redump(chain.get()) + "\n";
    }
    std::fputs(text.c_str(), out);
    return 0;
  });
}

} // namespace sectab_tool
