// The sample stream: a few versions of the tables, packetized as a multiplexer would send them.
#include "sample.hpp"

#include <cstring>
#include <memory>
#include <string_view>

#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0e.h"
#include "descriptors/dr_43.h"
#include "descriptors/dr_44.h"
#include "descriptors/dr_45.h"
#include "descriptors/dr_47.h"
#include "descriptors/dr_48.h"
#include "descriptors/dr_4d.h"
#include "descriptors/dr_4e.h"
#include "descriptors/dr_55.h"
#include "descriptors/dr_56.h"
#include "descriptors/dr_58.h"
#include "descriptors/dr_59.h"
#include "descriptors/dr_5a.h"
#include "descriptors/dr_69.h"
#include "descriptors/dr_8a.h"
#include "eit_section.hpp"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

struct Chain {
  sectab_psi_section_t* head;
  explicit Chain(sectab_psi_section_t* h) : head(h) {}
  ~Chain() { sectab_DeletePSISections(head); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
};

// Appends a generated descriptor to a list, so the sample exercises the codecs' generators.
void append(sectab_descriptor_t*& head, sectab_descriptor_t* d) {
  if (d == nullptr) return;
  sectab_descriptor_t** link = &head;
  while (*link != nullptr) link = &(*link)->p_next;
  *link = d;
}

constexpr uint16_t kTsId = 0x0001;
constexpr uint16_t kNetworkId = 0x2F01; // original_network_id
constexpr uint16_t kNitPid = 0x0010;
constexpr uint16_t kSdtPid = 0x0011; // SDT and BAT
constexpr uint16_t kEitPid = 0x0012;
constexpr uint16_t kTimePid = 0x0014; // TDT and TOT
constexpr uint16_t kSplicePid = 0x0203;

// Copies the bytes of a string into a record's array and returns their count.
template <class Length, size_t N> Length copy_text(uint8_t (&to)[N], std::string_view text) {
  const size_t n = text.size() < N ? text.size() : N;
  std::memcpy(to, text.data(), n);
  return static_cast<Length>(n);
}

void put_pat(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version, int programs) {
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, version, 1);
  sectab_PATAddProgram(&pat, 0, 0x0010); // network_PID
  for (int i = 1; i <= programs; ++i)
    sectab_PATAddProgram(&pat, static_cast<uint16_t>(i), static_cast<uint16_t>(0x100 * i));
  Chain chain(sectab_GenPATSections(&pat, 0));
  sectab_EmptyPAT(&pat);
  pk.put_chain(0x0000, chain.head, out);
}

void put_cat(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_cat_t cat;
  sectab_InitCAT(&cat, 0, 1);
  sectab_ca_dr_t ca{};
  ca.i_ca_system_id = 0x0B00;
  ca.i_ca_pid = 0x1FF0;
  append(cat.p_first_descriptor, sectab_GenCADr(&ca, 0));
  ca.i_ca_system_id = 0x0500;
  ca.i_ca_pid = 0x1FF1;
  ca.i_private_length = 2;
  ca.i_private_data[0] = 0x12;
  ca.i_private_data[1] = 0x34;
  append(cat.p_first_descriptor, sectab_GenCADr(&ca, 0));
  Chain chain(sectab_GenCATSections(&cat));
  sectab_EmptyCAT(&cat);
  pk.put_chain(0x0001, chain.head, out);
}

