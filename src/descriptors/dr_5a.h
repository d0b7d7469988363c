/* Terrestrial delivery system descriptor (ETSI EN 300 468, 6.2.13.4), tag 0x5a. */
#ifndef SECTAB_DESCRIPTORS_DR_5A_H
#define SECTAB_DESCRIPTORS_DR_5A_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* Every field holds the number sent; no code value is interpreted. */
typedef struct sectab_terr_deliv_sys_dr_s {
  uint32_t i_centre_frequency;     /* units of 10 Hz */
  uint8_t i_bandwidth;             /* 0 to 7 */
  uint8_t i_priority;              /* 0 or 1 */
  uint8_t i_time_slice_indicator;  /* 0 or 1 */
  uint8_t i_mpe_fec_indicator;     /* 0 or 1 */
  uint8_t i_constellation;         /* 0 to 3 */
  uint8_t i_hierarchy_information; /* 0 to 7 */
  uint8_t i_code_rate_hp_stream;   /* 0 to 7 */
  uint8_t i_code_rate_lp_stream;   /* 0 to 7 */
  uint8_t i_guard_interval;        /* 0 to 3 */
  uint8_t i_transmission_mode;     /* 0 to 3 */
  uint8_t i_other_frequency_flag;  /* 0 or 1 */
} sectab_terr_deliv_sys_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body shorter than 11 bytes or no memory. Bytes
 * behind the eleventh are ignored. */
SECTAB_API sectab_terr_deliv_sys_dr_t *sectab_DecodeTerrDelivSysDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new 11-byte descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the
 * record in p_decoded when b_duplicate is set; null when memory runs out. Each field is written from
 * its low bits; the reserved bits are written as 1. */
SECTAB_API sectab_descriptor_t *sectab_GenTerrDelivSysDr(const sectab_terr_deliv_sys_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_5A_H */
