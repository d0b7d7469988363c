/* Extended event descriptor (ETSI EN 300 468, 6.2.15), tag 0x4e. */
#ifndef SECTAB_DESCRIPTORS_DR_4E_H
#define SECTAB_DESCRIPTORS_DR_4E_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* A record made by the decoder keeps every string in its own i_buffer, back to back in wire order
 * (description 0, item 0, description 1, item 1, ..., then the text); the pointers point there, an
 * empty string where the next one begins, so the record is one block released with its descriptor.
 * A record filled by a client may point at any bytes that stay alive while the generator runs. */
typedef struct sectab_extended_event_dr_s {
  uint8_t i_descriptor_number;            /* 0 to 15 */
  uint8_t i_last_descriptor_number;       /* 0 to 15 */
  uint8_t i_iso_639_code[3];              /* the three language code characters, in wire order */
  int32_t i_entry_count;                  /* 0 to 126: items used in the four arrays below */
  uint8_t i_item_description_length[126]; /* d of item k */
  uint8_t *i_item_description[126];       /* first byte of the description of item k */
  uint8_t i_item_length[126];             /* i of item k */
  uint8_t *i_item[126];                   /* first byte of the text of item k */
  int32_t i_text_length;                  /* T */
  uint8_t *i_text;                        /* first byte of the text */
  uint8_t i_buffer[256];                  /* storage for the strings of a decoded record */
} sectab_extended_event_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body shorter than 6 bytes, a body whose items or
 * text are not consistent with it (an item that runs past length_of_items, an item area or a text
 * that runs past the body) or no memory. Bytes behind the text are ignored. */
SECTAB_API sectab_extended_event_dr_t *sectab_DecodeExtendedEventDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. The strings are read through the
 * record's pointers. In the copy, every pointer that pointed into the given record's i_buffer points
 * at the same place of the copy's own i_buffer, so a copy of a decoded record is self-contained;
 * other pointers are copied as they are. The caller keeps i_entry_count from 0 to 126, both numbers
 * at most 15, the text length non-negative and the body (length_of_items + text length + 6) at most
 * 255 bytes; a record that breaks these limits, or has a null pointer for a string of non-zero
 * length, is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenExtendedEventDr(const sectab_extended_event_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_4E_H */
