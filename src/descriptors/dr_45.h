/* VBI data descriptor (ETSI EN 300 468, 6.2.47), tag 0x45. */
#ifndef SECTAB_DESCRIPTORS_DR_45_H
#define SECTAB_DESCRIPTORS_DR_45_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* One line byte of a service whose data_service_id is 1 to 7. */
typedef struct sectab_vbidata_line_s {
  uint8_t i_parity;      /* field_parity, 0 or 1 */
  uint8_t i_line_offset; /* 0 to 31 */
} sectab_vbidata_line_t;

typedef struct sectab_vbidata_s {
  uint8_t i_data_service_id;
  uint8_t i_lines; /* data_service_descriptor_length: the number of line bytes */
  /* One entry per line byte when i_data_service_id is 1 to 7; for any other service the line
   * bytes are reserved, the decoder leaves the entries unset and the generator does not read them. */
  sectab_vbidata_line_t p_lines[255];
} sectab_vbidata_t;

typedef struct sectab_vbi_dr_s {
  uint8_t i_services_number; /* 0 to 85: services used in p_services, in body order */
  sectab_vbidata_t p_services[85];
} sectab_vbi_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a body of 2 bytes or less, a body that does not
 * end where its last service ends (line bytes running past it, or one byte left over), or no
 * memory. A well-formed body of more than 85 services (possible only with services of no line
 * byte) keeps the first 85. */
SECTAB_API sectab_vbi_dr_t *sectab_DecodeVBIDataDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. Line bytes of services 1 to 7
 * carry i_parity's low bit and i_line_offset's low five bits, reserved bits set; those of other
 * services are written as 0xFF. A record of more than 85 services, or whose body would exceed 255
 * bytes, is refused with null, without a message. */
SECTAB_API sectab_descriptor_t *sectab_GenVBIDataDr(const sectab_vbi_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_45_H */
