/* Cue identifier descriptor (ANSI/SCTE 35, 8.2), tag 0x8a. */
#ifndef SECTAB_DESCRIPTORS_DR_8A_H
#define SECTAB_DESCRIPTORS_DR_8A_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_cuei_dr_s {
  uint8_t i_cue_stream_type;
} sectab_cuei_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, no memory or a length other than 1. */
SECTAB_API sectab_cuei_dr_t *sectab_DecodeCUEIDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new 1-byte descriptor owned by the caller (sectab_DeleteDescriptors), never with a
 * decoded record attached; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenCUEIDr(const sectab_cuei_dr_t *p_decoded) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_8A_H */
