/* Private data indicator descriptor (ISO/IEC 13818-1, 2.6.28), tag 0x0f. */
#ifndef SECTAB_DESCRIPTORS_DR_0F_H
#define SECTAB_DESCRIPTORS_DR_0F_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_private_data_dr_s {
  uint32_t i_private_data;
} sectab_private_data_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 4 or no memory. */
SECTAB_API sectab_private_data_dr_t *sectab_DecodePrivateDataDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenPrivateDataDr(const sectab_private_data_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_0F_H */
