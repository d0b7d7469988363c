/* Video stream descriptor (ISO/IEC 13818-1, 2.6.2), tag 0x02. */
#ifndef SECTAB_DESCRIPTORS_DR_02_H
#define SECTAB_DESCRIPTORS_DR_02_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_vstream_dr_s {
  int b_multiple_frame_rate;
  uint8_t i_frame_rate_code;
  /* Set when the stream is not restricted to MPEG-1 video (MPEG_1_only_flag clear): the long form,
   * whose last three fields are meaningful only then (left unwritten by the decoder otherwise). */
  int b_mpeg2;
  int b_constrained_parameter;
  int b_still_picture;
  uint8_t i_profile_level_indication;
  uint8_t i_chroma_format;
  int b_frame_rate_extension;
} sectab_vstream_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a bad length or no memory. */
SECTAB_API sectab_vstream_dr_t *sectab_DecodeVStreamDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenVStreamDr(const sectab_vstream_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_02_H */
