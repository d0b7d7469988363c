// Name tables of coded values: ISO/IEC 13818-1, ETSI EN 300 468, ETSI TS 101 162 and ANSI/SCTE 35.
#include "names.hpp"

#include <algorithm>
#include <array>

namespace sectab_tool {

const char* name_of(NameTable table, uint32_t value) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [value](const NameRange& r) { return r.first <= value && value <= r.last; });
  return it == table.end() ? nullptr : it->name;
}

namespace {

// A table is written as it reads in its standard; only values of meaning are named, and a value
// that later editions have defined (or may define) is left without a name rather than called
// reserved.
//
// The first entry that holds a value names it, so an entry that an earlier one covers whole would
// never be found: each table is checked for that, and for ranges that run backwards.
template <size_t N> constexpr bool reachable(const std::array<NameRange, N>& table) {
  for (size_t j = 0; j < N; ++j) {
    if (table[j].first > table[j].last) return false;
    for (size_t i = 0; i < j; ++i)
      if (table[i].first <= table[j].first && table[j].last <= table[i].last) return false;
  }
  return true;
}

constexpr NameRange one(uint32_t value, const char* name) {
  return {value, value, name};
}

constexpr std::array kTableId{
    one(0x00, "PAT"),
    one(0x01, "CAT"),
    one(0x02, "PMT"),
    one(0x03, "TSDT"),
    one(0x04, "scene description"),
    one(0x05, "object description"),
    one(0x06, "metadata"),
    one(0x07, "IPMP control information"),
    NameRange{0x38, 0x3F, "DSM-CC"},
    one(0x40, "NIT actual"),
    one(0x41, "NIT other"),
    one(0x42, "SDT actual"),
    one(0x46, "SDT other"),
    one(0x4A, "BAT"),
    one(0x4E, "EIT p/f actual"),
    one(0x4F, "EIT p/f other"),
    NameRange{0x50, 0x5F, "EIT schedule actual"},
    NameRange{0x60, 0x6F, "EIT schedule other"},
    one(0x70, "TDT"),
    one(0x71, "RST"),
    one(0x72, "stuffing"),
    one(0x73, "TOT"),
    one(0x7E, "DIT"),
    one(0x7F, "SIT"),
    one(0xFC, "SCTE 35 splice information"),
    NameRange{0x80, 0xFE, "user defined"},
    one(0xFF, "forbidden"),
};

constexpr std::array kStreamType{
    one(0x00, "reserved"),
    one(0x01, "MPEG-1 video"),
    one(0x02, "MPEG-2 video"),
    one(0x03, "MPEG-1 audio"),
    one(0x04, "MPEG-2 audio"),
    one(0x05, "private sections"),
    one(0x06, "PES private data"),
    one(0x07, "MHEG"),
    one(0x08, "DSM-CC"),
    one(0x09, "H.222.1"),
    one(0x0A, "DSM-CC multiprotocol encapsulation"),
    one(0x0B, "DSM-CC U-N messages"),
    one(0x0C, "DSM-CC stream descriptors"),
    one(0x0D, "DSM-CC sections"),
    one(0x0E, "auxiliary"),
    one(0x0F, "AAC audio (ADTS)"),
    one(0x10, "MPEG-4 visual"),
    one(0x11, "AAC audio (LATM)"),
    one(0x12, "MPEG-4 SL/FlexMux in PES"),
    one(0x13, "MPEG-4 SL/FlexMux in sections"),
    one(0x14, "DSM-CC synchronized download"),
    one(0x15, "metadata in PES"),
    one(0x16, "metadata in metadata sections"),
    one(0x17, "metadata in DSM-CC data carousel"),
    one(0x18, "metadata in DSM-CC object carousel"),
    one(0x19, "metadata in DSM-CC synchronized download"),
    one(0x1A, "IPMP"),
    one(0x1B, "H.264 video"),
    one(0x1C, "MPEG-4 audio"),
    one(0x1D, "MPEG-4 text"),
    one(0x1E, "MPEG-4 auxiliary video"),
    one(0x1F, "SVC video sub-bitstream"),
    one(0x20, "MVC video sub-bitstream"),
    one(0x21, "JPEG 2000 video"),
    one(0x22, "MPEG-2 stereoscopic additional view"),
    one(0x23, "H.264 stereoscopic additional view"),
    one(0x24, "HEVC video"),
    one(0x25, "HEVC temporal video subset"),
    one(0x26, "MVCD video sub-bitstream"),
    one(0x27, "timeline and external media information"),
    one(0x7F, "IPMP"),
    // Types registered in the user private range by ATSC (A/52) and ANSI/SCTE 35.
    one(0x81, "AC-3 audio"),
    one(0x86, "SCTE 35 splice information"),
    one(0x87, "E-AC-3 audio"),
    NameRange{0x80, 0xFF, "user private"},
};

constexpr std::array kDescriptorTag{
    NameRange{0x00, 0x01, "reserved"},
    one(0x02, "video_stream_descriptor"),
    one(0x03, "audio_stream_descriptor"),
    one(0x04, "hierarchy_descriptor"),
    one(0x05, "registration_descriptor"),
    one(0x06, "data_stream_alignment_descriptor"),
    one(0x07, "target_background_grid_descriptor"),
    one(0x08, "video_window_descriptor"),
    one(0x09, "CA_descriptor"),
    one(0x0A, "ISO_639_language_descriptor"),
    one(0x0B, "system_clock_descriptor"),
    one(0x0C, "multiplex_buffer_utilization_descriptor"),
    one(0x0D, "copyright_descriptor"),
    one(0x0E, "maximum_bitrate_descriptor"),
    one(0x0F, "private_data_indicator_descriptor"),
    one(0x10, "smoothing_buffer_descriptor"),
    one(0x11, "STD_descriptor"),
    one(0x12, "IBP_descriptor"),
    one(0x13, "carousel_identifier_descriptor"),
    one(0x14, "association_tag_descriptor"),
    one(0x15, "deferred_association_tags_descriptor"),
    NameRange{0x16, 0x1A, "DSM-CC"},
    one(0x1B, "MPEG-4_video_descriptor"),
    one(0x1C, "MPEG-4_audio_descriptor"),
    one(0x1D, "IOD_descriptor"),
    one(0x1E, "SL_descriptor"),
    one(0x1F, "FMC_descriptor"),
    one(0x20, "external_ES_ID_descriptor"),
    one(0x21, "MuxCode_descriptor"),
    one(0x22, "FmxBufferSize_descriptor"),
    one(0x23, "multiplexBuffer_descriptor"),
    one(0x24, "content_labeling_descriptor"),
    one(0x25, "metadata_pointer_descriptor"),
    one(0x26, "metadata_descriptor"),
    one(0x27, "metadata_STD_descriptor"),
    one(0x28, "AVC_video_descriptor"),
    one(0x29, "IPMP_descriptor"),
    one(0x2A, "AVC_timing_and_HRD_descriptor"),
    one(0x2B, "MPEG-2_AAC_audio_descriptor"),
    one(0x2C, "FlexMuxTiming_descriptor"),
    one(0x2D, "MPEG-4_text_descriptor"),
    one(0x2E, "MPEG-4_audio_extension_descriptor"),
    one(0x2F, "auxiliary_video_stream_descriptor"),
    one(0x30, "SVC_extension_descriptor"),
    one(0x31, "MVC_extension_descriptor"),
    one(0x32, "J2K_video_descriptor"),
    one(0x33, "MVC_operation_point_descriptor"),
    one(0x34, "MPEG2_stereoscopic_video_format_descriptor"),
    one(0x35, "stereoscopic_program_info_descriptor"),
    one(0x36, "stereoscopic_video_info_descriptor"),
    one(0x37, "transport_profile_descriptor"),
    one(0x38, "HEVC_video_descriptor"),
    one(0x3F, "extension_descriptor"),
    one(0x40, "network_name_descriptor"),
    one(0x41, "service_list_descriptor"),
    one(0x42, "stuffing_descriptor"),
    one(0x43, "satellite_delivery_system_descriptor"),
    one(0x44, "cable_delivery_system_descriptor"),
    one(0x45, "VBI_data_descriptor"),
    one(0x46, "VBI_teletext_descriptor"),
    one(0x47, "bouquet_name_descriptor"),
    one(0x48, "service_descriptor"),
    one(0x49, "country_availability_descriptor"),
    one(0x4A, "linkage_descriptor"),
    one(0x4B, "NVOD_reference_descriptor"),
    one(0x4C, "time_shifted_service_descriptor"),
    one(0x4D, "short_event_descriptor"),
    one(0x4E, "extended_event_descriptor"),
    one(0x4F, "time_shifted_event_descriptor"),
    one(0x50, "component_descriptor"),
    one(0x51, "mosaic_descriptor"),
    one(0x52, "stream_identifier_descriptor"),
    one(0x53, "CA_identifier_descriptor"),
    one(0x54, "content_descriptor"),
    one(0x55, "parental_rating_descriptor"),
    one(0x56, "teletext_descriptor"),
    one(0x57, "telephone_descriptor"),
    one(0x58, "local_time_offset_descriptor"),
    one(0x59, "subtitling_descriptor"),
    one(0x5A, "terrestrial_delivery_system_descriptor"),
    one(0x5B, "multilingual_network_name_descriptor"),
    one(0x5C, "multilingual_bouquet_name_descriptor"),
    one(0x5D, "multilingual_service_name_descriptor"),
    one(0x5E, "multilingual_component_descriptor"),
    one(0x5F, "private_data_specifier_descriptor"),
    one(0x60, "service_move_descriptor"),
    one(0x61, "short_smoothing_buffer_descriptor"),
    one(0x62, "frequency_list_descriptor"),
    one(0x63, "partial_transport_stream_descriptor"),
    one(0x64, "data_broadcast_descriptor"),
    one(0x65, "scrambling_descriptor"),
    one(0x66, "data_broadcast_id_descriptor"),
    one(0x67, "transport_stream_descriptor"),
    one(0x68, "DSNG_descriptor"),
    one(0x69, "PDC_descriptor"),
    one(0x6A, "AC-3_descriptor"),
    one(0x6B, "ancillary_data_descriptor"),
    one(0x6C, "cell_list_descriptor"),
    one(0x6D, "cell_frequency_link_descriptor"),
    one(0x6E, "announcement_support_descriptor"),
    one(0x6F, "application_signalling_descriptor"),
    one(0x70, "adaptation_field_data_descriptor"),
    one(0x71, "service_identifier_descriptor"),
    one(0x72, "service_availability_descriptor"),
    one(0x73, "default_authority_descriptor"),
    one(0x74, "related_content_descriptor"),
    one(0x75, "TVA_id_descriptor"),
    one(0x76, "content_identifier_descriptor"),
    one(0x77, "time_slice_fec_identifier_descriptor"),
    one(0x78, "ECM_repetition_rate_descriptor"),
    one(0x79, "S2_satellite_delivery_system_descriptor"),
    one(0x7A, "enhanced_AC-3_descriptor"),
    one(0x7B, "DTS_descriptor"),
    one(0x7C, "AAC_descriptor"),
    one(0x7D, "XAIT_location_descriptor"),
    one(0x7E, "FTA_content_management_descriptor"),
    one(0x7F, "extension_descriptor"),
    // ANSI/SCTE 35 registers its cue identifier descriptor in the user defined range.
    one(0x8A, "cue_identifier_descriptor"),
    NameRange{0x80, 0xFE, "user defined"},
    one(0xFF, "forbidden"),
};

constexpr std::array kSpliceDescriptorTag{
    one(0x00, "avail_descriptor"), one(0x01, "DTMF_descriptor"),  one(0x02, "segmentation_descriptor"),
    one(0x03, "time_descriptor"),  one(0x04, "audio_descriptor"),
};

constexpr std::array kSpliceCommandType{
    one(0x00, "splice_null"),          NameRange{0x01, 0x03, "reserved"}, one(0x04, "splice_schedule"),
    one(0x05, "splice_insert"),        one(0x06, "time_signal"),          one(0x07, "bandwidth_reservation"),
    NameRange{0x08, 0xFE, "reserved"}, one(0xFF, "private_command"),
};

constexpr std::array kCueStreamType{
    one(0x00, "splice_insert, splice_null, splice_schedule"),
    one(0x01, "all commands"),
    one(0x02, "segmentation"),
    one(0x03, "tiered splicing"),
    one(0x04, "tiered segmentation"),
    NameRange{0x05, 0x7F, "reserved"},
    NameRange{0x80, 0xFF, "user defined"},
};

constexpr std::array kServiceType{
    one(0x00, "reserved"),
    one(0x01, "digital television"),
    one(0x02, "digital radio sound"),
    one(0x03, "teletext"),
    one(0x04, "NVOD reference"),
    one(0x05, "NVOD time-shifted"),
    one(0x06, "mosaic"),
    one(0x07, "FM radio"),
    one(0x08, "DVB SRM"),
    one(0x0A, "advanced codec digital radio sound"),
    one(0x0B, "advanced codec mosaic"),
    one(0x0C, "data broadcast"),
    one(0x0D, "common interface usage"),
    one(0x0E, "RCS map"),
    one(0x0F, "RCS FLS"),
    one(0x10, "DVB MHP"),
    one(0x11, "MPEG-2 HD digital television"),
    one(0x16, "advanced codec SD digital television"),
    one(0x17, "advanced codec SD NVOD time-shifted"),
    one(0x18, "advanced codec SD NVOD reference"),
    one(0x19, "advanced codec HD digital television"),
    one(0x1A, "advanced codec HD NVOD time-shifted"),
    one(0x1B, "advanced codec HD NVOD reference"),
    one(0x1C, "advanced codec frame compatible plano-stereoscopic HD digital television"),
    one(0x1D, "advanced codec frame compatible plano-stereoscopic HD NVOD time-shifted"),
    one(0x1E, "advanced codec frame compatible plano-stereoscopic HD NVOD reference"),
    one(0x1F, "HEVC digital television"),
    one(0x20, "HEVC UHD digital television with HDR or high frame rate"),
    NameRange{0x80, 0xFE, "user defined"},
    one(0xFF, "reserved"),
};

constexpr std::array kRunningStatus{
    one(0, "undefined"), one(1, "not running"),     one(2, "starts in a few seconds"), one(3, "pausing"),
    one(4, "running"),   one(5, "service off-air"), NameRange{6, 7, "reserved"},
};

// The blocks of 256 identifiers that the allocation gives to one system or organisation.
constexpr NameRange block(uint32_t high, const char* name) {
  return {high << 8, (high << 8) | 0xFF, name};
}

constexpr std::array kCaSystemId{
    one(0x0000, "reserved"),
    NameRange{0x0001, 0x00FF, "standardized systems"},
    block(0x01, "Seca/Mediaguard"),
    block(0x02, "CCETT"),
    block(0x05, "Viaccess"),
    block(0x06, "Irdeto"),
    block(0x07, "DigiCipher"),
    block(0x08, "Matra Communication"),
    block(0x09, "NDS Videoguard"),
    block(0x0A, "Nokia"),
    block(0x0B, "Conax"),
    block(0x0C, "NTL"),
    block(0x0D, "Cryptoworks"),
    block(0x0E, "PowerVu"),
    block(0x0F, "Sony"),
    block(0x10, "Tandberg Television"),
    block(0x11, "Thomson"),
    block(0x12, "TV/Com"),
    block(0x13, "HPT Croatian Post and Telecommunications"),
    block(0x14, "HRT Croatian Radio and Television"),
    block(0x15, "IBM"),
    block(0x16, "Nera"),
    block(0x17, "BetaCrypt"),
    block(0x18, "Nagravision"),
    block(0x19, "Titan Information Systems"),
    block(0x20, "Telefonica Servicios Audiovisuales"),
    block(0x21, "Stentor"),
    block(0x22, "Tadiran Scopus"),
    block(0x23, "Barco"),
    block(0x24, "StarGuide Digital Networks"),
    block(0x25, "Mentor Data System"),
    block(0x26, "BISS"),
    block(0x47, "General Instrument"),
    block(0x48, "Telemann"),
    block(0x49, "Digital TV Industry Alliance of China"),
    // Handed out in smaller blocks to many systems.
    block(0x4A, "various"),
};

// ISO/IEC 13818-2, Table 6-4.
constexpr std::array kFrameRateCode{
    one(0, "forbidden"), one(1, "23.976 Hz"), one(2, "24 Hz"),    one(3, "25 Hz"), one(4, "29.97 Hz"),
    one(5, "30 Hz"),     one(6, "50 Hz"),     one(7, "59.94 Hz"), one(8, "60 Hz"), NameRange{9, 15, "reserved"},
};

// ISO/IEC 13818-2, Table 6-5.
constexpr std::array kChromaFormat{one(0, "reserved"), one(1, "4:2:0"), one(2, "4:2:2"), one(3, "4:4:4")};

// The layer field of the audio header (ISO/IEC 11172-3, 2.4.2.3), which the audio stream descriptor
// repeats: the codes count down from layer I.
constexpr std::array kAudioLayer{one(0, "reserved"), one(1, "layer III"), one(2, "layer II"), one(3, "layer I")};

constexpr std::array kAudioType{
    one(0x00, "undefined"),
    one(0x01, "clean effects"),
    one(0x02, "hearing impaired"),
    one(0x03, "visual impaired commentary"),
    NameRange{0x04, 0x7F, "user private"},
};

constexpr std::array kHierarchyType{
    one(0, "reserved"),          one(1, "spatial scalability"),
    one(2, "SNR scalability"),   one(3, "temporal scalability"),
    one(4, "data partitioning"), one(5, "extension bitstream"),
    one(6, "private stream"),    one(7, "multi-view profile"),
    one(15, "base layer"),
};

constexpr std::array kTeletextType{
    one(0x00, "reserved"),
    one(0x01, "initial teletext page"),
    one(0x02, "teletext subtitle page"),
    one(0x03, "additional information page"),
    one(0x04, "programme schedule page"),
    one(0x05, "teletext subtitle page for hearing impaired people"),
    NameRange{0x06, 0x1F, "reserved"},
};

constexpr std::array kSubtitlingType{
    one(0x01, "EBU teletext subtitles"),
    one(0x02, "associated EBU teletext"),
    one(0x03, "VBI data"),
    one(0x10, "DVB subtitles"),
    one(0x11, "DVB subtitles for 4:3 display"),
    one(0x12, "DVB subtitles for 16:9 display"),
    one(0x13, "DVB subtitles for 2.21:1 display"),
    one(0x14, "DVB subtitles for HD display"),
    one(0x20, "DVB subtitles for the hard of hearing"),
    one(0x21, "DVB subtitles for the hard of hearing, 4:3 display"),
    one(0x22, "DVB subtitles for the hard of hearing, 16:9 display"),
    one(0x23, "DVB subtitles for the hard of hearing, 2.21:1 display"),
    one(0x24, "DVB subtitles for the hard of hearing, HD display"),
    one(0x30, "open sign language interpretation"),
    one(0x31, "closed sign language interpretation"),
};

constexpr std::array kDataServiceId{
    one(0x00, "reserved"),
    one(0x01, "EBU teletext"),
    one(0x02, "inverted teletext"),
    one(0x03, "reserved"),
    one(0x04, "VPS"),
    one(0x05, "WSS"),
    one(0x06, "closed captioning"),
    one(0x07, "monochrome 4:2:2 samples"),
    NameRange{0x08, 0xEF, "reserved"},
    NameRange{0xF0, 0xFF, "user defined"},
};

constexpr std::array kFecInner{
    one(0, "not defined"),
    one(1, "1/2"),
    one(2, "2/3"),
    one(3, "3/4"),
    one(4, "5/6"),
    one(5, "7/8"),
    one(6, "8/9"),
    one(7, "3/5"),
    one(8, "4/5"),
    one(9, "9/10"),
    NameRange{10, 14, "reserved"},
    one(15, "no convolutional coding"),
};

constexpr std::array kFecOuter{
    one(0, "not defined"),
    one(1, "no outer FEC coding"),
    one(2, "RS(204/188)"),
    NameRange{3, 15, "reserved"},
};

constexpr std::array kCableModulation{
    one(0x00, "not defined"),
    one(0x01, "16-QAM"),
    one(0x02, "32-QAM"),
    one(0x03, "64-QAM"),
    one(0x04, "128-QAM"),
    one(0x05, "256-QAM"),
    NameRange{0x06, 0xFF, "reserved"},
};

constexpr std::array kWestEastFlag{one(0, "west"), one(1, "east")};

constexpr std::array kPolarization{
    one(0, "linear horizontal"),
    one(1, "linear vertical"),
    one(2, "circular left"),
    one(3, "circular right"),
};

constexpr std::array kRollOff{one(0, "0.35"), one(1, "0.25"), one(2, "0.20"), one(3, "reserved")};

constexpr std::array kModulationSystem{one(0, "DVB-S"), one(1, "DVB-S2")};

constexpr std::array kSatelliteModulation{one(0, "auto"), one(1, "QPSK"), one(2, "8PSK"), one(3, "16-QAM")};

constexpr std::array kBandwidth{
    one(0, "8 MHz"), one(1, "7 MHz"), one(2, "6 MHz"), one(3, "5 MHz"), NameRange{4, 7, "reserved"},
};

constexpr std::array kPriority{one(0, "LP"), one(1, "HP")};

constexpr std::array kConstellation{one(0, "QPSK"), one(1, "16-QAM"), one(2, "64-QAM"), one(3, "reserved")};

constexpr std::array kHierarchyInformation{
    one(0, "non-hierarchical, native interleaver"),
    one(1, "alpha 1, native interleaver"),
    one(2, "alpha 2, native interleaver"),
    one(3, "alpha 4, native interleaver"),
    one(4, "non-hierarchical, in-depth interleaver"),
    one(5, "alpha 1, in-depth interleaver"),
    one(6, "alpha 2, in-depth interleaver"),
    one(7, "alpha 4, in-depth interleaver"),
};

constexpr std::array kCodeRate{
    one(0, "1/2"), one(1, "2/3"), one(2, "3/4"), one(3, "5/6"), one(4, "7/8"), NameRange{5, 7, "reserved"},
};

constexpr std::array kGuardInterval{one(0, "1/32"), one(1, "1/16"), one(2, "1/8"), one(3, "1/4")};

constexpr std::array kTransmissionMode{one(0, "2k"), one(1, "8k"), one(2, "4k"), one(3, "reserved")};

static_assert(reachable(kTableId) && reachable(kStreamType) && reachable(kDescriptorTag) &&
              reachable(kSpliceDescriptorTag) && reachable(kSpliceCommandType) && reachable(kCueStreamType) &&
              reachable(kServiceType) && reachable(kRunningStatus) && reachable(kCaSystemId) && reachable(kAudioType) &&
              reachable(kHierarchyType) && reachable(kTeletextType) && reachable(kSubtitlingType) &&
              reachable(kDataServiceId) && reachable(kFecInner) && reachable(kFecOuter) &&
              reachable(kCableModulation) && reachable(kWestEastFlag) && reachable(kPolarization) &&
              reachable(kRollOff) && reachable(kModulationSystem) && reachable(kSatelliteModulation) &&
              reachable(kBandwidth) && reachable(kPriority) && reachable(kConstellation) &&
              reachable(kHierarchyInformation) && reachable(kCodeRate) && reachable(kGuardInterval) &&
              reachable(kTransmissionMode) && reachable(kFrameRateCode) && reachable(kChromaFormat) &&
              reachable(kAudioLayer));

} // namespace

