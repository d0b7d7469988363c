/* Video window descriptor (ISO/IEC 13818-1, 2.6.14), tag 0x08. */
#ifndef SECTAB_DESCRIPTORS_DR_08_H
#define SECTAB_DESCRIPTORS_DR_08_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* The offsets are 14-bit values and the priority a 4-bit one; the generator writes their low bits
 * only, so the caller keeps them below 16384 and 16. */
typedef struct sectab_vwindow_dr_s {
  uint16_t i_horizontal_offset;
  uint16_t i_vertical_offset;
  uint8_t i_window_priority;
} sectab_vwindow_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 4 or no memory. */
SECTAB_API sectab_vwindow_dr_t *sectab_DecodeVWindowDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenVWindowDr(const sectab_vwindow_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_08_H */
