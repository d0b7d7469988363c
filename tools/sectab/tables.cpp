// Dump trees of the PSI tables.
#include "tables.hpp"

#include "descriptors.hpp"

namespace sectab_tool {

Node table_node(const char* table, uint16_t pid) {
  Node n = Node::object();
  n.str("table", table).num("pid", pid, Node::Style::Hex16);
  return n;
}

Node pat_node(const sectab_pat_t& pat, uint16_t pid) {
  Node n = table_node("pat", pid);
  n.num("ts_id", pat.i_ts_id, Node::Style::Hex16).num("version", pat.i_version).num("current_next", pat.b_current_next ? 1 : 0);
  Node& programs = n.add(Node::array("programs"));
  for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next) {
    Node& e = programs.add(Node::object());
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
    e.num("type", es->i_type, Node::Style::Hex8).num("pid", es->i_pid, Node::Style::Hex16);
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

}  // namespace sectab_tool
