// Block smoothing kernels: every form against the plain form at every level,
// with distinct and with shared source and destination, guard bytes around
// both; known answers of the plain forms and the two kernels without a slot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vp6/decoder/pp_support.h"

namespace dsptest {
namespace {

const auto kMedium = vp6_registry::pp_block_smooth.forms();
const auto kStrong = vp6_registry::pp_block_smooth_strong.forms();

// Strengths beyond the table's (its largest is 9) as well.
const int32_t kExtraStrength[64] = {0, 1, 10, 11, 16, 20, 31, 32, 40, 85, 100, 1000, 32000};

class Smoothing : public testing::TestWithParam<Pattern> {};

TEST_P(Smoothing, EveryFormMatchesThePlainFormInAndOutOfPlace) {
  Rng rng(41 + int(GetParam()));
  for (int strong = 0; strong < 2; ++strong)
    for (int table = 0; table < 2; ++table)
      for (uint32_t level = 0; level < (table ? 13u : 64u); ++level)
        for (int misalign = 0; misalign < 2; ++misalign) {
          const int32_t* strength = table ? kExtraStrength : vp6_pp_smooth_strength;
          Plane src(16, 16, 96, size_t(misalign) * 3);
          src.fill(GetParam(), rng);
          if (level % 4 == 1) vp6dtest::add_block_steps(src, rng, 16, 16);
          std::vector<uint8_t> want, want_in_place;
          for (const auto& f : strong ? kStrong : kMedium) {
            Plane out(16, 16, 96, size_t(misalign) * 3), same(16, 16, 96, size_t(misalign) * 3);
            vp6dtest::copy_plane(out, src, 16);
            vp6dtest::copy_plane(same, src, 16);
            vp6dtest::PPRecord rec;
            f.fn(&rec.pp, src.at(4, 4), out.at(4, 4), uint32_t(out.stride()), level, strength);
            f.fn(&rec.pp, same.at(4, 4), same.at(4, 4), uint32_t(same.stride()), level, strength);
            end_simd();
            ASSERT_TRUE(out.guards_intact() && same.guards_intact() && src.guards_intact()) << f.name;
            // Only the 8 x 8 block is written.
            for (int r = -8; r < 24; ++r)
              for (int c = -8; c < 24; ++c)
                if (r < 4 || r >= 12 || c < 4 || c >= 12) {
                  ASSERT_EQ(*out.at(r, c), *src.at(r, c)) << f.name << " " << r << "," << c;
                  ASSERT_EQ(*same.at(r, c), *src.at(r, c)) << f.name << " " << r << "," << c;
                }
            const std::vector<uint8_t> got = out.snapshot(), got_in_place = same.snapshot();
            // In place every form gives what it gives with its own buffers.
            ASSERT_EQ(got_in_place, got) << f.name << " level " << level;
            if (want.empty())
              want = got;
            else
              ASSERT_EQ(got, want) << f.name << " strong " << strong << " level " << level << " table " << table;
          }
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, Smoothing, testing::ValuesIn(kAllPatterns),
                         [](const auto& i) { return std::string(pattern_name(i.param)); });

// A plane of one value with the given pixels set.
struct Scene {
  Plane p{16, 16, 96};
  explicit Scene(uint8_t v) {
    for (int r = -Plane::kMargin; r < 16 + Plane::kMargin; ++r)
      for (int c = -Plane::kMargin; c < 96 - Plane::kMargin; ++c) *p.at(r, c) = v;
  }
  uint8_t* block() { return p.at(4, 4); }
};

TEST(Smoothing, KnownAnswers) {
  for (const auto& forms : {kMedium, kStrong})
    for (const auto& f : forms) {
      vp6dtest::PPRecord rec;
      // Strength 0 (levels 59..63): a copy, whatever the content.
      Rng rng(3);
      Plane src(16, 16, 96), dst(16, 16, 96);
      src.fill(Pattern::kRandom, rng);
      f.fn(&rec.pp, src.at(4, 4), dst.at(4, 4), uint32_t(dst.stride()), 61, vp6_pp_smooth_strength);
      end_simd();
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) ASSERT_EQ(*dst.at(4 + r, 4 + c), *src.at(4 + r, 4 + c)) << f.name;
      // A uniform block with uniform surroundings stays as it is.
      Scene flat(90);
      f.fn(&rec.pp, flat.block(), flat.block(), uint32_t(flat.p.stride()), 0, vp6_pp_smooth_strength);
      end_simd();
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) ASSERT_EQ(flat.block()[r * flat.p.stride() + c], 90) << f.name;
    }
  // Medium, level 0 (a = 9, S = -12): one pixel of 100 just above a block of
  // 30: the pair weight is -12, the other three 24, the centre 68: the pixel
  // below becomes (-1200 + 2160 + 2040 + 64) >> 7 = 23, the others stay 30.
  for (const auto& f : kMedium) {
    vp6dtest::PPRecord rec;
    Scene s(30);
    s.block()[-s.p.stride() + 3] = 100;
    Plane out(16, 16, 96);
    f.fn(&rec.pp, s.block(), out.at(4, 4), uint32_t(out.stride()), 0, vp6_pp_smooth_strength);
    end_simd();
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) EXPECT_EQ(*out.at(4 + r, 4 + c), r == 0 && c == 3 ? 23 : 30) << f.name;
  }
  // Strong, level 0: d = 60 gives weight 0 (the pixel stays 30), d = 10
  // weight min(31, 27) = 27: (40 x 27 + 30 x 81 + 30 x 20 + 64) >> 7 = 32.
  for (const auto& f : kStrong)
    for (const int above : {90, 40}) {
      vp6dtest::PPRecord rec;
      Scene s(30);
      s.block()[-s.p.stride()] = uint8_t(above);
      Plane out(16, 16, 96);
      f.fn(&rec.pp, s.block(), out.at(4, 4), uint32_t(out.stride()), 0, vp6_pp_smooth_strength);
      end_simd();
      EXPECT_EQ(*out.at(4, 4), above == 90 ? 30 : 32) << f.name;
      EXPECT_EQ(*out.at(4, 5), 30) << f.name;
    }
}

