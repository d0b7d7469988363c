// C++20 interface over the C calls of libsectab: owners that release what the library hands out,
// decoders and a demultiplexer that take any callable, ranges over the linked lists, the decoded
// form of a descriptor chosen by its record type, and a packetizer of sections into 188-byte packets.
// Header only; it throws nothing and needs neither exceptions nor RTTI. Every call wraps one C call,
// and nothing sits between a pushed packet and the library but an inlined forwarding function.
#ifndef SECTAB_SECTAB_HPP
#define SECTAB_SECTAB_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "demux.h"
#include "descriptor.h"
#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_04.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_06.h"
#include "descriptors/dr_07.h"
#include "descriptors/dr_08.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0b.h"
#include "descriptors/dr_0c.h"
#include "descriptors/dr_0d.h"
#include "descriptors/dr_0e.h"
#include "descriptors/dr_0f.h"
#include "descriptors/dr_42.h"
#include "descriptors/dr_43.h"
#include "descriptors/dr_44.h"
#include "descriptors/dr_45.h"
#include "descriptors/dr_47.h"
#include "descriptors/dr_48.h"
#include "descriptors/dr_4d.h"
#include "descriptors/dr_4e.h"
#include "descriptors/dr_52.h"
#include "descriptors/dr_55.h"
#include "descriptors/dr_56.h"
#include "descriptors/dr_58.h"
#include "descriptors/dr_59.h"
#include "descriptors/dr_5a.h"
#include "descriptors/dr_69.h"
#include "descriptors/dr_8a.h"
#include "psi.h"
#include "sectab.h"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace sectab {

constexpr size_t kPacketSize = 188;

// ---- owners of what the library allocates --------------------------------------------------------

struct SectionsDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
struct DescriptorsDeleter {
  void operator()(sectab_descriptor_t* d) const noexcept { sectab_DeleteDescriptors(d); }
};
// A chain of sections (every section after the first is released with it).
using Sections = std::unique_ptr<sectab_psi_section_t, SectionsDeleter>;
// A list of descriptors (every descriptor after the first is released with it).
using Descriptors = std::unique_ptr<sectab_descriptor_t, DescriptorsDeleter>;

// The function that releases the lists of a table record, by record type.
template <class T> struct TableTraits;
#define SECTAB_HPP_TABLE(T, EMPTY)                                                                                     \
  template <> struct TableTraits<T> {                                                                                  \
    static void empty(T* t) noexcept { EMPTY(t); }                                                                     \
  };
SECTAB_HPP_TABLE(sectab_pat_t, sectab_EmptyPAT)
SECTAB_HPP_TABLE(sectab_pmt_t, sectab_EmptyPMT)
SECTAB_HPP_TABLE(sectab_cat_t, sectab_EmptyCAT)
SECTAB_HPP_TABLE(sectab_sdt_t, sectab_EmptySDT)
SECTAB_HPP_TABLE(sectab_eit_t, sectab_EmptyEIT)
SECTAB_HPP_TABLE(sectab_nit_t, sectab_EmptyNIT)
SECTAB_HPP_TABLE(sectab_bat_t, sectab_EmptyBAT)
SECTAB_HPP_TABLE(sectab_tot_t, sectab_EmptyTOT)
SECTAB_HPP_TABLE(sectab_sis_t, sectab_EmptySIS)
#undef SECTAB_HPP_TABLE

template <class T>
concept TableRecord = requires(T* t) {
  TableTraits<T>::empty(t);
};

// Releases a table record the way the library documents it: its Empty function, then free().
template <TableRecord T> struct TableDeleter {
  void operator()(T* t) const noexcept {
    TableTraits<T>::empty(t);
    std::free(t);
  }
};
template <TableRecord T> using Table = std::unique_ptr<T, TableDeleter<T>>;
using Pat = Table<sectab_pat_t>;
using Pmt = Table<sectab_pmt_t>;
using Cat = Table<sectab_cat_t>;
using Sdt = Table<sectab_sdt_t>;
using Eit = Table<sectab_eit_t>;
using Nit = Table<sectab_nit_t>;
using Bat = Table<sectab_bat_t>;
using Tot = Table<sectab_tot_t>;
using Sis = Table<sectab_sis_t>;

