/* PSI section records, the generic section header and the MPEG-2 CRC-32 (ISO/IEC 13818-1, 2.4.4, Annex A). */
#ifndef SECTAB_PSI_H
#define SECTAB_PSI_H

#include <stdint.h>

#include "api.h"

SECTAB_BEGIN_DECLS

/* One PSI section. p_data owns the section bytes (byte 0 is the table_id); the payload lies between
 * p_payload_start and p_payload_end, and for a long-form section the 4 CRC_32 bytes start at
 * p_payload_end. Sections of one table chain through p_next in section_number order. */
typedef struct sectab_psi_section_s {
  uint8_t i_table_id;
  int b_syntax_indicator;
  int b_private_indicator;
  uint16_t i_length;
  uint16_t i_extension;
  uint8_t i_version;
  int b_current_next;
  uint8_t i_number;
  uint8_t i_last_number;
  uint8_t *p_data;
  uint8_t *p_payload_start;
  uint8_t *p_payload_end;
  uint32_t i_crc;
  struct sectab_psi_section_s *p_next;
} sectab_psi_section_t;

/* The 256 entries of the MPEG-2 CRC-32 (polynomial 0x04C11DB7, no reflection). Constant data. */
SECTAB_API extern const uint32_t sectab_crc32_table[256];

/* Allocates a section record with a buffer of i_max_size bytes. Only p_data, p_payload_end (= p_data)
 * and p_next (null) are set; the buffer is not cleared. Returns null, with nothing allocated, when
 * memory runs out. Release with sectab_DeletePSISections. */
SECTAB_API sectab_psi_section_t *sectab_NewPSISection(int i_max_size) SECTAB_NOEXCEPT;

/* Releases every section of the chain starting at p_section, with its buffer. Null does nothing. */
SECTAB_API void sectab_DeletePSISections(sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* 1 when the section is acceptable: a short-form section always is, a long-form one when its CRC_32
 * (the 4 bytes at p_payload_end) matches. Otherwise writes the Bad CRC_32 line and returns 0. */
SECTAB_API int sectab_ValidPSISection(sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Writes the header bytes from the record's fields and, for the long form, computes i_crc and writes
 * it at p_payload_end (which does not move). i_length must already be set by the caller. */
SECTAB_API void sectab_BuildPSISection(sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_PSI_H */