namespace names {

const NameTable table_id{kTableId};
const NameTable stream_type{kStreamType};
const NameTable descriptor_tag{kDescriptorTag};
const NameTable splice_descriptor_tag{kSpliceDescriptorTag};
const NameTable splice_command_type{kSpliceCommandType};
const NameTable cue_stream_type{kCueStreamType};
const NameTable service_type{kServiceType};
const NameTable running_status{kRunningStatus};
const NameTable ca_system_id{kCaSystemId};
const NameTable frame_rate_code{kFrameRateCode};
const NameTable chroma_format{kChromaFormat};
const NameTable audio_layer{kAudioLayer};
const NameTable audio_type{kAudioType};
const NameTable hierarchy_type{kHierarchyType};
const NameTable teletext_type{kTeletextType};
const NameTable subtitling_type{kSubtitlingType};
const NameTable data_service_id{kDataServiceId};
const NameTable fec_inner{kFecInner};
const NameTable fec_outer{kFecOuter};
const NameTable cable_modulation{kCableModulation};
const NameTable west_east_flag{kWestEastFlag};
const NameTable polarization{kPolarization};
const NameTable roll_off{kRollOff};
const NameTable modulation_system{kModulationSystem};
const NameTable satellite_modulation{kSatelliteModulation};
const NameTable bandwidth{kBandwidth};
const NameTable priority{kPriority};
const NameTable constellation{kConstellation};
const NameTable hierarchy_information{kHierarchyInformation};
const NameTable code_rate{kCodeRate};
const NameTable guard_interval{kGuardInterval};
const NameTable transmission_mode{kTransmissionMode};

} // namespace names

} // namespace sectab_tool