// A zeroed table record from the heap, for a table to be built with the Init and Add functions and
// generated; null when memory runs out.
template <TableRecord T> Table<T> make_table() noexcept {
  return Table<T>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// ---- ranges over the linked lists ----------------------------------------------------------------

// The records of a list chained through p_next, from `first` on. Iterating changes nothing.
template <class T> class List {
public:
  class iterator {
  public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using pointer = T*;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    explicit iterator(T* p) : p_(p) {}
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    iterator& operator++() {
      p_ = p_->p_next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      p_ = p_->p_next;
      return old;
    }
    bool operator==(const iterator&) const = default;

  private:
    T* p_ = nullptr;
  };

  explicit List(T* first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }
  bool empty() const { return first_ == nullptr; }
  size_t size() const {
    size_t n = 0;
    for (T* p = first_; p != nullptr; p = p->p_next) ++n;
    return n;
  }

private:
  T* first_;
};

inline List<sectab_psi_section_t> sections(sectab_psi_section_t* chain) {
  return List(chain);
}
inline List<sectab_psi_section_t> sections(const Sections& chain) {
  return List(chain.get());
}
inline List<sectab_descriptor_t> descriptors(sectab_descriptor_t* first) {
  return List(first);
}
inline List<sectab_descriptor_t> descriptors(const Descriptors& list) {
  return List(list.get());
}
// The descriptor loop of any record that has one (a table, a stream, a service, an event, a
// transport stream).
template <class R>
requires requires(const R& r) {
  { r.p_first_descriptor } -> std::convertible_to<sectab_descriptor_t*>;
}
List<sectab_descriptor_t> descriptors(const R& r) {
  return List<sectab_descriptor_t>(r.p_first_descriptor);
}
inline List<sectab_pat_program_t> programs(const sectab_pat_t& t) {
  return List(t.p_first_program);
}
inline List<sectab_pmt_es_t> streams(const sectab_pmt_t& t) {
  return List(t.p_first_es);
}
inline List<sectab_sdt_service_t> services(const sectab_sdt_t& t) {
  return List(t.p_first_service);
}
inline List<sectab_eit_event_t> events(const sectab_eit_t& t) {
  return List(t.p_first_event);
}
inline List<sectab_nit_ts_t> transport_streams(const sectab_nit_t& t) {
  return List(t.p_first_ts);
}
inline List<sectab_bat_ts_t> transport_streams(const sectab_bat_t& t) {
  return List(t.p_first_ts);
}

// ---- decoded descriptors -------------------------------------------------------------------------

// The codec of each decoded descriptor record.
template <class R> struct DescriptorCodec;
#define SECTAB_HPP_CODECS(X)                                                                                           \
  X(sectab_vstream_dr_t, sectab_DecodeVStreamDr)                                                                       \
  X(sectab_astream_dr_t, sectab_DecodeAStreamDr)                                                                       \
  X(sectab_hierarchy_dr_t, sectab_DecodeHierarchyDr)                                                                   \
  X(sectab_registration_dr_t, sectab_DecodeRegistrationDr)                                                             \
  X(sectab_ds_alignment_dr_t, sectab_DecodeDSAlignmentDr)                                                              \
  X(sectab_target_bg_grid_dr_t, sectab_DecodeTargetBgGridDr)                                                           \
  X(sectab_vwindow_dr_t, sectab_DecodeVWindowDr)                                                                       \
  X(sectab_ca_dr_t, sectab_DecodeCADr)                                                                                 \
  X(sectab_iso639_dr_t, sectab_DecodeISO639Dr)                                                                         \
  X(sectab_system_clock_dr_t, sectab_DecodeSystemClockDr)                                                              \
  X(sectab_mx_buff_utilization_dr_t, sectab_DecodeMxBuffUtilizationDr)                                                 \
  X(sectab_copyright_dr_t, sectab_DecodeCopyrightDr)                                                                   \
  X(sectab_max_bitrate_dr_t, sectab_DecodeMaxBitrateDr)                                                                \
  X(sectab_private_data_dr_t, sectab_DecodePrivateDataDr)                                                              \
  X(sectab_stuffing_dr_t, sectab_DecodeStuffingDr)                                                                     \
  X(sectab_sat_deliv_sys_dr_t, sectab_DecodeSatDelivSysDr)                                                             \
  X(sectab_cable_deliv_sys_dr_t, sectab_DecodeCableDelivSysDr)                                                         \
  X(sectab_vbi_dr_t, sectab_DecodeVBIDataDr)                                                                           \
  X(sectab_bouquet_name_dr_t, sectab_DecodeBouquetNameDr)                                                              \
  X(sectab_service_dr_t, sectab_DecodeServiceDr)                                                                       \
  X(sectab_short_event_dr_t, sectab_DecodeShortEventDr)                                                                \
  X(sectab_extended_event_dr_t, sectab_DecodeExtendedEventDr)                                                          \
  X(sectab_stream_identifier_dr_t, sectab_DecodeStreamIdentifierDr)                                                    \
  X(sectab_parental_rating_dr_t, sectab_DecodeParentalRatingDr)                                                        \
  X(sectab_teletext_dr_t, sectab_DecodeTeletextDr)                                                                     \
  X(sectab_local_time_offset_dr_t, sectab_DecodeLocalTimeOffsetDr)                                                     \
  X(sectab_subtitling_dr_t, sectab_DecodeSubtitlingDr)                                                                 \
  X(sectab_terr_deliv_sys_dr_t, sectab_DecodeTerrDelivSysDr)                                                           \
  X(sectab_PDC_dr_t, sectab_DecodePDCDr)                                                                               \
  X(sectab_cuei_dr_t, sectab_DecodeCUEIDr)
#define SECTAB_HPP_CODEC(R, DECODE)                                                                                    \
  template <> struct DescriptorCodec<R> {                                                                              \
    static R* decode(sectab_descriptor_t* d) noexcept { return DECODE(d); }                                            \
  };
SECTAB_HPP_CODECS(SECTAB_HPP_CODEC)
#undef SECTAB_HPP_CODEC
#undef SECTAB_HPP_CODECS

template <class R>
concept DecodedDescriptor = requires(sectab_descriptor_t* d) {
  { DescriptorCodec<R>::decode(d) } -> std::same_as<R*>;
};

// The descriptor's decoded form as record R, made by R's codec (or the one already held); null when
// the tag or the bytes do not fit R. The record belongs to the descriptor and is released with it.
template <DecodedDescriptor R> R* decode(sectab_descriptor_t& d) noexcept {
  return DescriptorCodec<R>::decode(&d);
}

// ---- pushing packets -----------------------------------------------------------------------------

// Pushes one 188-byte packet (sync byte first) into the handle.
inline void push_packet(sectab_handle h, const uint8_t* packet) noexcept {
  sectab_PushPacket(h, packet);
}

namespace bits {

// The watch of the packet being pushed by push_watched on this thread, and the one of the push it
// is nested in (a callback may push another handle).
struct SectionWatch {
  sectab_callback sink; // the handle's own section callback
  void* watch;
  void (*call)(void* watch, const sectab_psi_section_t& section) noexcept;
  SectionWatch* outer;
};
inline thread_local SectionWatch* current_watch = nullptr;

inline void watched_section(sectab_decoder_t* h, sectab_psi_section_t* section) noexcept {
  SectionWatch& w = *current_watch;
  w.call(w.watch, *section);
  // The handle's own callback is in place while it runs: a demultiplexer recognises its handle by
  // it when a subtable decoder is attached from its new-subtable handler.
  h->pf_callback = w.sink;
  w.sink(h, section);
  h->pf_callback = &watched_section;
}

} // namespace bits

// Pushes one packet into the handle and shows `watch(const sectab_psi_section_t&)` every section
// the packet completes, before the handle's decoder receives it (and may release it). The handle is
// as it was when the call returns; nothing is allocated. The watch and the decoder's callbacks may
// push other handles, watched or not, but not this one.
template <class F> void push_watched(sectab_handle h, const uint8_t* packet, F& watch) noexcept {
  bits::SectionWatch w{h->pf_callback, &watch,
                       [](void* f, const sectab_psi_section_t& s) noexcept { (*static_cast<F*>(f))(s); },
                       bits::current_watch};
  bits::current_watch = &w;
  h->pf_callback = &bits::watched_section;
  sectab_PushPacket(h, packet);
  h->pf_callback = w.sink;
  bits::current_watch = w.outer;
}

// Pushes every whole 188-byte packet of the buffer into the handle, in order; a shorter rest at the
// end is not pushed. Returns the number of packets pushed.
inline size_t push_packets(sectab_handle h, std::span<const uint8_t> buffer) noexcept {
  const size_t n = buffer.size() / kPacketSize;
  for (size_t i = 0; i < n; ++i) sectab_PushPacket(h, buffer.data() + i * kPacketSize);
  return n;
}

// The PID of a packet (its 13 bits after the sync byte).
inline uint16_t packet_pid(const uint8_t* packet) noexcept {
  return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

// The continuity_counter of one PID (ISO/IEC 13818-1, 2.4.3.3): it goes up by one (modulo 16) from
// one packet with payload to the next and stays put on a packet without payload; one duplicate of a
// packet with payload may follow it, and a packet whose adaptation field sets the
// discontinuity_indicator starts the count anew, as does the first packet of the PID.
class ContinuityCounter {
public:
  enum class Result : uint8_t { ok, duplicate, error };

  // Takes the next packet of the PID. After an error, expected() is the counter that was required.
  Result next(const uint8_t* packet) noexcept {
    const uint8_t afc = (packet[3] >> 4) & 3;
    const bool payload = (afc & 1) != 0;
    const bool discontinuity = (afc & 2) != 0 && packet[4] > 0 && (packet[5] & 0x80) != 0;
    const uint8_t counter = packet[3] & 0x0F;
    const int last = last_;
    last_ = counter;
    if (last < 0 || discontinuity) {
      duplicate_ = false;
      return Result::ok;
    }
    expected_ = payload ? static_cast<uint8_t>((last + 1) & 0x0F) : static_cast<uint8_t>(last);
    if (counter == expected_) {
      duplicate_ = false;
      return Result::ok;
    }
    if (payload && counter == last && !duplicate_) {
      duplicate_ = true;
      return Result::duplicate;
    }
    repeated_ = counter == last;
    duplicate_ = false;
    return Result::error;
  }

  uint8_t expected() const noexcept { return expected_; }
  // After an error: the packet repeated the one before it once more than allowed.
  bool repeated() const noexcept { return repeated_; }

private:
  int8_t last_ = -1; // none before the first packet
  uint8_t expected_ = 0;
  bool duplicate_ = false; // the last packet repeated the one before it
  bool repeated_ = false;
};

// Pushes the whole packets of the buffer that carry `pid` (sync byte 0x47) and skips the others.
// Returns the number of packets pushed.
inline size_t push_packets(sectab_handle h, std::span<const uint8_t> buffer, uint16_t pid) noexcept {
  size_t pushed = 0;
  for (size_t off = 0; off + kPacketSize <= buffer.size(); off += kPacketSize) {
    const uint8_t* p = buffer.data() + off;
    if (p[0] != 0x47 || packet_pid(p) != pid) continue;
    sectab_PushPacket(h, p);
    ++pushed;
  }
  return pushed;
}

// ---- the packetizer ------------------------------------------------------------------------------

// Cuts sections into the 188-byte packets of a PID (payload only, no adaptation field). A packet in
// which a section starts has payload_unit_start_indicator 1 and a pointer_field giving the offset
// of the first section starting in it. Packed (the default), a section follows the previous one of
// the same call in the packet where that one ends, when its first byte still fits there; otherwise,
// and after the last section of a call, the packet is filled with 0xFF stuffing. With
// each_in_new_packet every section starts a packet of its own (pointer_field 0). Continuity
// counters run on per PID from call to call, starting at 0.
class Packetizer {
public:
  enum class Packing { packed, each_in_new_packet };

  explicit Packetizer(Packing packing = Packing::packed) : packing_(packing) {}

  // Appends to `out` the packets of the given sections, in order.
  void put(uint16_t pid, std::span<const sectab_psi_section_t* const> sections, std::vector<uint8_t>& out) {
    size_t i = 0;
    put_sections(
        pid, [&]() noexcept { return i < sections.size() ? sections[i++] : nullptr; }, out);
  }
  // Appends the packets of every section of the chain.
  void put_chain(uint16_t pid, const sectab_psi_section_t* chain, std::vector<uint8_t>& out) {
    put_sections(
        pid,
        [&]() noexcept {
          const sectab_psi_section_t* s = chain;
          if (s != nullptr) chain = s->p_next;
          return s;
        },
        out);
  }
  void put_section(uint16_t pid, const sectab_psi_section_t& s, std::vector<uint8_t>& out) {
    const sectab_psi_section_t* one = &s;
    put(pid, std::span(&one, 1), out);
  }

  // The continuity_counter the next packet of the PID gets.
  uint8_t next_cc(uint16_t pid) const { return counters_[pid & 0x1FFF]; }

  // The bytes of a section on the wire: header and payload, and the CRC_32 of the long form.
  static size_t wire_size(const sectab_psi_section_t& s) {
    return static_cast<size_t>(s.p_payload_end - s.p_data) + (s.b_syntax_indicator ? 4 : 0);
  }

private:
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kPayloadSize = kPacketSize - kHeaderSize; // 184
  // With a pointer_field, a section can start at payload offsets 0 to 182 after it.
  static constexpr size_t kLastStart = kPayloadSize - 2;
  // The section bytes of a packet in which the section starts, after its pointer_field.
  static constexpr size_t kFirstPayload = kPayloadSize - 1; // 183

  // Writes the sections that `next()` gives, one call per section in order, null after the last.
  // The packets a section opens are known when it starts: the bytes that do not fit in the packet
  // it follows in, 183 in the packet it starts in and 184 in each one after (the pointer_field of a
  // packet in which the next section starts comes before the at most 182 bytes the section still
  // has there). They are appended in one step, filled with the 0xFF stuffing, so a packet's bytes
  // are its header, its pointer_field and one block copy of section bytes.
  template <class Next> void put_sections(uint16_t pid, Next next, std::vector<uint8_t>& out) {
    const bool packed = packing_ == Packing::packed;
    uint8_t& cc = counters_[pid & 0x1FFF];
    // Write position in the last packet of `out` while the next section may start there, else 0.
    size_t follow = 0;
    const sectab_psi_section_t* s = next();
    while (s != nullptr) {
      const sectab_psi_section_t* following = next();
      const size_t size = wire_size(*s);
      size_t done = 0;
      if (follow != 0) {
        done = std::min(size, kPacketSize - follow);
        std::memcpy(out.data() + out.size() - kPacketSize + follow, s->p_data, done);
        follow += done;
      }
      const bool starts_fresh = follow == 0;
      const size_t left = size - done;
      size_t count = 0;
      if (starts_fresh)
        count = left <= kFirstPayload ? 1 : 1 + (left - kFirstPayload + kPayloadSize - 1) / kPayloadSize;
      else
        count = (left + kPayloadSize - 1) / kPayloadSize;
      // The packet the section ends in declares a section start: where it started, or a
      // pointer_field to the next one.
      bool unit_start = true;
      if (count != 0) {
        const size_t base = out.size();
        out.resize(base + count * kPacketSize, 0xFF);
        for (size_t k = 0; k < count; ++k) {
          uint8_t* pkt = out.data() + base + k * kPacketSize;
          const size_t rest = size - done;
          const bool first = starts_fresh && k == 0;
          unit_start = first || (packed && following != nullptr && rest <= kLastStart);
          pkt[0] = 0x47;
          pkt[1] = static_cast<uint8_t>((unit_start ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
          pkt[2] = static_cast<uint8_t>(pid & 0xFF);
          pkt[3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
          cc = static_cast<uint8_t>((cc + 1) & 0x0F);
          size_t pos = kHeaderSize;
          if (unit_start) pkt[pos++] = static_cast<uint8_t>(first ? 0 : rest);
          const size_t n = std::min(rest, kPacketSize - pos);
          std::memcpy(pkt + pos, s->p_data + done, n);
          done += n;
          follow = pos + n;
        }
      }
      // The next section follows only in a packet that already declares a section start.
      if (!packed || following == nullptr || !unit_start || follow == kPacketSize) follow = 0;
      s = following;
    }
  }

  Packing packing_;
  std::array<uint8_t, 0x2000> counters_{};
};

// ---- decoders ------------------------------------------------------------------------------------

namespace bits {

// Hands a delivered table to the client's callable: as the owner (Table<T>) when the callable takes
// one, or as a reference, released when the callable returns.
template <class T, class F> void deliver(void* data, T* table) noexcept {
  F& f = *static_cast<F*>(data);
  if constexpr (std::is_invocable_v<F&, Table<T>>) {
    f(Table<T>(table));
  } else {
    Table<T> owner(table);
    f(*owner);
  }
}

template <void (*Detach)(sectab_handle)> struct HandleDeleter {
  void operator()(sectab_decoder_t* h) const noexcept { Detach(h); }
};

// The client's callable moved or copied to the heap, as it was given.
template <class C, class A> std::unique_ptr<C> hold(A&& a) noexcept {
  return std::unique_ptr<C>(new (std::nothrow) C(std::forward<A>(a)));
}

} // namespace bits

// The owner of a decoder handle and of the callable its tables go to. Destroying it detaches the
// decoder (tables already delivered are not affected), then destroys the callable. Null (false)
// when memory ran out at attach.
template <class F, void (*Detach)(sectab_handle)> class Decoder {
public:
  Decoder() = default;
  Decoder(std::unique_ptr<F> f, sectab_handle h) : f_(std::move(f)), h_(h) {}

  explicit operator bool() const { return h_ != nullptr; }
  sectab_handle handle() const { return h_.get(); }
  F& callable() const { return *f_; }

  void push(const uint8_t* packet) noexcept { sectab_PushPacket(h_.get(), packet); }
  size_t push(std::span<const uint8_t> buffer) noexcept { return push_packets(h_.get(), buffer); }

private:
  std::unique_ptr<F> f_; // declared first: outlives the handle that calls it
  std::unique_ptr<sectab_decoder_t, bits::HandleDeleter<Detach>> h_;
};

template <class F> using PatDecoder = Decoder<F, sectab_DetachPAT>;
template <class F> using PmtDecoder = Decoder<F, sectab_DetachPMT>;
template <class F> using CatDecoder = Decoder<F, sectab_DetachCAT>;

// A PAT decoder whose tables go to `f` (called with a Pat, or with a sectab_pat_t&).
template <class F> PatDecoder<std::decay_t<F>> attach_pat(F&& f) noexcept {
  using C = std::decay_t<F>;
  auto held = bits::hold<C>(std::forward<F>(f));
  if (!held) return {};
  sectab_handle h = sectab_AttachPAT(&bits::deliver<sectab_pat_t, C>, held.get());
  if (h == nullptr) return {};
  return PatDecoder<C>(std::move(held), h);
}

// A PMT decoder of one program whose tables go to `f` (with a Pmt, or with a sectab_pmt_t&).
template <class F> PmtDecoder<std::decay_t<F>> attach_pmt(uint16_t program_number, F&& f) noexcept {
  using C = std::decay_t<F>;
  auto held = bits::hold<C>(std::forward<F>(f));
  if (!held) return {};
  sectab_handle h = sectab_AttachPMT(program_number, &bits::deliver<sectab_pmt_t, C>, held.get());
  if (h == nullptr) return {};
  return PmtDecoder<C>(std::move(held), h);
}

// A CAT decoder whose tables go to `f` (with a Cat, or with a sectab_cat_t&).
template <class F> CatDecoder<std::decay_t<F>> attach_cat(F&& f) noexcept {
  using C = std::decay_t<F>;
  auto held = bits::hold<C>(std::forward<F>(f));
  if (!held) return {};
  sectab_handle h = sectab_AttachCAT(&bits::deliver<sectab_cat_t, C>, held.get());
  if (h == nullptr) return {};
  return CatDecoder<C>(std::move(held), h);
}

// ---- the demultiplexer ---------------------------------------------------------------------------

// The attach and detach functions of each subtable decoder, by table record type.
template <class T> struct SubtableTraits;
#define SECTAB_HPP_SUBTABLE(T, ATTACH, DETACH)                                                                         \
  template <> struct SubtableTraits<T> {                                                                               \
    static int attach(sectab_decoder_t* h, uint8_t id, uint16_t ext, void (*cb)(void*, T*), void* data) noexcept {     \
      return ATTACH(h, id, ext, cb, data);                                                                             \
    }                                                                                                                  \
    static void detach(sectab_demux_t* d, uint8_t id, uint16_t ext) noexcept { DETACH(d, id, ext); }                   \
  };
SECTAB_HPP_SUBTABLE(sectab_sdt_t, sectab_AttachSDT, sectab_DetachSDT)
SECTAB_HPP_SUBTABLE(sectab_eit_t, sectab_AttachEIT, sectab_DetachEIT)
SECTAB_HPP_SUBTABLE(sectab_nit_t, sectab_AttachNIT, sectab_DetachNIT)
SECTAB_HPP_SUBTABLE(sectab_bat_t, sectab_AttachBAT, sectab_DetachBAT)
SECTAB_HPP_SUBTABLE(sectab_tot_t, sectab_AttachTOT, sectab_DetachTOT)
SECTAB_HPP_SUBTABLE(sectab_sis_t, sectab_AttachSIS, sectab_DetachSIS)
#undef SECTAB_HPP_SUBTABLE

template <class T>
concept SubtableRecord = TableRecord<T> && requires(sectab_demux_t* d) {
  SubtableTraits<T>::detach(d, 0, 0);
};

// The subtable decoders of a demultiplexer and the callables they deliver to. Reached through a
// Demux, and given to its new-subtable handler.
class Subtables {
public:
  Subtables(const Subtables&) = delete;
  Subtables& operator=(const Subtables&) = delete;

  sectab_handle handle() const { return h_; }
  sectab_demux_t* demux() const { return static_cast<sectab_demux_t*>(h_->p_private_decoder); }

  // Attaches a decoder of record type T for the pair, whose tables go to `f` (with a Table<T>, or
  // with a T&). False when the pair already has a decoder or memory runs out (f is then dropped).
  template <SubtableRecord T, class F> bool attach(uint8_t table_id, uint16_t extension, F&& f) noexcept {
    using C = std::decay_t<F>;
    auto* holder = new (std::nothrow) Holder<C>(std::forward<F>(f));
    if (holder == nullptr) return false;
    if (SubtableTraits<T>::attach(h_, table_id, extension, &bits::deliver<T, C>, &holder->f) != 0) {
      delete holder;
      return false;
    }
    holder->id = id_of(table_id, extension);
    holder->next = first_;
    first_ = holder;
    return true;
  }

  // Detaches the decoder of the pair (record type T) and destroys its callable. Not from that
  // decoder's own callback.
  template <SubtableRecord T> void detach(uint8_t table_id, uint16_t extension) noexcept {
    if (sectab_demuxGetSubDec(demux(), table_id, extension) == nullptr) return;
    SubtableTraits<T>::detach(demux(), table_id, extension);
    const uint32_t id = id_of(table_id, extension);
    for (HolderBase** p = &first_; *p != nullptr; p = &(*p)->next) {
      if ((*p)->id != id) continue;
      HolderBase* gone = *p;
      *p = gone->next;
      delete gone;
      return;
    }
  }

protected:
  Subtables() = default;
  ~Subtables() {
    // The handle first: detaching the demultiplexer detaches every subtable decoder, after which
    // no callable is called any more.
    if (h_ != nullptr) sectab_DetachDemux(h_);
    while (first_ != nullptr) {
      HolderBase* next = first_->next;
      delete first_;
      first_ = next;
    }
  }

  sectab_handle h_ = nullptr;

private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    HolderBase* next = nullptr;
    uint32_t id = 0;
  };
  template <class C> struct Holder final : HolderBase {
    template <class A> explicit Holder(A&& a) : f(std::forward<A>(a)) {}
    C f;
  };
  static uint32_t id_of(uint8_t table_id, uint16_t extension) {
    return (static_cast<uint32_t>(table_id) << 16) | extension;
  }

  HolderBase* first_ = nullptr;
};

namespace bits {

template <class H> class DemuxState final : public Subtables {
public:
  template <class A> explicit DemuxState(A&& a) : handler_(std::forward<A>(a)) {}
  bool open() noexcept {
    h_ = sectab_AttachDemux(&on_new, this);
    return h_ != nullptr;
  }

private:
  static void on_new(void* data, sectab_handle, uint8_t table_id, uint16_t extension) noexcept {
    auto* self = static_cast<DemuxState*>(data);
    self->handler_(static_cast<Subtables&>(*self), table_id, extension);
  }
  H handler_;
};

struct NoHandler {
  void operator()(Subtables&, uint8_t, uint16_t) const noexcept {}
};

} // namespace bits

// The owner of a demultiplexer handle, of its subtable decoders and of their callables. Its
// new-subtable handler is called as handler(Subtables&, table_id, table_id_extension) for a pair
// with no decoder, and may attach one there. Destroying it detaches everything; tables already
// delivered are not affected. Null (false) when memory ran out.
template <class H> class Demux {
public:
  Demux() = default;
  explicit Demux(std::unique_ptr<bits::DemuxState<H>> s) : s_(std::move(s)) {}

  explicit operator bool() const { return s_ != nullptr; }
  Subtables& subtables() const { return *s_; }
  sectab_handle handle() const { return s_->handle(); }

  template <SubtableRecord T, class F> bool attach(uint8_t table_id, uint16_t extension, F&& f) noexcept {
    return s_->template attach<T>(table_id, extension, std::forward<F>(f));
  }
  template <SubtableRecord T> void detach(uint8_t table_id, uint16_t extension) noexcept {
    s_->template detach<T>(table_id, extension);
  }

  void push(const uint8_t* packet) noexcept { sectab_PushPacket(s_->handle(), packet); }
  size_t push(std::span<const uint8_t> buffer) noexcept { return push_packets(s_->handle(), buffer); }

private:
  std::unique_ptr<bits::DemuxState<H>> s_;
};

template <class H> Demux<std::decay_t<H>> attach_demux(H&& handler) noexcept {
  using C = std::decay_t<H>;
  std::unique_ptr<bits::DemuxState<C>> s(new (std::nothrow) bits::DemuxState<C>(std::forward<H>(handler)));
  if (!s || !s->open()) return {};
  return Demux<C>(std::move(s));
}

// A demultiplexer without a new-subtable handler: sections of pairs without a decoder are dropped.
inline Demux<bits::NoHandler> attach_demux() noexcept {
  return attach_demux(bits::NoHandler{});
}

} // namespace sectab

#endif // SECTAB_SECTAB_HPP
