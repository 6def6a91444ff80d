// SAD, averaged SAD, sub-pixel SAD and SATD.
#include <array>

#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

const auto kSad8 = vp6_registry::sad8x8.forms();
const auto kSad16 = vp6_registry::sad16x16.forms();
const auto kSadAvg8 = vp6_registry::sad8x8_avg2.forms();
const auto kSadAvg16 = vp6_registry::sad16x16_avg2.forms();
const auto kSubpelSad = vp6_registry::subpel_sad8x8.forms();

struct SadCase {
  Pattern src, ref;
  int src_stride, ref_stride;  // src strides are multiples of 16 (the 16x16 SSE2 forms need it)
};

std::string case_name(const ::testing::TestParamInfo<SadCase>& info) {
  return std::string(pattern_name(info.param.src)) + "_" + pattern_name(info.param.ref) + "_" +
         std::to_string(info.param.src_stride) + "_" + std::to_string(info.param.ref_stride);
}

std::vector<SadCase> sad_cases() {
  std::vector<SadCase> v;
  for (Pattern s : kAllPatterns)
    for (Pattern r : {Pattern::kRandom, Pattern::kZero, Pattern::kMax, Pattern::kAlternate})
      v.push_back({s, r, 80, 83});
  v.push_back({Pattern::kRandom, Pattern::kRandom, 96, 97});
  v.push_back({Pattern::kExtremes, Pattern::kExtremes, 112, 120});
  return v;
}

class DspSadTest : public ::testing::TestWithParam<SadCase> {
 protected:
  DspSadTest()
      : src_(32, 32, GetParam().src_stride),
        ref1_(40, 40, GetParam().ref_stride),
        ref2_(40, 40, GetParam().ref_stride) {
    Rng rng(1234 + GetParam().src_stride);
    src_.fill(GetParam().src, rng);
    ref1_.fill(GetParam().ref, rng);
    ref2_.fill(Pattern::kRandom, rng);
  }
  Plane src_, ref1_, ref2_;
};

TEST_P(DspSadTest, EveryFormMatchesPlain) {
  const int ss = src_.stride(), rs = ref1_.stride();
  Rng rng(99);
  for (int trial = 0; trial < 24; ++trial) {
    // Source blocks on the 16-pixel grid (aligned), references anywhere.
    uint8_t* s = src_.at(16 * rng.uniform(0, 1), 16 * rng.uniform(0, 1));
    const uint8_t* r1 = ref1_.at(rng.uniform(-4, 20), rng.uniform(-4, 20));
    const uint8_t* r2 = ref2_.at(rng.uniform(-4, 20), rng.uniform(-4, 20));
    const uint32_t running = uint32_t(rng.uniform(0, 100000));

    const uint32_t sad8 = vp6_sad8x8_c(s, ss, r1, rs, running, UINT32_MAX);
    for (const auto& f : kSad8) EXPECT_EQ(f.fn(s, ss, r1, rs, running, UINT32_MAX), sad8) << f.name;
    const uint32_t sad16 = vp6_sad16x16_c(s, ss, r1, rs, 0, 0);
    for (const auto& f : kSad16) EXPECT_EQ(f.fn(s, ss, r1, rs, running, 7), sad16) << f.name;

    const uint32_t avg8 = vp6_sad8x8_avg2_c(s, ss, r1, r2, rs, running, UINT32_MAX);
    const uint32_t same8 = vp6_sad8x8_avg2_c(s, ss, r1, r1, rs, running, UINT32_MAX);
    EXPECT_EQ(same8, sad8);
    for (const auto& f : kSadAvg8) {
      EXPECT_EQ(f.fn(s, ss, r1, r2, rs, running, UINT32_MAX), avg8) << f.name;
      EXPECT_EQ(f.fn(s, ss, r1, r1, rs, running, UINT32_MAX), same8) << f.name << " same refs";
    }
    const uint32_t avg16 = vp6_sad16x16_avg2_c(s, ss, r1, r2, rs);
    for (const auto& f : kSadAvg16) {
      EXPECT_EQ(f.fn(s, ss, r1, r2, rs), avg16) << f.name;
      EXPECT_EQ(f.fn(s, ss, r1, r1, rs), sad16) << f.name << " same refs";
    }

    // With a limit the plain form may stop early; all forms agree while the
    // total stays within it, and all exceed it otherwise.
    const uint32_t limit = running + uint32_t(rng.uniform(0, 4000));
    for (const auto& f : kSad8) {
      const uint32_t got = f.fn(s, ss, r1, rs, running, limit);
      if (sad8 <= limit)
        EXPECT_EQ(got, sad8) << f.name;
      else
        EXPECT_GT(got, limit) << f.name;
    }
    for (const auto& f : kSadAvg8) {
      const uint32_t got = f.fn(s, ss, r1, r2, rs, running, limit);
      if (avg8 <= limit)
        EXPECT_EQ(got, avg8) << f.name;
      else
        EXPECT_GT(got, limit) << f.name;
    }
    end_simd();
  }
  EXPECT_TRUE(src_.guards_intact() && ref1_.guards_intact() && ref2_.guards_intact());
}

