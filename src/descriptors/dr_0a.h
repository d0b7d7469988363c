/* ISO 639 language descriptor (ISO/IEC 13818-1, 2.6.18), tag 0x0a. */
#ifndef SECTAB_DESCRIPTORS_DR_0A_H
#define SECTAB_DESCRIPTORS_DR_0A_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_iso639_code_s {
  uint8_t iso_639_code[3]; /* the three character bytes of the ISO 639-2 code, as sent */
  uint8_t i_audio_type;
} sectab_iso639_code_t;

typedef struct sectab_iso639_dr_s {
  uint8_t i_code_count; /* 0 to 63: entries used in code, in body order */
  sectab_iso639_code_t code[64];
} sectab_iso639_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length that is 0 or not a multiple of 4, or no
 * memory. */
SECTAB_API sectab_iso639_dr_t *sectab_DecodeISO639Dr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. A record whose body would not
 * fit the descriptor's length byte (i_code_count above 63) is refused with null, without a
 * message: the length byte would wrap and the body would be taken from past the array. */
SECTAB_API sectab_descriptor_t *sectab_GenISO639Dr(const sectab_iso639_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_0A_H */
