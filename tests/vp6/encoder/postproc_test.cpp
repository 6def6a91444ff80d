// The post-processing record the frame-size set-up builds, and the
// post-processing level.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vp6/common/vp6e_mem.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

struct Encoder {
  VP6EncoderInstance* e = nullptr;
  Encoder(int32_t w, int32_t h) {
    vp6e_global_init();
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (w << 16) | h;
    c.fixed_quantiser = 1;
    vp6e_start_encoder(&e, &c);
  }
  ~Encoder() { vp6e_stop_encoder(&e); }
};

void expect_record_for(const VP6EncoderInstance* e, int32_t w, int32_t h, int32_t blocks) {
  const VP6PostProcessor* pp = e->postproc;
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(pp->kind, 0);
  EXPECT_EQ(pp->level, 0);
  EXPECT_EQ(pp->block_count, blocks);
  EXPECT_EQ(pp->unused, nullptr);
  ASSERT_NE(pp->block_activity, nullptr);
  // Every counter is there and zero (the sanitizer build catches a short array).
  for (int32_t i = 0; i < blocks; ++i) ASSERT_EQ(pp->block_activity[i], 0) << i;
  ASSERT_NE(pp->filter_table_buffer, nullptr);
  ASSERT_NE(pp->spare_table_buffer, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(pp->filter_table), pp->filter_table_buffer + 1024);
  for (int32_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(pp->filter_table_buffer[i], 0) << i;
    ASSERT_EQ(pp->spare_table_buffer[i], 0) << i;
  }
  for (const VP6FrameBuffer& f : e->postproc_frames) {
    EXPECT_NE(f.allocation, nullptr);
    EXPECT_EQ(f.y_width, w);
    EXPECT_EQ(f.y_height, h);
    EXPECT_EQ(f.border, 48);
    EXPECT_EQ(f.y_stride, w + 96);
    EXPECT_EQ(f.uv_stride, (w + 96) / 2);
  }
}

TEST(PostProcRecord, BuiltForTheCodedSizeAndRebuiltOnResize) {
  Encoder enc(320, 240);
  ASSERT_NE(enc.e, nullptr);
  // 40 x 30 luma blocks and half as many chroma blocks again: 1800.
  expect_record_for(enc.e, 320, 240, 1800);
  EXPECT_EQ(enc.e->postproc_budget, 0);                  // the encoder never sets one
  ASSERT_EQ(vp6e_change_frame_size(enc.e, 170, 90), 1);  // coded 176 x 96
  expect_record_for(enc.e, 176, 96, 22 * 12 * 3 / 2);
}

TEST(PostProcRecord, AnyMissingPartFailsAndLeavesNothing) {
  vp6e_global_init();
  const int64_t live = vp6e_mem_live_blocks();
  {
    Encoder enc(64, 48);
    ASSERT_NE(enc.e, nullptr);
    // The record, the counters, the two tables and the two frames: each
    // allocation in turn fails, and the set-up reports it.
    int64_t without = 0;  // the instance without its record
    for (int32_t n = 1; n <= 6; ++n) {
      vp6e_mem_fail_after(n);
      EXPECT_EQ(vp6e_alloc_postproc(enc.e), 0) << n;
      vp6e_mem_fail_after(0);
      EXPECT_EQ(enc.e->postproc, nullptr) << n;
      for (const VP6FrameBuffer& f : enc.e->postproc_frames) EXPECT_EQ(f.allocation, nullptr) << n;
      if (n == 1) without = vp6e_mem_live_blocks();
      EXPECT_EQ(vp6e_mem_live_blocks(), without) << n;
    }
    vp6e_mem_fail_after(7);
    EXPECT_EQ(vp6e_alloc_postproc(enc.e), 1);
    vp6e_mem_fail_after(0);
    expect_record_for(enc.e, 64, 48, 8 * 6 * 3 / 2);
    vp6e_free_postproc(enc.e);
    EXPECT_EQ(enc.e->postproc, nullptr);
    EXPECT_EQ(vp6e_mem_live_blocks(), without);
    vp6e_free_postproc(enc.e);  // twice is harmless
    vp6e_free_postproc(nullptr);
    EXPECT_EQ(vp6e_alloc_postproc(nullptr), 0);
  }
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
}

