// Dump trees of the PSI tables.
#include "tables.hpp"

#include "descriptors.hpp"
#include "dvb_time.hpp"
#include "names.hpp"

namespace sectab_tool {

// Each builder below turns one decoded record into a Node object and starts with this function, so
// "table" and "pid" come first. Header fields are added next, then the loops, and the order of the
// calls is the order of the members. Loops follow the record's linked lists until a null pointer,
// so entries keep the list's order and an empty list gives an empty array. The builders only read
// the records and keep no state between calls. For a splice section, splice_command_of first cuts
// the command from the raw bytes and sis_node then takes the result.
Node table_node(const char* table, uint16_t pid) {
  Node n = Node::object();
  n.str("table", table).num("pid", pid, Node::Style::Hex16);
  return n;
}

Node pat_node(const sectab_pat_t& pat, uint16_t pid) {
  Node n = table_node("pat", pid);
  n.num("ts_id", pat.i_ts_id, Node::Style::Hex16)
      .num("version", pat.i_version)
      .num("current_next", pat.b_current_next ? 1 : 0);
  // add() gives back a reference to the array now held inside n, so entries added through it land
  // in the tree that is returned. Adding to a separate copy would lose them.
  Node& programs = n.add(Node::array("programs"));
  for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next) {
    Node& e = programs.add(Node::object());
    // Program number 0 gets no special case: its entry uses the same "pid" key, though in a PAT
    // that PID is the network PID and not that of a PMT.
    e.num("number", p->i_number).num("pid", p->i_pid, Node::Style::Hex16);
  }
  return n;
}

Node pmt_node(const sectab_pmt_t& pmt, uint16_t pid) {
  Node n = table_node("pmt", pid);
  n.num("program_number", pmt.i_program_number).num("version", pmt.i_version);
  n.num("current_next", pmt.b_current_next ? 1 : 0).num("pcr_pid", pmt.i_pcr_pid, Node::Style::Hex16);
  n.add(descriptors_node(pmt.p_first_descriptor));
  Node& streams = n.add(Node::array("es"));
  for (const sectab_pmt_es_t* es = pmt.p_first_es; es != nullptr; es = es->p_next) {
    Node& e = streams.add(Node::object());
    e.num("type", es->i_type, Node::Style::Hex8, names::stream_type).num("pid", es->i_pid, Node::Style::Hex16);
    // These descriptors belong to the single stream and go into its own entry; those of the whole
    // program were added to n before the array.
    e.add(descriptors_node(es->p_first_descriptor));
  }
  return n;
}

Node cat_node(const sectab_cat_t& cat, uint16_t pid) {
  Node n = table_node("cat", pid);
  n.num("version", cat.i_version).num("current_next", cat.b_current_next ? 1 : 0);
  n.add(descriptors_node(cat.p_first_descriptor));
  return n;
}

Node sdt_node(const sectab_sdt_t& sdt, uint16_t pid, uint8_t table_id) {
  Node n = table_node("sdt", pid);
  // The table_id comes from the caller and tells the SDT of the actual transport stream (0x42)
  // from that of another one (0x46).
  n.num("table_id", table_id, Node::Style::Hex8, names::table_id).num("ts_id", sdt.i_ts_id, Node::Style::Hex16);
  n.num("version", sdt.i_version).num("current_next", sdt.b_current_next ? 1 : 0);
  n.num("network_id", sdt.i_network_id, Node::Style::Hex16);
  Node& services = n.add(Node::array("services"));
  for (const sectab_sdt_service_t* s = sdt.p_first_service; s != nullptr; s = s->p_next) {
    Node& e = services.add(Node::object());
    e.num("service_id", s->i_service_id, Node::Style::Hex16).num("eit_schedule", s->b_eit_schedule ? 1 : 0);
    e.num("eit_present", s->b_eit_present ? 1 : 0).num("running_status", s->i_running_status, names::running_status);
    e.num("free_ca", s->b_free_ca ? 1 : 0);
    e.add(descriptors_node(s->p_first_descriptor));
  }
  return n;
}

Node eit_node(const sectab_eit_t& eit, uint16_t pid, uint8_t table_id) {
  Node n = table_node("eit", pid);
  n.num("table_id", table_id, Node::Style::Hex8, names::table_id)
      .num("service_id", eit.i_service_id, Node::Style::Hex16);
  n.num("version", eit.i_version).num("current_next", eit.b_current_next ? 1 : 0);
  n.num("ts_id", eit.i_ts_id, Node::Style::Hex16).num("network_id", eit.i_network_id, Node::Style::Hex16);
  n.num("segment_last_section_number", eit.i_segment_last_section_number);
  n.num("last_table_id", eit.i_last_table_id, Node::Style::Hex8);
  Node& events = n.add(Node::array("events"));
  for (const sectab_eit_event_t* e = eit.p_first_event; e != nullptr; e = e->p_next) {
    Node& v = events.add(Node::object());
    // Start time and duration go through the text helpers, so the output holds readable strings in
    // place of the record's raw values.
    v.num("event_id", e->i_event_id, Node::Style::Hex16).str("start_time", start_time_text(e->i_start_time));
    v.str("duration", duration_text(e->i_duration)).num("running_status", e->i_running_status, names::running_status);
    v.num("free_ca", e->b_free_ca ? 1 : 0);
    v.add(descriptors_node(e->p_first_descriptor));
  }
  return n;
}

