// The C++ interface as a client uses it: ranges over the linked lists, decoded descriptors by
// record type, and the ownership of tables, decoders, demultiplexers and their callables, checked
// for leaks and double frees under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sectab.hpp"
#include "support/alloc_failure.hpp"
#include "support/stderr_capture.hpp"

namespace {

// Payload for the descriptors of the list test, where tags are compared and these bytes are not.
const uint8_t kBody[] = {1, 2, 3};

// Reads one member of each element through a pointer to member and widens it to unsigned, so that
// 8-bit tags and 16-bit ids can be compared with the same expected vector. The order of the result
// is the order in which the range walks the list.
template <class Range, class Field> std::vector<unsigned> values(const Range& r, Field field) {
  std::vector<unsigned> out;
  for (const auto& e : r) out.push_back(static_cast<unsigned>(e.*field));
  return out;
}

// The values in the order in which the loop below adds them. They fit in a uint8_t, so they can
// serve as descriptor tags as well as ids and PIDs.
const std::vector<unsigned> kThree = {11, 12, 13};

TEST(Ranges, EveryListIsWalkedInOrder) {
  sectab::Pat pat = sectab::make_table<sectab_pat_t>();
  sectab_InitPAT(pat.get(), 1, 0, 1);
  sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
  sectab_InitPMT(pmt.get(), 1, 0, 1, 0x100);
  sectab::Sdt sdt = sectab::make_table<sectab_sdt_t>();
  sectab_InitSDT(sdt.get(), 1, 0, 1, 2);
  sectab::Eit eit = sectab::make_table<sectab_eit_t>();
  sectab_InitEIT(eit.get(), 1, 0, 1, 2, 3, 0, 0x4E);
  sectab::Nit nit = sectab::make_table<sectab_nit_t>();
  sectab_InitNIT(nit.get(), 1, 0, 1);
  sectab::Bat bat = sectab::make_table<sectab_bat_t>();
  sectab_InitBAT(bat.get(), 1, 0, 1);
  for (uint16_t v : {11, 12, 13}) {
    sectab_PATAddProgram(pat.get(), v, 0x20);
    sectab_PMTAddDescriptor(pmt.get(), static_cast<uint8_t>(v), sizeof kBody, kBody);
    // The returned stream is already linked into the PMT; the pointer is needed to hang a
    // descriptor on this stream rather than on the table.
    sectab_pmt_es_t* es = sectab_PMTAddES(pmt.get(), 2, v);
    sectab_PMTESAddDescriptor(es, static_cast<uint8_t>(v), sizeof kBody, kBody);
    sectab_SDTAddService(sdt.get(), v, 0, 0, 1, 0);
    sectab_EITAddEvent(eit.get(), v, 0, 0, 1, 0);
    sectab_NITAddTS(nit.get(), v, 1);
    sectab_BATAddTS(bat.get(), v, 1);
  }
  EXPECT_EQ(values(sectab::programs(*pat), &sectab_pat_program_t::i_number), kThree);
  EXPECT_EQ(values(sectab::streams(*pmt), &sectab_pmt_es_t::i_pid), kThree);
  EXPECT_EQ(values(sectab::descriptors(*pmt), &sectab_descriptor_t::i_tag), kThree);
  // Each stream carries one descriptor whose tag equals its own PID: the stream with PID 12 must
  // list tag 12 and nothing else. A descriptor put on the wrong stream or on the table would show
  // here.
  for (const sectab_pmt_es_t& es : sectab::streams(*pmt))
    EXPECT_EQ(values(sectab::descriptors(es), &sectab_descriptor_t::i_tag), std::vector<unsigned>{es.i_pid});
  EXPECT_EQ(values(sectab::services(*sdt), &sectab_sdt_service_t::i_service_id), kThree);
  EXPECT_EQ(values(sectab::events(*eit), &sectab_eit_event_t::i_event_id), kThree);
  EXPECT_EQ(values(sectab::transport_streams(*nit), &sectab_nit_ts_t::i_ts_id), kThree);
  EXPECT_EQ(values(sectab::transport_streams(*bat), &sectab_bat_ts_t::i_ts_id), kThree);
  // The NIT got transport streams but no descriptor of its own, so one list of a table can be
  // empty while another is filled.
  EXPECT_TRUE(sectab::descriptors(*nit).empty());
  EXPECT_EQ(sectab::services(*sdt).size(), 3u);

  // With 1 as the second argument, the three programs are spread over three sections, numbered 0,
  // 1 and 2. Sections owns the head of the chain and with it the rest.
  sectab::Sections chain(sectab_GenPATSections(pat.get(), 1));
  EXPECT_EQ(values(sectab::sections(chain), &sectab_psi_section_t::i_number), (std::vector<unsigned>{0, 1, 2}));
}

TEST(Ranges, AnEmptyListHasNoElement) {
  sectab::Cat cat = sectab::make_table<sectab_cat_t>();
  sectab_InitCAT(cat.get(), 0, 1);
  EXPECT_TRUE(sectab::descriptors(*cat).empty());
  // The two iterators come from two separately made ranges, so their equality depends on the list
  // position and not on the range object.
  EXPECT_EQ(sectab::descriptors(*cat).begin(), sectab::descriptors(*cat).end());
  // A null chain is a valid argument and gives a range of size 0.
  EXPECT_EQ(sectab::sections(nullptr).size(), 0u);
}

TEST(DecodedDescriptor, TheRecordTypeChoosesTheCodec) {
  const uint8_t tag_byte[] = {0x2A};
  sectab::Descriptors d(sectab_NewDescriptor(0x52, 1, tag_byte));
  sectab_stream_identifier_dr_t* id = sectab::decode<sectab_stream_identifier_dr_t>(*d);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->i_component_tag, 0x2A);
  // Decoding twice must give the same record: the first call stores it in p_decoded and the second
  // returns it. The test does not free it, since it belongs to the descriptor.
  EXPECT_EQ(sectab::decode<sectab_stream_identifier_dr_t>(*d), id) << "the decoded form is kept";
  EXPECT_EQ(d->p_decoded, static_cast<void*>(id));

