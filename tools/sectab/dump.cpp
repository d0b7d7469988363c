// The decoders that `sectab dump` attaches, and what it prints for each delivered table.
#include "dump.hpp"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "gen.hpp"
#include "tables.hpp"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kCatPid = 0x0001;

// The PIDs of the DVB tables (ETSI EN 300 468, 5.1.3) and the tables that the dump decodes on each.
// A table is decoded on its own PID only: a section of another table_id there is left alone.
struct SiPid {
  uint16_t pid;
  unsigned tables;
};
constexpr SiPid kSiPids[] = {{0x0010, DumpFilter::kNit},
                             {0x0011, DumpFilter::kSdt | DumpFilter::kBat},
                             {0x0012, DumpFilter::kEit},
                             {0x0014, DumpFilter::kTdt | DumpFilter::kTot}};

// The splice information of SCTE 35 travels on the PIDs that a PMT lists with this stream_type.
constexpr uint8_t kSpliceStreamType = 0x86;
constexpr uint8_t kSpliceTableId = 0xFC;

// The table type of a subtable: NIT actual and other (0x40, 0x41), SDT actual and other (0x42,
// 0x46), BAT (0x4A), EIT present/following and schedule (0x4E to 0x6F), TDT (0x70), TOT (0x73)
// and the splice information section (0xFC); 0 for any other table_id.
unsigned subtable_type(uint8_t table_id) {
  using T = DumpFilter;
  switch (table_id) {
  case 0x40:
  case 0x41:
    return T::kNit;
  case 0x42:
  case 0x46:
    return T::kSdt;
  case 0x4A:
    return T::kBat;
  case 0x70:
    return T::kTdt;
  case 0x73:
    return T::kTot;
  case kSpliceTableId:
    return T::kSis;
  default:
    return table_id >= 0x4E && table_id <= 0x6F ? unsigned{T::kEit} : 0u;
  }
}

// The first section that begins in this packet, after the pointer_field, with at least its first
// five bytes in the packet; null when none does. Reads the packet's own bytes only.
const uint8_t* section_starting_in(const uint8_t* p) {
  // A transport error, or no section starting here.
  if (p[0] != 0x47 || (p[1] & 0x80) != 0 || (p[1] & 0x40) == 0) return nullptr;
  const unsigned adaptation_field_control = (p[3] >> 4) & 0x3;
  if ((adaptation_field_control & 0x1) == 0) return nullptr; // no payload
  size_t pos = 4;
  if ((adaptation_field_control & 0x2) != 0) pos += 1 + p[4];
  if (pos >= kPacketSize) return nullptr;
  pos += 1 + p[pos]; // past the pointer_field, to the section's table_id
  if (pos + 5 > kPacketSize) return nullptr;
  return p + pos;
}

unsigned section_length_of(const uint8_t* s) {
  return static_cast<unsigned>((s[1] & 0x0F) << 8 | s[2]);
}

// The program_number of a PMT section that begins in this packet (ISO/IEC 13818-1, 2.4.4.8).
std::optional<uint16_t> pmt_starting_in(const uint8_t* p) {
  const uint8_t* s = section_starting_in(p);
  if (s == nullptr) return std::nullopt;
  // A long-form section with table_id 0x02 and a section_length that a PMT can have: 13 bytes and
  // more (the header after section_length, PCR_PID, program_info_length, CRC_32), 1021 at most.
  const unsigned section_length = section_length_of(s);
  if (s[0] != 0x02 || (s[1] & 0x80) == 0 || section_length < 13 || section_length > 1021) return std::nullopt;
  return static_cast<uint16_t>(s[3] << 8 | s[4]);
}

// Whether an EIT section (ETSI EN 300 468, 5.2.4) begins in this packet: table_id 0x4E to 0x6F,
// long form, and a section_length that one can have (the 11 bytes after section_length up to the
// event loop, and the CRC_32: 15 at least, 4093 at most).
bool eit_starting_in(const uint8_t* p) {
  const uint8_t* s = section_starting_in(p);
  if (s == nullptr) return false;
  const unsigned section_length = section_length_of(s);
  return s[0] >= 0x4E && s[0] <= 0x6F && (s[1] & 0x80) != 0 && section_length >= 15 && section_length <= 4093;
}

