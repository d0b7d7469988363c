/* Short event descriptor (ETSI EN 300 468, 6.2.37), tag 0x4d. */
#ifndef SECTAB_DESCRIPTORS_DR_4D_H
#define SECTAB_DESCRIPTORS_DR_4D_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_short_event_dr_s {
  uint8_t i_iso_639_code[3];   /* the three language code characters, in wire order */
  int32_t i_event_name_length; /* N: bytes used in i_event_name */
  uint8_t i_event_name[256];   /* event name bytes, without terminator */
  int32_t i_text_length;       /* M: bytes used in i_text */
  uint8_t i_text[256];         /* text bytes, without terminator */
} sectab_short_event_dr_t;

/* Checks the body first, then decodes the descriptor once and caches the record in its p_decoded,
 * which owns it; returns it, or null (with a diagnostic line) for another tag or a body shorter
 * than 5 bytes, for a name or text that runs past the body, or for no memory. Bytes behind the text
 * are ignored. */
SECTAB_API sectab_short_event_dr_t *sectab_DecodeShortEventDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. The caller keeps both lengths
 * non-negative with N + M at most 250; a record that breaks this (a body beyond 255 bytes) is
 * refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenShortEventDr(const sectab_short_event_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_4D_H */