  // The CA system id is 0x0100. In 0xE1 0x23 the top three bits are reserved, so the PID is the
  // low 13 bits, 0x0123. The remaining byte, 0x77, is the private data of length 1.
  const uint8_t ca[] = {0x01, 0x00, 0xE1, 0x23, 0x77};
  sectab::Descriptors c(sectab_NewDescriptor(0x09, sizeof ca, ca));
  // A second descriptor with another tag, linked by hand behind the first, so that the loop meets
  // one element that fits the CA record and one that does not.
  c->p_next = sectab_NewDescriptor(0x52, 1, tag_byte);
  size_t decoded = 0;
  sectab::test::StderrCapture cap;
  for (sectab_descriptor_t& e : sectab::descriptors(c)) {
    // A tag that does not belong to the record type gives null and a line on stderr, so the
    // capture has to be in place before the loop starts.
    if (auto* r = sectab::decode<sectab_ca_dr_t>(e)) {
      EXPECT_EQ(r->i_ca_system_id, 0x0100);
      EXPECT_EQ(r->i_ca_pid, 0x0123);
      EXPECT_EQ(r->i_private_length, 1);
      ++decoded;
    }
  }
  EXPECT_EQ(decoded, 1u) << "a codec does not take another tag";
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"libsectab error (dr_09 decoder): bad tag (0x52)"});
}

// ---- ownership --------------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// put_chain appends to the vector it is given. The packetizer is passed in by reference because it
// carries the continuity counters from one table to the next; a decoder fed by successive calls
// needs them to run on.
Bytes packets_of(sectab::Packetizer& pk, const sectab_psi_section_t* chain, uint16_t pid) {
  Bytes ts;
  pk.put_chain(pid, chain, ts);
  return ts;
}

// The packets of a PAT of `programs` programs (several packets when it is large).
Bytes pat_packets(sectab::Packetizer& pk, uint8_t version, uint16_t programs = 2) {
  sectab::Pat pat = sectab::make_table<sectab_pat_t>();
  sectab_InitPAT(pat.get(), 0x99, version, 1);
  // Numbering starts at 1 because program_number 0 stands for the network PID in a PAT. With 300
  // programs the last PID is 0x40 + 300 = 0x16C, well within 13 bits.
  for (uint16_t i = 1; i <= programs; ++i) sectab_PATAddProgram(pat.get(), i, static_cast<uint16_t>(0x40 + i));
  // A section takes at most 253 programs here, so a PAT of 300 needs two sections, and the decoder
  // has to join them before it can deliver the table.
  sectab::Sections chain(sectab_GenPATSections(pat.get(), 253));
  return packets_of(pk, chain.get(), 0);
}