// Whether a splice_info_section (SCTE 35, 9.2) begins in this packet: table_id 0xFC, short form,
// protocol_version 0 and a section_length that one can have (17 bytes of fixed fields and CRC_32
// at least, 4093 at most).
bool splice_starting_in(const uint8_t* p) {
  const uint8_t* s = section_starting_in(p);
  if (s == nullptr) return false;
  const unsigned section_length = section_length_of(s);
  return s[0] == kSpliceTableId && (s[1] & 0xC0) == 0 && s[3] == 0 && section_length >= 17 && section_length <= 4093;
}

} // namespace

template <class D> struct Dump::Held final : Owner {
  explicit Held(D&& d) : decoder(std::move(d)) {}
  D decoder;
};

unsigned DumpFilter::bit_of(std::string_view name) {
  // In the order of kTableNames.
  static constexpr Table kTables[] = {kPat, kPmt, kCat, kNit, kSdt, kBat, kEit, kTdt, kTot, kSis};
  static_assert(std::size(kTables) == kTableNames.size());
  for (size_t k = 0; k < kTableNames.size(); ++k)
    if (name == kTableNames[k]) return kTables[k];
  return 0;
}

Dump::Dump(const DumpOptions& options, std::FILE* out)
    : Dump(options, [json = options.json, out](Node&& tree) {
        const std::string s = json ? render_json(tree) + "\n" : render_text(tree);
        std::fwrite(s.data(), 1, s.size(), out);
      }) {}

Dump::Dump(const DumpOptions& options, TreeSink sink)
    : json_(options.json), filter_(options.filter), sink_(std::move(sink)) {
  using T = DumpFilter;
  if (options.stats) {
    stats_ = std::make_unique<StreamStats>();
    tapped_ = tap_.start();
    if (!tapped_)
      std::fprintf(stderr, "sectab: cannot watch the library's diagnostics (%s): CRC_32 errors are not counted\n",
                   std::strerror(errno));
  }
  // PMTs are found through the PAT, and splice information PIDs through the PMTs: both are read for
  // what they lead to even when they are not printed.
  if ((filter_.wants(T::kPat) || finds_pmts()) && filter_.decodes(kPatPid))
    attach(kPatPid, sectab::attach_pat([this](sectab::Pat pat) {
             if (filter_.wants(DumpFilter::kPat)) show(pat_node(*pat, kPatPid), "pat");
             follow_pat(*pat);
           }));
  if (filter_.wants(T::kCat) && filter_.decodes(kCatPid))
    attach(kCatPid, sectab::attach_cat([this](sectab::Cat cat) { show(cat_node(*cat, kCatPid), "cat"); }));
  for (const SiPid& si : kSiPids)
    if (filter_.wants(si.tables) && filter_.decodes(si.pid)) attach_demux(si.pid, si.tables);
}

void Dump::finish() {
  if (stats_ == nullptr) return;
  tap_.stop();
  tapped_ = false;
  // The text form heads the statistics with "STATS" as it heads a table with its kind; the JSON
  // object is {"stats":{...}}, which no table object is.
  Node counts = stats_->node();
  Node shown = Node::object();
  if (json_) {
    counts.name = "stats";
    shown.add(std::move(counts));
  } else {
    shown.str("table", "stats");
    for (Node& c : counts.children) shown.add(std::move(c));
  }
  sink_(std::move(shown));
}

// With --stats, the first decoder of each PID also counts the sections its reassembler completes.
template <class D> void Dump::attach(uint16_t pid, D decoder) {
  if (!decoder) {
    std::fprintf(stderr, "sectab: out of memory attaching a decoder on PID %u\n", pid);
    return;
  }
  const sectab_handle handle = decoder.handle();
  std::unique_ptr<Owner> owner = std::make_unique<Held<D>>(std::move(decoder));
  std::vector<PidDecoder>& list = decoders_[pid];
  const bool counted = stats_ != nullptr && list.empty();
  if (counted) stats_->decoded(pid);
  list.push_back({std::move(owner), handle, false, counted, list.empty()});
}