TEST(PostProcRecord, EveryFailedAllocationFailsTheResize) {
  vp6e_global_init();
  const int64_t live = vp6e_mem_live_blocks();
  {
    Encoder enc(64, 48);
    ASSERT_NE(enc.e, nullptr);
    // Each allocation of the resize in turn fails (the record's among them):
    // the resize reports it and nothing of the record is left behind.
    int32_t failures = 0;
    bool succeeded = false;
    for (int32_t n = 1; n <= 64 && !succeeded; ++n) {
      vp6e_mem_fail_after(n);
      const int32_t r = vp6e_change_frame_size(enc.e, 96, 64);
      vp6e_mem_fail_after(0);
      if (r == 1) {
        expect_record_for(enc.e, 96, 64, 12 * 8 * 3 / 2);
        succeeded = true;
        continue;
      }
      ++failures;
      EXPECT_LT(r, 0) << n;
      EXPECT_EQ(enc.e->postproc, nullptr) << n;
      // A failed instance is stopped and started again for the next round.
      vp6e_stop_encoder(&enc.e);
      Encoder fresh(64, 48);
      std::swap(enc.e, fresh.e);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 6);  // the frame-size set-up allocates more than the record
  }
  EXPECT_EQ(vp6e_mem_live_blocks(), live);  // no failed resize left a block behind
}

TEST(PostProcLevel, RuleBySizeBudgetAndSpeed) {
  // sqrt(100 x 100) x 100 / (100 x MHz / 100) = 10000 / MHz.
  struct Case {
    int32_t w, h, budget, mhz, level;
  };
  // clang-format off
  const Case kCases[] = {
      {100, 100, 100, 50, 0},   // x = 200
      {100, 100, 100, 66, 0},   // x = 151.5
      {100, 100, 100, 67, 8},   // x = 149.3
      {100, 100, 100, 99, 8},   // x = 101
      {100, 100, 100, 100, 4},  // x = 100 is not above 100
      {100, 100, 100, 110, 4},  // x = 90.9
      {100, 100, 100, 112, 5},  // x = 89.3
      {100, 100, 100, 125, 6},  // x = 80 is not above 80
      {100, 100, 100, 2000, 6},
      {1920, 1080, 70, 3000, 6},  // x = 68.4
      {1920, 1080, 70, 1000, 0},  // x = 205
      {100, 100, 0, 1000, 0},     // no budget
      {100, 100, 100, 0, 0},      // no speed measured
      {100, 100, -5, 1000, 0},
  };
  // clang-format on
  for (const Case& k : kCases)
    EXPECT_EQ(vp6e_postproc_level_for(k.w, k.h, k.budget, k.mhz), k.level)
        << k.w << "x" << k.h << " budget " << k.budget << " at " << k.mhz << " MHz";
}

