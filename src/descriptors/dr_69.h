/* PDC descriptor (ETSI EN 300 468, 6.2.30), tag 0x69. */
#ifndef SECTAB_DESCRIPTORS_DR_69_H
#define SECTAB_DESCRIPTORS_DR_69_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_PDC_dr_s {
  /* The programme_identification_label: day (0 to 31), month (0 to 15), hour (0 to 31) and minute
   * (0 to 63), in that order. */
  uint8_t i_PDC[4];
} sectab_PDC_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 3 or no memory. */
SECTAB_API sectab_PDC_dr_t *sectab_DecodePDCDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new 3-byte descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the
 * record in p_decoded when b_duplicate is set; null when memory runs out. Each of the four values is
 * written from its low bits (five for day and hour, four for month, six for minute), so that a value
 * too wide for its field cannot change its neighbours. */
SECTAB_API sectab_descriptor_t *sectab_GenPDCDr(const sectab_PDC_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_69_H */
