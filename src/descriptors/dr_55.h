/* Parental rating descriptor (ETSI EN 300 468, 6.2.28), tag 0x55. */
#ifndef SECTAB_DESCRIPTORS_DR_55_H
#define SECTAB_DESCRIPTORS_DR_55_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_parental_rating_s {
  uint32_t i_country_code; /* first character in bits 23-16, second in 15-8, third in 7-0; bits 31-24 are 0 */
  uint8_t i_rating;        /* the rating byte as sent */
} sectab_parental_rating_t;

typedef struct sectab_parental_rating_dr_s {
  uint8_t i_ratings_number;                   /* 0 to 63: entries used in p_parental_rating, in body order */
  sectab_parental_rating_t p_parental_rating[64];
} sectab_parental_rating_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length that is not a multiple of 4, or no memory.
 * Length 0 gives no entries. */
SECTAB_API sectab_parental_rating_dr_t *sectab_DecodeParentalRatingDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. Bits 31-24 of a country code are
 * not written. A record whose body would not fit the descriptor's length byte (i_ratings_number
 * above 63) is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenParentalRatingDr(const sectab_parental_rating_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_55_H */
