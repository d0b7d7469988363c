// Names of the coded values of MPEG-2 and DVB signalling, shown beside the numbers in the dump.
#pragma once

#include <cstdint>
#include <span>

namespace sectab_tool {

// One entry of a name table: the values first to last (inclusive) have the name.
struct NameRange {
  uint32_t first;
  uint32_t last;
  const char* name;
};

using NameTable = std::span<const NameRange>;

// The name of a value: that of the first entry of the table whose range holds it, null when none
// does. A table lists a named value ahead of the range it lies in ("user private"), so the value's
// own name wins.
const char* name_of(NameTable table, uint32_t value);

namespace names {

// ISO/IEC 13818-1, 2.4.4.4 and ETSI EN 300 468, 5.1.3: table_id.
extern const NameTable table_id;
// ISO/IEC 13818-1, Table 2-34, and the registered types in its user private range.
extern const NameTable stream_type;
// The descriptor tags of ISO/IEC 13818-1 (Table 2-45) and ETSI EN 300 468 (Table 12).
extern const NameTable descriptor_tag;
// The splice descriptors of ANSI/SCTE 35, which have a tag space of their own.
extern const NameTable splice_descriptor_tag;
// ANSI/SCTE 35, Table 7: splice_command_type.
extern const NameTable splice_command_type;
// ANSI/SCTE 35 cue identifier descriptor: cue_stream_type.
extern const NameTable cue_stream_type;
// ETSI EN 300 468, 6.2.33: service_type.
extern const NameTable service_type;
// ETSI EN 300 468, 5.2.3: running_status of the SDT and the EIT.
extern const NameTable running_status;
// ETSI TS 101 162: the CA_system_id blocks of their allocation.
extern const NameTable ca_system_id;
// ISO/IEC 13818-1, 2.6.2 and 2.6.4: frame_rate_code and chroma_format of the video stream
// descriptor, layer of the audio stream descriptor.
extern const NameTable frame_rate_code;
extern const NameTable chroma_format;
extern const NameTable audio_layer;
// ISO/IEC 13818-1, 2.6.18: audio_type of the ISO 639 language descriptor.
extern const NameTable audio_type;
// ISO/IEC 13818-1, 2.6.7: hierarchy_type.
extern const NameTable hierarchy_type;
// ETSI EN 300 468, 6.2.43: teletext_type.
extern const NameTable teletext_type;
// ETSI EN 300 468, 6.2.41 (component_type of stream_content 0x03): subtitling_type.
extern const NameTable subtitling_type;
// ETSI EN 300 468, 6.2.47: data_service_id of the VBI data descriptor.
extern const NameTable data_service_id;

// The delivery system descriptors of ETSI EN 300 468, 6.2.13.
// Satellite and cable: FEC_inner.
extern const NameTable fec_inner;
// Cable: FEC_outer and modulation.
extern const NameTable fec_outer;
extern const NameTable cable_modulation;
// Satellite: west_east_flag, polarization, roll_off, modulation_system and modulation_type.
extern const NameTable west_east_flag;
extern const NameTable polarization;
extern const NameTable roll_off;
extern const NameTable modulation_system;
extern const NameTable satellite_modulation;
// Terrestrial: bandwidth, priority, constellation, hierarchy_information, code_rate (HP and LP
// streams), guard_interval and transmission_mode.
extern const NameTable bandwidth;
extern const NameTable priority;
extern const NameTable constellation;
extern const NameTable hierarchy_information;
extern const NameTable code_rate;
extern const NameTable guard_interval;
extern const NameTable transmission_mode;

} // namespace names

} // namespace sectab_tool
