// libdvbv5's table parsers over single sections, with the CRC_32 test that its section reader
// applies before parsing (the parsers themselves take the bytes as they are).
#include "workloads.hpp"

#ifdef SIDEBYSIDE_HAVE_DVBV5

#include <cstdlib>
#include <cstring>

#include <libdvbv5/cat.h>
#include <libdvbv5/crc32.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/eit.h>
#include <libdvbv5/nit.h>
#include <libdvbv5/pat.h>
#include <libdvbv5/pmt.h>
#include <libdvbv5/sdt.h>

namespace sidebyside {

namespace {

// Set while a parser reports that it could not decode a descriptor: the table it returns is then
// incomplete (and its release may read uninitialised pointers), so the section counts as refused.
bool gave_up = false;

void quiet_log(int, const char* fmt, ...) {
  if (std::strstr(fmt, "Couldn't handle") != nullptr) gave_up = true;
}

// The parsers log through a frontend record; a dummy one has no device behind it, and its log
// function is replaced by one that keeps the report free of their lines.
dvb_v5_fe_parms* parms() {
  static dvb_v5_fe_parms* p = [] {
    dvb_v5_fe_parms* d = dvb_fe_dummy();
    if (d == nullptr) std::abort();
    d->logfunc = quiet_log;
    return d;
  }();
  return p;
}

template <class T> long length(const T* first) {
  long n = 0;
  for (; first != nullptr; first = first->next) ++n;
  return n;
}

// One parser call: the table it allocates is released at once; a negative result is a refusal. The
// parsers take the section without its CRC_32 (given the 4 bytes, they warn of spurious bytes).
template <class T, class Init, class Count, class Free>
long parse(const Section& s, Init init, Count count, Free release) {
  T* table = nullptr;
  gave_up = false;
  const ssize_t r = init(parms(), s.bytes.data(), static_cast<ssize_t>(s.bytes.size() - 4), &table);
  long n = -1;
  if (r >= 0 && table != nullptr && !gave_up) n = count(*table);
  if (table != nullptr) release(table);
  return n;
}

long decode(const Section& s) {
  auto* bytes = const_cast<uint8_t*>(s.bytes.data());
  if (dvb_crc32(bytes, s.bytes.size(), 0xFFFFFFFF) != 0) return -1;
  switch (s.type) {
  case Type::pat:
    return parse<dvb_table_pat>(
        s, dvb_table_pat_init, [](const dvb_table_pat& t) { return length(t.program); }, dvb_table_pat_free);
  case Type::cat:
    return parse<dvb_table_cat>(
        s, dvb_table_cat_init, [](const dvb_table_cat& t) { return length(t.descriptor); }, dvb_table_cat_free);
  case Type::pmt:
    return parse<dvb_table_pmt>(
        s, dvb_table_pmt_init, [](const dvb_table_pmt& t) { return length(t.stream); }, dvb_table_pmt_free);
  case Type::nit:
    return parse<dvb_table_nit>(
        s, dvb_table_nit_init, [](const dvb_table_nit& t) { return length(t.transport); }, dvb_table_nit_free);
  case Type::sdt:
    return parse<dvb_table_sdt>(
        s, dvb_table_sdt_init, [](const dvb_table_sdt& t) { return length(t.service); }, dvb_table_sdt_free);
  case Type::eit:
    return parse<dvb_table_eit>(
        s, dvb_table_eit_init, [](const dvb_table_eit& t) { return length(t.event); }, dvb_table_eit_free);
  default:
    return -1;
  }
}

} // namespace

bool dvbv5_decoder(SectionDecoder& out) {
  // No parser for the BAT, the TDT, the TOT or the splice information section.
  const auto covers = [](Type t) {
    return t == Type::pat || t == Type::cat || t == Type::pmt || t == Type::nit || t == Type::sdt || t == Type::eit;
  };
  out = {"libdvbv5", covers, covers, decode};
  return true;
}

} // namespace sidebyside

#else

namespace sidebyside {
bool dvbv5_decoder(SectionDecoder&) {
  return false;
}
} // namespace sidebyside

#endif