// Program 1's private streams (stream_type 0x06): teletext with an index page and a subtitle page,
// DVB subtitles in two languages, and VBI data with teletext and VPS lines and a service whose
// line bytes are reserved.
void add_teletext_streams(sectab_pmt_t& pmt) {
  if (sectab_pmt_es_t* teletext = sectab_PMTAddES(&pmt, 0x06, 0x0104)) {
    sectab_teletext_dr_t tt{};
    tt.i_pages_number = 2;
    std::memcpy(tt.p_pages[0].i_iso6392_language_code, "eng", 3);
    tt.p_pages[0].i_teletext_type = 0x01; // initial page
    tt.p_pages[0].i_teletext_magazine_number = 1;
    tt.p_pages[0].i_teletext_page_number = 0x00; // page 100
    std::memcpy(tt.p_pages[1].i_iso6392_language_code, "deu", 3);
    tt.p_pages[1].i_teletext_type = 0x02;         // subtitle page
    tt.p_pages[1].i_teletext_magazine_number = 0; // magazine 8
    tt.p_pages[1].i_teletext_page_number = 0x88;  // page 888
    append(teletext->p_first_descriptor, sectab_GenTeletextDr(&tt, 0));
  }
  if (sectab_pmt_es_t* subtitles = sectab_PMTAddES(&pmt, 0x06, 0x0105)) {
    sectab_subtitling_dr_t st{};
    st.i_subtitles_number = 2;
    const char* languages[] = {"eng", "deu"};
    for (uint8_t k = 0; k < 2; ++k) {
      std::memcpy(st.p_subtitle[k].i_iso6392_language_code, languages[k], 3);
      st.p_subtitle[k].i_subtitling_type = 0x10; // DVB subtitles, no aspect ratio critical
      st.p_subtitle[k].i_composition_page_id = static_cast<uint16_t>(k + 1);
      st.p_subtitle[k].i_ancillary_page_id = static_cast<uint16_t>(k + 1);
    }
    append(subtitles->p_first_descriptor, sectab_GenSubtitlingDr(&st, 0));
  }
  if (sectab_pmt_es_t* vbi_stream = sectab_PMTAddES(&pmt, 0x06, 0x0106)) {
    auto vbi = std::make_unique<sectab_vbi_dr_t>(); // 43 kB: not on the stack
    vbi->i_services_number = 3;
    vbi->p_services[0].i_data_service_id = 0x01; // EBU teletext
    vbi->p_services[0].i_lines = 2;
    vbi->p_services[0].p_lines[0] = {1, 7};
    vbi->p_services[0].p_lines[1] = {0, 20};
    vbi->p_services[1].i_data_service_id = 0x04; // VPS
    vbi->p_services[1].i_lines = 1;
    vbi->p_services[1].p_lines[0] = {1, 16};
    vbi->p_services[2].i_data_service_id = 0xF0; // a reserved service: its line byte is reserved too
    vbi->p_services[2].i_lines = 1;
    append(vbi_stream->p_first_descriptor, sectab_GenVBIDataDr(vbi.get(), 0));
  }
}

// Program 1: MPEG-2 video and two audio languages; version 1 adds a maximum bitrate.
void put_pmt1(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version) {
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 1, version, 1, 0x0101);
  if (version > 0) {
    sectab_max_bitrate_dr_t rate{};
    rate.i_max_bitrate = 20000; // units of 50 bytes/s: 8 Mbit/s
    append(pmt.p_first_descriptor, sectab_GenMaxBitrateDr(&rate, 0));
  }
  sectab_pmt_es_t* video = sectab_PMTAddES(&pmt, 0x02, 0x0101);
  sectab_vstream_dr_t vs{};
  vs.i_frame_rate_code = 3;
  vs.b_mpeg2 = 1;
  vs.i_profile_level_indication = 0x48;
  vs.i_chroma_format = 1;
  if (video != nullptr) append(video->p_first_descriptor, sectab_GenVStreamDr(&vs, 0));
  const char* languages[] = {"eng", "deu"};
  for (int i = 0; i < 2; ++i) {
    sectab_pmt_es_t* audio = sectab_PMTAddES(&pmt, 0x04, static_cast<uint16_t>(0x0102 + i));
    if (audio == nullptr) continue;
    sectab_astream_dr_t as{};
    as.i_layer = 2;
    append(audio->p_first_descriptor, sectab_GenAStreamDr(&as, 0));
    sectab_iso639_dr_t lang{};
    lang.i_code_count = 1;
    std::memcpy(lang.code[0].iso_639_code, languages[i], 3);
    append(audio->p_first_descriptor, sectab_GenISO639Dr(&lang, 0));
  }
  add_teletext_streams(pmt);
  Chain chain(sectab_GenPMTSections(&pmt));
  sectab_EmptyPMT(&pmt);
  pk.put_chain(0x0100, chain.head, out);
}

