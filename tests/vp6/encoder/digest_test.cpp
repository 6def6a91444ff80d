// Coded-stream digests: the bytes the encoder writes for the stream suite's
// cases and for the bench's kinds of clip at every effort, one and two
// passes, with and without alpha, against a recorded table.  A change that
// only makes the encoder faster must leave every digest as it is; a change
// that is meant to change the coded bytes re-records the table in the same
// commit and says so.
//
// Every source here is made by our own integer arithmetic (no photograph,
// no ffmpeg), the real-time speed adaptation is given a clock that always
// reads 0, and the digests hold for every processor type: the plain, MMX and
// SSE2 forms of the kernels code the same bytes.
//
// Run alone: ctest -R vp6.digest (each failure prints the line to record).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/vp6/vp6_rd.h"
#include "tests/vp6/encoder/stream_cases.h"
#include "tests/vp6/encoder/synthetic_clip.h"
#include "vp6/common/vp6e_cpu.h"
#include "vp6/dsp/vp6_dsp.h"

namespace vp6test {
namespace {

// name -> FNV-1a 64 of the coded bytes.
const std::map<std::string, std::string>& recorded() {
  static const std::map<std::string, std::string> table = {
      {"clip/handheld_320x180_q1_pass1_300k_alpha", "39c63b7b0f92f856"},
      {"clip/handheld_320x180_q1_pass2_300k_alpha", "ebaf22a421e2e2e2"},
      {"clip/handheld_320x180_q2_pass1_150k", "b7c9c64c7d4cd3e6"},
      {"clip/handheld_320x180_q2_pass1_300k_alpha", "880d1e04692b9a8a"},
      {"clip/handheld_320x180_q2_pass2_300k_alpha", "ebaf22a421e2e2e2"},
      {"clip/handheld_320x180_q3_pass1_300k_alpha", "80b584d5273bf0b4"},
      {"clip/handheld_320x180_q3_pass2_300k_alpha", "4a2ff34f1b8dd49c"},
      {"clip/pan_512x288_q1_pass1_600k", "cb8705c07c742f31"},
      {"clip/pan_512x288_q1_pass2_600k", "0cbfadfb159efa88"},
      {"clip/pan_512x288_q2_pass1_600k", "c41e11a8b91af7f8"},
      {"clip/pan_512x288_q2_pass2_600k", "0cbfadfb159efa88"},
      {"clip/pan_512x288_q3_pass1_600k", "723bc8339bb00b5c"},
      {"clip/pan_512x288_q3_pass2_600k", "3d7328c2e427093a"},
      {"stream/1920x1080_huffman_q31", "31ae8652b506759f"},
      {"stream/1920x1080_loopfilter_q50", "5620dff74350f097"},
      {"stream/350x198_boolean_q31", "f4b6578b8d696e13"},
      {"stream/350x198_loopfilter_q31", "b242fd497571cbf5"},
      {"stream/640x360_auto_q40", "841c6cae3535b00a"},
      {"stream/640x360_fixed_effort_models", "91c46fab90113c6f"},
      {"stream/640x360_loopfilter_q40", "d7e546fc8535c843"},
      {"stream/key_16x16_huffman_q63", "aadee8213d5ac20d"},
      {"stream/key_16x16_q0", "18379a6495365f8b"},
      {"stream/key_16x16_q31", "733e4172dfa19f76"},
      {"stream/key_16x16_q63", "81da4def33f4c9a9"},
      {"stream/qcif_boolean_q0", "053f0c7e1cf2846e"},
      {"stream/qcif_boolean_q31", "4869728a4baebf00"},
      {"stream/qcif_filter_settings_v6", "1caaa499410b466e"},
      {"stream/qcif_filter_settings_v8", "806197413d5e92c4"},
      {"stream/qcif_fixed_effort_models", "cde25f1fd4cd1967"},
      {"stream/qcif_huffman_q31", "f52ded7bf79b2c8c"},
      {"stream/qcif_huffman_q63", "df27602f58c9ee95"},
      {"stream/qcif_loopfilter_q0", "01c91004e6f1623e"},
      {"stream/qcif_loopfilter_q31", "527368f944793582"},
      {"stream/qcif_loopfilter_q63", "c9bd3d4246aaa3b9"},
      {"stream/qcif_loopfilter_v6_q31", "c57e1c3d256ffdc7"},
  };
  return table;
}

class Fnv {
 public:
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  void add_u32(uint32_t v) { add(&v, sizeof v); }
  std::string hex() const {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h_));
    return b;
  }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

void expect_recorded(const std::string& name, const std::string& digest) {
  const auto it = recorded().find(name);
  const std::string want = it == recorded().end() ? "(none recorded)" : it->second;
  EXPECT_EQ(digest, want) << "record as:    {\"" << name << "\", \"" << digest << "\"},";
}

// Forces a processor type and the zero clock for one test (the encoders
// the test starts run the global initialisation again, which takes the
// clock; the clock is measured again before the detected type returns).
class ForcedMachine {
 public:
  explicit ForcedMachine(int32_t cpu_type) : cpu_(cpu_type) {}

