// The tables that the benchmarks send, and the C callbacks that count and release what the
// decoders deliver.
#include "bench_tables.hpp"

#include <cstdlib>

#include "demux.h"

namespace sectab_bench {

// Programs numbered from 1 on PIDs from 0x0100.
sectab_pat_t make_pat(int programs, uint8_t version) {
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, version, 1);
  for (int i = 0; i < programs; ++i)
    sectab_PATAddProgram(&pat, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x0100 + i % 0x1E00));
  return pat;
}

// A program as broadcasters send them: a CA descriptor on the program, and on every stream a stream
// identifier, a language and a registration descriptor (20 bytes per stream with its entry). 50
// streams fill a 1024-byte section to 2 bytes from its payload end.
sectab_pmt_t make_pmt(int streams, uint8_t version) {
  static constexpr uint8_t kCa[] = {0x0B, 0x00, 0xE5, 0x00};
  static constexpr uint8_t kLanguage[] = {'e', 'n', 'g', 0x00};
  static constexpr uint8_t kRegistration[] = {'A', 'C', '-', '3'};
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, kPmtProgram, version, 1, 0x0101);
  sectab_PMTAddDescriptor(&pmt, 0x09, sizeof kCa, kCa);
  for (int i = 0; i < streams; ++i) {
    sectab_pmt_es_t* es = sectab_PMTAddES(&pmt, i % 2 == 0 ? 0x1B : 0x06, static_cast<uint16_t>(0x0101 + i));
    if (es == nullptr) continue;
    const auto tag = static_cast<uint8_t>(i);
    sectab_PMTESAddDescriptor(es, 0x52, 1, &tag);
    sectab_PMTESAddDescriptor(es, 0x0A, sizeof kLanguage, kLanguage);
    sectab_PMTESAddDescriptor(es, 0x05, sizeof kRegistration, kRegistration);
  }
  return pmt;
}

// Services as broadcasters list them: a service descriptor with a provider and a service name
// (21 bytes with its tag and length) and the 5-byte entry: 38 services fill one section.
sectab_sdt_t make_sdt(int services, uint8_t version) {
  static constexpr uint8_t kService[] = {0x01, 0x05, 'P', 'r', 'o', 'v', 'r', 0x0B, 'S', 'e',
                                         'r',  'v',  'i', 'c', 'e', ' ', 'O', 'n',  'e'};
  sectab_sdt_t sdt;
  sectab_InitSDT(&sdt, 0x0001, version, 1, 0x0022);
  for (int i = 0; i < services; ++i) {
    sectab_sdt_service_t* s = sectab_SDTAddService(&sdt, static_cast<uint16_t>(0x0100 + i), 0, 1, 4, 0);
    if (s != nullptr) sectab_SDTServiceAddDescriptor(s, 0x48, sizeof kService, kService);
  }
  return sdt;
}

// The CAT of a stream scrambled under `systems` CA systems: a CA descriptor for each, with a few
// bytes of private data (8 bytes with its tag and length). 126 fill one section.
sectab_cat_t make_cat(int systems, uint8_t version) {
  sectab_cat_t cat;
  sectab_InitCAT(&cat, version, 1);
  for (int i = 0; i < systems; ++i) {
    const auto system = static_cast<uint16_t>(0x0B00 + i);
    const auto pid = static_cast<uint16_t>(0x1F00 + i % 0xFF);
    const uint8_t body[] = {static_cast<uint8_t>(system >> 8),
                            static_cast<uint8_t>(system),
                            static_cast<uint8_t>(0xE0 | pid >> 8),
                            static_cast<uint8_t>(pid),
                            0x01,
                            0x02};
    sectab_CATAddDescriptor(&cat, 0x09, sizeof body, body);
  }
  return cat;
}

// Events of a schedule, an hour each from 2024-06-01 18:00 UTC: a short event descriptor in English
// with a name and a line of text (48 bytes with its tag and length), a content descriptor and a
// parental rating (12 bytes with their tags and lengths); 72 bytes with the event's header. 56
// events fill a 4096-byte EIT section.
sectab_eit_t make_eit(int events, uint8_t version) {
  static constexpr uint8_t kShortEvent[] = {'e', 'n', 'g', 11,  'E', 'v', 'e', 'n', 't', ' ', 'n', 'a',
                                            'm', 'e', 's', 30,  'A', ' ', 'l', 'i', 'n', 'e', ' ', 'o',
                                            'f', ' ', 't', 'e', 'x', 't', ' ', 'a', 'b', 'o', 'u', 't',
                                            ' ', 't', 'h', 'e', ' ', 'e', 'v', 'e', 'n', 't'};
  static constexpr uint8_t kContent[] = {0x10, 0x00, 0x23, 0x00};
  static constexpr uint8_t kRating[] = {'d', 'e', 'u', 0x09};
  sectab_eit_t eit;
  sectab_InitEIT(&eit, 0x0101, version, 1, 0x0001, 0x0022, 0, 0x50);
  for (int i = 0; i < events; ++i) {
    const int hour = (18 + i) % 24, day = (18 + i) / 24;
    const uint64_t start = static_cast<uint64_t>(0xEC2E + day) << 24 | static_cast<uint64_t>(hour / 10 << 4 | hour % 10)
                                                                           << 16;
    sectab_eit_event_t* e = sectab_EITAddEvent(&eit, static_cast<uint16_t>(0x1000 + i), start, 0x010000, 1, 0);
    if (e == nullptr) continue;
    sectab_EITEventAddDescriptor(e, 0x4D, sizeof kShortEvent, kShortEvent);
    sectab_EITEventAddDescriptor(e, 0x54, sizeof kContent, kContent);
    sectab_EITEventAddDescriptor(e, 0x55, sizeof kRating, kRating);
  }
  return eit;
}