// Program 2: an H.264 stream with a registration descriptor, a private stream, and the splice
// information of SCTE 35 (stream_type 0x86, announced by the "CUEI" registration of the program).
void put_pmt2(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 2, 0, 1, 0x0201);
  sectab_registration_dr_t cuei{};
  cuei.i_format_identifier = 0x43554549; // "CUEI"
  append(pmt.p_first_descriptor, sectab_GenRegistrationDr(&cuei, 0));
  sectab_pmt_es_t* video = sectab_PMTAddES(&pmt, 0x1B, 0x0201);
  sectab_registration_dr_t reg{};
  reg.i_format_identifier = 0x48444D56; // "HDMV"
  if (video != nullptr) append(video->p_first_descriptor, sectab_GenRegistrationDr(&reg, 0));
  sectab_pmt_es_t* data = sectab_PMTAddES(&pmt, 0x06, 0x0202);
  const uint8_t unknown[] = {0xDE, 0xAD}; // a descriptor without a codec: shown raw
  if (data != nullptr) sectab_PMTESAddDescriptor(data, 0xC0, sizeof unknown, unknown);
  if (sectab_pmt_es_t* splice = sectab_PMTAddES(&pmt, 0x86, kSplicePid)) {
    sectab_cuei_dr_t cue{};
    cue.i_cue_stream_type = 0x01; // every splice command
    append(splice->p_first_descriptor, sectab_GenCUEIDr(&cue));
  }
  Chain chain(sectab_GenPMTSections(&pmt));
  sectab_EmptyPMT(&pmt);
  pk.put_chain(0x0200, chain.head, out);
}

void add_service(sectab_sdt_t& sdt, uint16_t service_id, int eit_schedule, int free_ca, std::string_view name) {
  sectab_sdt_service_t* service = sectab_SDTAddService(&sdt, service_id, eit_schedule, 1, 4, free_ca);
  if (service == nullptr) return;
  sectab_service_dr_t sd{};
  sd.i_service_type = 0x01; // digital television
  sd.i_service_provider_name_length = copy_text<uint8_t>(sd.i_service_provider_name, "sectab");
  sd.i_service_name_length = copy_text<uint8_t>(sd.i_service_name, name);
  append(service->p_first_descriptor, sectab_GenServiceDr(&sd, 0));
}

// The services of the two programs; the second one's name is in ISO/IEC 8859-9, which its first
// byte 0x05 selects, and it is scrambled.
void put_sdt(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_sdt_t sdt;
  sectab_InitSDT(&sdt, kTsId, 0, 1, kNetworkId);
  add_service(sdt, 1, 1, 0, "Sectab One");
  if (sdt.p_first_service != nullptr) {
    sectab_bouquet_name_dr_t bouquet{};
    bouquet.i_name_length = copy_text<uint8_t>(bouquet.i_char, "Sectab Bouquet");
    append(sdt.p_first_service->p_first_descriptor, sectab_GenBouquetNameDr(&bouquet, 0));
  }
  add_service(sdt, 2, 0, 1, "\x05\xC7ocuk Kanal\xFD"); // "Çocuk Kanalı"
  Chain chain(sectab_GenSDTSections(&sdt));
  sectab_EmptySDT(&sdt);
  pk.put_chain(kSdtPid, chain.head, out);
}

// start_time: the Modified Julian Date, then hours, minutes and seconds in BCD.
constexpr uint64_t kDay = 61396; // 2026-12-22
constexpr uint64_t at(uint64_t mjd, uint32_t bcd_hms) {
  return mjd << 24 | bcd_hms;
}

sectab_eit_event_t* add_event(sectab_eit_t& eit, uint16_t event_id, uint64_t start, uint32_t duration,
                              uint8_t running_status, const char* language, std::string_view name,
                              std::string_view text) {
  sectab_eit_event_t* event = sectab_EITAddEvent(&eit, event_id, start, duration, running_status, 0);
  if (event == nullptr) return nullptr;
  sectab_short_event_dr_t se{};
  std::memcpy(se.i_iso_639_code, language, 3);
  se.i_event_name_length = copy_text<int32_t>(se.i_event_name, name);
  se.i_text_length = copy_text<int32_t>(se.i_text, text);
  append(event->p_first_descriptor, sectab_GenShortEventDr(&se, 0));
  return event;
}

// The events of one EIT section: the caller fills the record, this writes and sends it.
class EitSection {
public:
  EitSection(uint16_t service_id, uint8_t version, uint8_t segment_last, uint8_t last_table_id) {
    sectab_InitEIT(&eit_, service_id, version, 1, kTsId, kNetworkId, segment_last, last_table_id);
  }
  ~EitSection() { sectab_EmptyEIT(&eit_); }
  EitSection(const EitSection&) = delete;
  EitSection& operator=(const EitSection&) = delete;
  sectab_eit_t& eit() { return eit_; }
  void put(Packetizer& pk, std::vector<uint8_t>& out, uint8_t table_id, uint8_t number, uint8_t last_number) {
    Chain chain(eit_section(eit_, table_id, number, last_number));
    pk.put_chain(kEitPid, chain.head, out);
  }

private:
  sectab_eit_t eit_;
};

