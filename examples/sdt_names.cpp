// The service names of the SDTs of a transport stream, on the C++ interface.
//
// The SDTs (actual and other transport stream, table_id 0x42 and 0x46) share PID 0x11 with the
// BATs, one subtable per (table_id, transport_stream_id): a demultiplexer reads the PID, and its
// new-subtable handler attaches an SDT decoder for each SDT subtable it meets (BATs find none and
// are dropped). Each SDT version prints its services with the provider and service names of their
// service descriptor (tag 0x48), decoded through sectab::decode. The names are DVB strings whose
// first byte may select a character table (ETSI EN 300 468, Annex A); they are printed as sent,
// bytes outside printable ASCII as \xNN.
//
// Usage: sdt_names FILE.ts
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <sectab/sectab.hpp>

namespace {

void print_name(const uint8_t* bytes, size_t length) {
  std::putchar('"');
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
      std::printf("\\x%02x", c);
    else
      std::putchar(c);
  }
  std::putchar('"');
}

void print_sdt(uint8_t table_id, const sectab_sdt_t& sdt) {
  std::printf("SDT table_id 0x%02x transport_stream_id %u version %u original_network_id %u\n", table_id, sdt.i_ts_id,
              sdt.i_version, sdt.i_network_id);
  for (const sectab_sdt_service_t& s : sectab::services(sdt)) {
    std::printf("service %u", s.i_service_id);
    for (sectab_descriptor_t& d : sectab::descriptors(s)) {
      if (d.i_tag != 0x48) continue;
      // Null (with a diagnostic line) for a service descriptor too short to read.
      const auto* sd = sectab::decode<sectab_service_dr_t>(d);
      if (sd == nullptr) continue;
      // A name that ran past its descriptor was not copied: its length stays as sent, capped here
      // to the bytes the record holds.
      std::printf(" type 0x%02x provider ", sd->i_service_type);
      print_name(sd->i_service_provider_name, std::min<size_t>(sd->i_service_provider_name_length, 252));
      std::printf(" name ");
      print_name(sd->i_service_name, std::min<size_t>(sd->i_service_name_length, 252));
    }
    std::printf("\n");
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.ts\n", argv[0]);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 1;
  const std::vector<uint8_t> ts{std::istreambuf_iterator<char>(in), {}};

  auto demux = sectab::attach_demux([](sectab::Subtables& subtables, uint8_t table_id, uint16_t extension) {
    if (table_id != 0x42 && table_id != 0x46) return;
    subtables.attach<sectab_sdt_t>(table_id, extension,
                                   [table_id](const sectab_sdt_t& sdt) { print_sdt(table_id, sdt); });
  });
  if (!demux) return 1;
  sectab::push_packets(demux.handle(), ts, 0x0011);
  return 0; // demux detaches the demultiplexer and its SDT decoders
}