const auto kSadSites = vp6_registry::sad16x16_sites.forms();

// The sites form against single 16x16 SADs: the step search's eight and four
// sites at every step size, and a count neither of them is.
TEST_P(DspSadTest, SadSitesMatchSingleSads) {
  const int ss = src_.stride(), rs = ref1_.stride();
  const uint8_t* s = src_.at(16, 0);
  const uint8_t* centre = ref1_.at(12, 12);
  for (int step : {1, 2, 4, 8}) {
    const int32_t eight[8] = {-step * rs - step, -step * rs, -step * rs + step, -step, step,
                              step * rs - step,  step * rs,  step * rs + step};
    const int32_t four[4] = {-step * rs, -step, step, step * rs};
    const int32_t three[3] = {step * rs + step, 0, -step * rs};
    for (const auto& [offsets, count] : {std::pair<const int32_t*, int>{eight, 8}, {four, 4}, {three, 3}}) {
      for (const auto& f : kSadSites) {
        uint32_t got[8] = {};
        f.fn(s, ss, centre, rs, offsets, count, got);
        for (int k = 0; k < count; ++k)
          ASSERT_EQ(got[k], vp6_sad16x16_c(s, ss, centre + offsets[k], rs, 0, 0))
              << f.name << " step " << step << " count " << count << " site " << k;
      }
      end_simd();
    }
  }
  EXPECT_TRUE(src_.guards_intact() && ref1_.guards_intact());
}

// Reference pairs as the encoder makes them: one pixel and/or one row apart,
// in either order, and the lower address first or second.
std::array<std::pair<const uint8_t*, const uint8_t*>, 8> reference_pairs(const uint8_t* p, int rs) {
  return {{{p, p + 1},
           {p + 1, p},
           {p, p + rs},
           {p + rs, p},
           {p, p + rs + 1},
           {p + rs + 1, p},
           {p, p + rs - 1},
           {p + rs - 1, p}}};
}

// Every form of the 8x8 sub-pixel SAD against the plain one, and the
// macroblock forms against the plain 8x8 form on their four quarters.
TEST_P(DspSadTest, SubpelFormsMatchPlainAtEveryFraction) {
  vp6_dsp_setup_all();
  const int ss = src_.stride(), rs = ref1_.stride();
  const uint8_t* s = src_.at(8, 8);
  const uint8_t* p = ref1_.at(10, 10);
  for (const auto& [a, b] : reference_pairs(p, rs))
    for (int fx = 0; fx < 8; ++fx)
      for (int fy = 0; fy < 8; ++fy) {
        const uint32_t want = vp6_subpel_sad8x8_c(s, ss, a, b, rs, fx, fy, UINT32_MAX);
        for (const auto& f : kSubpelSad)
          ASSERT_EQ(f.fn(s, ss, a, b, rs, fx, fy, UINT32_MAX), want)
              << f.name << " fx " << fx << " fy " << fy << " d " << (b - a);
        uint32_t want16 = 0;
        for (int q = 0; q < 4; ++q) {
          const int so = (q >> 1) * 8 * ss + (q & 1) * 8, ro = (q >> 1) * 8 * rs + (q & 1) * 8;
          want16 += vp6_subpel_sad8x8_c(s + so, ss, a + ro, b + ro, rs, fx, fy, UINT32_MAX);
        }
        ASSERT_EQ(vp6_subpel_sad16x16_sse2(s, ss, a, b, rs, fx, fy, 0), want16)
            << "16x16 fx " << fx << " fy " << fy << " d " << (b - a);
        ASSERT_EQ(vp6_subpel_sad16x16_c(s, ss, a, b, rs, fx, fy, 0), want16);
        end_simd();
      }
  EXPECT_TRUE(ref1_.guards_intact());
}