// One demultiplexer per PID, for every table that the PID carries.
void Dump::attach_demux(uint16_t pid, unsigned tables) {
  const auto [it, fresh] = demux_tables_.try_emplace(pid, 0u);
  it->second |= tables;
  if (fresh)
    attach(pid, sectab::attach_demux([this, pid](sectab::Subtables& subtables, uint8_t table_id, uint16_t extension) {
             attach_subtable(subtables, pid, table_id, extension);
           }));
}

void Dump::attach_pmt(uint16_t pid, uint16_t program_number) {
  const uint32_t key = static_cast<uint32_t>(pid) << 16 | program_number;
  if (pmt_attached_[key]) return;
  pmt_attached_[key] = true;
  attach(pid, sectab::attach_pmt(program_number, [this, pid](sectab::Pmt pmt) {
           if (filter_.wants(DumpFilter::kPmt)) show(pmt_node(*pmt, pid), "pmt");
           follow_pmt(*pmt);
         }));
}

// A new (table_id, table_id_extension) pair on a demultiplexer gets the decoder of its table when
// the PID carries that table and the filter asks for it; other pairs are left alone. When memory
// runs out the pair has no decoder, and comes back with its next section.
void Dump::attach_subtable(sectab::Subtables& subtables, uint16_t pid, uint8_t table_id, uint16_t extension) {
  using T = DumpFilter;
  // A decoder of record type R whose every table is printed and counted as `type`.
  const auto printed = [&]<class R>(Node (*node)(const R&, uint16_t, uint8_t), const char* type) {
    subtables.attach<R>(table_id, extension, [this, pid, table_id, node, type](sectab::Table<R> table) {
      show(node(*table, pid, table_id), type);
    });
  };
  switch (subtable_type(table_id) & demux_tables_[pid] & filter_.tables) {
  case T::kNit:
    printed(nit_node, "nit");
    break;
  case T::kSdt:
    printed(sdt_node, "sdt");
    break;
  case T::kEit:
    printed(eit_node, "eit");
    break;
  // One decoder type serves both tables: the pair it was attached for says which one it delivers.
  case T::kTdt:
    printed(
        +[](const sectab_tot_t& tdt, uint16_t at, uint8_t) { return tdt_node(tdt, at); }, "tdt");
    break;
  case T::kTot:
    printed(
        +[](const sectab_tot_t& tot, uint16_t at, uint8_t) { return tot_node(tot, at); }, "tot");
    break;
  case T::kSis:
    subtables.attach<sectab_sis_t>(table_id, extension, [this, pid](sectab::Sis sis) {
      std::optional<std::span<const uint8_t>> command;
      if (splice_command_) command = *splice_command_;
      show(sis_node(*sis, pid, command), "sis");
    });
    break;
  case T::kBat:
    // The BAT decoder also calls with a header alone (no descriptors, no transport streams) when
    // the version it delivered as not yet current becomes the current one: that is printed as the
    // header with "activated", not as a new table, and not counted (its version was counted when
    // it was delivered). The decoder's callable remembers the header of the last table it had.
    subtables.attach<sectab_bat_t>(
        table_id, extension,
        [this, pid, table_id, delivered_version = -1, delivered_current_next = 0](sectab::Bat bat) mutable {
          const bool activation = delivered_version == bat->i_version && delivered_current_next == 0 &&
                                  bat->b_current_next != 0 && bat->p_first_descriptor == nullptr &&
                                  bat->p_first_ts == nullptr;
          delivered_version = bat->i_version;
          delivered_current_next = bat->b_current_next != 0 ? 1 : 0;
          if (activation)
            show(bat_activation_node(*bat, pid, table_id), nullptr);
          else
            show(bat_node(*bat, pid, table_id), "bat");
        });
    break;
  default:
    break;
  }
}

