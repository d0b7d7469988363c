/* Maximum bitrate descriptor (ISO/IEC 13818-1, 2.6.26), tag 0x0e. */
#ifndef SECTAB_DESCRIPTORS_DR_0E_H
#define SECTAB_DESCRIPTORS_DR_0E_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_max_bitrate_dr_s {
  /* The raw 22-bit maximum_bitrate, in units of 50 bytes per second (not scaled); the generator
   * sends bits 21-0 only. */
  uint32_t i_max_bitrate;
} sectab_max_bitrate_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 3 or no memory. */
SECTAB_API sectab_max_bitrate_dr_t *sectab_DecodeMaxBitrateDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenMaxBitrateDr(const sectab_max_bitrate_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_0E_H */
