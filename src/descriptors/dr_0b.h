/* System clock descriptor (ISO/IEC 13818-1, 2.6.20), tag 0x0b. */
#ifndef SECTAB_DESCRIPTORS_DR_0B_H
#define SECTAB_DESCRIPTORS_DR_0B_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_system_clock_dr_s {
  int b_external_clock_ref;
  uint8_t i_clock_accuracy_integer;  /* 0 to 63 */
  uint8_t i_clock_accuracy_exponent; /* 0 to 7 */
} sectab_system_clock_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 2 or no memory. */
SECTAB_API sectab_system_clock_dr_t *sectab_DecodeSystemClockDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenSystemClockDr(const sectab_system_clock_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_0B_H */
