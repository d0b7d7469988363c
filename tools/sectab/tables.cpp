// Dump trees of the PSI tables.
#include "tables.hpp"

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

}  // namespace sectab_tool
