// What every descriptor codec of the list does alike: the tag test, the cached record, the out of
// memory line, the body rule with its lines, the generator's duplicate and its failures, and
// decode/generate round trips. One parameterised suite over the codec list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "descriptors/codecs.hpp"
#include "support/alloc_failure.hpp"
#include "support/stderr_capture.hpp"

namespace {

using namespace sectab_test;
using sectab::test::AllocFailure;
using sectab::test::StderrCapture;

// A raw descriptor released at the end of its scope, as a table's list would release it.
struct Descriptor {
  sectab_descriptor_t* d;
  Descriptor(uint8_t tag, const std::vector<uint8_t>& body)
      : d(sectab_NewDescriptor(tag, static_cast<uint8_t>(body.size()), body.data())) {}
  explicit Descriptor(sectab_descriptor_t* generated) : d(generated) {}
  ~Descriptor() { sectab_DeleteDescriptors(d); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

std::string line(const Codec& c, const std::string& text) {
  return std::string("libsectab error (") + c.component + " decoder): " + text + "\n";
}

std::string bad_tag_line(const Codec& c, const std::string& text) {
  return std::string("libsectab error (") + c.tag_component + " decoder): " + text + "\n";
}

class CodecTest : public testing::TestWithParam<Codec> {};

TEST_P(CodecTest, OtherTagWritesBadTagLineAndLeavesDescriptorUndecoded) {
  const Codec& c = GetParam();
  // The tag shows in lower-case hexadecimal without leading zeros.
  const struct {
    uint8_t tag;
    const char* shown;
  } others[] = {{0x00, "0x0"},  {0x02, "0x2"},  {0x03, "0x3"},  {0x0a, "0xa"}, {0x45, "0x45"},
                {0x46, "0x46"}, {0x4d, "0x4d"}, {0x56, "0x56"}, {0xff, "0xff"}};
  for (const auto& other : others) {
    if (c.serves(other.tag)) continue;
    SCOPED_TRACE(other.shown);
    Descriptor raw(other.tag, c.sample);
    StderrCapture cap;
    EXPECT_EQ(c.decode(raw.d), nullptr);
    EXPECT_EQ(cap.text(), bad_tag_line(c, c.rule.bad_tag_text(other.shown)));
    EXPECT_EQ(raw.d->p_decoded, nullptr);
  }
}

TEST_P(CodecTest, SecondDecodeReturnsCachedRecordWithoutReadingBody) {
  const Codec& c = GetParam();
  Descriptor raw(c.tag, c.sample);
  const void* first = c.decode(raw.d);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(raw.d->p_decoded, first);
  const std::string decoded = c.describe(first);
  // Neither the body nor its length are looked at again: a length that breaks every rule changes
  // nothing. The decoders that test the body before the cache still see a valid one (a body of
  // zeros of the sample's length), so the cache is what answers.
  std::memset(raw.d->p_data, 0, raw.d->i_length);
  if (!c.rule.checks_body_before_cache()) raw.d->i_length = 0;
  StderrCapture cap;
  EXPECT_EQ(c.decode(raw.d), first);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(c.describe(first), decoded);
}

TEST_P(CodecTest, RecordAllocationFailureWritesOutOfMemoryLine) {
  const Codec& c = GetParam();
  Descriptor raw(c.tag, c.sample);
  {
    StderrCapture cap;
    const AllocFailure fail(1);
    EXPECT_EQ(c.decode(raw.d), nullptr);
    EXPECT_EQ(fail.failed(), 1U);
    EXPECT_EQ(cap.text(), line(c, "out of memory"));
  }
  EXPECT_EQ(raw.d->p_decoded, nullptr);
  // Nothing was left behind: the next call decodes.
  EXPECT_NE(c.decode(raw.d), nullptr);
}

// Every length from 0 to 255, with bodies of zeros and of ones: the decoder accepts exactly the
// bodies of its rule, and a refused body leaves the descriptor undecoded so that the next call
// refuses it again with the same line.
TEST_P(CodecTest, BodyRuleDecidesEveryLength) {
  const Codec& c = GetParam();
  for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (size_t length = 0; length <= 255; ++length) {
      SCOPED_TRACE(testing::Message() << "length " << length << " of 0x" << std::hex << int{fill});
      const std::vector<uint8_t> body(length, fill);
      Descriptor raw(c.tag, body);
      if (c.rule.accepts(body)) {
        StderrCapture cap;
        EXPECT_NE(c.decode(raw.d), nullptr);
        EXPECT_EQ(cap.text(), "");
        continue;
      }
      const std::string expected = line(c, c.rule.refusal_text(c.tag, body));
      for (int call = 0; call < 2; ++call) {
        StderrCapture cap;
        EXPECT_EQ(c.decode(raw.d), nullptr);
        EXPECT_EQ(cap.text(), expected);
        EXPECT_EQ(raw.d->p_decoded, nullptr);
      }
    }
  }
}

// Generating the record decoded from a body gives back the bytes that the decoder read, with the
// reserved bits set, and decoding that gives the same record: for the sample and for accepted bodies
// of all zeros and all ones of the sample's length (a record decoded in part is not generated).
TEST_P(CodecTest, DecodeThenGenerateGivesBodyWithReservedBits) {
  const Codec& c = GetParam();
  const std::vector<std::vector<uint8_t>> bodies{c.sample, std::vector<uint8_t>(c.sample.size(), 0x00),
                                                 std::vector<uint8_t>(c.sample.size(), 0xFF)};
  for (const std::vector<uint8_t>& body : bodies) {
    if (!c.rule.accepts(body)) continue;
    const auto regenerated = c.rule.regenerated(body);
    if (!regenerated) continue;
    Descriptor raw(c.tag, body);
    const void* rec = c.decode(raw.d);
    ASSERT_NE(rec, nullptr);
    StderrCapture cap;
    Descriptor gen(c.generate(rec, 0));
    ASSERT_NE(gen.d, nullptr);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(gen.d->i_tag, c.tag);
    EXPECT_EQ(gen.d->p_next, nullptr);
    EXPECT_EQ(gen.d->p_decoded, nullptr);
    EXPECT_EQ(body_of(*gen.d), with_reserved_bits(c, *regenerated));
    const void* again = c.decode(gen.d);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, rec);
    EXPECT_EQ(c.describe(again), c.describe(rec));
  }
}

TEST_P(CodecTest, SampleKeepsEveryBitThroughRoundTrip) {
  // The sample has its reserved bits set, so it must come back unchanged.
  const Codec& c = GetParam();
  EXPECT_EQ(with_reserved_bits(c, c.sample), c.sample);
  EXPECT_EQ(c.rule.regenerated(c.sample), c.sample);
  Descriptor raw(c.tag, c.sample);
  const void* rec = c.decode(raw.d);
  ASSERT_NE(rec, nullptr);
  Descriptor gen(c.generate(rec, 0));
  ASSERT_NE(gen.d, nullptr);
  EXPECT_EQ(body_of(*gen.d), c.sample);
}

TEST_P(CodecTest, DuplicateAttachesCopyOfWholeRecord) {
  const Codec& c = GetParam();
  Descriptor raw(c.tag, c.sample);
  const void* rec = c.decode(raw.d);
  ASSERT_NE(rec, nullptr);

  Descriptor plain(c.generate(rec, 0));
  ASSERT_NE(plain.d, nullptr);
  EXPECT_EQ(plain.d->p_decoded, nullptr);

  Descriptor dup(c.generate(rec, 7));  // any non-zero value asks for the copy
  ASSERT_NE(dup.d, nullptr);
  if (!c.duplicates) {
    // A generator without b_duplicate leaves every descriptor undecoded: decoding builds a record.
    EXPECT_EQ(dup.d->p_decoded, nullptr);
    const void* fresh = c.decode(dup.d);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, rec);
    EXPECT_EQ(c.describe(fresh), c.describe(rec));
    return;
  }
  ASSERT_NE(dup.d->p_decoded, nullptr);
  EXPECT_NE(dup.d->p_decoded, rec);
  EXPECT_TRUE(c.copy_matches(dup.d->p_decoded, rec));
  EXPECT_EQ(body_of(*dup.d), body_of(*plain.d));
  // Decoding returns the copy as it stands, without reading the body.
  const void* copy = dup.d->p_decoded;
  std::memset(dup.d->p_data, 0, dup.d->i_length);
  StderrCapture cap;
  EXPECT_EQ(c.decode(dup.d), copy);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(c.describe(copy), c.describe(rec));
}

