// VP6 encoder coding speed, one thread.  Each iteration codes one frame; the
// frames-per-second counter is the figure to read.
//   brisk_vp6_bench --benchmark_filter=key    key frames (the frame call)
//   brisk_vp6_bench --benchmark_filter=inter  inter frames (planned modes)
#include <benchmark/benchmark.h>

#include <cstring>

#include "tests/vp6/encoder/vp6e_fixture.h"

namespace {

using vp6test::Picture;

// A photograph when one is installed, else a textured pattern; moved by f.
Picture source(int32_t w, int32_t h, int32_t f) {
  static Picture big;
  static int32_t bw = 0, bh = 0;
  if (bw != w || bh != h) {
    big = Picture();
    const std::string photo = vp6test::find_photograph();
    if (!photo.empty()) big = vp6test::load_picture(photo, w + 64, h + 64);
    if (big.width == 0) {
      big = Picture(w + 64, h + 64);
      for (int32_t y = 0; y < big.height; ++y)
        for (int32_t x = 0; x < big.width; ++x)
          big.y[size_t(y) * big.width + x] = uint8_t((x * 3 + y * 5 + (x * y) % 31) & 255);
      std::memset(big.u.data(), 120, big.u.size());
      std::memset(big.v.data(), 136, big.v.size());
    }
    bw = w;
    bh = h;
  }
  Picture p(w, h);
  const int32_t ox = (f * 3) % 64, oy = (f * 2) % 64;
  for (int32_t y = 0; y < h; ++y) std::memcpy(&p.y[size_t(y) * w], &big.y[size_t(y + oy) * big.width + ox], size_t(w));
  for (int32_t y = 0; y < p.ch(); ++y) {
    std::memcpy(&p.u[size_t(y) * p.cw()], &big.u[size_t(y + oy / 2) * big.cw() + ox / 2], size_t(p.cw()));
    std::memcpy(&p.v[size_t(y) * p.cw()], &big.v[size_t(y + oy / 2) * big.cw() + ox / 2], size_t(p.cw()));
  }
  return p;
}

void KeyFrames(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1)), profile = int32_t(state.range(2));
  vp6e_global_init();
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (w << 16) | h;
  c.profile = profile;
  c.fixed_quantiser = 1;
  c.quality = 30;
  VP6EncoderInstance* e = nullptr;
  vp6e_start_encoder(&e, &c);
  Picture frames[4] = {source(w, h, 0), source(w, h, 1), source(w, h, 2), source(w, h, 3)};
  std::vector<uint8_t> out(vp6e_frame_capacity((w + 15) & ~15, (h + 15) & ~15));
  int64_t bytes = 0, n = 0, keys = 0;
  for (auto _ : state) {
    VP6InputImage img = frames[n % 4].image();
    int32_t key = 0;
    // Every frame a key frame: the encoder would code the later ones as
    // inter frames of their own accord.
    vp6e_control(e, VP6E_CTRL_FORCE_KEY, 0);
    bytes += vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key);
    keys += key;
    ++n;
  }
  vp6e_stop_encoder(&e);
  if (keys != n) state.SkipWithError("a frame was not coded as a key frame");
  state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
  state.counters["bytes/frame"] = double(bytes) / double(n ? n : 1);
}

void InterFrames(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1)), profile = int32_t(state.range(2));
  vp6test::FixtureOptions o;
  o.width = w;
  o.height = h;
  o.profile = profile;
  vp6test::Fixture fx(o);
  Picture frames[4] = {source(w, h, 0), source(w, h, 1), source(w, h, 2), source(w, h, 3)};
  fx.key(frames[0], 40);
  // The pan moves 3 right and 2 down per frame: mostly that vector, with the
  // zero, nearest, golden and four-vector modes mixed in.
  const vp6test::ModePlan plan = [](int32_t r, int32_t c) {
    vp6test::MbChoice m;
    const int32_t k = (r * 7 + c) % 8;
    m.mode = k < 4    ? uint32_t(VP6_MODE_INTER_NEW)
             : k == 4 ? uint32_t(VP6_MODE_INTER_ZERO)
             : k == 5 ? uint32_t(VP6_MODE_INTER_NEAREST)
             : k == 6 ? uint32_t(VP6_MODE_GOLDEN_ZERO)
                      : uint32_t(VP6_MODE_FOUR_MV);
    m.mv = {-12, -8};
    for (int b = 0; b < 4; ++b) {
      m.block_mode[b] = b == 0 ? 2 : 3;
      m.block_mv[b] = {-12, -8};
    }
    return m;
  };
  int64_t bytes = 0, n = 0;
  for (auto _ : state) {
    bytes += fx.inter(frames[1 + n % 3], 40, plan);
    ++n;
  }
  state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
  state.counters["bytes/frame"] = double(bytes) / double(n ? n : 1);
}

BENCHMARK(KeyFrames)
    ->Args({640, 360, 0})
    ->Args({640, 360, 4})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 4})
    ->ArgNames({"w", "h", "profile"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(InterFrames)
    ->Args({640, 360, 0})
    ->Args({640, 360, 4})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 4})
    ->ArgNames({"w", "h", "profile"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
