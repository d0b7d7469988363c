/* Stream identifier descriptor (ETSI EN 300 468, 6.2.39), tag 0x52. */
#ifndef SECTAB_DESCRIPTORS_DR_52_H
#define SECTAB_DESCRIPTORS_DR_52_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_stream_identifier_dr_s {
  uint8_t i_component_tag;
} sectab_stream_identifier_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length of 0 or no memory. A longer body is
 * accepted: only its first byte is read. */
SECTAB_API sectab_stream_identifier_dr_t *sectab_DecodeStreamIdentifierDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenStreamIdentifierDr(const sectab_stream_identifier_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_52_H */