TEST(PostProcLevel, KindsAndTheirSettings) {
  Encoder enc(64, 48);
  VP6EncoderInstance* e = enc.e;
  ASSERT_NE(e, nullptr);
  e->cpu_mhz = 1000;
  EXPECT_EQ(vp6e_set_postproc_level(e, 0, 5), 0);
  EXPECT_EQ(e->postproc_budget, 0);
  EXPECT_EQ(e->postproc_level, 5);
  // Kind 0 with 9 is kind 1 with 70: sqrt(64 x 48) x 100 / 700 = 7.9, level 6.
  EXPECT_EQ(vp6e_set_postproc_level(e, 0, 9), 0);
  EXPECT_EQ(e->postproc_budget, 70);
  EXPECT_EQ(e->postproc_level, 6);
  e->cpu_mhz = 2;  // x = 394: level 0
  EXPECT_EQ(vp6e_set_postproc_level(e, 1, 70), 0);
  EXPECT_EQ(e->postproc_level, 0);
  EXPECT_EQ(vp6e_set_postproc_level(e, 5, 11), 0);
  EXPECT_EQ(vp6e_set_postproc_level(e, 6, 12), 0);
  EXPECT_EQ(vp6e_set_postproc_level(e, 9, 1), 0);
  EXPECT_EQ(e->postproc_settings[VP6_PP_SETTING_KIND5], 11);
  EXPECT_EQ(e->postproc_settings[VP6_PP_SETTING_KIND6], 12);
  EXPECT_EQ(e->postproc_settings[VP6_PP_NOISE_SWITCH], 1);
  // Other kinds change nothing.
  for (int32_t kind : {2, 3, 4, 8, 10, -1, 1000}) {
    EXPECT_EQ(vp6e_set_postproc_level(e, kind, 33), 0) << kind;
    EXPECT_EQ(e->postproc_budget, 70);
    EXPECT_EQ(e->postproc_level, 0);
    EXPECT_EQ(e->postproc_settings[0] + e->postproc_settings[1] + e->postproc_settings[2], 24);
  }
  EXPECT_EQ(vp6e_set_postproc_level(nullptr, 0, 1), VP6E_ERR_HANDLE);
}

TEST(PostProcLevel, Kind7CopiesThePictureIntoLastAndGolden) {
  Encoder enc(32, 32);
  VP6EncoderInstance* e = enc.e;
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> y(32 * 32), u(16 * 16, 90), v(16 * 16, 160);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
  VP6InputImage img{32, 32, 32, 16, 16, 16, y.data(), u.data(), v.data()};
  ASSERT_EQ(vp6e_set_postproc_level(e, 7, reinterpret_cast<intptr_t>(&img)), 0);
  for (const VP6FrameBuffer* f : {e->last, e->golden}) {
    for (int r = 0; r < 32; ++r) ASSERT_EQ(std::memcmp(f->y + r * f->y_stride, &y[size_t(r) * 32], 32), 0) << r;
    EXPECT_EQ(f->u[0], 90);
    EXPECT_EQ(f->v[15 * f->uv_stride + 15], 160);
    EXPECT_EQ(f->y[-1], f->y[0]);  // the borders follow
  }
  EXPECT_EQ(vp6e_set_postproc_level(e, 7, 0), VP6E_ERR_NULL);
  VP6InputImage bad = img;
  bad.u = nullptr;
  EXPECT_EQ(vp6e_set_postproc_level(e, 7, reinterpret_cast<intptr_t>(&bad)), VP6E_ERR_PARAM);
  bad = img;
  bad.y_stride = 16;  // narrower than the picture
  EXPECT_EQ(vp6e_set_postproc_level(e, 7, reinterpret_cast<intptr_t>(&bad)), VP6E_ERR_PARAM);
}

TEST(PostProcLevel, ABudgetIsAppliedByEveryFrameSizeSetUp) {
  Encoder enc(64, 48);
  VP6EncoderInstance* e = enc.e;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->postproc_level, 0);
  e->postproc_budget = 70;
  e->cpu_mhz = 10;
  ASSERT_EQ(vp6e_change_frame_size(e, 320, 240), 1);
  // sqrt(320 x 240) x 100 / 7 = 3959: too slow for any post-processing.
  EXPECT_EQ(e->postproc_level, vp6e_postproc_level_for(320, 240, 70, 10));
  EXPECT_EQ(e->postproc_level, 0);
  e->cpu_mhz = 5000;
  ASSERT_EQ(vp6e_change_frame_size(e, 64, 48), 1);
  EXPECT_EQ(e->postproc_level, 6);
  EXPECT_EQ(e->postproc_budget, 70);
}

}  // namespace