// The event on air in the present/following table of program 1: an extended event and a parental
// rating besides its short event, and a name in the default table with a diacritical mark sent in
// front of its letter ("Café").
void add_talk_show(sectab_eit_t& eit, uint8_t running_status) {
  sectab_eit_event_t* e = add_event(eit, 0x0101, at(kDay, 0x100000), 0x013000, running_status, "eng",
                                    "Caf\xC2"
                                    "e Society",
                                    "Talk and music.");
  if (e == nullptr) return;
  static const uint8_t kDescription[] = "Host";
  static const uint8_t kItem[] = "Ann Smith";
  static const uint8_t kText[] = "Live from the studio.";
  sectab_extended_event_dr_t ee{};
  std::memcpy(ee.i_iso_639_code, "eng", 3);
  ee.i_entry_count = 1;
  ee.i_item_description_length[0] = sizeof kDescription - 1;
  ee.i_item_description[0] = const_cast<uint8_t*>(kDescription);
  ee.i_item_length[0] = sizeof kItem - 1;
  ee.i_item[0] = const_cast<uint8_t*>(kItem);
  ee.i_text_length = sizeof kText - 1;
  ee.i_text = const_cast<uint8_t*>(kText);
  append(e->p_first_descriptor, sectab_GenExtendedEventDr(&ee, 0));
  sectab_parental_rating_dr_t rating{};
  rating.i_ratings_number = 1;
  rating.p_parental_rating[0].i_country_code = 0x474252; // "GBR"
  rating.p_parental_rating[0].i_rating = 0x09;           // from the age of 12
  append(e->p_first_descriptor, sectab_GenParentalRatingDr(&rating, 0));
}

// The news carry the label of their announced start for video recorders (PDC): 22 December, 11:30.
void add_news(sectab_eit_t& eit, uint8_t running_status) {
  // UTF-8, selected by the first byte 0x15: "Nachrichten – Überblick".
  sectab_eit_event_t* e = add_event(eit, 0x0102, at(kDay, 0x113000), 0x004500, running_status, "deu",
                                    "\x15Nachrichten \xE2\x80\x93 \xC3\x9C"
                                    "berblick",
                                    "\x15Wetter und Verkehr");
  if (e == nullptr) return;
  const sectab_PDC_dr_t pdc{{22, 12, 11, 30}};
  append(e->p_first_descriptor, sectab_GenPDCDr(&pdc, 0));
}

// Present/following of both programs (actual transport stream, table_id 0x4E). In version 1 the
// talk show has ended and the news are on air. Program 2 sends no following event: its section 1
// is empty.
void put_eit_pf(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version) {
  {
    EitSection present(1, version, 1, 0x4E);
    if (version == 0)
      add_talk_show(present.eit(), 4);
    else
      add_news(present.eit(), 4);
    present.put(pk, out, 0x4E, 0, 1);
    EitSection following(1, version, 1, 0x4E);
    if (version == 0)
      add_news(following.eit(), 1);
    else
      add_event(following.eit(), 0x0103, at(kDay, 0x121500), 0x010000, 1, "eng", "Weather", "");
    following.put(pk, out, 0x4E, 1, 1);
  }
  EitSection present(2, 0, 1, 0x4E);
  add_event(present.eit(), 0x0201, at(kDay, 0x100000), 0x003000, 4, "tur", "\x05\xC7izgi Film",
            "\x05\xC7ocuklar i\xE7in"); // "Çizgi Film", "Çocuklar için"
  present.put(pk, out, 0x4E, 0, 1);
  EitSection following(2, 0, 1, 0x4E);
  following.put(pk, out, 0x4E, 1, 1);
}

// A segmented schedule of program 1 (table_id 0x50): sections 0 and 1 end the first segment, 8 is
// the whole of a later one, and the numbers 2 to 7 in between are never sent.
void put_eit_schedule(Packetizer& pk, std::vector<uint8_t>& out) {
  EitSection first(1, 0, 1, 0x50);
  add_talk_show(first.eit(), 0);
  add_news(first.eit(), 0);
  first.put(pk, out, 0x50, 0, 8);
  EitSection second(1, 0, 1, 0x50);
  add_event(second.eit(), 0x0103, at(kDay, 0x121500), 0x010000, 0, "eng", "Weather", "");
  second.put(pk, out, 0x50, 1, 8);
  EitSection later(1, 0, 8, 0x50);
  add_event(later.eit(), 0x0110, at(kDay + 1, 0x000000), 0x060000, 0, "eng", "Night Music", "");
  later.put(pk, out, 0x50, 8, 8);
}