 private:
  struct ZeroClock {
    ZeroClock() { vp6e_force_cpu_mhz(0); }
    ~ZeroClock() { vp6e_force_cpu_mhz(-1); }
  };
  ForcedCpu cpu_;
  ZeroClock clock_;
};

std::string cpu_name(int32_t t) { return "cpu" + std::to_string(t); }

// ---- The stream suite's cases: fixture-driven modes and vectors ----

Picture synthetic_source_picture(int32_t w, int32_t h) { return synthetic_texture(w + 64, h + 64, 7); }

class StreamDigest : public testing::TestWithParam<std::tuple<StreamCase, int32_t>> {};

TEST_P(StreamDigest, CodesTheRecordedBytes) {
  const StreamCase& sc = std::get<0>(GetParam());
  const ForcedMachine machine(std::get<1>(GetParam()));
  Fixture fx(fixture_options(sc));
  ASSERT_TRUE(fx.ok());
  const Source src(synthetic_source_picture(sc.width, sc.height), sc.width, sc.height);
  Fnv h;
  for (int32_t f = 0; f < sc.frames; ++f) {
    Picture p = src.frame(f);
    const int32_t n = code_stream_frame(fx, sc, p, f);
    ASSERT_GT(n, 0) << "frame " << f;
    h.add_u32(uint32_t(n));
    h.add(fx.frame().data(), fx.frame().size());
  }
  vp6_clear_simd_state();
  expect_recorded(std::string("stream/") + sc.name, h.hex());
}

INSTANTIATE_TEST_SUITE_P(Table, StreamDigest,
                         testing::Combine(testing::ValuesIn(stream_cases()), testing::ValuesIn(kForcedCpuTypes)),
                         [](const testing::TestParamInfo<std::tuple<StreamCase, int32_t>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" + cpu_name(std::get<1>(i.param));
                         });

// ---- Whole encodes: brisk-vp6-rd on synthetic clips ----

struct ClipCase {
  const char* clip;  // "pan" or "handheld"
  int32_t width, height, frames, kbps;
  int32_t quality;  // 1 speed, 2 good (the default), 3 best
  int32_t passes;
  bool alpha;
};

std::string clip_path(const ClipCase& c, bool alpha) {
  return output_path(std::string(c.clip) + "-" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (alpha ? "-alpha" : "") + ".y4m");
}

// Writes the clip (and its alpha planes) once per process, each through a
// name of its own and a rename, as tests in other processes may be reading
// the same clip at the time.
bool ensure_clip(const ClipCase& c) {
  static std::map<std::string, bool> made;
  const std::string path = clip_path(c, false);
  auto it = made.find(path);
  if (it != made.end()) return it->second;
  const SyntheticClip clip(std::string(c.clip) == "pan" ? CameraKind::kPan : CameraKind::kHandheld, c.width, c.height,
                           c.frames);
  bool ok = true;
  for (bool alpha : {false, true}) {
    const std::string dest = clip_path(c, alpha), tmp = dest + "." + std::to_string(::getpid());
    std::error_code ec;
    ok = ok && clip.write_y4m(tmp, alpha);
    if (ok) std::filesystem::rename(tmp, dest, ec);
    ok = ok && !ec;
  }
  made[path] = ok;
  return ok;
}

std::string case_name(const ClipCase& c) {
  return std::string(c.clip) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
         std::to_string(c.quality) + "_pass" + std::to_string(c.passes) + "_" + std::to_string(c.kbps) + "k" +
         (c.alpha ? "_alpha" : "");
}

// Runs brisk-vp6-rd in-process; its exit code.
int run_rd(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"brisk-vp6-rd"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = briskbench::Vp6RdMain(int(argv.size() - 1), argv.data(), out, err);
  if (code != 0) {
    std::rewind(err);
    char b[512];
    while (std::fgets(b, sizeof b, err)) ADD_FAILURE() << b;
  }
  std::fclose(out);
  std::fclose(err);
  return code;
}

class ClipDigest : public testing::TestWithParam<std::tuple<ClipCase, int32_t>> {};

TEST_P(ClipDigest, CodesTheRecordedBytes) {
  const ClipCase& c = std::get<0>(GetParam());
  const int32_t cpu = std::get<1>(GetParam());
  ASSERT_TRUE(ensure_clip(c));
  const ForcedMachine machine(cpu);
  const std::string name = case_name(c) + "_" + cpu_name(cpu);
  const std::string flv = output_path(name + ".flv");
  const std::string stats = output_path(name + "-stats");
  std::filesystem::create_directories(stats);
  std::vector<std::string> args = {clip_path(c, false),
                                   flv,
                                   "--kbps",
                                   std::to_string(c.kbps),
                                   "--quality",
                                   std::to_string(c.quality),
                                   "--passes",
                                   std::to_string(c.passes),
                                   "--stats-dir",
                                   stats};
  if (c.alpha) {
    args.push_back("--alpha");
    args.push_back(clip_path(c, true));
  }
  ASSERT_EQ(run_rd(args), 0);
  const std::vector<uint8_t> bytes = read_file(flv);
  ASSERT_GT(bytes.size(), 13u);
  Fnv h;
  h.add(bytes.data(), bytes.size());
  expect_recorded("clip/" + case_name(c), h.hex());
  std::filesystem::remove(flv);
}

// The pan is wide enough for the step search's widest first step; the
// hand-held clip has a height that is no whole number of macroblocks, grain,
// a turning camera and a cut.
const ClipCase kClips[] = {
    {"pan", 512, 288, 48, 600, 1, 1, false},      {"pan", 512, 288, 48, 600, 2, 1, false},
    {"pan", 512, 288, 48, 600, 3, 1, false},      {"pan", 512, 288, 48, 600, 1, 2, false},
    {"pan", 512, 288, 48, 600, 2, 2, false},      {"pan", 512, 288, 48, 600, 3, 2, false},
    {"handheld", 320, 180, 60, 300, 1, 1, true},  {"handheld", 320, 180, 60, 300, 2, 1, true},
    {"handheld", 320, 180, 60, 300, 3, 1, true},  {"handheld", 320, 180, 60, 300, 1, 2, true},
    {"handheld", 320, 180, 60, 300, 2, 2, true},  {"handheld", 320, 180, 60, 300, 3, 2, true},
    {"handheld", 320, 180, 60, 150, 2, 1, false},
};

// Whole encodes under the SSE2 set (what every x86-64 machine runs) and the
// plain set (the forms that define each kernel's result).
INSTANTIATE_TEST_SUITE_P(Table, ClipDigest,
                         testing::Combine(testing::ValuesIn(kClips), testing::Values(VP6_CPU_SSE2, VP6_CPU_PLAIN)),
                         [](const testing::TestParamInfo<std::tuple<ClipCase, int32_t>>& i) {
                           return case_name(std::get<0>(i.param)) + "_" + cpu_name(std::get<1>(i.param));
                         });

}  // namespace
}  // namespace vp6test
