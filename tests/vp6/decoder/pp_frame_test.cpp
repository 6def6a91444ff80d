// The post-processing frame drivers: what each kind does, flat pictures,
// the same pictures from every processor set, and deblocking of a frame that
// ffmpeg decoded from one of our low-rate VP6 files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "tests/vp6/decoder/decoder_support.h"
#include "tests/vp6/decoder/pp_support.h"

namespace vp6dtest {
namespace {

// A decoder instance of a coded size, with a picture in its last frame and
// the post-processing output filled with a mark.
struct Scene {
  Decoder dec;
  // Sizes are given in macroblocks of 16 pixels, rows first: Scene(4, 5) holds an 80 x 64 picture.
  Scene(int32_t mb_rows, int32_t mb_cols) {
    EXPECT_EQ(dec.header(key_header(mb_rows, mb_cols, mb_rows, mb_cols, 0, 6, 0, 0)), 1);
    mark_output();
  }
  VP6EncoderInstance* e() { return dec.whole(); }
  VP6FrameBuffer* out() { return &e()->postproc_frames[0]; }
  void mark_output() {
    VP6FrameBuffer* o = out();
    // The whole allocation is marked, borders included, so a test can tell pixels that were never
    // written from the ones the post-processor produced.
    std::memset(o->allocation, 0x5A, plane_bytes(*o));
  }
  // The frame buffer's one allocation (vp6e_alloc_frame_buffer).
  static size_t plane_bytes(const VP6FrameBuffer& f) {
    // Must not exceed the real allocation, since mark_output() writes this many bytes. The two
    // chroma planes together take half the luma plane. With a stride of 176, a height of 64 and a
    // border of 48, s is 176 x 160 = 28160 and the result 176 + 42240 = 42416.
    const size_t s = size_t(f.y_stride) * (size_t(f.y_height) + 2 * size_t(f.border));
    return size_t(f.y_stride) + s * 3 / 2;
  }
  void set_picture(const vp6test::Picture& p) {
    VP6InputImage img = const_cast<vp6test::Picture&>(p).image();
    vp6e_copy_frame(&img, e()->last);
  }
  void fill(uint8_t y, uint8_t uv) {
    vp6test::Picture p(e()->coded_width, e()->coded_height);
    std::fill(p.y.begin(), p.y.end(), y);
    std::fill(p.u.begin(), p.u.end(), uv);
    std::fill(p.v.begin(), p.v.end(), uv);
    set_picture(p);
  }
  // The visible planes of a frame, Y then U then V.
  static std::vector<uint8_t> visible(const VP6FrameBuffer& f) {
    // Rows are taken by stride but copied by width, so the border never enters the comparison. The
    // first y_width * y_height bytes are luma, which is where the tests split the vector.
    std::vector<uint8_t> v;
    for (int32_t r = 0; r < f.y_height; ++r) v.insert(v.end(), f.y + r * f.y_stride, f.y + r * f.y_stride + f.y_width);
    for (const uint8_t* plane : {f.u, f.v})
      for (int32_t r = 0; r < f.uv_height; ++r)
        v.insert(v.end(), plane + r * f.uv_stride, plane + r * f.uv_stride + f.uv_width);
    return v;
  }
  // Each run starts from a fresh mark, its own noise switch and the same seed, so results depend
  // only on the arguments and the scene, not on earlier runs.
  std::vector<uint8_t> run(int32_t kind, int32_t level, int noise = 0) {
    mark_output();
    e()->postproc_settings[VP6_PP_NOISE_SWITCH] = noise;
    // The noise draws on rand(); without a fixed seed two noisy runs could not be compared byte
    // for byte.
    std::srand(4321);
    vp6_postprocess(dec.get(), kind, level);
    // MMX code shares its registers with x87 floating point, so the state is cleared before the
    // test goes on.
    vp6_clear_simd_state();
    return visible(*out());
  }
};

vp6test::Picture busy_picture(int32_t w, int32_t h, int32_t seed) {
  vp6test::Picture p = vp6test::moving_picture(w, h, seed);
  // Blocky: each 8 x 8 block shifted by its own level, as a coarse
  // quantiser leaves it.
  std::srand(uint32_t(seed));
  for (int32_t by = 0; by < h; by += 8)
    for (int32_t bx = 0; bx < w; bx += 8) {
      // One level per block in -30..30, so the jumps fall on multiples of 8: a draw of 75 gives 75
      // % 61 - 30 = -16.
      const int step = std::rand() % 61 - 30;
      // The extra bounds cut off the last blocks when the size is no multiple of 8.
      for (int32_t y = by; y < by + 8 && y < h; ++y)
        for (int32_t x = bx; x < bx + 8 && x < w; ++x) {
          uint8_t& v = p.y[size_t(y) * size_t(w) + size_t(x)];
          v = uint8_t(std::clamp(v + step, 0, 255));
        }
    }
  return p;
}

TEST(PostProcess, WhatEachKindDoes) {
  Scene s(4, 5);
  s.set_picture(busy_picture(80, 64, 3));
  // Taken before any run: the constructor has already marked the output, so this is what an
  // untouched picture looks like.
  const std::vector<uint8_t> marked = Scene::visible(*s.out());
  for (int32_t kind : {0, 1}) EXPECT_EQ(s.run(kind, 10), marked) << kind;
  // Kind 4: the long deblocking alone; the output's border keeps the mark.
  const std::vector<uint8_t> deblocked = s.run(4, 10);
  EXPECT_NE(deblocked, marked);
  // The pixels left of and above the first one lie in the border; had it been extended, they would
  // hold picture values.
  EXPECT_EQ(s.out()->y[-1], 0x5A);
  EXPECT_EQ(s.out()->y[-s.out()->y_stride], 0x5A);
  EXPECT_EQ(s.e()->postproc->kind, 4);
  EXPECT_EQ(s.e()->postproc->level, 10);
  // Kinds 2 and 3 (and unknown kinds) dering after extending the border.
  const std::vector<uint8_t> dering = s.run(2, 10);
  EXPECT_NE(dering, deblocked);
  EXPECT_EQ(s.out()->y[-1], s.out()->y[0]);
  for (int32_t kind : {3, 9, 100, -7}) EXPECT_EQ(s.run(kind, 10), dering) << kind;
  // Kind 6 without the noise switch is kind 2; with it, only luma changes.
  EXPECT_EQ(s.run(6, 10, 0), dering);
  EXPECT_EQ(s.run(5, 10, 0), dering);
  const std::vector<uint8_t> noisy = s.run(6, 10, 1);
  // 80 x 64 = 5120 luma bytes; everything after them is chroma.
  const size_t luma = size_t(s.out()->y_width) * size_t(s.out()->y_height);
  EXPECT_NE(std::vector<uint8_t>(noisy.begin(), noisy.begin() + ptrdiff_t(luma)),
            std::vector<uint8_t>(dering.begin(), dering.begin() + ptrdiff_t(luma)));
  EXPECT_EQ(std::vector<uint8_t>(noisy.begin() + ptrdiff_t(luma), noisy.end()),
            std::vector<uint8_t>(dering.begin() + ptrdiff_t(luma), dering.end()));
  // Kind 7: deblocking and noise, no deringing.
  const std::vector<uint8_t> k7 = s.run(7, 10, 1);
  // Only chroma is compared, because the noise makes luma differ from the plain deblocked picture.
  EXPECT_EQ(std::vector<uint8_t>(k7.begin() + ptrdiff_t(luma), k7.end()),
            std::vector<uint8_t>(deblocked.begin() + ptrdiff_t(luma), deblocked.end()));
  // Levels outside 0..63 act as the nearest level.
  EXPECT_EQ(s.run(4, 500), s.run(4, 63));
  // The two runs may be evaluated in either order. That does not matter here or for the level
  // check below, as both store level 0.
  EXPECT_EQ(s.run(4, -9), s.run(4, 0));
  EXPECT_EQ(s.e()->postproc->level, 0);
}

TEST(PostProcess, FlatPicturesStayFlat) {
  Scene s(2, 3);
  for (const uint8_t v : {0, 16, 128, 235, 255}) {
    // Chroma gets the complement of luma, so values mixed up between planes would show: 16 goes
    // with 239.
    s.fill(v, uint8_t(255 - v));
    for (int32_t kind : {2, 4, 6, 7, 8})
      for (int32_t level : {0, 30, 63}) {
        s.e()->rc.running_q = level;
        const std::vector<uint8_t> out = s.run(kind, level);
        const size_t luma = size_t(s.out()->y_width) * size_t(s.out()->y_height);
        for (size_t i = 0; i < out.size(); ++i)
          ASSERT_EQ(out[i], i < luma ? v : 255 - v) << "kind " << kind << " level " << level << " at " << i;
      }
  }
}

TEST(PostProcess, WeakestLevelsKeepTheCountersWithAZeroTable) {
  Scene s(2, 2);
  s.set_picture(busy_picture(32, 32, 9));
  for (int32_t level : {61, 62, 63}) {
    s.run(4, level);
    const VP6PostProcessor* pp = s.e()->postproc;
    // The table is indexed from -256 to 255, so the pointer has to lie in the middle of its
    // storage.
    for (int32_t x = -256; x < 256; ++x) ASSERT_EQ(pp->filter_table[x], 0);
    // A zero table changes no pixel, so a positive sum is what shows that the block activity was
    // still gathered.
    int64_t total = 0;
    for (int32_t i = 0; i < pp->block_count; ++i) total += pp->block_activity[i];
    EXPECT_GT(total, 0) << level;
  }
}

TEST(PostProcess, EveryProcessorSetGivesThePlainPicture) {
  Scene s(3, 4);
  s.set_picture(busy_picture(64, 48, 5));
  s.e()->rc.running_q = 12;
  for (int32_t kind : {2, 4, 5, 6, 7, 8})
    for (int32_t level : {0, 8, 20, 45, 63})
      for (int noise : {0, 1}) {
        std::vector<uint8_t> want;
        for (int32_t cpu : {0, 3, 11, 12}) {
          // Declared inside the loop body so that it is in place during this run and ends with the
          // pass.
          dsptest::ForcedCpu forced(cpu);
          const std::vector<uint8_t> got = s.run(kind, level, noise);
          // The first pass, cpu 0, supplies the reference; a 64 x 48 picture is never empty, so
          // later passes all compare.
          if (want.empty())
            want = got;
          else
            ASSERT_EQ(got, want) << "kind " << kind << " level " << level << " noise " << noise << " cpu " << cpu;
        }
      }
}

// Mean absolute difference across the 8-pixel grid's edges and between the
// other neighbouring pixels, over both directions of the luma plane.
struct Blockiness {
  double edge = 0, inside = 0;
};

// Needs a width or height above 8, otherwise no edge is counted and 0 / 0 gives NaN. A 16 x 8
// plane has 8 edge pairs (column 8 in each row) and 112 + 112 inside pairs.
Blockiness blockiness(const uint8_t* y, int32_t stride, int32_t w, int32_t h) {
  double edge = 0, inside = 0;
  int64_t ne = 0, ni = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 1; c < w; ++c) {
      const int d = std::abs(int(y[r * stride + c]) - int(y[r * stride + c - 1]));
      (c % 8 == 0 ? edge : inside) += d;
      ++(c % 8 == 0 ? ne : ni);
    }
  for (int32_t r = 1; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const int d = std::abs(int(y[r * stride + c]) - int(y[(r - 1) * stride + c]));
      (r % 8 == 0 ? edge : inside) += d;
      ++(r % 8 == 0 ? ne : ni);
    }
  return {edge / double(ne), inside / double(ni)};
}

TEST(PostProcess, DeblocksAFrameFfmpegDecodedFromOurLowRateFile) {
  const int32_t w = 176, h = 144, frames = 24;
  vp6e_global_init();
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width in the upper 16 bits, height in the lower: 176 x 144 gives 0x00B00090.
  c.frame_size = (w << 16) | h;
  c.target_kbps = 24;  // well below what the picture needs: coarse quantisers
  VP6EncoderInstance* enc = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&enc, &c), 1);
  vp6test::FlvWriter flv(w, h, false);
  std::vector<uint8_t> out(vp6e_frame_capacity(w, h) + 4096);
  for (int32_t f = 0; f < frames; ++f) {
    vp6test::Picture p = vp6test::moving_picture(w, h, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    const int32_t n = vp6e_compress_frame(enc, &img, out.data(), uint32_t(out.size()), &key);
    ASSERT_GE(n, 0);
    // A result of 0 leaves nothing to store, so the file may hold fewer than 24 frames; the size
    // check after decoding makes sure of ten.
    if (n > 0) flv.add(out.data(), size_t(n), key != 0);
  }
  // Read while the encoder still exists. It is the value after the last frame, not that of the
  // tenth one used below.
  const int32_t running_q = enc->rc.running_q;
  vp6e_stop_encoder(&enc);
  const std::string path = vp6test::output_path("low-rate.flv"), raw = vp6test::output_path("low-rate.yuv");
  ASSERT_TRUE(flv.save(path));
  const vp6test::ToolResult decoded = vp6test::decode_raw(path, raw, "yuv420p");
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const std::vector<uint8_t> yuv = vp6test::read_file(raw);
  // 176 x 144 x 3 / 2 = 38016 bytes, so the tenth frame starts at 9 x 38016 = 342144.
  const size_t frame_bytes = size_t(w) * h * 3 / 2;
  ASSERT_GE(yuv.size(), frame_bytes * 10);

  // The tenth decoded frame into the post-processor's last frame.
  vp6test::Picture p(w, h);
  const uint8_t* src = yuv.data() + 9 * frame_bytes;
  // The raw file holds Y, U and V one after another without padding, so three plain copies fill
  // the picture.
  std::memcpy(p.y.data(), src, p.y.size());
  std::memcpy(p.u.data(), src + p.y.size(), p.u.size());
  std::memcpy(p.v.data(), src + p.y.size() + p.u.size(), p.v.size());
  // Both sizes divide by 16, giving 9 rows and 11 columns, so the coded size equals the picture.
  Scene s(h / 16, w / 16);
  s.set_picture(p);
  s.e()->rc.running_q = running_q;
  const Blockiness before = blockiness(s.e()->last->y, s.e()->last->y_stride, w, h);
  std::printf("low-rate frame (running quantiser %d): block-edge step %.3f, inside step %.3f\n", running_q, before.edge,
              before.inside);
  // Without visible blocks in the input, the comparisons after each run would prove nothing.
  EXPECT_GT(before.edge, before.inside) << "the frame shows its blocks";
  struct Run {
    int32_t kind, level;
  };
  for (const Run& run : {Run{4, 0}, Run{4, 20}, Run{2, 0}, Run{8, 0}}) {
    s.run(run.kind, run.level);
    const Blockiness after = blockiness(s.out()->y, s.out()->y_stride, w, h);
    std::printf("  kind %d level %2d: block-edge step %.3f, inside step %.3f\n", run.kind, run.level, after.edge,
                after.inside);
    EXPECT_LT(after.edge, before.edge) << "kind " << run.kind << " level " << run.level;
    // A general blur lowers both means, so the excess at the edges has to shrink too: from 5
    // against 3 to 4 against 3 passes, to 4 against 1 does not.
    EXPECT_LT(after.edge - after.inside, before.edge - before.inside) << "kind " << run.kind;
    RecordProperty("edge_before", std::to_string(before.edge));
  }
}

}  // namespace
}  // namespace vp6dtest