// The network of the sample (actual, table_id 0x40) with its two transport streams, one on a
// terrestrial channel at 474 MHz and one on a satellite at 19.2 degrees east; and a neighbouring
// cable network (other, 0x41). The network name has no codec: it is shown raw.
void put_nit_actual(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_nit_t nit;
  sectab_InitNIT(&nit, kNetworkId, 0, 1);
  static const char kName[] = "Sectab Network";
  sectab_NITAddDescriptor(&nit, 0x40, sizeof kName - 1, reinterpret_cast<const uint8_t*>(kName));
  if (sectab_nit_ts_t* ts = sectab_NITAddTS(&nit, kTsId, kNetworkId)) {
    sectab_terr_deliv_sys_dr_t terr{};
    terr.i_centre_frequency = 47400000; // units of 10 Hz
    terr.i_constellation = 2;           // 64-QAM
    terr.i_code_rate_hp_stream = 2;     // 2/3
    terr.i_guard_interval = 2;          // 1/8
    terr.i_transmission_mode = 1;       // 8k
    append(ts->p_first_descriptor, sectab_GenTerrDelivSysDr(&terr, 0));
  }
  if (sectab_nit_ts_t* ts = sectab_NITAddTS(&nit, 0x0002, kNetworkId)) {
    sectab_sat_deliv_sys_dr_t sat{};
    sat.i_frequency = 0x01175781;    // BCD: 011.75781 GHz
    sat.i_orbital_position = 0x0192; // BCD: 019.2 degrees
    sat.i_west_east_flag = 1;        // east
    sat.i_modulation_system = 1;     // DVB-S2
    sat.i_modulation_type = 2;       // 8PSK
    sat.i_symbol_rate = 0x0275000;   // BCD: 027.5000 Msymbol/s
    sat.i_fec_inner = 3;             // 3/4
    append(ts->p_first_descriptor, sectab_GenSatDelivSysDr(&sat, 0));
  }
  Chain chain(sectab_GenNITSections(&nit, 0x40));
  sectab_EmptyNIT(&nit);
  pk.put_chain(kNitPid, chain.head, out);
}

void put_nit_other(Packetizer& pk, std::vector<uint8_t>& out) {
  constexpr uint16_t kCableNetwork = 0x2F02;
  sectab_nit_t nit;
  sectab_InitNIT(&nit, kCableNetwork, 3, 1);
  if (sectab_nit_ts_t* ts = sectab_NITAddTS(&nit, 0x0003, kCableNetwork)) {
    sectab_cable_deliv_sys_dr_t cable{};
    cable.i_frequency = 0x03460000;  // BCD: 0346.0000 MHz
    cable.i_fec_outer = 2;           // RS(204/188)
    cable.i_modulation = 0x03;       // 64-QAM
    cable.i_symbol_rate = 0x0069000; // BCD: 006.9000 Msymbol/s
    cable.i_fec_inner = 0xF;         // no convolutional coding
    append(ts->p_first_descriptor, sectab_GenCableDelivSysDr(&cable, 0));
  }
  Chain chain(sectab_GenNITSections(&nit, 0x41));
  sectab_EmptyNIT(&nit);
  pk.put_chain(kNitPid, chain.head, out);
}

// The bouquet of both services, announced first as the next version (current_next_indicator 0)
// and later sent as the current one: the decoder then signals the activation of the version.
void put_bat(Packetizer& pk, std::vector<uint8_t>& out, int current_next) {
  sectab_bat_t bat;
  sectab_InitBAT(&bat, 0x1001, 0, current_next);
  sectab_bouquet_name_dr_t name{};
  name.i_name_length = copy_text<uint8_t>(name.i_char, "Sectab Bouquet");
  append(bat.p_first_descriptor, sectab_GenBouquetNameDr(&name, 0));
  if (sectab_bat_ts_t* ts = sectab_BATAddTS(&bat, kTsId, kNetworkId)) {
    // service_list_descriptor, without a codec: services 1 and 2, digital television.
    const uint8_t services[] = {0x00, 0x01, 0x01, 0x00, 0x02, 0x01};
    sectab_BATTSAddDescriptor(ts, 0x41, sizeof services, services);
  }
  Chain chain(sectab_GenBATSections(&bat));
  sectab_EmptyBAT(&bat);
  pk.put_chain(kSdtPid, chain.head, out);
}

