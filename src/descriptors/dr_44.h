/* Cable delivery system descriptor (ETSI EN 300 468, 6.2.13.1), tag 0x44. */
#ifndef SECTAB_DESCRIPTORS_DR_44_H
#define SECTAB_DESCRIPTORS_DR_44_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* Every field holds the wire bits as they stand: the BCD fields are neither converted nor checked,
 * each hexadecimal digit of the value being one decimal digit of the field. */
typedef struct sectab_cable_deliv_sys_dr_s {
  uint32_t i_frequency;   /* 8 BCD digits, MHz with the decimal point after the fourth digit */
  uint8_t i_modulation;   /* the modulation byte as sent */
  uint32_t i_symbol_rate; /* 7 BCD digits in bits 27-0 (first digit in 27-24); bits 31-28 are 0 */
  uint8_t i_fec_inner;    /* 0 to 15 */
  uint8_t i_fec_outer;    /* 0 to 15 */
} sectab_cable_deliv_sys_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body shorter than 11 bytes or no memory. Bytes
 * behind the eleventh are ignored. */
SECTAB_API sectab_cable_deliv_sys_dr_t *sectab_DecodeCableDelivSysDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new 11-byte descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the
 * record in p_decoded when b_duplicate is set; null when memory runs out. Each field is written from
 * its low bits; bits 31-28 of i_symbol_rate are not written; the reserved bits are written as 1. */
SECTAB_API sectab_descriptor_t *sectab_GenCableDelivSysDr(const sectab_cable_deliv_sys_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_44_H */
