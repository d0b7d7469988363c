/* Raw descriptor records and descriptor lists (ISO/IEC 13818-1, 2.6). */
#ifndef SECTAB_DESCRIPTOR_H
#define SECTAB_DESCRIPTOR_H

#include <stdint.h>

#include "api.h"

SECTAB_BEGIN_DECLS

/* One descriptor as carried in a loop: i_length data bytes (tag and length bytes excluded) in a
 * buffer owned by the record, and the decoded form of a descriptor codec in p_decoded (owned by
 * the record too, one heap block). Descriptors of one loop chain through p_next in wire order. */
typedef struct sectab_descriptor_s {
  uint8_t i_tag;
  uint8_t i_length;
  uint8_t *p_data;
  struct sectab_descriptor_s *p_next;
  void *p_decoded;
} sectab_descriptor_t;

/* Creates a descriptor with a buffer of i_length bytes, filled from p_data when it is not null and
 * left unwritten otherwise. Returns null, with nothing allocated, when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_NewDescriptor(uint8_t i_tag, uint8_t i_length, const uint8_t *p_data) SECTAB_NOEXCEPT;

/* Releases every descriptor of the list starting at p_descriptor, with its data and decoded form.
 * Null does nothing. */
SECTAB_API void sectab_DeleteDescriptors(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTOR_H */
