/* Teletext descriptor (ETSI EN 300 468, 6.2.43), tag 0x56, and VBI teletext descriptor (6.2.48),
 * tag 0x46, which has the same body. */
#ifndef SECTAB_DESCRIPTORS_DR_56_H
#define SECTAB_DESCRIPTORS_DR_56_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_teletextpage_s {
  uint8_t i_iso6392_language_code[3]; /* the three language code characters, in wire order */
  uint8_t i_teletext_type;            /* 0 to 31 */
  uint8_t i_teletext_magazine_number; /* 0 to 7 */
  uint8_t i_teletext_page_number;
} sectab_teletextpage_t;

typedef struct sectab_teletext_dr_s {
  uint8_t i_pages_number; /* 0 to 51: pages used in p_pages, in body order */
  sectab_teletextpage_t p_pages[64];
} sectab_teletext_dr_t;

/* Decodes a descriptor of tag 0x56 or 0x46 once and caches the record in its p_decoded, which owns
 * it; returns it, or null (with a diagnostic line) for another tag, a body of 2 bytes or less or
 * not a multiple of 5, or no memory. The record does not say which tag it came from. */
SECTAB_API sectab_teletext_dr_t *sectab_DecodeTeletextDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor of tag 0x56 owned by the caller (sectab_DeleteDescriptors), with a copy
 * of the record in p_decoded when b_duplicate is set; null when memory runs out. A record of more
 * than 51 pages (a body over 255 bytes) is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenTeletextDr(const sectab_teletext_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_56_H */
