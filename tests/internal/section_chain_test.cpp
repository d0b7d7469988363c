// The section-chain writer of the splitting generators: numbering, last_section_number, lengths,
// header bytes and CRC_32, the payload bound, and the release of everything on the failure paths.
#include "internal/section_chain.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"

namespace sectab::detail {
namespace {

using test::Bytes;
using test::SectionBuilder;

// Deleting the head frees the whole list, so a test holds one Chain and must not free a later
// section by itself.
struct ChainDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using Chain = std::unique_ptr<sectab_psi_section_t, ChainDeleter>;

// Long form, so each section has an 8-byte header and a 4-byte CRC_32 around its payload.
constexpr SectionHeader kLong = {0x42, true, false, 0x1234, 7, 1};

// Flattens the list in link order. The pointers are borrowed and stay valid only while the Chain
// lives.
std::vector<sectab_psi_section_t*> sections_of(const Chain& c) {
  std::vector<sectab_psi_section_t*> out;
  for (sectab_psi_section_t* s = c.get(); s != nullptr; s = s->p_next) out.push_back(s);
  return out;
}

TEST(SectionChain, NumbersLinksAndCompletesEverySection) {
  SectionChain chain(kLong);
  // The empty payload in the middle gives a section of header and CRC_32 alone, with an i_length
  // of 5 + 0 + 4 = 9.
  const std::vector<Bytes> payloads = {{0x01, 0x02}, {}, {0x03, 0x04, 0x05}};
  for (const Bytes& p : payloads) {
    ASSERT_TRUE(chain.open());
    chain.payload().bytes(p);
  }
  EXPECT_EQ(chain.count(), 3U);
  // Capturing starts before release(), so the check at the end covers both completing the sections
  // and validating them.
  test::StderrCapture cap;
  Chain c(chain.release());
  ASSERT_NE(c, nullptr);
  const auto list = sections_of(c);
  ASSERT_EQ(list.size(), 3U);
  for (size_t n = 0; n < list.size(); ++n) {
    SCOPED_TRACE(n);
    sectab_psi_section_t* s = list[n];
    EXPECT_EQ(s->i_number, n);
    // The first section must carry 2 as well, although the final count is not known when it is
    // opened.
    EXPECT_EQ(s->i_last_number, 2);
    // i_length counts what follows the first 3 bytes: the other 5 header bytes, the payload and
    // the 4 CRC bytes.
    EXPECT_EQ(s->i_length, 5 + payloads[n].size() + 4);
    EXPECT_EQ(s->p_payload_start, s->p_data + 8);
    EXPECT_EQ(s->p_payload_end, s->p_payload_start + payloads[n].size());
    // The bytes are those of an independently built section, CRC_32 included.
    const Bytes expected = SectionBuilder::long_form(0x42)
                               .extension(0x1234)
                               .version(7)
                               .number(static_cast<uint8_t>(n))
                               .last_number(2)
                               .payload(payloads[n])
                               .bytes();
    EXPECT_EQ(Bytes(s->p_data, s->p_data + 3 + s->i_length), expected);
    EXPECT_EQ(sectab_ValidPSISection(s), 1);
  }
  EXPECT_EQ(cap.lines(), std::vector<std::string>{});
}

TEST(SectionChain, ShortFormHasNoCrc) {
  SectionChain chain({0x70, false, true, 0, 0, 1});
  ASSERT_TRUE(chain.open());
  EXPECT_EQ(chain.offset(), 3U);
  // Only the 3 header bytes are taken off; with no CRC_32 to follow, no room is held back at the
  // end.
  EXPECT_EQ(chain.payload().remaining(), 1024U - 3);
  chain.payload().u24(0xABCDEF);
  EXPECT_EQ(chain.offset(), 6U);
  Chain c(chain.release());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->i_length, 3);
  EXPECT_EQ(c->p_payload_start, c->p_data + 3);
  EXPECT_EQ(c->p_payload_end, c->p_data + 6);
  // In the second byte, 0x70, the top bit is clear for the short form and the low four bits are
  // the high part of the length, here 0.
  EXPECT_EQ(Bytes(c->p_data, c->p_data + 6), (Bytes{0x70, 0x70, 0x03, 0xAB, 0xCD, 0xEF}));
}

TEST(SectionChain, PayloadIsBoundedSoTheCrcFits) {
  SectionChain chain(kLong);
  ASSERT_TRUE(chain.open());
  EXPECT_EQ(chain.offset(), 8U);
  EXPECT_EQ(chain.payload().remaining(), 1024U - 8 - 4);
  // 1012 bytes fill the payload exactly: 8 + 1012 = 1020, and the CRC_32 takes the last 4 of 1024.
  chain.payload().bytes(Bytes(1012, 0x5A));
  EXPECT_EQ(chain.offset(), 1020U);
  EXPECT_TRUE(chain.ok());
  Chain c(chain.release());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->i_length, 1021);
  // The register runs over the section and its own CRC_32, which leaves 0 when the stored value
  // matches.
  EXPECT_EQ(test::reference_crc32({c->p_data, 1024}), 0U);
}

