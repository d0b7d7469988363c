/* Target background grid descriptor (ISO/IEC 13818-1, 2.6.12), tag 0x07. */
#ifndef SECTAB_DESCRIPTORS_DR_07_H
#define SECTAB_DESCRIPTORS_DR_07_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* The sizes are 14-bit values and the aspect ratio a 4-bit one; the generator writes their low bits
 * only, so the caller keeps them below 16384 and 16. */
typedef struct sectab_target_bg_grid_dr_s {
  uint16_t i_horizontal_size;
  uint16_t i_vertical_size;
  uint8_t i_pel_aspect_ratio;
} sectab_target_bg_grid_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 4 or no memory. */
SECTAB_API sectab_target_bg_grid_dr_t *sectab_DecodeTargetBgGridDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenTargetBgGridDr(const sectab_target_bg_grid_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_07_H */
