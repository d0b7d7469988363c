/* Registration descriptor (ISO/IEC 13818-1, 2.6.8), tag 0x05. */
#ifndef SECTAB_DESCRIPTORS_DR_05_H
#define SECTAB_DESCRIPTORS_DR_05_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_registration_dr_s {
  uint32_t i_format_identifier;
  uint8_t i_additional_length;    /* 0 to 251: bytes used in i_additional_info */
  uint8_t i_additional_info[251]; /* the body bytes after the format identifier */
} sectab_registration_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body shorter than 4 bytes or no memory. */
SECTAB_API sectab_registration_dr_t *sectab_DecodeRegistrationDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. A record whose body would not
 * fit the descriptor's length byte (i_additional_length above 251) is refused with null, without a
 * message: the length byte would wrap and the body would be taken from past the array. */
SECTAB_API sectab_descriptor_t *sectab_GenRegistrationDr(const sectab_registration_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_05_H */