TEST(SectionChain, SectionSizeIsAParameter) {
  SectionChain chain(kLong, 16);
  ASSERT_TRUE(chain.open());
  // 16 - 8 - 4 = 4 bytes of payload.
  EXPECT_EQ(chain.payload().remaining(), 4U);
}

// section_number has 8 bits: a 257th section is refused, and the whole chain with it.
TEST(SectionChain, At256SectionsTheChainIsFull) {
  SectionChain chain(kLong, 16);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(chain.open()) << i;
  EXPECT_EQ(chain.count(), 256U);
  EXPECT_FALSE(chain.open());
  // The refused open() spoils the chain: release() gives null instead of the 256 sections already
  // built, so a truncated table is not handed out.
  EXPECT_EQ(chain.release(), nullptr);

  // The other side of the limit: exactly 256 sections are numbered 0 to 255 and come out whole.
  SectionChain exact(kLong, 16);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(exact.open()) << i;
  Chain c(exact.release());
  const auto list = sections_of(c);
  ASSERT_EQ(list.size(), 256U);
  EXPECT_EQ(list.back()->i_number, 255);
  EXPECT_EQ(list.front()->i_last_number, 255);
}

TEST(SectionChain, NothingOpenedGivesNull) {
  SectionChain chain(kLong);
  EXPECT_EQ(chain.count(), 0U);
  EXPECT_EQ(chain.release(), nullptr);
}

#ifdef NDEBUG
TEST(SectionChain, OverflowGivesNullAndFreesTheChain) {
  SectionChain chain(kLong);
  ASSERT_TRUE(chain.open());
  // One byte more than the 1012 that fit. An overflow asserts in debug builds, hence the NDEBUG
  // guard.
  chain.payload().bytes(Bytes(1013, 0));
  ASSERT_TRUE(chain.open());  // a later section does not clear the failure of an earlier one
  EXPECT_FALSE(chain.ok());
  EXPECT_EQ(chain.release(), nullptr);
}
#endif

// Each open() makes two allocations; when one fails, open() says so and the chain built so far
// is released by the destructor (the leak checker proves it).
TEST(SectionChain, OpenFailsCleanlyWhenMemoryRunsOut) {
  const size_t runs = test::for_each_allocation_failure([](const test::AllocFailure& fail) {
    SectionChain chain(kLong);
    bool opened = true;
    // Stops at the first failed open(), so the chain then goes out of scope without release()
    // being called.
    for (int i = 0; i < 3 && opened; ++i) opened = chain.open();
    // open() must fail exactly in the runs where an allocation was made to fail.
    EXPECT_EQ(opened, !fail.triggered());
    if (opened) {
      Chain c(chain.release());
      EXPECT_EQ(sections_of(c).size(), 3U);
    }
  });
  // Three sections at two allocations each; another allocation in open() would change this number.
  EXPECT_EQ(runs, 6U);
}

}  // namespace
}  // namespace sectab::detail