// The packets of an SDT (table_id 0x42) of transport stream `ts_id`.
Bytes sdt_packets(sectab::Packetizer& pk, uint16_t ts_id, uint8_t version, uint16_t services = 2) {
  sectab::Sdt sdt = sectab::make_table<sectab_sdt_t>();
  sectab_InitSDT(sdt.get(), ts_id, version, 1, 1);
  // A service without descriptors takes five bytes in the section, so 200 services are about 1000
  // bytes and need several packets, while the default two fit in one.
  for (uint16_t i = 0; i < services; ++i) sectab_SDTAddService(sdt.get(), i, 0, 0, 1, 0);
  sectab::Sections chain(sectab_GenSDTSections(sdt.get()));
  return packets_of(pk, chain.get(), 0x11);
}

TEST(Ownership, DeliveredTablesAndTheirDecoderAreReleasedInEitherOrder) {
  sectab::Packetizer pk;
  for (bool tables_first : {false, true}) {
    SCOPED_TRACE(tables_first);
    // Each pass has a new decoder, so the continuity counters start again with it.
    pk = sectab::Packetizer();
    // Held through a pointer so that the tables can be destroyed at a chosen point. The callable
    // refers to this pointer, so no table may be delivered after it is reset.
    auto kept = std::make_unique<std::vector<sectab::Pat>>();
    auto decoder = sectab::attach_pat([&kept](sectab::Pat t) { kept->push_back(std::move(t)); });
    ASSERT_TRUE(decoder);
    // Moves the decoder to the heap to choose the moment of its destruction. The pushes below go
    // through the moved object, so the callable has to follow the move.
    auto owner = std::make_unique<decltype(decoder)>(std::move(decoder));
    owner->push(pat_packets(pk, 1, 300));
    // The version goes from 1 to 2, so this is a changed table and not a repetition of the first.
    owner->push(pat_packets(pk, 2));
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ(sectab::programs(*(*kept)[0]).size(), 300u);
    EXPECT_EQ((*kept)[1]->i_version, 2);
    if (tables_first) {
      kept.reset();
      owner.reset();
    } else {
      owner.reset();
      EXPECT_EQ(sectab::programs(*(*kept)[1]).size(), 2u) << "a table outlives its decoder";
      kept.reset();
    }
  }
}

TEST(Ownership, TheCallableAndItsCapturesLiveAsLongAsTheDecoder) {
  sectab::Packetizer pk;
  auto alive = std::make_shared<int>(0);
  int calls = 0;
  {
    // A move-only capture and a shared one; the table is lent for the call only.
    auto decoder = sectab::attach_pat([alive, owned = std::make_unique<int>(7), &calls](sectab_pat_t& t) {
      calls += *owned;
      ++*alive;
      EXPECT_EQ(sectab::programs(t).size(), 2u);
    });
    // One reference for the test and one for the capture: attaching moved the callable in and left
    // no extra copy behind.
    EXPECT_EQ(alive.use_count(), 2);
    auto moved = std::move(decoder);
    EXPECT_FALSE(decoder);
    moved.push(pat_packets(pk, 3));
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(*alive, 1);
    // A table still under reassembly when the decoder goes: only its first packet is pushed.
    moved.push(std::span<const uint8_t>(pat_packets(pk, 4, 300)).first(sectab::kPacketSize));
    // The first packet of a 300-program PAT does not complete a section, so the callable has not
    // run again, and the partial table is left for the decoder's destructor to release.
    EXPECT_EQ(calls, 7);
  }
  EXPECT_EQ(alive.use_count(), 1) << "the callable is destroyed with its decoder";
}

TEST(Ownership, PmtDecoderKeepsToItsProgram) {
  sectab::Packetizer pk;
  std::vector<uint16_t> seen;
  auto decoder = sectab::attach_pmt(5, [&](sectab::Pmt t) { seen.push_back(t->i_program_number); });
  // The three PMTs share PID 0x30 and one packetizer, so the decoder sees a continuous stream and
  // can tell them apart by program_number alone.
  for (uint16_t program : {4, 5, 6}) {
    sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
    sectab_InitPMT(pmt.get(), program, 0, 1, 0x100);
    sectab::Sections chain(sectab_GenPMTSections(pmt.get()));
    decoder.push(packets_of(pk, chain.get(), 0x30));
  }
  EXPECT_EQ(seen, std::vector<uint16_t>{5});
}

