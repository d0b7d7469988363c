// GStreamer's MPEG-TS library over single sections: a section object made from the bytes, then the
// typed getter that parses the table (and tests the CRC_32 of the sections that carry one); and,
// for the tables it can write, section creation from the parsed table and its serialisation.
#include "workloads.hpp"

#ifdef SIDEBYSIDE_HAVE_GST

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/mpegts/mpegts.h>

#include <memory>

namespace sidebyside {

namespace {

void initialize() {
  static const bool done = [] {
    gst_init(nullptr, nullptr);
    gst_mpegts_initialize();
    return true;
  }();
  (void)done;
}

template <class T> long entries(const T* table, GPtrArray* T::*list) {
  return table != nullptr ? static_cast<long>((table->*list)->len) : -1;
}

long array_length(GPtrArray* a) {
  if (a == nullptr) return -1;
  const auto n = static_cast<long>(a->len);
  g_ptr_array_unref(a);
  return n;
}

// The section object takes the bytes it is given: they are copied for it, as a demultiplexer that
// hands its buffer over does.
GstMpegtsSection* section_of(const Section& s) {
  auto* data = static_cast<guint8*>(g_memdup2(s.bytes.data(), s.bytes.size()));
  return gst_mpegts_section_new(s.pid, data, s.bytes.size());
}

long parse(GstMpegtsSection* sec, Type type) {
  switch (type) {
  case Type::pat:
    return array_length(gst_mpegts_section_get_pat(sec));
  case Type::cat:
    return array_length(gst_mpegts_section_get_cat(sec));
  case Type::pmt:
    return entries(gst_mpegts_section_get_pmt(sec), &GstMpegtsPMT::streams);
  case Type::nit:
    return entries(gst_mpegts_section_get_nit(sec), &GstMpegtsNIT::streams);
  case Type::sdt:
    return entries(gst_mpegts_section_get_sdt(sec), &GstMpegtsSDT::services);
  case Type::bat:
    return entries(gst_mpegts_section_get_bat(sec), &GstMpegtsBAT::streams);
  case Type::eit:
    return entries(gst_mpegts_section_get_eit(sec), &GstMpegtsEIT::events);
  case Type::tdt: {
    GstDateTime* t = gst_mpegts_section_get_tdt(sec);
    if (t == nullptr) return -1;
    gst_date_time_unref(t);
    return 0;
  }
  case Type::tot:
    return entries(gst_mpegts_section_get_tot(sec), &GstMpegtsTOT::descriptors);
  case Type::sis:
    return entries(gst_mpegts_section_get_scte_sit(sec), &GstMpegtsSCTESIT::descriptors);
  }
  return -1;
}

long decode(const Section& s) {
  GstMpegtsSection* sec = section_of(s);
  if (sec == nullptr) return -1;
  const long n = parse(sec, s.type);
  gst_mpegts_section_unref(sec);
  return n;
}

// A section made from a parsed table, serialised, and released without the table: the creation
// functions take the table over, and the parsed table belongs to the section it came from.
uint64_t serialise(GstMpegtsSection* made) {
  if (made == nullptr) return 0;
  gsize size = 0;
  const guint8* bytes = gst_mpegts_section_packetize(made, &size);
  made->cached_parsed = nullptr;
  made->destroy_parsed = nullptr;
  gst_mpegts_section_unref(made);
  return bytes != nullptr ? size : 0;
}

} // namespace

bool gst_decoder(SectionDecoder& out) {
  initialize();
  // The TOT parser takes a section whatever its CRC_32: a TOT whose CRC_32 is damaged is parsed.
  out = {"GStreamer", [](Type) { return true; }, [](Type t) { return t != Type::tot; }, decode};
  return true;
}

std::vector<Workload> gst_generation(const std::array<SectionSet, kTypes>& sets) {
  initialize();
  Workload w{"GStreamer create+packetize", {}, {}, {}};
  for (Type type : kAllTypes) {
    // The parsed sections stay for the whole run: their tables are the input of every pass.
    auto sources = std::make_shared<std::vector<GstMpegtsSection*>>();
    if (type == Type::pat || type == Type::pmt || type == Type::sdt || type == Type::nit)
      for (const Section* s : sets[index_of(type)])
        if (GstMpegtsSection* sec = section_of(*s)) {
          if (parse(sec, type) >= 0)
            sources->push_back(sec);
          else
            gst_mpegts_section_unref(sec);
        }
    w.tables.push_back(sources->size());
    w.packets.push_back(0);
    if (sources->empty()) {
      w.passes.emplace_back();
      continue;
    }
    w.passes.emplace_back([sources, type] {
      uint64_t sum = 0;
      for (GstMpegtsSection* src : *sources) {
        switch (type) {
        case Type::pat: {
          // The programs are shared: one more reference for the section that takes them.
          GPtrArray* programs = gst_mpegts_section_get_pat(src);
          sum += serialise(gst_mpegts_section_from_pat(programs, src->subtable_extension));
          break;
        }
        case Type::pmt:
          sum += serialise(
              gst_mpegts_section_from_pmt(const_cast<GstMpegtsPMT*>(gst_mpegts_section_get_pmt(src)), src->pid));
          break;
        case Type::sdt:
          sum += serialise(gst_mpegts_section_from_sdt(const_cast<GstMpegtsSDT*>(gst_mpegts_section_get_sdt(src))));
          break;
        case Type::nit:
          sum += serialise(gst_mpegts_section_from_nit(const_cast<GstMpegtsNIT*>(gst_mpegts_section_get_nit(src))));
          break;
        default:
          break;
        }
      }
      return sum;
    });
  }
  return {w};
}

} // namespace sidebyside

#else

namespace sidebyside {
bool gst_decoder(SectionDecoder&) {
  return false;
}
std::vector<Workload> gst_generation(const std::array<SectionSet, kTypes>&) {
  return {};
}
} // namespace sidebyside

#endif
