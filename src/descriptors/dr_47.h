/* Bouquet name descriptor (ETSI EN 300 468, 6.2.4), tag 0x47. */
#ifndef SECTAB_DESCRIPTORS_DR_47_H
#define SECTAB_DESCRIPTORS_DR_47_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_bouquet_name_dr_s {
  uint8_t i_name_length; /* 0 to 255: bytes used in i_char (the descriptor_length) */
  uint8_t i_char[255];   /* the name bytes as sent, without terminator or character conversion */
} sectab_bouquet_name_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag or no memory. Every length from 0 to 255 is
 * accepted. */
SECTAB_API sectab_bouquet_name_dr_t *sectab_DecodeBouquetNameDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenBouquetNameDr(const sectab_bouquet_name_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_47_H */
