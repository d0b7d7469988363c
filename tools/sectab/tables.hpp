// Conversions of decoded table records into dump trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "node.hpp"
#include "psi.h"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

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
Node nit_node(const sectab_nit_t& nit, uint16_t pid, uint8_t table_id);
Node bat_node(const sectab_bat_t& bat, uint16_t pid, uint8_t table_id);
// The BAT decoder's signal that the version it delivered as not yet current is now the current
// one: the header with "activated" 1 and no lists, the content having been printed with the version.
Node bat_activation_node(const sectab_bat_t& bat, uint16_t pid, uint8_t table_id);
// TDT and TOT share a record; the TDT has no descriptors. Times are shown as UTC dates and times.
Node tdt_node(const sectab_tot_t& tdt, uint16_t pid);
Node tot_node(const sectab_tot_t& tot, uint16_t pid);
// The splice command body of a splice_info_section (SCTE 35, 9.2) starts after splice_command_type.
inline constexpr size_t kSpliceCommandOffset = 14;

// The splice command body of a splice information section: its splice_command_length bytes from
// kSpliceCommandOffset, within the section's bytes. None for a splice_command_length of 0xFFF: that
// value gives no length, only the command itself does, and the command is not parsed, so not even
// where it ends can be known (the descriptor loop follows it unseparated). None too for a section
// too short to hold the body it declares. The bytes are those of the section: for an encrypted
// section they are the ciphertext as sent.
std::optional<std::span<const uint8_t>> splice_command_of(const sectab_psi_section_t& section);

// The splice information section of SCTE 35, its splice descriptors shown raw: their tags are
// SCTE 35's own, not those of the MPEG and DVB descriptors. The record carries no splice command
// body: `command` is the one of its section, shown in hex after splice_command_type, and left out
// when it is not known.
Node sis_node(const sectab_sis_t& sis, uint16_t pid, std::optional<std::span<const uint8_t>> command);

} // namespace sectab_tool