TEST(SmoothingWithoutSlot, EightNeighboursByKindAndActivity) {
  // kind 107: strength 7 whatever the level; one neighbour 20 brighter than
  // a flat 100: weight 19 with factor 1, 0 with factor 2.
  struct Case {
    uint32_t activity;
    uint8_t centre;
  };
  const Case cases[] = {{2048, 101}, {2049, 100}, {32768, 100}, {32769, 101}};
  for (const Case& c : cases)
    for (uint32_t level : {0u, 40u, 63u}) {
      vp6dtest::PPRecord rec;
      rec.pp.kind = 107;
      Scene s(100);
      s.block()[-s.p.stride() - 1] = 120;
      Plane out(16, 16, 96);
      vp6_pp_block_smooth_8n(&rec.pp, s.block(), out.at(4, 4), uint32_t(out.stride()), level, vp6_pp_smooth_strength,
                             c.activity);
      EXPECT_EQ(*out.at(4, 4), c.centre) << c.activity << " level " << level;
      EXPECT_EQ(*out.at(4, 5), 100);
    }
  // At kinds up to 100 the strength comes from the table: strength 0 (level
  // 63) and no sharpening leave the block as it is.
  vp6dtest::PPRecord rec;
  rec.pp.kind = 6;
  Scene s(100);
  s.block()[-s.p.stride() - 1] = 120;
  Plane out(16, 16, 96);
  vp6_pp_block_smooth_8n(&rec.pp, s.block(), out.at(4, 4), uint32_t(out.stride()), 63, vp6_pp_smooth_strength, 100);
  EXPECT_EQ(*out.at(4, 4), 100);
}

TEST(SmoothingWithoutSlot, DiagonalPairOnAUniformArea) {
  for (const uint8_t v : {0, 1, 77, 254, 255}) {
    Plane src(16, 24, 96), out(16, 24, 96);
    for (int r = -Plane::kMargin; r < 24 + Plane::kMargin; ++r)
      for (int c = -Plane::kMargin; c < 96 - Plane::kMargin; ++c) *src.at(r, c) = v;
    vp6_pp_block_diag_filter(nullptr, src.at(4, 4), out.at(4, 4), uint32_t(out.stride()));
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_EQ(*out.at(4 + r, 4 + c), v) << int(v);
    ASSERT_TRUE(out.guards_intact());
  }
  // The sharpening half clamps: a bright pixel among dark ones.
  Plane src(16, 24, 96), out(16, 24, 96);
  for (int r = -Plane::kMargin; r < 24 + Plane::kMargin; ++r)
    for (int c = -Plane::kMargin; c < 96 - Plane::kMargin; ++c) *src.at(r, c) = 10;
  *src.at(4 + 9, 4 + 2) = 200;
  vp6_pp_block_diag_filter(nullptr, src.at(4, 4), out.at(4, 4), uint32_t(out.stride()));
  EXPECT_EQ(*out.at(13, 6), 255);  // (1200 - 40 + 1) >> 1
  EXPECT_EQ(*out.at(13, 5), 0);    // (60 - 10 - 200 - 20 + 1) >> 1 < 0
  EXPECT_EQ(*out.at(4, 4), 10);
}

}  // namespace
}  // namespace dsptest
