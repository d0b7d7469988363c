/* Time and date table and time offset table (ETSI EN 300 468, 5.2.5 and 5.2.6): subtable decoder
 * on a demultiplexer, and generator. */
#ifndef SECTAB_TABLES_TOT_H
#define SECTAB_TABLES_TOT_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One TDT or TOT. i_utc_time is the 40-bit UTC_time as sent, right-aligned: bits 39-24 the
 * Modified Julian Date, bits 23-0 six BCD digits (hours, minutes, seconds); it is neither converted
 * nor checked. p_first_descriptor holds the TOT's descriptors in wire order (null for a TDT). i_crc
 * is the CRC_32 that sectab_GenTOTSections last wrote for this record; decoding does not set it. */
typedef struct sectab_tot_s {
  uint64_t i_utc_time;
  sectab_descriptor_t *p_first_descriptor;
  uint32_t i_crc;
} sectab_tot_t;

/* Receives each new table; the client owns it, releases its descriptors with sectab_EmptyTOT and
 * frees the record itself with free(). */
typedef void (*sectab_tot_callback)(void *p_cb_data, sectab_tot_t *p_new_tot);

/* A TDT/TOT decoder keeps nothing between sections: every accepted section is delivered at once. */
typedef struct sectab_tot_decoder_s {
  sectab_tot_callback pf_callback;
  void *p_cb_data;
} sectab_tot_decoder_t;

/* Attaches a TDT/TOT decoder for (i_table_id, 0) to the demultiplexer handle p_psi_decoder, usually
 * once for 0x70 and once for 0x73; short-form sections arrive with extension 0, so i_extension is
 * not used. Returns 0 when attached, 1 when the pair already has a decoder (with a diagnostic
 * line), when p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachTOT(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_tot_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the decoder of (i_table_id, 0); i_extension is not used. p_demux is the
 * demultiplexer record (the handle's p_private_decoder). May be called from the decoder's own table
 * callback: the decoder is not touched once a table is handed over. */
SECTAB_API void sectab_DetachTOT(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachTOT; takes ownership of p_section. */
SECTAB_API void sectab_GatherTOTSections(sectab_decoder_t *p_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the time and an empty descriptor list (a previous list is not released); i_crc is left as
 * it is. */
SECTAB_API void sectab_InitTOT(sectab_tot_t *p_tot, uint64_t i_utc_time) SECTAB_NOEXCEPT;
/* Releases the descriptors; the time stays, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptyTOT(sectab_tot_t *p_tot) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a descriptor; returns it, or null (list
 * unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_TOTAddDescriptor(sectab_tot_t *p_tot, uint8_t i_tag, uint8_t i_length,
                                                        const uint8_t *p_data) SECTAB_NOEXCEPT;
/* 1 when the section passes the test of its table, 0 (with a diagnostic line) when not: a TOT
 * (table_id 0x73) its CRC_32 over the whole section, any other table (the TDT) a section_length of
 * exactly 5. */
SECTAB_API int sectab_ValidTOTSection(sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Decodes one section (p_next is not followed) into p_tot: the time when the payload holds it, and
 * for a valid TOT its descriptors, appended to the list. Nothing for a null section; a section that
 * fails sectab_ValidTOTSection adds no descriptor. */
SECTAB_API void sectab_DecodeTOTSections(sectab_tot_t *p_tot, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns one new section owned by the caller (sectab_DeletePSISections): an 8-byte TDT when the
 * record has no descriptor, else a TOT of at most 4096 bytes whose CRC_32 is also stored in
 * p_tot->i_crc. Descriptors that do not fit are left out, with a diagnostic line. Null when memory
 * runs out. */
SECTAB_API sectab_psi_section_t *sectab_GenTOTSections(sectab_tot_t *p_tot) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_TOT_H */