const auto kSubpelSites = vp6_registry::subpel_sad16x16_sites.forms();

// The eight-site macroblock form against eight single-vector calls, for
// centres of every fraction on both sides of zero, both refinement steps and
// longer ones (more rows than one refinement reads), the encoder's site order
// and a set with the centre itself among the sites.
TEST_P(DspSadTest, SubpelSitesMatchSingleVectors) {
  vp6_dsp_setup_all();
  const int ss = src_.stride(), rs = ref1_.stride();
  const uint8_t* s = src_.at(0, 16);
  const uint8_t* ref = ref1_.at(12, 12);
  static const int8_t kEncoderSites[8][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  static const int8_t kWithCentre[8][2] = {{0, 0}, {1, 1}, {-1, 0}, {0, 1}, {1, -1}, {0, -1}, {-1, -1}, {1, 0}};
  for (const auto* sites : {kEncoderSites, kWithCentre})
    for (int step : {1, 2, 3, 4})
      for (int y = -20; y <= 20; y += 3)
        for (int x = -19; x <= 20; x += 3) {
          uint32_t want[8];
          for (int k = 0; k < 8; ++k) {
            const int vx = x + step * sites[k][0], vy = y + step * sites[k][1];
            const uint8_t* p1 = ref + (vy / 4) * rs + vx / 4;
            const uint8_t* p2 = p1 + ((vx & 3) ? (vx > 0 ? 1 : -1) : 0) + ((vy & 3) ? (vy > 0 ? rs : -rs) : 0);
            want[k] = vp6_subpel_sad16x16_c(s, ss, p1, p2, rs, 2 * (vx & 3), 2 * (vy & 3), 0);
          }
          for (const auto& f : kSubpelSites) {
            uint32_t got[8];
            f.fn(s, ss, ref, rs, x, y, step, sites, got);
            for (int k = 0; k < 8; ++k)
              ASSERT_EQ(got[k], want[k]) << f.name << " " << x << "," << y << " step " << step << " site " << k;
          }
          end_simd();
        }
  EXPECT_TRUE(src_.guards_intact() && ref1_.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, DspSadTest, ::testing::ValuesIn(sad_cases()), case_name);

// Constant blocks, for the known answers.
struct Flat {
  alignas(16) uint8_t px[16 * 32];
  explicit Flat(uint8_t v) { std::memset(px, v, sizeof px); }
};

TEST(DspSadKnownAnswers, ExtremesAndIdenticalBlocks) {
  Flat zero(0), full(255);
  for (const auto& f : kSad8) {
    EXPECT_EQ(f.fn(full.px, 16, zero.px, 16, 0, UINT32_MAX), 16320u) << f.name;
    EXPECT_EQ(f.fn(full.px, 16, full.px, 16, 77, UINT32_MAX), 77u) << f.name;
  }
  for (const auto& f : kSad16) {
    EXPECT_EQ(f.fn(full.px, 16, zero.px, 16, 0, 0), 65280u) << f.name;
    // running_sum and limit are ignored
    EXPECT_EQ(f.fn(full.px, 16, zero.px, 16, 1000, 5), 65280u) << f.name;
    EXPECT_EQ(f.fn(zero.px, 16, zero.px, 16, 1000, 5), 0u) << f.name;
  }
  end_simd();
}

TEST(DspSadKnownAnswers, PlainStopsAfterTheRowThatPassesTheLimit) {
  alignas(16) uint8_t src[64] = {}, ref[64] = {};
  for (int i = 0; i < 64; ++i) src[i] = 10;               // every row differs by 80
  EXPECT_EQ(vp6_sad8x8_c(src, 8, ref, 8, 0, 640), 640u);  // limit = total: no early stop
  EXPECT_EQ(vp6_sad8x8_c(src, 8, ref, 8, 0, 0), 80u);     // row 0 alone
  EXPECT_EQ(vp6_sad8x8_c(src, 8, ref, 8, 0, 100), 160u);  // stops after row 1
  EXPECT_EQ(vp6_sad8x8_mmx(src, 8, ref, 8, 0, 0), 640u);
  EXPECT_EQ(vp6_sad8x8_sse(src, 8, ref, 8, 0, 0), 640u);
  end_simd();
}

TEST(DspSadKnownAnswers, AveragedSadTruncates) {
  alignas(16) uint8_t one[16 * 16], two[16 * 16], three[16 * 16];
  std::memset(one, 1, sizeof one);
  std::memset(two, 2, sizeof two);
  std::memset(three, 3, sizeof three);
  for (const auto& f : kSadAvg8) {
    EXPECT_EQ(f.fn(one, 16, one, two, 16, 0, UINT32_MAX), 0u) << f.name;       // (1+2)>>1 = 1
    EXPECT_EQ(f.fn(three, 16, two, three, 16, 0, UINT32_MAX), 64u) << f.name;  // 2 vs 3
  }
  for (const auto& f : kSadAvg16) EXPECT_EQ(f.fn(three, 16, two, three, 16), 256u) << f.name;
  end_simd();
}

TEST(DspSadKnownAnswers, SubpelHalfPixelRoundsUp) {
  // References one pixel apart, columns alternating 10 and 11: fraction 4 is
  // (64 a + 64 b + 64) >> 7 = 11; fraction 0 compares with the lower address.
  alignas(16) uint8_t ref[16 * 24], src[64];
  for (int i = 0; i < 16 * 24; ++i) ref[i] = (i % 2) ? 11 : 10;
  std::memset(src, 11, sizeof src);
  for (const auto& f : kSubpelSad) {
    EXPECT_EQ(f.fn(src, 8, ref + 16, ref + 17, 16, 4, 0, UINT32_MAX), 0u) << f.name;
    EXPECT_EQ(f.fn(src, 8, ref + 17, ref + 16, 16, 0, 0, UINT32_MAX), 32u) << f.name;
  }
  end_simd();
}

TEST(DspSadKnownAnswers, SubpelUnknownPairComparesWithZero) {
  // A pair that is none of the four relations gives no prediction; every form
  // then measures the source against zero rather than reading stale memory.
  alignas(16) uint8_t ref[16 * 24] = {}, src[64];
  std::memset(src, 3, sizeof src);
  for (const auto& f : kSubpelSad)
    EXPECT_EQ(f.fn(src, 8, ref + 16, ref + 16 + 5, 16, 2, 2, UINT32_MAX), 192u) << f.name;
  end_simd();
}

TEST(DspSatdKnownAnswers, ConstantOffsetAndIdentity) {
  alignas(16) uint8_t a[64], b[64];
  Rng rng(5);
  for (int i = 0; i < 64; ++i) {
    a[i] = uint8_t(rng.uniform(20, 200));
    b[i] = uint8_t(a[i] - 7);
  }
  EXPECT_EQ(vp6_satd8x8(a, 8, b, 8), 64u * 7);
  EXPECT_EQ(vp6_satd8x8(b, 8, a, 8), 64u * 7);
  EXPECT_EQ(vp6_satd8x8(a, 8, a, 8), 0u);
  Flat full(255), zero(0);
  EXPECT_EQ(vp6_satd8x8(full.px, 16, zero.px, 16), 64u * 255);
}

}  // namespace
}  // namespace dsptest
