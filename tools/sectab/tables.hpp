// Conversions of decoded table records into dump trees.
#pragma once

#include <cstdint>

#include "node.hpp"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"

namespace sectab_tool {

// Every table object opens with "table" and "pid", then the record's fields under their own names
// without the type prefix.
Node table_node(const char* table, uint16_t pid);

Node pat_node(const sectab_pat_t& pat, uint16_t pid);
Node pmt_node(const sectab_pmt_t& pmt, uint16_t pid);
Node cat_node(const sectab_cat_t& cat, uint16_t pid);
// The DVB tables also carry the table_id of their subtable, which their records leave out.
Node sdt_node(const sectab_sdt_t& sdt, uint16_t pid, uint8_t table_id);
Node eit_node(const sectab_eit_t& eit, uint16_t pid, uint8_t table_id);

} // namespace sectab_tool
