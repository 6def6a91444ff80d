// Film-grain noise: the distribution of every level (any level a caller may
// pass, without a write past the table), every form against the plain form
// with the same generator state, widths up to and past 1920, guard bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "tests/vp6/decoder/pp_support.h"

namespace dsptest {
namespace {

const auto kNoise = vp6_registry::pp_add_noise.forms();

std::map<int, int> counts_of(int32_t level, int32_t* c) {
  Guarded<int8_t> table(256);
  *c = vp6_pp_noise_distribution(level, table.data());
  EXPECT_TRUE(table.guards_intact()) << level;
  std::map<int, int> n;
  for (int i = 0; i < 256; ++i) ++n[table[i]];
  return n;
}

TEST(NoiseDistribution, KnownLevels) {
  int32_t c;
  // Level 63: sigma 1, exactly 256 entries.
  EXPECT_EQ(counts_of(63, &c), (std::map<int, int>{{-3, 1}, {-2, 14}, {-1, 62}, {0, 102}, {1, 62}, {2, 14}, {3, 1}}));
  EXPECT_EQ(c, 3);
  // Level 0: sigma 1.8, 257 entries of which the last (a 5) is never picked.
  EXPECT_EQ(
      counts_of(0, &c),
      (std::map<int, int>{{-5, 1}, {-4, 5}, {-3, 14}, {-2, 31}, {-1, 49}, {0, 57}, {1, 49}, {2, 31}, {3, 14}, {4, 5}}));
  EXPECT_EQ(c, 5);
  // Level 31: 253 entries from -4 to 4, then three zeros.
  Guarded<int8_t> table(256);
  vp6_pp_noise_distribution(31, table.data());
  EXPECT_EQ(table[0], -4);
  EXPECT_EQ(table[252], 4);
  EXPECT_EQ(table[253], 0);
  EXPECT_EQ(table[255], 0);
}

TEST(NoiseDistribution, AnyLevelStaysInsideTheTable) {
  // Levels past 63 narrow the distribution until nearly every entry is 0
  // (at 141 thousands of them are asked for); below 0 it widens.  Only the
  // 256 entries that can be picked are written.
  for (int32_t level : {INT_MIN, -100000, -1000, -64, -1, 64, 70, 100, 128, 140, 141, 142, 200, 1000, INT_MAX}) {
    Guarded<int8_t> table(256);
    const int32_t c = vp6_pp_noise_distribution(level, table.data());
    ASSERT_TRUE(table.guards_intact()) << level;
    EXPECT_GE(c, 0) << level;
    EXPECT_LE(c, 32) << level;
    // Ascending, then zeros past the filled entries.
    int i = 1;
    while (i < 256 && table[i] >= table[i - 1]) ++i;
    for (; i < 256; ++i) ASSERT_EQ(table[i], 0) << level << " entry " << i;
    for (int i = 0; i < 256; ++i) ASSERT_LE(std::abs(int(table[i])), c) << level;
  }
  int32_t c;
  EXPECT_EQ(counts_of(141, &c), (std::map<int, int>{{0, 256}}));
  EXPECT_EQ(counts_of(INT_MIN, &c), (std::map<int, int>{{0, 256}}));  // too wide for any entry
}

struct NoiseCase {
  uint32_t width, height;
  int32_t level;
};

class NoiseForms : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseForms, EveryFormAddsThePlainNoiseAndDrawsTheSameNumbers) {
  const NoiseCase& nc = GetParam();
  // Room for the SIMD forms' rounding and the margins on both sides.
  const int stride = int((nc.width + 16 + 2 * Plane::kMargin + 15) / 16 * 16);
  Rng rng(nc.width * 31 + nc.height);
  Plane src(int(nc.width), int(nc.height), stride);
  src.fill(Pattern::kRandom, rng);
  for (int c = 0; c < int(nc.width); c += 37) *src.at(0, c) = c % 2 ? 255 : 0;  // extremes to clamp
  std::vector<uint8_t> want;
  int next_rand = 0;
  for (const auto& f : kNoise) {
    Plane p(int(nc.width), int(nc.height), stride);
    vp6dtest::copy_plane(p, src, int(nc.height));
    std::srand(1234);
    f.fn(p.at(0, 0), nc.width, nc.height, p.stride(), nc.level);
    end_simd();
    const int after = std::rand();
    ASSERT_TRUE(p.guards_intact()) << f.name;
    // The pixels past the width: the SIMD forms may rewrite them up to the
    // next multiple of 8 or 16 (clamped and noised); nothing past that, and
    // nothing outside the rows.
    const uint32_t step = f.fn == vp6_pp_add_noise_c ? 1 : f.fn == vp6_pp_add_noise_mmx ? 8 : 16;
    const int reach = int((nc.width + step - 1) / step * step);
    for (int r = -Plane::kMargin; r < int(nc.height) + Plane::kMargin; ++r)
      for (int c = -Plane::kMargin; c < stride - Plane::kMargin; ++c) {
        const bool row = r >= 0 && r < int(nc.height);
        if (!row || c < 0 || c >= reach) {
          ASSERT_EQ(*p.at(r, c), *src.at(r, c)) << f.name << " " << r << "," << c;
        }
      }
    if (nc.width > kVP6NoiseMaxWidth) {
      // Refused: nothing changes and the generator is not touched.
      std::srand(1234);
      EXPECT_EQ(after, std::rand()) << f.name;
      for (int c = 0; c < int(nc.width); ++c) ASSERT_EQ(*p.at(0, c), *src.at(0, c));
      continue;
    }
    // Inside the width every form gives the plain result; the noise lies
    // within -c..c around the clamped pixel.
    std::vector<uint8_t> got;
    for (int r = 0; r < int(nc.height); ++r) got.insert(got.end(), p.at(r, 0), p.at(r, 0) + nc.width);
    if (want.empty()) {
      want = got;
      next_rand = after;
      int8_t table[256];
      const int32_t c = vp6_pp_noise_distribution(nc.level, table);
      for (int r = 0; r < int(nc.height); ++r)
        for (int x = 0; x < int(nc.width); ++x) {
          const int in = *src.at(r, x), clamped = in < c ? c : in > 255 - c ? 255 - c : in;
          ASSERT_LE(std::abs(int(*p.at(r, x)) - clamped), c) << r << "," << x;
        }
    } else {
      ASSERT_EQ(got, want) << f.name;
      EXPECT_EQ(after, next_rand) << f.name << ": another number of rand() calls";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, NoiseForms,
                         testing::Values(NoiseCase{1, 3, 63}, NoiseCase{7, 2, 0}, NoiseCase{8, 2, 31},
                                         NoiseCase{15, 2, 63}, NoiseCase{16, 4, 10}, NoiseCase{17, 3, 200},
                                         NoiseCase{176, 5, 63}, NoiseCase{1792, 2, 0}, NoiseCase{1793, 2, 0},
                                         NoiseCase{1920, 3, 5}, NoiseCase{4096, 2, 63}, NoiseCase{4097, 2, 63},
                                         NoiseCase{64, 3, -500}, NoiseCase{64, 3, 141}),
                         [](const testing::TestParamInfo<NoiseCase>& i) {
                           return std::to_string(i.param.width) + "_level_" +
                                  (i.param.level < 0 ? "minus" + std::to_string(-i.param.level)
                                                     : std::to_string(i.param.level));
                         });

TEST(Noise, Level63ClampsNearTheEnds) {
  const int stride = 64;
  Plane p(32, 1, stride);
  for (int c = 0; c < 32; ++c) *p.at(0, c) = uint8_t(c < 16 ? c % 3 : 253 + c % 3);
  std::srand(99);
  vp6_pp_add_noise_c(p.at(0, 0), 32, 1, stride, 63);
  // Pixels 0..2 become 3 and 253..255 become 252 before noise of -3..3.
  for (int c = 0; c < 32; ++c) {
    const int v = *p.at(0, c);
    if (c < 16)
      EXPECT_TRUE(v >= 0 && v <= 6) << c << " " << v;
    else
      EXPECT_TRUE(v >= 249 && v <= 255) << c << " " << v;
  }
}

}  // namespace
}  // namespace dsptest