// The time: a TDT (a record without descriptors), or a TOT with the local time offsets of three
// countries: the United Kingdom and Germany ahead of UTC by 0 and 1 hours until summer time on
// 28 March 2027, and a region of Brazil behind it by 3 hours.
void put_time(Packetizer& pk, std::vector<uint8_t>& out, uint64_t utc_time, bool with_offsets) {
  sectab_tot_t tot;
  sectab_InitTOT(&tot, utc_time);
  if (with_offsets) {
    constexpr uint64_t kSummerTime = at(61492, 0x010000); // 2027-03-28 01:00:00
    sectab_local_time_offset_dr_t lto{};
    const struct {
      const char* country;
      uint8_t region, polarity;
      uint16_t offset, next;
    } entries[] = {{"GBR", 0, 0, 0x0000, 0x0100}, {"DEU", 0, 0, 0x0100, 0x0200}, {"BRA", 1, 1, 0x0300, 0x0300}};
    for (const auto& e : entries) {
      sectab_local_time_offset_t& o = lto.p_local_time_offset[lto.i_local_time_offsets_number++];
      std::memcpy(o.i_country_code, e.country, 3);
      o.i_country_region_id = e.region;
      o.i_local_time_offset_polarity = e.polarity;
      o.i_local_time_offset = e.offset;
      o.i_time_of_change = kSummerTime;
      o.i_next_time_offset = e.next;
    }
    append(tot.p_first_descriptor, sectab_GenLocalTimeOffsetDr(&lto, 0));
  }
  Chain chain(sectab_GenTOTSections(&tot));
  sectab_EmptyTOT(&tot);
  pk.put_chain(kTimePid, chain.head, out);
}

// A splice_null command (SCTE 35, 9.7.1) with a PTS adjustment above 2^32 and an avail descriptor
// (tag 0x00, identifier "CUEI", provider_avail_id 1), on the PID that program 2 lists.
void put_splice(Packetizer& pk, std::vector<uint8_t>& out) {
  sectab_sis_t sis;
  sectab_InitSIS(&sis, 0);
  sis.i_pts_adjustment = 0x123456789;
  const uint8_t avail[] = {'C', 'U', 'E', 'I', 0x00, 0x00, 0x00, 0x01};
  sectab_SISAddDescriptor(&sis, 0x00, sizeof avail, avail);
  sis.i_descriptors_length = 2 + sizeof avail;
  Chain chain(sectab_GenSISSections(&sis));
  sectab_EmptySIS(&sis);
  pk.put_chain(kSplicePid, chain.head, out);
}

} // namespace

std::vector<uint8_t> make_sample_stream() {
  std::vector<uint8_t> out;
  Packetizer pk;
  // Repetitions are delivered once; then the PAT, program 1's PMT and program 1's present/following
  // events change version, and the BAT becomes current. Every TDT and TOT is delivered: a TDT in
  // each round, ten seconds after the one before, and a TOT in the first round of each part. The
  // splice information is sent once.
  const auto time_of = [](int round) { return at(kDay, 0x100000 + 0x10 * static_cast<uint32_t>(round)); };
  int round = 0;
  for (int r = 0; r < 3; ++r, ++round) {
    put_pat(pk, out, 0, 2);
    put_cat(pk, out);
    put_pmt1(pk, out, 0);
    put_pmt2(pk, out);
    put_nit_actual(pk, out);
    put_nit_other(pk, out);
    put_sdt(pk, out);
    put_bat(pk, out, 0);
    put_eit_pf(pk, out, 0);
    put_eit_schedule(pk, out);
    put_time(pk, out, time_of(round), false);
    if (r == 0) put_time(pk, out, time_of(round), true);
    if (r == 0) put_splice(pk, out);
  }
  for (int r = 0; r < 2; ++r, ++round) {
    put_pat(pk, out, 1, 2);
    put_pmt1(pk, out, 1);
    put_pmt2(pk, out);
    put_nit_actual(pk, out);
    put_sdt(pk, out);
    put_bat(pk, out, 1);
    put_eit_pf(pk, out, 1);
    put_time(pk, out, time_of(round), false);
    if (r == 0) put_time(pk, out, time_of(round), true);
  }
  return out;
}

} // namespace sectab_tool
