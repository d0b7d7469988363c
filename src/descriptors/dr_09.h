/* Conditional access descriptor (ISO/IEC 13818-1, 2.6.16), tag 0x09. */
#ifndef SECTAB_DESCRIPTORS_DR_09_H
#define SECTAB_DESCRIPTORS_DR_09_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_ca_dr_s {
  uint16_t i_ca_system_id;
  uint16_t i_ca_pid;           /* 13 bits; the generator writes the low 13 */
  uint8_t i_private_length;    /* 0 to 251: bytes used in i_private_data */
  uint8_t i_private_data[251]; /* the body bytes after the PID */
} sectab_ca_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body shorter than 4 bytes or no memory. */
SECTAB_API sectab_ca_dr_t *sectab_DecodeCADr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. A record whose body would not
 * fit the descriptor's length byte (i_private_length above 251) is refused with null, without a
 * message: the length byte would wrap and the body would be taken from past the array. */
SECTAB_API sectab_descriptor_t *sectab_GenCADr(const sectab_ca_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_09_H */
