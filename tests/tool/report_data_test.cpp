// What the report keeps of a stream: timelines that stay a fixed size whatever the stream's
// length, the clock that labels their axis, and the reading of the dump's UTC times.
#include <cstdint>
#include <numeric>

#include <gtest/gtest.h>

#include "report_data.hpp"

namespace sectab_tool {
namespace {

TEST(ReportTimeline, KeepsEveryCountInAFixedNumberOfBins) {
  struct Case {
    uint64_t packets;
    uint64_t width; // the bin width once they are all in
  };
  // Up to 256 packets the bins stay one packet wide; past that they double as often as needed.
  for (const Case c : {Case{1, 1}, Case{256, 1}, Case{257, 2}, Case{1000000, 4096}}) {
    Timeline t;
    for (uint64_t p = 0; p < c.packets; ++p) t.add(p);
    EXPECT_EQ(t.width(), c.width) << c.packets;
    EXPECT_EQ(std::accumulate(t.bins().begin(), t.bins().end(), uint64_t{0}), c.packets) << c.packets;
    // Each bin holds the packets of its range: all full but the last one in use.
    const uint64_t last = (c.packets - 1) / c.width;
    for (uint64_t i = 0; i < Timeline::kBins; ++i) {
      const uint64_t expected = i < last ? c.width : i == last ? c.packets - last * c.width : 0;
      ASSERT_EQ(t.bins()[i], expected) << c.packets << " bin " << i;
    }
  }
}

TEST(ReportTimeline, AFarPositionWidensTheBinsOnce) {
  Timeline t;
  t.add(3, 5);
  t.add(1u << 20);
  EXPECT_EQ(t.width(), uint64_t{1} << 13); // the first width whose 256 bins reach 2^20
  EXPECT_EQ(t.bins()[0], 5u);
  EXPECT_EQ(t.bins()[128], 1u);
}

TEST(ReportClock, GivesTheTimeOfTheNearestSampleBefore) {
  Clock clock;
  // A packet every 1 ms, past the point where the samples thin out.
  for (uint64_t p = 0; p < 10000; ++p) clock.add(p, static_cast<double>(p) / 1000);
  EXPECT_DOUBLE_EQ(clock.time_at(0), 0);
  for (const uint64_t p : {1000u, 5000u, 9999u}) {
    EXPECT_LE(clock.time_at(p), static_cast<double>(p) / 1000);
    EXPECT_GT(clock.time_at(p), static_cast<double>(p) / 1000 - 0.064); // within one bin of 64 packets
  }
}

TEST(ReportTime, ReadsTheDumpsUtcTimesAndDurations) {
  // The expected seconds are those of Python's calendar.timegm for the same dates.
  EXPECT_EQ(utc_seconds("2026-12-22 10:00:00"), 1797933600);
  EXPECT_EQ(utc_seconds("2000-02-29 23:59:59"), 951868799);
  EXPECT_EQ(utc_seconds("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(duration_seconds("01:30:05"), 5405);
  // What the dump writes for times it cannot show.
  for (const char* bad :
       {"undefined", "0xFFFFFFFFFF", "2026-13-01 00:00:00", "2026-12-22 10:00", "2026-12-22T10:00:00", ""})
    EXPECT_FALSE(utc_seconds(bad)) << bad;
  for (const char* bad : {"0x123456", "1:30:05", "01-30-05", ""}) EXPECT_FALSE(duration_seconds(bad)) << bad;
}

} // namespace
} // namespace sectab_tool
