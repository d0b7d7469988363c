// decode<Record>() over every codec of the library: the codec chosen by the record type gives what
// the codec's own C decoder gives, keeps its record in the descriptor, and refuses a foreign tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptors/codec_list.hpp"
#include "sectab.hpp"
#include "support/stderr_capture.hpp"

namespace {

// The body of a descriptor as a generator wrote it.
std::vector<uint8_t> generated(sectab_descriptor_t* d) {
  sectab::Descriptors owner(d);
  if (!owner) return {};
  std::vector<uint8_t> out{owner->i_tag};
  out.insert(out.end(), owner->p_data, owner->p_data + owner->i_length);
  return out;
}

template <class R, class Decode, class Gen>
void check_codec(uint8_t tag, const char* component, std::span<const uint8_t> body, Decode c_decode, Gen gen) {
  SCOPED_TRACE(component);
  sectab::Descriptors d(sectab_NewDescriptor(tag, static_cast<uint8_t>(body.size()), body.data()));
  sectab::Descriptors c(sectab_NewDescriptor(tag, static_cast<uint8_t>(body.size()), body.data()));
  R* r = sectab::decode<R>(*d);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<void*>(r), d->p_decoded);
  EXPECT_EQ(sectab::decode<R>(*d), r) << "decoded once";
  R* expected = c_decode(c.get());
  ASSERT_NE(expected, nullptr);
  // A generator takes the record, and for most codecs a duplicate flag as well.
  auto regenerate = [&](const R* rec) {
    if constexpr (std::is_invocable_v<Gen, const R*, int>)
      return generated(gen(rec, 0));
    else
      return generated(gen(rec));
  };
  EXPECT_EQ(regenerate(r), regenerate(expected));
  EXPECT_FALSE(regenerate(r).empty());

  // 0xFE is the tag of no codec.
  sectab::Descriptors foreign(sectab_NewDescriptor(0xFE, static_cast<uint8_t>(body.size()), body.data()));
  sectab::test::StderrCapture cap;
  EXPECT_EQ(sectab::decode<R>(*foreign), nullptr);
  EXPECT_EQ(cap.lines().size(), 1u) << "one diagnostic line";
  EXPECT_EQ(foreign->p_decoded, nullptr);
}

TEST(DecodeByRecordType, EveryCodec) {
  size_t codecs = 0;
#define SECTAB_CHECK_CODEC(tag, component, R, decode_fn, gen_fn, sample, reserved, rule)                               \
  {                                                                                                                    \
    const uint8_t body[] = {SECTAB_BYTES sample};                                                                      \
    check_codec<R>(tag, component, body, decode_fn, gen_fn);                                                           \
    ++codecs;                                                                                                          \
  }
  SECTAB_CODECS(SECTAB_CHECK_CODEC)
#undef SECTAB_CHECK_CODEC
  EXPECT_EQ(codecs, 30u);
}

} // namespace
