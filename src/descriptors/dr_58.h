/* Local time offset descriptor (ETSI EN 300 468, 6.2.20), tag 0x58. */
#ifndef SECTAB_DESCRIPTORS_DR_58_H
#define SECTAB_DESCRIPTORS_DR_58_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* Times and offsets hold the wire bits as they stand, neither converted nor checked. */
typedef struct sectab_local_time_offset_s {
  uint8_t i_country_code[3];            /* the three country code characters, in wire order */
  uint8_t i_country_region_id;          /* 0 to 63 */
  uint8_t i_local_time_offset_polarity; /* 0 or 1 */
  uint16_t i_local_time_offset;         /* 4 BCD digits: hours, minutes */
  /* MJD in bits 39-24, the six BCD digits of the UTC time in bits 23-0 (first digit in 23-20);
   * bits 63-40 are 0 after decoding */
  uint64_t i_time_of_change;
  uint16_t i_next_time_offset; /* 4 BCD digits */
} sectab_local_time_offset_t;

typedef struct sectab_local_time_offset_dr_s {
  uint8_t i_local_time_offsets_number; /* 0 to 19: entries used in p_local_time_offset, in body order */
  sectab_local_time_offset_t p_local_time_offset[19];
} sectab_local_time_offset_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag or no memory. Every length is accepted: each whole
 * 13-byte entry gives one entry of the record and a remainder of fewer than 13 bytes is ignored. */
SECTAB_API sectab_local_time_offset_dr_t *sectab_DecodeLocalTimeOffsetDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. Bits 63-40 of i_time_of_change
 * are not written. A record of more than 19 entries is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenLocalTimeOffsetDr(const sectab_local_time_offset_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_58_H */
