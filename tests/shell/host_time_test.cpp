// Host times scaled, durations in whole seconds, and the frame geometry of
// an encode with its limits.
#include "shell/host_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell_fixture.h"

namespace {

using namespace shelltest;

TEST(HostTimeScale, EveryKindAtItsScale) {
  struct Case {
    HostTime time;
    double scale, rate;
    bool usable;
    double expected;
  };
  const Case cases[] = {
      {Milliseconds(1500), 1000, 0, true, 1500},
      {Milliseconds(1500), 90000, 0, true, 135000},
      {Ticks(15000000), 90000, 0, true, 135000},
      {Ticks(-10000000), 1000, 0, true, -1000},
      {Clock(1, 2, 3, 500), 1000, 0, true, 3723500},
      {Frames(50), 1000, 25, true, 2000},
      {Frames(30), 1000, 30000.0 / 1001.0, true, 1001},
      {Frames(30), 1000, 0, false, 0},
      {Frames(30), 1000, -25, false, 0},
      {Frames(30), 1000, std::numeric_limits<double>::quiet_NaN(), false, 0},
      {Timecode(0, 1, 0, 30), 1000, 0, true, 61001},
      {HostTime{7, 0, {}}, 1000, 25, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.time.kind << " scale " << c.scale);
    const std::optional<double> v = ScaleHostTime(c.time, c.scale, c.rate);
    ASSERT_EQ(v.has_value(), c.usable);
    if (c.usable) {
      EXPECT_NEAR(*v, c.expected, 1e-6);
    }
  }
}

TEST(HostTimeScale, WholeSecondsForTheSizeEstimate) {
  struct Case {
    HostTime time;
    uint32_t seconds;
  };
  // clang-format off
  const Case cases[] = {
      {Milliseconds(10000), 10}, {Milliseconds(1499), 1},   {Milliseconds(1500), 2},
      {Ticks(80000000), 8},      {Ticks(-80000000), 0},     {Clock(0, 1, 30, 600), 91},
      {Frames(300), 10},         {Frames(107892), 3600},    {Timecode(0, 0, 10, 15), 11},
      {HostTime{9, 0, {}}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.kind);
    EXPECT_EQ(HostTimeWholeSeconds(c.time), c.seconds);
  }
}

// Milliseconds rounded to the nearest, exactly: a host that cuts n / fps to
// whole 100 ns ticks still gets round(n x 1000 / fps) for every frame.
TEST(HostTimeScale, RoundedMillisecondsAreExact) {
  struct Case {
    HostTime time;
    double rate;
    bool usable;
    int64_t ms;
  };
  // clang-format off
  const Case cases[] = {
      {Ticks(666666), 0, true, 67},     {Ticks(333333), 0, true, 33},   {Ticks(15000), 0, true, 2},
      {Ticks(14999), 0, true, 1},       {Ticks(-15000), 0, true, -1},   {Ticks(-15001), 0, true, -2},
      {Milliseconds(4000000000u), 0, true, 4000000000},                 {Clock(1, 2, 3, 500), 0, true, 3723500},
      {Timecode(0, 0, 1, 15), 0, true, 1501},                           {Frames(2), 30, true, 67},
      {Frames(2), 0, false, 0},         {HostTime{7, 0, {}}, 30, false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.time.kind);
    const std::optional<int64_t> v = HostTimeRoundedMs(c.time, c.rate);
    ASSERT_EQ(v.has_value(), c.usable);
    if (c.usable) {
      EXPECT_EQ(*v, c.ms);
    }
  }
  // Every frame of a rational rate, its time cut to ticks as a host does.
  for (const auto& [num, den] : {std::pair<int64_t, int64_t>{30, 1}, {30000, 1001}, {24000, 1001}, {1000, 1}}) {
    for (int64_t n = 0; n < 200000; n += 7) {
      const int64_t ticks = n * den * 10000000 / num;
      ASSERT_EQ(HostTimeRoundedMs(Ticks(ticks), 0).value(), (2000 * n * den + num) / (2 * num))
          << num << "/" << den << " frame " << n;
    }
  }
}

TEST(HostTimeScale, TruncationStaysInsideTheTarget) {
  EXPECT_EQ(TruncateToU32(-1.0), 0u);
  EXPECT_EQ(TruncateToU32(4294967296.0), UINT32_MAX);
  EXPECT_EQ(TruncateToU32(std::nan("")), 0u);
  EXPECT_EQ(TruncateToU32(399.999), 399u);
  EXPECT_EQ(TruncateToI32(-2.9), -2);
  EXPECT_EQ(TruncateToI32(-1e12), INT32_MIN);
  EXPECT_EQ(TruncateToI32(1e12), INT32_MAX);
  EXPECT_EQ(TruncateToU64(1e30), UINT64_MAX);
}

// Row bytes and buffer sizes come from 64-bit products checked against the
// limits; a size no frame can have is refused before anything is allocated.
TEST(FrameGeometry, SizesAndLimits) {
  struct Case {
    uint32_t width, height, pixelFormat;
    bool ok;
    uint32_t bits = 0, rowBytes = 0, dataSize = 0, bufferRowBytes = 0;
    uint64_t bufferBytes = 0;
  };
  const Case cases[] = {
      {640, 480, 32, true, 24, 1920, 921600, 2560, 1228800},
      {640, 480, 128, true, 32, 2560, 1228800, 2560, 1228800},
      {1, 1, 128, true, 32, 4, 4, 4, 4},
      {16384, 16384, 128, true, 32, 65536, 1073741824, 65536, 1073741824},
      {0, 480, 128, false},
      {640, 0, 128, false},
      {16385, 16, 128, false},
      {16, 16385, 128, false},
      {65536, 65536, 128, false},  // 32-bit products would wrap to 0
      {UINT32_MAX, UINT32_MAX, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::optional<FrameLayout> f = ComputeFrameLayout(c.width, c.height, c.pixelFormat);
    ASSERT_EQ(f.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f->bitsPerPixel, c.bits);
    EXPECT_EQ(f->rowBytes, c.rowBytes);
    EXPECT_EQ(f->dataSize, c.dataSize);
    EXPECT_EQ(f->bufferRowBytes, c.bufferRowBytes);
    EXPECT_EQ(f->bufferBytes, c.bufferBytes);
  }
}

}  // namespace