TEST(Ownership, DemultiplexerTablesAndCallablesInAnyOrder) {
  enum class Last { tables, demux };
  for (Last last : {Last::tables, Last::demux}) {
    sectab::Packetizer pk;
    auto alive = std::make_shared<int>(0);
    auto kept = std::make_unique<std::vector<sectab::Sdt>>();
    int new_pairs = 0;
    // Called for a table_id and extension that have no decoder yet. The copy of alive in the
    // handler, and one in each callable attached below, lets use_count show how many of them still
    // exist.
    auto demux = sectab::attach_demux([&, alive](sectab::Subtables& st, uint8_t table_id, uint16_t ext) {
      ++new_pairs;
      if (table_id != 0x42) return;
      // The inner &kept refers to the test's variable and not to anything local to the handler, so
      // it stays valid for deliveries made after the handler has returned.
      EXPECT_TRUE(
          st.attach<sectab_sdt_t>(table_id, ext, [&kept, alive](sectab::Sdt t) { kept->push_back(std::move(t)); }));
      // The pair has its decoder now: a second one is refused and its callable dropped.
      EXPECT_FALSE(st.attach<sectab_sdt_t>(table_id, ext, [alive](sectab::Sdt) {}));
    });
    ASSERT_TRUE(demux);
    auto owner = std::make_unique<decltype(demux)>(std::move(demux));
    sectab::test::StderrCapture cap;
    owner->push(sdt_packets(pk, 1, 0));
    owner->push(sdt_packets(pk, 2, 0));
    // Transport stream 1 again with a new version: it goes to the decoder attached by the first
    // push, which makes three tables from two new pairs.
    owner->push(sdt_packets(pk, 1, 1));
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{
                  "libsectab error (SDT decoder): Already a decoder for (table_id == 0x42,extension == 0x01)",
                  "libsectab error (SDT decoder): Already a decoder for (table_id == 0x42,extension == 0x02)"}));
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ(new_pairs, 2);
    // The test's own reference is the fourth. The callables of the two refused attaches must be
    // gone already, or the count would be 6.
    EXPECT_EQ(alive.use_count(), 4) << "the handler and two subtable callables";
    // A section under reassembly when the demultiplexer goes.
    owner->push(std::span<const uint8_t>(sdt_packets(pk, 1, 2, 200)).first(sectab::kPacketSize));
    // In the first branch the tables are read after the demultiplexer is gone. In the second, kept
    // is null when the demultiplexer is destroyed, so its destruction must not deliver the partial
    // table.
    if (last == Last::tables) {
      owner.reset();
      EXPECT_EQ(alive.use_count(), 1);
      EXPECT_EQ(sectab::services(*(*kept)[2]).size(), 2u);
      kept.reset();
    } else {
      kept.reset();
      owner.reset();
      EXPECT_EQ(alive.use_count(), 1);
    }
  }
}

TEST(Ownership, DetachingASubtableDestroysItsCallable) {
  sectab::Packetizer pk;
  auto alive = std::make_shared<int>(0);
  int tables = 0, new_pairs = 0;
  auto demux = sectab::attach_demux([&](sectab::Subtables&, uint8_t, uint16_t) { ++new_pairs; });
  // Attached before the first push, so the pair is known when its SDT comes and the handler is not
  // called for it: new_pairs is still 0 until the detach.
  ASSERT_TRUE(demux.attach<sectab_sdt_t>(0x42, 1, [alive, &tables](sectab_sdt_t&) { ++tables; }));
  demux.push(sdt_packets(pk, 1, 0));
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(alive.use_count(), 2);
  demux.detach<sectab_sdt_t>(0x42, 1);
  // Detaching destroys the callable at once and does not wait for the demultiplexer to go.
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_EQ(sectab_demuxGetSubDec(demux.subtables().demux(), 0x42, 1), nullptr);
  demux.detach<sectab_sdt_t>(0x42, 1); // nothing attached: nothing happens
  demux.push(sdt_packets(pk, 1, 1));
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(new_pairs, 1) << "the pair is new again";
}

TEST(Ownership, DemultiplexerWithoutHandlerDropsUnknownPairs) {
  sectab::Packetizer pk;
  int tables = 0;
  auto demux = sectab::attach_demux();
  ASSERT_TRUE(demux.attach<sectab_sdt_t>(0x42, 2, [&](sectab::Sdt) { ++tables; }));
  // Extension 1 has no decoder and there is no handler to ask, so this SDT is dropped; the next
  // one, with extension 2, is delivered.
  demux.push(sdt_packets(pk, 1, 0));
  demux.push(sdt_packets(pk, 2, 0));
  EXPECT_EQ(tables, 1);
}

