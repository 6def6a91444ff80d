// The encode controller's metadata values.
#include <gtest/gtest.h>

#include <type_traits>

#include "flvcore/writer.h"
#include "tests/flvcore/flv_test_util.h"

namespace {

using namespace FLVCore;

// A writer is made with its progress receiver, null for none: there is no
// writer made from nothing.
static_assert(!std::is_default_constructible_v<Writer>);
static_assert(std::is_constructible_v<Writer, IProgress*>);
// A pointer does not turn into a writer implicitly, so the constructor has to stay explicit.
static_assert(!std::is_convertible_v<IProgress*, Writer>);

struct MetadataCase {
  const char* key;
  // Zero takes the rate from sourceFps instead.
  uint32_t settingsRate;  // 16.16; 0xFFFFFFFF asks for the fallback
  // In whole frames: 50 is reported as 50 << 16. Zero makes the interval twice the frame rate in
  // force, so 25 fps gives 50 << 16.
  int32_t keyFrameDistance;
  double sourceFps;
  Status status;
  uint32_t value;
};
class MetadataValues : public ::testing::TestWithParam<MetadataCase> {};
TEST_P(MetadataValues, KeysGiveTheirRulesValue) {
  const MetadataCase c = GetParam();
  Writer w{nullptr};
  EncoderSettings s;
  s.frameRate = c.settingsRate;
  s.keyFrameDistance = c.keyFrameDistance;
  w.SetEncoderSettings(s, 0);
  // Whole frames per second, unlike the 16.16 settings rate; the rows expect it back as 24 << 16.
  w.SetFallbackFrameRate(24);
  flvtest::TestSource src;
  // The Width and Height rows still expect 0, so those keys do not report the source's picture
  // size.
  src.AddVideo(320, 240, c.sourceFps, 600);
  src.SetDuration((uint64_t(1) << 32) + 5000);
  ASSERT_EQ(w.SetSource(&src), kOk);
  // A marker value: the unknown-key rows expect 12345 back, which proves that a failed lookup
  // leaves the output untouched.
  uint32_t v = 12345;
  EXPECT_EQ(w.GetMetadataValue(c.key, &v), c.status);
  EXPECT_EQ(v, c.value);
}
// 29.97 * 65536 is 1964113.92, cut to 1964113. Doubled first it is 3928227.84, cut to 3928227;
// doubling after the cut would give 3928226. The last row shows that keys are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Keys, MetadataValues,
                         ::testing::Values(MetadataCase{"Width", 0, 0, 30, kOk, 0},
                                           MetadataCase{"Height", 0, 0, 30, kOk, 0},
                                           MetadataCase{"Duration", 0, 0, 30, kOk, 5000},  // the low 32 bits
                                           MetadataCase{"FrameRate", 25 << 16, 0, 30, kOk, 25 << 16},
                                           MetadataCase{"FrameRate", 0xFFFFFFFFu, 0, 30, kOk, 24 << 16},
                                           MetadataCase{"FrameRate", 0, 0, 29.97, kOk, 1964113},
                                           MetadataCase{"KeyFrameInterval", 0, 50, 30, kOk, 50 << 16},
                                           MetadataCase{"KeyFrameInterval", 25 << 16, 0, 30, kOk, 50 << 16},
                                           MetadataCase{"KeyFrameInterval", 0xFFFFFFFFu, 0, 30, kOk, 24 << 17},
                                           // The source rate is doubled before it is truncated.
                                           MetadataCase{"KeyFrameInterval", 0, 0, 29.97, kOk, 3928227},
                                           MetadataCase{"Bitrate", 0, 0, 30, kUnknownMetadataKey, 12345},
                                           MetadataCase{"width", 0, 0, 30, kUnknownMetadataKey, 12345}));

}  // namespace
