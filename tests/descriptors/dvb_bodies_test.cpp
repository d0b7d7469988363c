// Known bodies of the DVB service and event descriptors (tags 0x42, 0x47, 0x48, 0x4d, 0x4e, 0x52,
// 0x55): what each decodes to or the exact line it makes the decoder write, the exact bytes each
// generator writes, the truncated service descriptor and its cached partial record, the order in
// which the event decoders test their bytes and the cache, the records beyond the caller's limits,
// and the extended event's duplicate that points into itself.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "descriptors/body_cases.hpp"
#include "support/alloc_failure.hpp"
#include "support/stderr_capture.hpp"

namespace {

using namespace sectab_test;
using sectab::test::AllocFailure;
using sectab::test::StderrCapture;

// ---- decoding ----------------------------------------------------------------------------------

// An extended event body: numbers, "eng", the items (description, text) and the text.
Bytes extended_event(uint8_t numbers, const std::vector<std::pair<std::string, std::string>>& items,
                     const std::string& text) {
  Bytes area;
  for (const auto& [description, item] : items) {
    area.push_back(static_cast<uint8_t>(description.size()));
    area.insert(area.end(), description.begin(), description.end());
    area.push_back(static_cast<uint8_t>(item.size()));
    area.insert(area.end(), item.begin(), item.end());
  }
  Bytes body{numbers, 'e', 'n', 'g', static_cast<uint8_t>(area.size())};
  body.insert(body.end(), area.begin(), area.end());
  body.push_back(static_cast<uint8_t>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

std::vector<DecodeCase> decode_cases() {
  const Bytes all_bytes = counting(255, 0x00);
  // 124 items of two empty strings and a one-byte text: the most items a body holds.
  std::vector<std::pair<std::string, std::string>> most_items(124);
  std::string most_items_fields =
      "i_descriptor_number=0 i_last_descriptor_number=0 i_iso_639_code=eng i_entry_count=124";
  for (int k = 0; k < 124; ++k) most_items_fields += " description=- @=0 item=- @=0";
  most_items_fields += " i_text_length=1 i_text=5A @=0";
  // 249 string bytes, the most a body holds, all text; and one item of 123 + 123 bytes with a
  // one-byte text.
  const std::string full_buffer_fields = "i_descriptor_number=15 i_last_descriptor_number=15 i_iso_639_code=eng "
                                         "i_entry_count=0 i_text_length=249 i_text=" +
                                         hex(Bytes(249, 't')) + " @=0";
  const std::string d123(123, 'd'), i123(123, 'i');
  const std::string long_item_fields = "i_descriptor_number=0 i_last_descriptor_number=0 i_iso_639_code=eng "
                                       "i_entry_count=1 description=" +
                                       hex(Bytes(123, 'd')) + " @=0 item=" + hex(Bytes(123, 'i')) +
                                       " @=123 i_text_length=1 i_text=74 @=246";
  return {
      {"StuffingEmpty", 0x42, {}, "i_stuffing_length=0 i_stuffing_byte=-"},
      {"StuffingMaximum", 0x42, all_bytes, "i_stuffing_length=255 i_stuffing_byte=" + hex(all_bytes)},
      {"BouquetNameEmpty", 0x47, {}, "i_name_length=0 i_char=-"},
      {"BouquetName", 0x47, {'B', 'q', '1'}, "i_name_length=3 i_char=427131"},
      {"BouquetNameMaximum", 0x47, all_bytes, "i_name_length=255 i_char=" + hex(all_bytes)},
      {"ServiceEmpty", 0x48, {}, line("dr_48", "bad length (0)")},
      {"ServiceTwoBytes", 0x48, {0x01, 0x00}, line("dr_48", "bad length (2)")},
      {"ServiceBothNamesEmpty",
       0x48,
       {0x01, 0x00, 0x00},
       "i_service_type=0x1 i_service_provider_name_length=0 i_service_provider_name=- i_service_name_length=0 "
       "i_service_name=-"},
      {"Service",
       0x48,
       {0x19, 0x02, 'P', 'r', 0x03, 'O', 'n', 'e'},
       "i_service_type=0x19 i_service_provider_name_length=2 i_service_provider_name=5072 i_service_name_length=3 "
       "i_service_name=4F6E65"},
      {"ServiceBytesBehindNamesIgnored",
       0x48,
       {0x01, 0x01, 'P', 0x01, 'S', 0xEE, 0xEE},
       "i_service_type=0x1 i_service_provider_name_length=1 i_service_provider_name=50 i_service_name_length=1 "
       "i_service_name=53"},
      {"ServiceLargestProviderName", 0x48, concat({{0x01, 252}, Bytes(252, 'p'), {0x00}}),
       "i_service_type=0x1 i_service_provider_name_length=252 i_service_provider_name=" + hex(Bytes(252, 'p')) +
           " i_service_name_length=0 i_service_name=-"},
      {"ServiceLargestServiceName", 0x48, concat({{0x01, 0x00, 252}, Bytes(252, 's')}),
       "i_service_type=0x1 i_service_provider_name_length=0 i_service_provider_name=- i_service_name_length=252 "
       "i_service_name=" +
           hex(Bytes(252, 's'))},
      {"ShortEventFourBytes", 0x4d, {'e', 'n', 'g', 0x00}, line("dr_4d", "bad tag or corrupted(0x4d)")},
      {"ShortEventEmpty", 0x4d, {}, line("dr_4d", "bad tag or corrupted(0x4d)")},
      {"ShortEventEmptyStrings",
       0x4d,
       {'f', 'r', 'a', 0x00, 0x00},
       "i_iso_639_code=fra i_event_name_length=0 i_event_name=- i_text_length=0 i_text=-"},
      {"ShortEvent",
       0x4d,
       {'e', 'n', 'g', 0x03, 'N', 'e', 'w', 0x02, 'H', 'i'},
       "i_iso_639_code=eng i_event_name_length=3 i_event_name=4E6577 i_text_length=2 i_text=4869"},
      {"ShortEventBytesBehindTextIgnored",
       0x4d,
       {'e', 'n', 'g', 0x01, 'N', 0x01, 'T', 0xEE, 0xEE},
       "i_iso_639_code=eng i_event_name_length=1 i_event_name=4E i_text_length=1 i_text=54"},
      // Event name and text one byte longer than the body holds.
      {"ShortEventTextOneByteTooLong",
       0x4d,
       {'e', 'n', 'g', 0x01, 'N', 0x02, 'T'},
       line("dr_4d", "invalid length/content (tag=0x4d)")},
      // The event name reaches the last byte, where text_length should stand.
      {"ShortEventNameCoversTextLength",
       0x4d,
       {'e', 'n', 'g', 0x02, 'N', 'N'},
       line("dr_4d", "invalid length/content (tag=0x4d)")},
      {"ShortEventNamePastBody", 0x4d, {'e', 'n', 'g', 0xFF, 0x00}, line("dr_4d", "invalid length/content (tag=0x4d)")},
      {"ShortEventLargest", 0x4d, concat({{'e', 'n', 'g', 250}, Bytes(250, 'n'), {0x00}}),
       "i_iso_639_code=eng i_event_name_length=250 i_event_name=" + hex(Bytes(250, 'n')) + " i_text_length=0 i_text=-"},
      {"ExtendedEventFiveBytes", 0x4e, {0x00, 'e', 'n', 'g', 0x00}, line("dr_4e", "bad tag or corrupted(0x4e)")},
      {"ExtendedEventNoItemNoText",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x00, 0x00},
       "i_descriptor_number=0 i_last_descriptor_number=0 i_iso_639_code=eng i_entry_count=0 i_text_length=0 i_text=- "
       "@=0"},
      {"ExtendedEventNumbers",
       0x4e,
       {0x3A, 'd', 'e', 'u', 0x00, 0x01, 'T'},
       "i_descriptor_number=3 i_last_descriptor_number=10 i_iso_639_code=deu i_entry_count=0 i_text_length=1 "
       "i_text=54 @=0"},
      // The strings back to back in i_buffer: description 0, item 0, description 1, item 1, text.
      {"ExtendedEventTwoItems", 0x4e, extended_event(0x01, {{"Dir", "Ann"}, {"Yr", "2025"}}, "Text"),
       "i_descriptor_number=0 i_last_descriptor_number=1 i_iso_639_code=eng i_entry_count=2 description=446972 @=0 "
       "item=416E6E @=3 description=5972 @=6 item=32303235 @=8 i_text_length=4 i_text=54657874 @=12"},
      // An empty string points where the next one begins.
      {"ExtendedEventEmptyStrings", 0x4e, extended_event(0x00, {{"", "A"}, {"B", ""}}, ""),
       "i_descriptor_number=0 i_last_descriptor_number=0 i_iso_639_code=eng i_entry_count=2 description=- @=0 "
       "item=41 @=0 description=42 @=1 item=- @=2 i_text_length=0 i_text=- @=2"},
      {"ExtendedEventBytesBehindTextIgnored", 0x4e, concat({extended_event(0x00, {{"d", "i"}}, "t"), {0xEE, 0xEE}}),
       "i_descriptor_number=0 i_last_descriptor_number=0 i_iso_639_code=eng i_entry_count=1 description=64 @=0 "
       "item=69 @=1 i_text_length=1 i_text=74 @=2"},
      {"ExtendedEventMostItems", 0x4e, extended_event(0x00, most_items, "Z"), most_items_fields},
      {"ExtendedEventFullestBuffer", 0x4e, extended_event(0xFF, {}, std::string(249, 't')), full_buffer_fields},
      {"ExtendedEventLongestItem", 0x4e, extended_event(0x00, {{d123, i123}}, "t"), long_item_fields},
      // Bodies whose items or text do not fit: refused with the line of the first test, without
      // reading past the body.
      {"ExtendedEventItemAreaPastBody",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x05, 0x00, 0x00, 0x00},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      {"ExtendedEventNoRoomForTextLength",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x02, 0x00, 0x00},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      {"ExtendedEventTextPastBody",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x00, 0x03, 'a', 'b'},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      // The item's description runs past length_of_items (but not past the body).
      {"ExtendedEventDescriptionPastItemArea",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x02, 0x03, 'a', 'b', 'c', 0x00, 0x00},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      // The item's text runs past length_of_items.
      {"ExtendedEventItemPastItemArea",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x03, 0x00, 0x02, 'a', 'b', 0x00},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      // The item area ends after a description: no item_length.
      {"ExtendedEventItemLengthMissing",
       0x4e,
       {0x00, 'e', 'n', 'g', 0x02, 0x01, 'a', 0x00},
       line("dr_4e", "bad tag or corrupted(0x4e)")},
      {"ExtendedEventAllOnes", 0x4e, Bytes(255, 0xFF), line("dr_4e", "bad tag or corrupted(0x4e)")},
      {"StreamIdentifierEmpty", 0x52, {}, line("dr_52", "bad length (0)")},
      {"StreamIdentifier", 0x52, {0x2A}, "i_component_tag=0x2a"},
      {"StreamIdentifierThreeBytes", 0x52, {0x05, 0xEE, 0xEE}, "i_component_tag=0x5"},
      {"ParentalRatingEmpty", 0x55, {}, "i_ratings_number=0"},
      {"ParentalRatingSixBytes", 0x55, {'G', 'B', 'R', 0x09, 'F', 'R'}, line("dr_55", "length not multiple of 4 (6)")},
      {"ParentalRatingThreeBytes", 0x55, {'G', 'B', 'R'}, line("dr_55", "length not multiple of 4 (3)")},
      {"ParentalRatingTwoEntries",
       0x55,
       {'G', 'B', 'R', 0x09, 'F', 'R', 'A', 0x0C},
       "i_ratings_number=2 i_country_code=0x474252 i_rating=9 i_country_code=0x465241 i_rating=12"},
      {"ParentalRatingMaximum", 0x55,
       [] {
         Bytes b;
         for (uint8_t i = 0; i < 63; ++i) b.insert(b.end(), {0xFF, 0xFE, i, i});
         return b;
       }(),
       [] {
         std::string s = "i_ratings_number=63";
         for (int i = 0; i < 63; ++i) {
           char buf[64];
           std::snprintf(buf, sizeof buf, " i_country_code=0xfffe%02x i_rating=%d", i, i);
           s += buf;
         }
         return s;
       }()},
  };
}

class DvbKnownBody : public testing::TestWithParam<DecodeCase> {};

TEST_P(DvbKnownBody, Decodes) {
  expect_decodes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, DvbKnownBody, testing::ValuesIn(decode_cases()), case_name<DecodeCase>);

// ---- the truncated service descriptor ------------------------------------------------------------

// Decoded as far as its bytes go, without a message; the partial record is cached, so a second call
// returns it without reading the body.
struct PartialService {
  const char* name;
  Bytes body;
  uint8_t provider_length;
  Bytes provider; // what was copied, empty when the name was not (its first byte is then 0)
  uint8_t name_length;
  Bytes service; // likewise
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const PartialService& c, std::ostream* os) {
  *os << c.name;
}

std::vector<PartialService> partial_service_cases() {
  return {
      // Provider name length 5, only two bytes present.
      {"ProviderNamePastBody", {0x01, 0x05, 0x41, 0x42}, 5, {}, 0, {}},
      {"NoServiceNameLength", {0x01, 0x02, 0x41, 0x42}, 2, {0x41, 0x42}, 0, {}},
      {"ServiceNamePastBody", {0x01, 0x01, 0x41, 0x05, 0x42}, 1, {0x41}, 5, {}},
      {"ServiceNameLengthOnly", {0x01, 0x00, 0x02}, 0, {}, 2, {}},
      // 253 provider name bytes in a 255-byte body pass the overrun test of the provider name, but do
      // not fit the 252-byte array: the name is taken as overrunning, not copied (and there is no
      // room for service_name_length anyway).
      {"ProviderName253In255Bytes", concat({{0x01, 253}, Bytes(253, 'p')}), 253, {}, 0, {}},
      {"ProviderName254In255Bytes", concat({{0x01, 254}, Bytes(253, 'p')}), 254, {}, 0, {}},
  };
}

class DvbPartialService : public testing::TestWithParam<PartialService> {};

TEST_P(DvbPartialService, IsDecodedAsFarAsItsBytesGoAndCached) {
  const PartialService& k = GetParam();
  Descriptor raw(0x48, k.body);
  StderrCapture cap;
  const sectab_service_dr_t* r = sectab_DecodeServiceDr(raw.d);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(raw.d->p_decoded, r);
  EXPECT_EQ(r->i_service_type, 0x01);
  EXPECT_EQ(r->i_service_provider_name_length, k.provider_length);
  if (k.provider.empty())
    EXPECT_EQ(r->i_service_provider_name[0], 0);
  else
    EXPECT_EQ(hex(Bytes(r->i_service_provider_name, r->i_service_provider_name + k.provider.size())), hex(k.provider));
  EXPECT_EQ(r->i_service_name_length, k.name_length);
  if (k.service.empty())
    EXPECT_EQ(r->i_service_name[0], 0);
  else
    EXPECT_EQ(hex(Bytes(r->i_service_name, r->i_service_name + k.service.size())), hex(k.service));
  EXPECT_EQ(sectab_DecodeServiceDr(raw.d), r);
  EXPECT_EQ(cap.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Dvb, DvbPartialService, testing::ValuesIn(partial_service_cases()),
                         [](const testing::TestParamInfo<PartialService>& info) {
                           return std::string(info.param.name);
                         });

// ---- the order of the tests ----------------------------------------------------------------------

// The short event decoder tests its bytes before it looks at the cache: a decoded descriptor whose
// body has since become invalid is refused, and its record stays where it was.
TEST(DvbDecodeOrder, ShortEventTestsBytesBeforeCache) {
  Descriptor raw(0x4d, {'e', 'n', 'g', 0x01, 'N', 0x01, 'T'});
  const sectab_short_event_dr_t* r = sectab_DecodeShortEventDr(raw.d);
  ASSERT_NE(r, nullptr);
  raw.d->p_data[5] = 0x02; // text_length one byte beyond the body
  {
    StderrCapture cap;
    EXPECT_EQ(sectab_DecodeShortEventDr(raw.d), nullptr);
    EXPECT_EQ(cap.text(), line("dr_4d", "invalid length/content (tag=0x4d)"));
  }
  raw.d->i_length = 4;
  {
    StderrCapture cap;
    EXPECT_EQ(sectab_DecodeShortEventDr(raw.d), nullptr);
    EXPECT_EQ(cap.text(), line("dr_4d", "bad tag or corrupted(0x4d)"));
  }
  EXPECT_EQ(raw.d->p_decoded, r);
  raw.d->i_length = 7;
  raw.d->p_data[5] = 0x01;
  EXPECT_EQ(sectab_DecodeShortEventDr(raw.d), r);
}

// Nothing is allocated before the bytes are tested: a short body met when memory runs out still
// gets its own line, and no allocation is asked for.
TEST(DvbDecodeOrder, ShortEventTestsBytesBeforeAllocating) {
  for (const Bytes& body : {Bytes{'e', 'n', 'g', 0x00}, Bytes{'e', 'n', 'g', 0x01, 'N', 0x01}}) {
    Descriptor raw(0x4d, body);
    StderrCapture cap;
    const AllocFailure fail(1, true);
    EXPECT_EQ(sectab_DecodeShortEventDr(raw.d), nullptr);
    EXPECT_EQ(fail.requested(), 0U);
    EXPECT_NE(cap.text().find("dr_4d decoder"), std::string::npos);
    EXPECT_EQ(cap.text().find("out of memory"), std::string::npos);
  }
}

// The extended event decoder tests its tag and minimum length before the cache, the consistency of
// its items and text while filling a record, after the cache: a decoded descriptor is answered
// from the cache whatever its inner lengths have become, but not once it is shorter than 6 bytes.
TEST(DvbDecodeOrder, ExtendedEventTestsMinimumLengthBeforeCacheAndItemsAfter) {
  Descriptor raw(0x4e, extended_event(0x00, {{"d", "i"}}, "t"));
  const sectab_extended_event_dr_t* r = sectab_DecodeExtendedEventDr(raw.d);
  ASSERT_NE(r, nullptr);
  raw.d->p_data[4] = 0xF0; // length_of_items far past the body
  {
    StderrCapture cap;
    EXPECT_EQ(sectab_DecodeExtendedEventDr(raw.d), r);
    EXPECT_EQ(cap.text(), "");
  }
  const uint8_t length = raw.d->i_length;
  raw.d->i_length = 5;
  {
    StderrCapture cap;
    EXPECT_EQ(sectab_DecodeExtendedEventDr(raw.d), nullptr);
    EXPECT_EQ(cap.text(), line("dr_4e", "bad tag or corrupted(0x4e)"));
  }
  EXPECT_EQ(raw.d->p_decoded, r);
  raw.d->i_length = length;
}

// An inconsistent extended event is refused after its record was allocated: the record is released,
// nothing is cached, and the next call refuses it again; when memory runs out the line is the out
// of memory one.
TEST(DvbDecodeOrder, InconsistentExtendedEventLeavesNothingBehind) {
  Descriptor raw(0x4e, {0x00, 'e', 'n', 'g', 0x02, 0x03, 'a', 'b', 'c', 0x00, 0x00});
  for (int call = 0; call < 2; ++call) {
    StderrCapture cap;
    EXPECT_EQ(sectab_DecodeExtendedEventDr(raw.d), nullptr);
    EXPECT_EQ(cap.text(), line("dr_4e", "bad tag or corrupted(0x4e)"));
    EXPECT_EQ(raw.d->p_decoded, nullptr);
  }
  StderrCapture cap;
  const AllocFailure fail(1);
  EXPECT_EQ(sectab_DecodeExtendedEventDr(raw.d), nullptr);
  EXPECT_EQ(cap.text(), line("dr_4e", "out of memory"));
}

// Where the length test follows the allocation, a body that is both too short and met when memory
// runs out reports the memory.
TEST(DvbDecodeOrder, LengthTestedAfterAllocationReportsMemoryFirst) {
  const struct {
    uint8_t tag;
    Bytes body;
    const void* (*decode)(sectab_descriptor_t*);
    const char* component;
  } cases[] = {
      {0x48, {0x01, 0x00}, [](sectab_descriptor_t* d) -> const void* { return sectab_DecodeServiceDr(d); }, "dr_48"},
      {0x52, {}, [](sectab_descriptor_t* d) -> const void* { return sectab_DecodeStreamIdentifierDr(d); }, "dr_52"},
      {0x55, {0x01}, [](sectab_descriptor_t* d) -> const void* { return sectab_DecodeParentalRatingDr(d); }, "dr_55"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.component);
    Descriptor raw(k.tag, k.body);
    StderrCapture cap;
    const AllocFailure fail(1);
    EXPECT_EQ(k.decode(raw.d), nullptr);
    EXPECT_EQ(cap.text(), line(k.component, "out of memory"));
  }
}

// ---- generating ----------------------------------------------------------------------------------

std::vector<GenerateCase> generate_cases() {
  return {
      {"StuffingEmpty",
       [] {
         auto r = zeroed<sectab_stuffing_dr_t>();
         r.i_stuffing_byte[0] = 0xFF; // beyond the length: not sent
         return sectab_GenStuffingDr(&r, 0);
       },
       0x42,
       {}},
      {"StuffingMaximum",
       [] {
         auto r = zeroed<sectab_stuffing_dr_t>();
         r.i_stuffing_length = 255;
         for (size_t i = 0; i < 255; ++i) r.i_stuffing_byte[i] = static_cast<uint8_t>(i);
         return sectab_GenStuffingDr(&r, 0);
       },
       0x42, counting(255, 0)},
      {"BouquetName",
       [] {
         auto r = zeroed<sectab_bouquet_name_dr_t>();
         r.i_name_length = 3;
         std::memcpy(r.i_char, "Bq1x", 4);
         return sectab_GenBouquetNameDr(&r, 0);
       },
       0x47,
       {'B', 'q', '1'}},
      {"Service",
       [] {
         auto r = zeroed<sectab_service_dr_t>();
         r.i_service_type = 0x19;
         r.i_service_provider_name_length = 2;
         std::memcpy(r.i_service_provider_name, "Pr", 2);
         r.i_service_name_length = 3;
         std::memcpy(r.i_service_name, "One", 3);
         return sectab_GenServiceDr(&r, 0);
       },
       0x48,
       {0x19, 0x02, 'P', 'r', 0x03, 'O', 'n', 'e'}},
      {"ServiceNamesFillBody",
       [] {
         auto r = zeroed<sectab_service_dr_t>();
         r.i_service_type = 0x01;
         r.i_service_provider_name_length = 100;
         std::memset(r.i_service_provider_name, 'p', 252);
         r.i_service_name_length = 152;
         std::memset(r.i_service_name, 's', 252);
         return sectab_GenServiceDr(&r, 0);
       },
       0x48, concat({{0x01, 100}, Bytes(100, 'p'), {152}, Bytes(152, 's')})},
      // Three language bytes, 0x03, the three name bytes, 0x00.
      {"ShortEventNameWithoutText",
       [] {
         auto r = zeroed<sectab_short_event_dr_t>();
         std::memcpy(r.i_iso_639_code, "eng", 3);
         r.i_event_name_length = 3;
         std::memcpy(r.i_event_name, "New", 3);
         r.i_text[0] = 'x'; // beyond the length: not sent
         return sectab_GenShortEventDr(&r, 0);
       },
       0x4d,
       {'e', 'n', 'g', 0x03, 'N', 'e', 'w', 0x00}},
      {"ShortEventLargest",
       [] {
         auto r = zeroed<sectab_short_event_dr_t>();
         std::memcpy(r.i_iso_639_code, "fra", 3);
         r.i_event_name_length = 125;
         std::memset(r.i_event_name, 'n', 125);
         r.i_text_length = 125;
         std::memset(r.i_text, 't', 125);
         return sectab_GenShortEventDr(&r, 0);
       },
       0x4d, concat({{'f', 'r', 'a', 125}, Bytes(125, 'n'), {125}, Bytes(125, 't')})},
      // No items and a two-byte text: length 8, byte 4 = 0x00, byte 5 = 0x02, the text in 6 and 7.
      {"ExtendedEventTextOnly",
       [] {
         auto r = zeroed<sectab_extended_event_dr_t>();
         r.i_descriptor_number = 1;
         r.i_last_descriptor_number = 2;
         std::memcpy(r.i_iso_639_code, "eng", 3);
         static uint8_t text[] = {'O', 'K'};
         r.i_text_length = 2;
         r.i_text = text;
         return sectab_GenExtendedEventDr(&r, 0);
       },
       0x4e,
       {0x12, 'e', 'n', 'g', 0x00, 0x02, 'O', 'K'}},
      // One item of a one-byte description and a two-byte text: length_of_items 5.
      {"ExtendedEventOneItem",
       [] {
         auto r = zeroed<sectab_extended_event_dr_t>();
         r.i_descriptor_number = 15;
         r.i_last_descriptor_number = 15;
         std::memcpy(r.i_iso_639_code, "deu", 3);
         static uint8_t description[] = {'D'}, item[] = {'i', 'j'}, text[] = {'T'};
         r.i_entry_count = 1;
         r.i_item_description_length[0] = 1;
         r.i_item_description[0] = description;
         r.i_item_length[0] = 2;
         r.i_item[0] = item;
         r.i_text_length = 1;
         r.i_text = text;
         return sectab_GenExtendedEventDr(&r, 0);
       },
       0x4e,
       {0xFF, 'd', 'e', 'u', 0x05, 0x01, 'D', 0x02, 'i', 'j', 0x01, 'T'}},
      // Empty strings may have null pointers: nothing is read through them.
      {"ExtendedEventEmptyStringsWithoutPointers",
       [] {
         auto r = zeroed<sectab_extended_event_dr_t>();
         std::memcpy(r.i_iso_639_code, "eng", 3);
         r.i_entry_count = 2;
         return sectab_GenExtendedEventDr(&r, 0);
       },
       0x4e,
       {0x00, 'e', 'n', 'g', 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"StreamIdentifier",
       [] {
         sectab_stream_identifier_dr_t r{0xA5};
         return sectab_GenStreamIdentifierDr(&r, 0);
       },
       0x52,
       {0xA5}},
      {"ParentalRatingNone",
       [] {
         auto r = zeroed<sectab_parental_rating_dr_t>();
         return sectab_GenParentalRatingDr(&r, 0);
       },
       0x55,
       {}},
      // Entry 1 in bytes 4 to 7; bits 31-24 of a country code are not sent.
      {"ParentalRatingTwoEntries",
       [] {
         auto r = zeroed<sectab_parental_rating_dr_t>();
         r.i_ratings_number = 2;
         r.p_parental_rating[0] = {0xFF474252, 0x09};
         r.p_parental_rating[1] = {0x00465241, 0x0C};
         r.p_parental_rating[2] = {0x00414141, 0x01}; // beyond the count: not sent
         return sectab_GenParentalRatingDr(&r, 0);
       },
       0x55,
       {'G', 'B', 'R', 0x09, 'F', 'R', 'A', 0x0C}},
  };
}

class DvbGeneratedBody : public testing::TestWithParam<GenerateCase> {};

TEST_P(DvbGeneratedBody, IsByteExact) {
  expect_generates(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, DvbGeneratedBody, testing::ValuesIn(generate_cases()), case_name<GenerateCase>);

// ---- records beyond the caller's limits -------------------------------------------------------------

sectab_descriptor_t* service_with(uint8_t provider, uint8_t name) {
  auto r = zeroed<sectab_service_dr_t>();
  r.i_service_provider_name_length = provider;
  r.i_service_name_length = name;
  return sectab_GenServiceDr(&r, 1);
}

sectab_descriptor_t* short_event_with(int32_t name, int32_t text) {
  auto r = zeroed<sectab_short_event_dr_t>();
  r.i_event_name_length = name;
  r.i_text_length = text;
  return sectab_GenShortEventDr(&r, 1);
}

// Strings read from a buffer of the test, so that any length up to 255 reads only live bytes.
uint8_t g_strings[256];

sectab_extended_event_dr_t extended_event_record(int32_t items, uint8_t each, int32_t text) {
  auto r = zeroed<sectab_extended_event_dr_t>();
  r.i_entry_count = items;
  for (size_t k = 0; k < 126; ++k) {
    r.i_item_description_length[k] = each;
    r.i_item_description[k] = g_strings;
    r.i_item_length[k] = 0;
    r.i_item[k] = g_strings;
  }
  r.i_text_length = text;
  r.i_text = g_strings;
  return r;
}

sectab_descriptor_t* extended_event_with(int32_t items, uint8_t each, int32_t text) {
  const auto r = extended_event_record(items, each, text);
  return sectab_GenExtendedEventDr(&r, 1);
}

std::vector<Limit> limit_cases() {
  return {
      {"ServiceNames",
       [] { return service_with(100, 152); },
       255,
       {[] { return service_with(100, 153); }, [] { return service_with(253, 0); }, [] { return service_with(0, 253); },
        [] { return service_with(255, 255); }}},
      {"ShortEventLengths",
       [] { return short_event_with(0, 250); },
       255,
       {[] { return short_event_with(1, 250); }, [] { return short_event_with(251, 0); },
        [] { return short_event_with(-1, 10); }, [] { return short_event_with(10, -1); },
        [] { return short_event_with(257, 0); }, [] { return short_event_with(0x7FFFFFFF, 0x7FFFFFFF); }}},
      // 6 + 2 * 124 + 1 = 255.
      {"ExtendedEventItems",
       [] { return extended_event_with(124, 0, 1); },
       255,
       {[] { return extended_event_with(124, 0, 2); }, [] { return extended_event_with(125, 0, 0); },
        [] { return extended_event_with(126, 0, 0); }, [] { return extended_event_with(127, 0, 0); },
        [] { return extended_event_with(-1, 0, 0); }, [] { return extended_event_with(2, 255, 0); },
        [] { return extended_event_with(0, 0, 250); }, [] { return extended_event_with(0, 0, -1); },
        [] { return extended_event_with(0, 0, 0x7FFFFFFF); }}},
      {"ExtendedEventNumbers",
       [] {
         auto r = extended_event_record(0, 0, 0);
         r.i_descriptor_number = 15;
         r.i_last_descriptor_number = 15;
         return sectab_GenExtendedEventDr(&r, 1);
       },
       6,
       {[] {
          auto r = extended_event_record(0, 0, 0);
          r.i_descriptor_number = 16;
          return sectab_GenExtendedEventDr(&r, 1);
        },
        [] {
          auto r = extended_event_record(0, 0, 0);
          r.i_last_descriptor_number = 0xF0;
          return sectab_GenExtendedEventDr(&r, 1);
        }}},
      {"ExtendedEventNullPointers",
       [] {
         auto r = extended_event_record(1, 0, 0);
         r.i_item_description[0] = nullptr;
         r.i_item[0] = nullptr;
         r.i_text = nullptr;
         return sectab_GenExtendedEventDr(&r, 1);
       },
       8,
       {[] {
          auto r = extended_event_record(1, 1, 0);
          r.i_item_description[0] = nullptr;
          return sectab_GenExtendedEventDr(&r, 1);
        },
        [] {
          auto r = extended_event_record(1, 0, 0);
          r.i_item_length[0] = 1;
          r.i_item[0] = nullptr;
          return sectab_GenExtendedEventDr(&r, 1);
        },
        [] {
          auto r = extended_event_record(0, 0, 1);
          r.i_text = nullptr;
          return sectab_GenExtendedEventDr(&r, 1);
        }}},
      {"ParentalRatings",
       [] {
         auto r = zeroed<sectab_parental_rating_dr_t>();
         r.i_ratings_number = 63;
         return sectab_GenParentalRatingDr(&r, 1);
       },
       252,
       {[] {
          auto r = zeroed<sectab_parental_rating_dr_t>();
          r.i_ratings_number = 64;
          return sectab_GenParentalRatingDr(&r, 1);
        },
        [] {
          auto r = zeroed<sectab_parental_rating_dr_t>();
          r.i_ratings_number = 255;
          return sectab_GenParentalRatingDr(&r, 1);
        }}},
  };
}

class DvbLimit : public testing::TestWithParam<Limit> {};

TEST_P(DvbLimit, RecordsBeyondAreRefused) {
  expect_limits(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, DvbLimit, testing::ValuesIn(limit_cases()), case_name<Limit>);

// ---- the extended event's duplicate -----------------------------------------------------------------

// The copy of a decoded record points into its own i_buffer, at the places where the original
// pointed into the original's: it stays valid after the original is released.
TEST(DvbExtendedEventDuplicate, PointsIntoItsOwnBuffer) {
  const Bytes body = extended_event(0x01, {{"Dir", "Ann"}, {"", "2025"}}, "Text");
  sectab_descriptor_t* source = sectab_NewDescriptor(0x4e, static_cast<uint8_t>(body.size()), body.data());
  const sectab_extended_event_dr_t* original = sectab_DecodeExtendedEventDr(source);
  ASSERT_NE(original, nullptr);
  const std::string fields = describe(*original);

  Descriptor dup(sectab_GenExtendedEventDr(original, 1));
  ASSERT_NE(dup.d, nullptr);
  const auto* copy = static_cast<const sectab_extended_event_dr_t*>(dup.d->p_decoded);
  ASSERT_NE(copy, nullptr);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(copy->i_item_description[k], copy->i_buffer + (original->i_item_description[k] - original->i_buffer));
    EXPECT_EQ(copy->i_item[k], copy->i_buffer + (original->i_item[k] - original->i_buffer));
  }
  EXPECT_EQ(copy->i_text, copy->i_buffer + (original->i_text - original->i_buffer));

  sectab_DeleteDescriptors(source); // the original goes; the copy reads only itself
  EXPECT_EQ(describe(*copy), fields);
  EXPECT_EQ(sectab_DecodeExtendedEventDr(dup.d), copy);
  // And it generates the same body again.
  Descriptor again(sectab_GenExtendedEventDr(copy, 0));
  ASSERT_NE(again.d, nullptr);
  EXPECT_EQ(hex(body_of(*again.d)), hex(body));
}

// Pointers to bytes outside the record are the client's: the copy keeps them as they are. A record
// may mix both kinds.
TEST(DvbExtendedEventDuplicate, KeepsPointersOutsideTheRecord) {
  static uint8_t description[] = {'D'}, item[] = {'i', 'j'};
  auto r = zeroed<sectab_extended_event_dr_t>();
  std::memcpy(r.i_iso_639_code, "eng", 3);
  r.i_entry_count = 1;
  r.i_item_description_length[0] = 1;
  r.i_item_description[0] = description;
  r.i_item_length[0] = 2;
  r.i_item[0] = item;
  std::memcpy(r.i_buffer + 10, "xyz", 3);
  r.i_text_length = 3;
  r.i_text = r.i_buffer + 10;
  Descriptor dup(sectab_GenExtendedEventDr(&r, 1));
  ASSERT_NE(dup.d, nullptr);
  const auto* copy = static_cast<const sectab_extended_event_dr_t*>(dup.d->p_decoded);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->i_item_description[0], description);
  EXPECT_EQ(copy->i_item[0], item);
  EXPECT_EQ(copy->i_text, copy->i_buffer + 10);
  EXPECT_EQ(hex(body_of(*dup.d)), hex({0x00, 'e', 'n', 'g', 0x05, 0x01, 'D', 0x02, 'i', 'j', 0x03, 'x', 'y', 'z'}));
}

// ---- duplicates and allocation failures ------------------------------------------------------------

// With b_duplicate set and no memory for the copy, every generator still returns its descriptor,
// undecoded, without a message.
TEST(DvbDuplicate, FailedCopyLeavesDescriptorUndecoded) {
  for (const Codec& c : codecs()) {
    if (c.tag < 0x40 || !c.duplicates) continue;
    SCOPED_TRACE(c.component);
    Descriptor raw(c.tag, c.sample);
    const void* rec = c.decode(raw.d);
    ASSERT_NE(rec, nullptr);
    StderrCapture cap;
    const AllocFailure fail(3);
    Descriptor gen(c.generate(rec, 1));
    ASSERT_NE(gen.d, nullptr);
    EXPECT_EQ(fail.failed(), 1U);
    EXPECT_EQ(gen.d->p_decoded, nullptr);
    EXPECT_EQ(hex(body_of(*gen.d)), hex(c.sample));
    EXPECT_EQ(cap.text(), "");
  }
}

} // namespace
