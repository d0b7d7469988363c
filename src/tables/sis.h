/* Splice information section (SCTE 35, 9.2): subtable decoder on a demultiplexer, and generator. */
#ifndef SECTAB_TABLES_SIS_H
#define SECTAB_TABLES_SIS_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One splice information section: its fixed fields and its splice descriptors in wire order. The
 * splice command body, tier, alignment stuffing and the CRCs are not carried. i_pts_adjustment uses
 * 33 bits, i_encryption_algorithm 6 and i_splice_command_length 12 (0xFFF: length not given).
 * i_descriptors_length is the descriptor_loop_length as sent; sectab_SISAddDescriptor does not
 * update it. Of an encrypted section (b_encrypted_packet set) only the fields sent in clear are
 * decoded: i_splice_command_type and i_descriptors_length are 0 and the list is empty. i_ecrc is
 * 0 and neither decoded nor generated. */
typedef struct sectab_sis_s {
  uint8_t i_protocol_version;
  int b_encrypted_packet;
  uint8_t i_encryption_algorithm;
  uint64_t i_pts_adjustment;
  uint8_t cw_index;
  uint16_t i_splice_command_length;
  uint8_t i_splice_command_type;
  uint16_t i_descriptors_length;
  sectab_descriptor_t *p_first_descriptor;
  uint32_t i_ecrc;
} sectab_sis_t;

/* Receives each new splice information section as a table; the client owns it, releases its
 * descriptors with sectab_EmptySIS and frees the record itself with free(). */
typedef void (*sectab_sis_callback)(void *p_cb_data, sectab_sis_t *p_new_sis);

/* Every accepted section (table_id, both indicators 0, long enough for its layout, its CRC_32
 * intact) is decoded into a new record and delivered at once, so nothing is kept between sections:
 * current_sis and p_building_sis stay null and b_current_valid 0. */
typedef struct sectab_sis_decoder_s {
  sectab_sis_callback pf_callback;
  void *p_cb_data;
  sectab_sis_t *current_sis;
  sectab_sis_t *p_building_sis;
  int b_current_valid;
} sectab_sis_decoder_t;

/* Attaches a splice information decoder for (i_table_id, 0), usually 0xFC, to the demultiplexer
 * handle p_psi_decoder; short-form sections arrive with extension 0, so i_extension is not used.
 * Returns 0 when attached, 1 when the pair already has a decoder (with a diagnostic line), when
 * p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachSIS(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_sis_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the decoder of (i_table_id, 0); i_extension is not used. p_demux is the
 * demultiplexer record (the handle's p_private_decoder). May be called from the decoder's own table
 * callback: the decoder is not touched once a table is handed over. */
SECTAB_API void sectab_DetachSIS(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachSIS; takes ownership of p_section. */
SECTAB_API void sectab_GatherSISSections(sectab_decoder_t *p_psi_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets every field to 0 and an empty descriptor list (a previous list is not released).
 * i_protocol_version must be 0, the only protocol version defined. */
SECTAB_API void sectab_InitSIS(sectab_sis_t *p_sis, uint8_t i_protocol_version) SECTAB_NOEXCEPT;
/* Releases the descriptors; the other fields stay, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptySIS(sectab_sis_t *p_sis) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a splice descriptor; returns it, or null (list
 * unchanged) when memory runs out. i_descriptors_length is not updated. */
SECTAB_API sectab_descriptor_t *sectab_SISAddDescriptor(sectab_sis_t *p_sis, uint8_t i_tag, uint8_t i_length,
                                                        const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Decodes every section of the chain, in order, into p_sis (not initialised first): the fixed
 * fields of each overwrite those of the one before, the descriptors of all are appended. A section
 * too short for its fixed fields is passed over; one whose descriptor loop runs past the section
 * gives its fields but no descriptor. */
SECTAB_API void sectab_DecodeSISSections(sectab_sis_t *p_sis, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns one new section of at most 1024 bytes owned by the caller (sectab_DeletePSISections),
 * with splice_command_length zero bytes in place of the command body (the record carries none) and
 * the descriptor_loop_length of the descriptors written. Descriptors that do not fit are left out,
 * and an i_descriptors_length other than the size of the list is corrected, each with a diagnostic
 * line. Null, with a diagnostic line, for a record that no section can hold (encrypted, or a
 * splice_command_length of 0xFFF or too large for 1024 bytes), and null when memory runs out. */
SECTAB_API sectab_psi_section_t *sectab_GenSISSections(const sectab_sis_t *p_sis) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_SIS_H */