// A network as a cable operator describes it: a network name, then transport streams with a cable
// delivery system and a service list of 8 services (15 + 28 bytes with the 6-byte entry: 46
// bytes). 21 transport streams fill one section.
sectab_nit_t make_nit(int streams, uint8_t version) {
  static constexpr uint8_t kName[] = {'s', 'e', 'c', 't', 'a', 'b', ' ', 'n', 'e', 't'};
  static constexpr uint8_t kCable[] = {0x03, 0x46, 0x00, 0x00, 0xFF, 0xF2, 0x03, 0x00, 0x69, 0x00, 0x05};
  static constexpr uint8_t kServices[] = {0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x01, 0x04, 0x01,
                                          0x01, 0x05, 0x01, 0x01, 0x06, 0x01, 0x01, 0x07, 0x01, 0x01, 0x08, 0x01};
  sectab_nit_t nit;
  sectab_InitNIT(&nit, 0x3001, version, 1);
  sectab_NITAddDescriptor(&nit, 0x40, sizeof kName, kName);
  for (int i = 0; i < streams; ++i) {
    sectab_nit_ts_t* ts = sectab_NITAddTS(&nit, static_cast<uint16_t>(i + 1), 0x0022);
    if (ts == nullptr) continue;
    sectab_NITTSAddDescriptor(ts, 0x44, sizeof kCable, kCable);
    sectab_NITTSAddDescriptor(ts, 0x41, sizeof kServices, kServices);
  }
  return nit;
}

// A bouquet of the same shape as make_nit's network (a bouquet name, transport streams with the same
// descriptors), so that the two figures compare the tables' own code.
sectab_bat_t make_bat(int streams, uint8_t version) {
  sectab_nit_t nit = make_nit(streams, version);
  sectab_bat_t bat;
  sectab_InitBAT(&bat, 0x1001, version, 1);
  for (const sectab_descriptor_t* d = nit.p_first_descriptor; d != nullptr; d = d->p_next)
    sectab_BATBouquetAddDescriptor(&bat, 0x47, d->i_length, d->p_data);
  for (const sectab_nit_ts_t* t = nit.p_first_ts; t != nullptr; t = t->p_next) {
    sectab_bat_ts_t* ts = sectab_BATAddTS(&bat, t->i_ts_id, t->i_orig_network_id);
    if (ts == nullptr) continue;
    for (const sectab_descriptor_t* d = t->p_first_descriptor; d != nullptr; d = d->p_next)
      sectab_BATTSAddDescriptor(ts, d->i_tag, d->i_length, d->p_data);
  }
  sectab_EmptyNIT(&nit);
  return bat;
}

// A TOT as broadcast in a country of one time zone: one local time offset descriptor of one region
// (13 bytes), or of 19 regions as a multi-zone network sends it (2 descriptors). range(0) regions.
sectab_tot_t make_tot(int regions) {
  static constexpr uint8_t kRegion[] = {'d', 'e', 'u', 0x02, 0x01, 0x00, 0xE9, 0x67, 0x01, 0x00, 0x00, 0x02, 0x00};
  sectab_tot_t tot;
  sectab_InitTOT(&tot, 0xE9670A0000);
  uint8_t body[255];
  size_t used = 0;
  for (int r = 0; r < regions; ++r) {
    if (used + sizeof kRegion > 247) { // a descriptor holds 19 regions
      sectab_TOTAddDescriptor(&tot, 0x58, static_cast<uint8_t>(used), body);
      used = 0;
    }
    for (uint8_t b : kRegion) body[used++] = b;
  }
  if (used > 0) sectab_TOTAddDescriptor(&tot, 0x58, static_cast<uint8_t>(used), body);
  return tot;
}

// A splice_insert as an ad break sends it (command type 5, the 20-byte command written as zeros by
// the generator) with `descriptors` segmentation descriptors of 17 bytes with their tags and
// lengths.
sectab_sis_t make_sis(int descriptors) {
  static constexpr uint8_t kSegmentation[] = {'C',  'U',  'E',  'I',  0x00, 0x00, 0x00, 0x01,
                                              0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x30};
  sectab_sis_t sis;
  sectab_InitSIS(&sis, 0);
  sis.i_pts_adjustment = 0x12345678;
  sis.cw_index = 0xFF;
  sis.i_splice_command_type = 0x05;
  sis.i_splice_command_length = 20;
  for (int i = 0; i < descriptors; ++i) sectab_SISAddDescriptor(&sis, 0x02, sizeof kSegmentation, kSegmentation);
  sis.i_descriptors_length = static_cast<uint16_t>(descriptors * (2 + sizeof kSegmentation));
  return sis;
}

void attach_dvb(void* data, sectab_handle h, uint8_t table_id, uint16_t extension) {
  if (table_id == 0x42 || table_id == 0x46)
    sectab_AttachSDT(h, table_id, extension, release_sdt, data);
  else if (table_id >= 0x4E && table_id <= 0x6F)
    sectab_AttachEIT(h, table_id, extension, release_eit, data);
  else if (table_id == 0x40 || table_id == 0x41)
    sectab_AttachNIT(h, table_id, extension, release_nit, data);
  else if (table_id == 0x4A)
    sectab_AttachBAT(h, table_id, extension, release_bat, data);
  else if (table_id == 0x70 || table_id == 0x73)
    sectab_AttachTOT(h, table_id, extension, release_tot, data);
}

} // namespace sectab_bench