// Every allocation of the library failed in turn, while decoders and demultiplexers are attached,
// fed and destroyed: a failed attach gives a null owner, and nothing leaks (ASan's leak checker).
TEST(Ownership, AllocationFailuresLeaveNothingBehind) {
  sectab::Packetizer pk;
  // Both streams are built before the loops, so that the failing allocations fall in attaching,
  // decoding and destroying and not in generating the input.
  const Bytes pat = pat_packets(pk, 1, 300);
  const Bytes sdt = sdt_packets(pk, 1, 0, 100);
  int pats = 0, sdts = 0;
  sectab::test::StderrCapture cap; // the out-of-memory lines
  const size_t pat_runs = sectab::test::for_each_allocation_failure([&](const sectab::test::AllocFailure& fail) {
    auto decoder = sectab::attach_pat([&pats](sectab::Pat t) { pats += t != nullptr; });
    // A null owner is accepted only if an allocation was really made to fail in this run.
    if (!decoder) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    // Nothing is asserted about the push itself: a failure inside it may cost the table, and what
    // counts is that the owner can still be destroyed without a leak.
    decoder.push(pat);
  });
  const size_t sdt_runs = sectab::test::for_each_allocation_failure([&](const sectab::test::AllocFailure& fail) {
    auto demux = sectab::attach_demux([&sdts](sectab::Subtables& st, uint8_t id, uint16_t ext) {
      // The result of attach is not looked at, because a failure here just leaves the pair without
      // a decoder. A table counts only when all 100 services arrived.
      st.attach<sectab_sdt_t>(id, ext, [&sdts](sectab_sdt_t& t) { sdts += sectab::services(t).size() == 100; });
    });
    if (!demux) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    demux.push(sdt);
  });
  // Without a handler, the subtable attached by the client.
  size_t no_demux = 0;
  int plain_sdts = 0;
  const size_t plain_runs = sectab::test::for_each_allocation_failure([&](const sectab::test::AllocFailure& fail) {
    auto demux = sectab::attach_demux();
    if (!demux) {
      EXPECT_TRUE(fail.triggered());
      ++no_demux;
      return;
    }
    // The demultiplexer exists at this point, so a refused attach must come from the failed
    // allocation. It is then destroyed with no subtable attached.
    if (!demux.attach<sectab_sdt_t>(0x42, 1, [&plain_sdts](sectab::Sdt t) { plain_sdts += t != nullptr; })) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    demux.push(sdt);
  });
  cap.text();
  // Lower bounds on the number of runs show that several allocations were really failed; without
  // them a loop that ended at once would pass.
  EXPECT_GT(pat_runs, 2u);
  EXPECT_GT(sdt_runs, 2u);
  EXPECT_GT(plain_runs, 6u);
  EXPECT_EQ(no_demux, 3u) << "the owner's state, the handle and the demultiplexer record";
  // At least one and not exactly one, since a run may deliver its table in spite of a failed
  // allocation.
  EXPECT_GE(pats, 1) << "the run without failure delivers its table";
  EXPECT_GE(sdts, 1);
  EXPECT_GE(plain_sdts, 1);
}

// make_table is null when its one allocation fails, for every table record, and the next one is
// a zeroed record again.
template <class T> void expect_make_table_out_of_memory() {
  {
    // Fails the first allocation. The block ends the failure before the second make_table below,
    // which has to succeed.
    sectab::test::AllocFailure fail(1);
    EXPECT_EQ(sectab::make_table<T>(), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  sectab::Table<T> t = sectab::make_table<T>();
  ASSERT_NE(t, nullptr);
  const T zero{};
  // Compares the whole record, so a field or list pointer left unset by make_table shows for any
  // record type.
  EXPECT_EQ(std::memcmp(t.get(), &zero, sizeof(T)), 0);
}

TEST(Ownership, MakeTableIsNullWhenMemoryRunsOut) {
  expect_make_table_out_of_memory<sectab_pat_t>();
  expect_make_table_out_of_memory<sectab_pmt_t>();
  expect_make_table_out_of_memory<sectab_cat_t>();
  expect_make_table_out_of_memory<sectab_sdt_t>();
  expect_make_table_out_of_memory<sectab_eit_t>();
  expect_make_table_out_of_memory<sectab_nit_t>();
  expect_make_table_out_of_memory<sectab_bat_t>();
  // These last two records are used by no other test here, so their instantiation of make_table is
  // covered by these calls alone.
  expect_make_table_out_of_memory<sectab_tot_t>();
  expect_make_table_out_of_memory<sectab_sis_t>();
}

} // namespace
