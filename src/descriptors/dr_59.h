/* Subtitling descriptor (ETSI EN 300 468, 6.2.41), tag 0x59. */
#ifndef SECTAB_DESCRIPTORS_DR_59_H
#define SECTAB_DESCRIPTORS_DR_59_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_subtitle_s {
  uint8_t i_iso6392_language_code[3]; /* the three language code characters, in wire order */
  uint8_t i_subtitling_type;
  uint16_t i_composition_page_id;
  uint16_t i_ancillary_page_id;
} sectab_subtitle_t;

typedef struct sectab_subtitling_dr_s {
  uint8_t i_subtitles_number; /* 0 to 20: entries used in p_subtitle, in body order */
  sectab_subtitle_t p_subtitle[20];
} sectab_subtitling_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, no memory, or a body of 2 bytes or less or not a
 * multiple of 8. A body of more than 20 entries keeps the first 20. */
SECTAB_API sectab_subtitling_dr_t *sectab_DecodeSubtitlingDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. A record of more than 20 entries
 * is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenSubtitlingDr(const sectab_subtitling_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_59_H */
