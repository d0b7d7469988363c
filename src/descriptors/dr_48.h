/* Service descriptor (ETSI EN 300 468, 6.2.33), tag 0x48. */
#ifndef SECTAB_DESCRIPTORS_DR_48_H
#define SECTAB_DESCRIPTORS_DR_48_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* 252 is the largest name that a 255-byte body holds beside the type byte and the two lengths. */
typedef struct sectab_service_dr_s {
  uint8_t i_service_type;
  uint8_t i_service_provider_name_length; /* N as sent: may exceed what was copied (see below) */
  uint8_t i_service_provider_name[252];   /* provider name bytes, without terminator */
  uint8_t i_service_name_length;          /* M as sent: may exceed what was copied (see below) */
  uint8_t i_service_name[252];            /* service name bytes, without terminator */
} sectab_service_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length of 2 or less, or no memory.
 * A truncated body is decoded as far as its bytes go, without a message, and that partial record
 * is cached: a name is copied whole or not at all, so a name whose length runs past the body (or,
 * for a provider name of 253 bytes in a 255-byte body, past the 252-byte array) is not copied and
 * its length field keeps the value sent; the first byte of each name array is then 0, and when the
 * provider name is not copied i_service_name_length is 0. */
SECTAB_API sectab_service_dr_t *sectab_DecodeServiceDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. The caller keeps the two name
 * lengths at most 252 together; a record whose body would exceed 255 bytes is refused with null,
 * without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenServiceDr(const sectab_service_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_48_H */
