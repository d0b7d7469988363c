// The descriptor-loop walker: which descriptors of a loop are handed over, and how far it walks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"

namespace {

using sectab::detail::ByteReader;
using sectab::detail::walk_descriptor_loop;

struct Seen {
  uint8_t tag;
  std::vector<uint8_t> data;
  bool operator==(const Seen&) const = default;
};

struct WalkResult {
  std::vector<Seen> added;
  size_t walked;
};

// Walks a heap copy of exactly the loop's bytes, so that a read past the loop is an ASan error.
WalkResult walk(const std::vector<uint8_t>& loop, size_t min_entry) {
  auto* copy = static_cast<uint8_t*>(std::malloc(loop.empty() ? 1 : loop.size()));
  if (!loop.empty()) std::memcpy(copy, loop.data(), loop.size());
  WalkResult r{};
  r.walked = walk_descriptor_loop(ByteReader(copy, copy + loop.size()), min_entry,
                                  [&](uint8_t tag, uint8_t length, const uint8_t* data) {
                                    EXPECT_GE(data, copy + 2);
                                    EXPECT_LE(data + length, copy + loop.size());
                                    r.added.push_back({tag, std::vector<uint8_t>(data, data + length)});
                                  });
  std::free(copy);
  return r;
}

struct LoopCase {
  const char* name;
  std::vector<uint8_t> loop;
  size_t min_entry;
  std::vector<Seen> added;
  size_t walked;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class WalkDescriptorLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(WalkDescriptorLoop, AddsTheDescriptorsInsideTheLoopOnly) {
  const LoopCase& c = GetParam();
  const WalkResult r = walk(c.loop, c.min_entry);
  EXPECT_EQ(r.added, c.added);
  EXPECT_EQ(r.walked, c.walked);
}

const LoopCase kLoopCases[] = {
    {"EmptyLoop", {}, 2, {}, 0},
    {"OneDescriptorOfLengthZero", {0x52, 0x00}, 2, {{0x52, {}}}, 2},
    {"TwoInWireOrder",
     {0x0A, 0x04, 'e', 'n', 'g', 0x00, 0x52, 0x01, 0x07},
     2,
     {{0x0A, {'e', 'n', 'g', 0x00}}, {0x52, {0x07}}},
     9},
    // One byte left cannot hold a tag and a length: the walk stops before it.
    {"LoneTagAtTheEnd", {0x52, 0x01, 0x07, 0x0A}, 2, {{0x52, {0x07}}}, 3},
    // The last descriptor claims 10 data bytes where 4 remain: the ones before it are added, it is
    // not, and the walk counts it whole.
    {"LastDescriptorOverruns", {0x52, 0x01, 0x07, 0x09, 0x0A, 0x01, 0x02, 0x03, 0x04}, 2, {{0x52, {0x07}}}, 15},
    {"FirstDescriptorOverrunsByOne", {0x05, 0x03, 'A', 'C'}, 2, {}, 5},
    {"DescriptorEndsExactlyAtTheEnd", {0x05, 0x02, 'A', 'C'}, 2, {{0x05, {'A', 'C'}}}, 4},
    // With a minimum of 5 bytes (the CAT's), a last descriptor of 2 data bytes is not read, one of
    // 3 is.
    {"MinimumFiveSkipsFourBytes", {0x09, 0x02, 0x01, 0x02}, 5, {}, 0},
    {"MinimumFiveReadsFiveBytes", {0x09, 0x03, 0x01, 0x02, 0x03}, 5, {{0x09, {0x01, 0x02, 0x03}}}, 5},
    {"MinimumFiveStopsBeforeATrailingShortOne",
     {0x09, 0x04, 0x0B, 0x00, 0xE1, 0x00, 0x09, 0x00, 0x09, 0x00},
     5,
     {{0x09, {0x0B, 0x00, 0xE1, 0x00}}},
     6},
};

INSTANTIATE_TEST_SUITE_P(Cases, WalkDescriptorLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

// The walker takes its reader by value: the caller's reader does not move.
TEST(WalkDescriptorLoopReader, LeavesTheCallersReaderWhereItWas) {
  const uint8_t bytes[] = {0x52, 0x01, 0x07, 0x1B, 0xE1, 0x00};
  ByteReader r(bytes, bytes + sizeof bytes);
  ByteReader loop = r.take_clamped(3);
  const size_t walked = walk_descriptor_loop(loop, 2, [](uint8_t, uint8_t, const uint8_t*) {});
  EXPECT_EQ(walked, 3U);
  EXPECT_EQ(loop.remaining(), 3U);
  EXPECT_EQ(r.offset(), 3U);
}

} // namespace