// The generator allocates the descriptor, its body and, when asked (and when it takes b_duplicate),
// the copy, in this order. Without the first two it returns null; without the copy it returns the
// descriptor undecoded. It writes no
// message, and the leak checker of the sanitizer build sees that nothing is left behind.
TEST_P(CodecTest, GeneratorAllocationFailures) {
  const Codec& c = GetParam();
  Descriptor raw(c.tag, c.sample);
  const void* rec = c.decode(raw.d);
  ASSERT_NE(rec, nullptr);
  for (const int duplicate : {0, 1}) {
    for (size_t nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(testing::Message() << "duplicate " << duplicate << ", allocation " << nth << " fails");
      StderrCapture cap;
      const AllocFailure fail(nth);
      Descriptor gen(c.generate(rec, duplicate));
      EXPECT_EQ(cap.text(), "");
      if (nth < 3) {
        EXPECT_EQ(fail.failed(), 1U);
        EXPECT_EQ(gen.d, nullptr);
        continue;
      }
      EXPECT_EQ(fail.failed(), duplicate && c.duplicates ? 1U : 0U);
      ASSERT_NE(gen.d, nullptr);
      EXPECT_EQ(body_of(*gen.d), c.sample);
      EXPECT_EQ(gen.d->p_decoded, nullptr);
    }
  }
}

