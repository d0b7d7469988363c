/* Multiplex buffer utilization descriptor (ISO/IEC 13818-1, 2.6.22), tag 0x0c. */
#ifndef SECTAB_DESCRIPTORS_DR_0C_H
#define SECTAB_DESCRIPTORS_DR_0C_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* The three-byte form: a valid flag with a 15-bit delay variation, and a 3-bit strategy. */
typedef struct sectab_mx_buff_utilization_dr_s {
  int b_mdv_valid;
  uint16_t i_mx_delay_variation; /* 0 to 32767 */
  uint8_t i_mx_strategy;         /* 0 to 7 */
} sectab_mx_buff_utilization_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 3 or no memory. */
SECTAB_API sectab_mx_buff_utilization_dr_t *sectab_DecodeMxBuffUtilizationDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenMxBuffUtilizationDr(const sectab_mx_buff_utilization_dr_t *p_decoded,
                                                              int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_0C_H */