void Dump::push(const uint8_t* packet) {
  const uint16_t pid = sectab::packet_pid(packet);
  if (stats_ != nullptr) stats_->packet(packet);
  // A stream cut without its PAT still shows its PMTs: on a PID that no PAT entry names, a PMT
  // section gets a decoder for its program_number, which starts with this very packet.
  if (pid >= 0x0010 && pid <= 0x1FFE && !pat_named_.test(pid) && filter_.decodes(pid)) {
    if (const auto program_number = finds_pmts() ? pmt_starting_in(packet) : std::nullopt)
      attach_pmt(pid, *program_number);
    // Likewise a splice information PID whose PMT was not received whole (test-143.ts sends only
    // PMT sections that fail their CRC_32), and EITs on a PID of their own besides 0x0012 (test-030
    // has a second EIT PID): the section itself tells what it is.
    else if (!demux_tables_.contains(pid)) {
      if (filter_.wants(DumpFilter::kSis) && splice_starting_in(packet))
        attach_demux(pid, DumpFilter::kSis);
      else if (filter_.wants(DumpFilter::kEit) && eit_starting_in(packet))
        attach_demux(pid, DumpFilter::kEit);
    }
  }
  auto it = decoders_.find(pid);
  if (it == decoders_.end()) return;
  // A callback may attach decoders to this very PID: they start with the next packet, and the list
  // is indexed because appending may move its elements.
  std::vector<PidDecoder>& list = it->second;
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    const sectab_handle handle = list[i].handle;
    const bool counted = list[i].counted;
    const bool first = list[i].first;
    // Decoders are attached wherever the stream happens to be: the first packet of each is taken
    // as in sequence, so that joining a PID mid-stream is not reported as a continuity break.
    if (!list[i].started && packet[0] == 0x47)
      handle->i_continuity_counter = static_cast<uint8_t>((packet[3] - 1) & 0x0F);
    list[i].started = true;
    auto watch_section = [this, pid, counted, first](const sectab_psi_section_t& s) { watch(pid, counted, first, s); };
    sectab::push_watched(handle, packet, watch_section);
    // Further decoders of the PID reassemble the same sections: their CRC_32 lines are the same
    // errors again.
    if (tapped_) {
      const uint64_t bad_crc = tap_.drain();
      if (counted) stats_->crc_errors(pid, bad_crc);
    }
  }
}

// Every push is watched. With --stats the first decoder of a PID counts the sections it completes,
// and it is the one whose sections go to the section sink.
// A splice information section's command body is kept for its table: the splice information
// decoder delivers the table as it receives the section, right after the watch of its own push,
// so the body kept then is that of the table's section, whatever other decoders of the PID kept.
void Dump::watch(uint16_t pid, bool counted, bool first, const sectab_psi_section_t& section) {
  if (counted) stats_->section(pid);
  if (first && sections_) sections_(pid, section);
  if (section.i_table_id != kSpliceTableId) return;
  if (const auto command = splice_command_of(section))
    splice_command_.emplace(command->begin(), command->end());
  else
    splice_command_.reset();
}

void Dump::show(Node table, const char* type) {
  sink_(std::move(table));
  if (stats_ != nullptr && type != nullptr) stats_->table(type);
}

// Every program of every PAT version gets a PMT decoder on its PID, once.
void Dump::follow_pat(const sectab_pat_t& pat) {
  for (const sectab_pat_program_t& p : sectab::programs(pat)) {
    pat_named_.set(p.i_pid & 0x1FFF);
    if (p.i_number == 0) continue; // network_PID, not a program
    if (finds_pmts() && filter_.decodes(p.i_pid)) attach_pmt(p.i_pid, p.i_number);
  }
}

// Every PID that a PMT lists with the stream_type of splice information gets its decoder, once.
void Dump::follow_pmt(const sectab_pmt_t& pmt) {
  if (!filter_.wants(DumpFilter::kSis)) return;
  for (const sectab_pmt_es_t& es : sectab::streams(pmt))
    if (es.i_type == kSpliceStreamType && filter_.decodes(es.i_pid))
      attach_demux(static_cast<uint16_t>(es.i_pid & 0x1FFF), DumpFilter::kSis);
}

} // namespace sectab_tool