TEST_P(CodecTest, NullArgumentsGiveNull) {
  const Codec& c = GetParam();
  StderrCapture cap;
  EXPECT_EQ(c.decode(nullptr), nullptr);
  EXPECT_EQ(c.generate(nullptr, 1), nullptr);
  EXPECT_EQ(cap.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, testing::ValuesIn(codecs()),
                         [](const testing::TestParamInfo<Codec>& info) { return info.param.name(); });

// A decoder that serves a second tag decodes its bodies alike, with the same lines, and the record
// does not tell which tag it came from: generating it writes the codec's tag.
TEST(CodecSecondTag, DecodesAsTheFirst) {
  size_t served = 0;
  for (const Codec& c : codecs()) {
    if (c.second_tag == 0) continue;
    SCOPED_TRACE(c.component);
    ++served;
    Descriptor first(c.tag, c.sample);
    Descriptor second(c.second_tag, c.sample);
    const void* rec = c.decode(second.d);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(c.decode(first.d), nullptr);
    EXPECT_EQ(c.describe(rec), c.describe(first.d->p_decoded));
    Descriptor gen(c.generate(rec, 0));
    ASSERT_NE(gen.d, nullptr);
    EXPECT_EQ(gen.d->i_tag, c.tag);
    EXPECT_EQ(body_of(*gen.d), c.sample);
    const std::vector<uint8_t> refused(c.sample.begin(), c.sample.end() - 1);
    ASSERT_FALSE(c.rule.accepts(refused));
    Descriptor bad(c.second_tag, refused);
    StderrCapture cap;
    EXPECT_EQ(c.decode(bad.d), nullptr);
    EXPECT_EQ(cap.text(), line(c, c.rule.refusal_text(c.second_tag, refused)));
  }
  EXPECT_EQ(served, 1U); // the teletext decoder, for VBI teletext too
}

}  // namespace