namespace {

// The header of a NIT or a BAT: its table_id, its identifier (network_id or bouquet_id), version
// and current_next_indicator.
template <class Table>
Node two_loop_head(const char* table, const Table& t, uint16_t pid, uint8_t table_id, const char* id_name,
                   uint16_t id) {
  Node n = table_node(table, pid);
  // The caller passes both the key and the value because the two record types name this field
  // differently; version and current_next have the same names in both and are read from t.
  n.num("table_id", table_id, Node::Style::Hex8, names::table_id).num(id_name, id, Node::Style::Hex16);
  n.num("version", t.i_version).num("current_next", t.b_current_next ? 1 : 0);
  return n;
}

// The two loops of a NIT or a BAT: the table's descriptors, then the transport streams with theirs.
template <class Table> Node& two_loops(Node& n, const Table& t) {
  n.add(descriptors_node(t.p_first_descriptor));
  Node& streams = n.add(Node::array("transport_streams"));
  // The element type is deduced, which lets the NIT and BAT records each bring their own list type
  // as long as the member names match.
  for (const auto* ts = t.p_first_ts; ts != nullptr; ts = ts->p_next) {
    Node& e = streams.add(Node::object());
    e.num("ts_id", ts->i_ts_id, Node::Style::Hex16).num("orig_network_id", ts->i_orig_network_id, Node::Style::Hex16);
    e.add(descriptors_node(ts->p_first_descriptor));
  }
  return n;
}

} // namespace

Node nit_node(const sectab_nit_t& nit, uint16_t pid, uint8_t table_id) {
  Node n = two_loop_head("nit", nit, pid, table_id, "network_id", nit.i_network_id);
  two_loops(n, nit);
  return n;
}

Node bat_node(const sectab_bat_t& bat, uint16_t pid, uint8_t table_id) {
  Node n = two_loop_head("bat", bat, pid, table_id, "bouquet_id", bat.i_bouquet_id);
  two_loops(n, bat);
  return n;
}

Node bat_activation_node(const sectab_bat_t& bat, uint16_t pid, uint8_t table_id) {
  // The table of the version now in force carries the header alone: its lists are empty, and the
  // object keeps the shape of every BAT.
  Node n = two_loop_head("bat", bat, pid, table_id, "bouquet_id", bat.i_bouquet_id);
  // With null lists this still adds an empty "transport_streams" array, so a reader of the output
  // finds the same keys as in any other BAT.
  two_loops(n, bat);
  // Only this builder adds the key, which is how an activation is told from a BAT printed with its
  // content.
  n.num("activated", 1);
  return n;
}

Node tdt_node(const sectab_tot_t& tdt, uint16_t pid) {
  Node n = table_node("tdt", pid);
  // The shared record's descriptor pointer is not read here, so a TDT object has no descriptor
  // member at all, unlike a TOT.
  n.str("utc_time", start_time_text(tdt.i_utc_time));
  return n;
}

Node tot_node(const sectab_tot_t& tot, uint16_t pid) {
  Node n = table_node("tot", pid);
  n.str("utc_time", start_time_text(tot.i_utc_time));
  n.add(descriptors_node(tot.p_first_descriptor));
  return n;
}

// The span returned points into the section's own buffer and copies nothing, so it must not be
// used after the section is freed.
std::optional<std::span<const uint8_t>> splice_command_of(const sectab_psi_section_t& section) {
  // splice_command_length is the low 12 bits of bytes 11 and 12; 0xFFF leaves it unknown.
  constexpr uint16_t kLengthUnknown = 0xFFF;
  const std::span<const uint8_t> bytes(section.p_data, static_cast<size_t>(section.p_payload_end - section.p_data));
  // This check must come first: it makes bytes 11 and 12 readable and keeps the subtraction below
  // from wrapping round.
  if (bytes.size() < kSpliceCommandOffset) return std::nullopt;
  // The mask drops the upper four bits of byte 11, which belong to another field: 0xF0 and 0x05
  // give 5, 0x12 and 0x34 give 0x234 (564).
  const size_t length = static_cast<size_t>((bytes[11] & 0x0F) << 8 | bytes[12]);
  // In a span of 20 bytes, 6 are left after the offset: a length of 5 yields bytes 14 to 18, a
  // length of 7 yields none. A length of 0 is valid and yields an empty span, not nullopt.
  if (length == kLengthUnknown || length > bytes.size() - kSpliceCommandOffset) return std::nullopt;
  return bytes.subspan(kSpliceCommandOffset, length);
}

Node sis_node(const sectab_sis_t& sis, uint16_t pid, std::optional<std::span<const uint8_t>> command) {
  Node n = table_node("sis", pid);
  n.num("protocol_version", sis.i_protocol_version).num("encrypted_packet", sis.b_encrypted_packet ? 1 : 0);
  n.num("encryption_algorithm", sis.i_encryption_algorithm).num("pts_adjustment", sis.i_pts_adjustment);
  // The length is printed as the record has it, even when no command bytes follow, so an unknown
  // length shows as 4095.
  n.num("cw_index", sis.cw_index).num("splice_command_length", sis.i_splice_command_length);
  n.num("splice_command_type", sis.i_splice_command_type, Node::Style::Hex8, names::splice_command_type);
  // The test is for presence, not size: an empty command still adds the key, and only an unknown
  // one leaves it out.
  if (command) n.hex("splice_command", command->data(), command->size());
  n.add(splice_descriptors_node(sis.p_first_descriptor));
  return n;
}

} // namespace sectab_tool
