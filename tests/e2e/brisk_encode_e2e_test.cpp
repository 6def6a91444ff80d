// Whole encodes as a user makes them: brisk-encode (the stand-in host)
// loads the plug-in and drives its push writer; every file is then read by
// tools we did not write (ffprobe, ffmpeg's decoders, flvmeta) and by our
// own FLV and ISO walkers, and its frame count, duration, streams and cue
// points are checked.  One row per combination, short clips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/files.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/iso_reader.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using brisk_test::RunTool;
using brisk_test::ToolResult;

const std::string kDir = BRISK_TEST_OUTPUT_DIR;
std::string At(const std::string& name) { return kDir + "/" + name; }

constexpr int kFps = 25, kFrames = 50;                     // the Y4M clip: 2 s
constexpr int kBgraW = 96, kBgraH = 64, kBgraFrames = 20;  // the alpha clip, 10 fps

// The inputs every row shares.  Every test runs in a process of its own,
// several at once: each input is made under a name of this process and put
// in place by a rename, so no reader ever sees half of one.
class Inputs : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(kDir);
    Make("clip.y4m", [](const std::string& path) {
      return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", std::to_string(kFrames),
                     "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", path});
    });
    Make("stereo.wav", [](const std::string& path) {
      return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:a",
                     "pcm_s16le", "-f", "wav", path});
    });
    Make("short.wav", [](const std::string& path) {
      return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=550:sample_rate=44100:duration=0.5", "-ac", "2", "-c:a",
                     "pcm_s16le", "-f", "wav", path});
    });
    Make("mono.wav", [](const std::string& path) {
      return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=2", "-ac", "1", "-c:a",
                     "pcm_s16le", "-f", "wav", path});
    });
    // Raw BGRA with an alpha that says something: a ramp across the
    // picture with an opaque square moving over it.
    Make("alpha.bgra", [](const std::string& path) {
      std::ofstream bgra(path, std::ios::binary);
      for (int n = 0; n < kBgraFrames; ++n)
        for (int y = 0; y < kBgraH; ++y)
          for (int x = 0; x < kBgraW; ++x) {
            const uint8_t px[4] = {uint8_t(x * 2), uint8_t(y * 3), uint8_t(128 + n), Alpha(n, x, y)};
            bgra.write(reinterpret_cast<const char*>(px), 4);
          }
      return std::string(bgra ? "" : "cannot write " + path);
    });
    Make("preset.xml", [](const std::string& path) {
      brisk_test::WriteFileText(path,
                                "<FLVCoreSettings><EncodeVideo><VideoCodec>vp6</VideoCodec>"
                                "<VideoDataRate>250000</VideoDataRate><KeyFrameRate>10</KeyFrameRate></EncodeVideo>"
                                "<EncodeAudio><AudioCodec>mp3</AudioCodec><AudioDataRate>64000</AudioDataRate>"
                                "<AudioChannels>1</AudioChannels></EncodeAudio></FLVCoreSettings>");
      return std::string();
    });
    Make("cues.xml", [](const std::string& path) {
      brisk_test::WriteFileText(
          path,
          "<FLVCoreCuePoints><CuePoints>"
          "<CuePoint><Time>400</Time><Type>navigation</Type><Name>intro</Name></CuePoint>"
          "<CuePoint><Time>1200</Time><Type>event</Type><Name>caption</Name>"
          "<Parameters><Parameter><Name>lang</Name><Value>en</Value></Parameter></Parameters></CuePoint>"
          "</CuePoints></FLVCoreCuePoints>");
      return std::string();
    });
  }
  template <class Maker>
  static void Make(const std::string& name, Maker make) {
    const std::string mine = At("." + name + "." + std::to_string(getpid()));
    ASSERT_EQ(make(mine), "") << name;
    fs::rename(mine, At(name));
  }
  static uint8_t Alpha(int n, int x, int y) {
    if (x >= 4 * n && x < 4 * n + 24 && y >= 20 && y < 44) return 255;
    return uint8_t(x * 255 / (kBgraW - 1));
  }
  static std::string Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    const ToolResult r = RunTool(args);
    return r.exitCode == 0 ? "" : "ffmpeg failed: " + r.err;
  }
};
const auto* const kInputs = ::testing::AddGlobalTestEnvironment(new Inputs);

struct Case {
  const char* name;
  std::vector<std::string> args;  // "@x" is the test folder's file x; the output is added
  const char* output;             // file name: its extension picks the container
  const char* video;              // ffprobe's codec name
  int frames;
  double fps;
  const char* audio;  // "" for none
  int channels;
  std::vector<std::string> cues;                   // names, in time order
  int reorderFrames = 0;                           // B-frames move the FLV's streams this many frames later
  const char* pipeInput = nullptr;                 // file fed to standard input
  void (*more)(const std::string& out) = nullptr;  // what else the row's file must show
};

std::map<std::string, std::string> Probe(const std::string& path, const std::string& what) {
  std::map<std::string, std::string> fields;
  const ToolResult r = RunTool(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries", what, "-of", "default=noprint_wrappers=1", path});
  std::string line;
  for (char c : r.out + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    line.clear();
  }
  return fields;
}

std::string Stream(const std::string& path, const std::string& selector, const std::string& entry) {
  const ToolResult r = RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", selector, "-show_entries",
                                "stream=" + entry, "-of", "csv=p=0", path});
  std::string s = r.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
  return s;
}

// The cue-point names of a file, in file order: onCuePoint tags of an FLV,
// the timed-metadata samples of an F4V.
std::vector<std::string> CueNames(const std::string& path, bool f4v) {
  std::vector<std::string> names;
  auto take = [&](const uint8_t* p, size_t n) {
    brisk_test::FlvTag tag;
    tag.type = 18;
    tag.data.assign(p, p + n);
    brisk_test::ScriptData s;
    if (!brisk_test::ParseScriptTag(tag, &s) || s.name != "onCuePoint") return;
    if (const brisk_test::AmfValue* v = s.value.Find("name")) names.push_back(v->text);
  };
  if (!f4v) {
    const brisk_test::FlvFile file = brisk_test::ReadFlvFile(path);
    for (const brisk_test::FlvTag* t : file.TagsOfType(18)) take(t->data.data(), t->data.size());
    return names;
  }
  const brisk_test::IsoFile file = brisk_test::ReadIsoFile(path);
  for (const brisk_test::IsoTrack& t : brisk_test::ReadTracks(file))
    if (brisk_test::FourCCText(t.sampleEntry) == "amf0")
      for (const brisk_test::IsoSample& s : t.samples) take(file.bytes.data() + s.offset, s.size);
  return names;
}

// brisk-encode with the statistics files' folder set; "" when it exited 0
// and said nothing, else what it said.
std::string RunEncode(const std::vector<std::string>& options, const std::string& out, const std::string& temp,
                      const char* stdinFile = nullptr) {
  std::vector<std::string> args = {"env", "TMPDIR=" + temp, BRISK_ENCODE_PATH, "-q"};
  for (const std::string& a : options) args.push_back(a.rfind("@", 0) == 0 ? At(a.substr(1)) : a);
  args.insert(args.end(), {"-o", out});
  brisk_test::RunLimits limits;
  limits.timeoutSeconds = 600;
  if (stdinFile) limits.stdinPath = At(stdinFile);
  const brisk_test::BoundedResult run = brisk_test::RunBounded(args, limits);
  if (run.exitCode == 0 && run.err.empty()) return "";
  return "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<Case> {};

TEST_P(Encode, TheFileReadsCleanlyEverywhereWithItsFramesDurationStreamsAndCues) {
  const Case& c = GetParam();
  const std::string out = At(c.output);
  const bool f4v = fs::path(out).extension() == ".f4v";
  fs::remove(out);
  // The statistics files of two passes go to the host's temporary folder:
  // one of the test's own, so that what is left there is seen.
  const std::string temp = At(std::string(c.name) + "-tmp");
  fs::remove_all(temp);
  fs::create_directories(temp);
  ASSERT_EQ(RunEncode(c.args, out, temp, c.pipeInput), "");
  EXPECT_TRUE(fs::is_empty(temp)) << "statistics files left in " << temp;

  // Outside readers: silent.
  const ToolResult probe = RunTool({"ffprobe", "-v", "error", out});
  EXPECT_EQ(probe.err + probe.out, "") << "ffprobe";
  const ToolResult decode = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "") << "ffmpeg";
  if (!f4v) {
    const ToolResult meta = RunTool({"flvmeta", "--check", "-q", out});
    EXPECT_EQ(meta.exitCode, 0) << meta.out << meta.err;
  }
  // Our walkers.
  if (f4v) {
    const brisk_test::IsoFile iso = brisk_test::ReadIsoFile(out);
    EXPECT_TRUE(iso.errors.empty()) << (iso.errors.empty() ? "" : iso.errors[0]);
    EXPECT_EQ(iso.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
  } else {
    const brisk_test::FlvFile flv = brisk_test::ReadFlvFile(out);
    EXPECT_TRUE(flv.errors.empty()) << (flv.errors.empty() ? "" : flv.errors[0]);
    ASSERT_FALSE(flv.tags.empty());
    brisk_test::ScriptData meta;
    ASSERT_TRUE(brisk_test::ParseScriptTag(flv.tags[0], &meta));
    EXPECT_EQ(meta.name, "onMetaData");
    const brisk_test::AmfValue* duration = meta.value.Find("duration");
    ASSERT_NE(duration, nullptr);
    EXPECT_NEAR(duration->number, c.frames / c.fps, 1e-6) << "onMetaData duration";
    EXPECT_EQ(flv.HasAudio(), *c.audio != 0);
    for (size_t i = 1; i < flv.tags.size(); ++i)
      ASSERT_GE(flv.tags[i].timestamp, flv.tags[i - 1].timestamp) << "tag " << i << " goes back in time";
  }

  // Streams, frames and duration.
  EXPECT_EQ(Stream(out, "v:0", "codec_name"), c.video);
  EXPECT_EQ(Stream(out, "v:0", "nb_read_frames"), std::to_string(c.frames));
  if (*c.audio) {
    EXPECT_EQ(Stream(out, "a:0", "codec_name"), c.audio);
    EXPECT_EQ(Stream(out, "a:0", "channels"), std::to_string(c.channels));
  } else {
    EXPECT_EQ(Stream(out, "a", "codec_name"), "");
  }
  const auto format = Probe(out, "format=duration");
  const double seconds = std::atof(format.count("duration") ? format.at("duration").c_str() : "0");
  EXPECT_NEAR(seconds, (c.frames + c.reorderFrames) / c.fps, 1.0 / c.fps + 0.05) << "duration";
  EXPECT_EQ(CueNames(out, f4v), c.cues);
  if (c.more) c.more(out);
}

// The preset's settings are the file's: its rate in onMetaData, a key frame
// every 10 frames, mono sound at 64 kbit/s (the row's channel count).
void ThePresetIsApplied(const std::string& out) {
  const brisk_test::FlvFile flv = brisk_test::ReadFlvFile(out);
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(flv.tags[0], &meta));
  EXPECT_EQ(meta.value.Find("videodatarate")->number, 250);
  EXPECT_EQ(meta.value.Find("audiodatarate")->number, 64);
  int keys = 0;
  for (const brisk_test::FlvTag* t : flv.TagsOfType(9))
    if ((t->data[0] >> 4) == 1) ++keys;
  // Every 10th frame, and the navigation cue point at 0.4 s adds one.
  EXPECT_GE(keys, kFrames / 10);
  EXPECT_LE(keys, kFrames / 10 + 1);
}

// ffmpeg's VP6-with-alpha decoder gives back the alpha that was pushed.
void TheAlphaDecodesAsPushed(const std::string& out) {
  const ToolResult r = RunTool(
      {"ffmpeg", "-nostdin", "-v", "error", "-c:v", "vp6a", "-i", out, "-f", "rawvideo", "-pix_fmt", "yuva420p", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t luma = size_t(kBgraW) * kBgraH, frame = luma * 2 + luma / 2;  // Y, U, V (a quarter each), A
  ASSERT_EQ(r.out.size(), frame * kBgraFrames);
  double squared = 0;
  for (int n = 0; n < kBgraFrames; ++n)
    for (int y = 0; y < kBgraH; ++y)
      for (int x = 0; x < kBgraW; ++x) {
        const double d =
            double(uint8_t(r.out[n * frame + luma + luma / 2 + size_t(y) * kBgraW + x])) - Inputs::Alpha(n, x, y);
        squared += d * d;
      }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (double(luma) * kBgraFrames) + 1e-9));
  EXPECT_GT(psnr, 30.0) << "alpha PSNR";
  std::ofstream(out + ".alpha-psnr.txt") << psnr << "\n";
}

// Sound that ends before the pictures ends in the file as long as it was:
// its MP3 frames run to the WAV's end (and the encoder's delay), no further.
template <int kMs>
void TheSoundLasts(const std::string& out) {
  const double rate = std::atof(Stream(out, "a:0", "sample_rate").c_str());
  ASSERT_GT(rate, 0);
  const double frames = std::atof(Stream(out, "a:0", "nb_read_frames").c_str());
  const double seconds = frames * (rate >= 32000 ? 1152 : 576) / rate;
  EXPECT_GE(seconds, kMs / 1000.0) << "sound lost";
  EXPECT_LT(seconds, kMs / 1000.0 + 0.1);
}

// clang-format off
const Case kCases[] = {
    {"vp6_mp3", {"@clip.y4m", "--audio", "@stereo.wav"}, "vp6_mp3.flv", "vp6f", kFrames, kFps, "mp3", 2, {}},
    {"vp6_two_passes", {"@clip.y4m", "--audio", "@mono.wav", "--passes", "2", "--kbps", "300"}, "vp6_2pass.flv",
     "vp6f", kFrames, kFps, "mp3", 1, {}},
    {"vp6_alpha",
     {"--bgra", "96x64", "--fps", "10", "--alpha", "@alpha.bgra", "--no-audio"},
     "vp6_alpha.flv", "vp6a", kBgraFrames, 10, "", 0, {}, 0, nullptr, TheAlphaDecodesAsPushed},
    {"h264_aac_flv", {"@clip.y4m", "--video", "h264", "--audio", "@stereo.wav"}, "h264_aac.flv", "h264", kFrames,
     kFps, "aac", 2, {}},
    {"h264_bframes_mono_flv", {"@clip.y4m", "--video", "h264", "--bframes", "--audio", "@mono.wav"},
     "h264_bframes_mono.flv", "h264", kFrames, kFps, "aac", 1, {}, 1},
    {"h264_aac_f4v", {"@clip.y4m", "--audio", "@stereo.wav"}, "h264_aac.f4v", "h264", kFrames, kFps, "aac", 2, {}},
    // The F4V's edit lists start its pictures at the first one shown.
    {"h264_bframes_mono_f4v", {"@clip.y4m", "--bframes", "--audio", "@mono.wav"}, "h264_bframes_mono.f4v",
     "h264", kFrames, kFps, "aac", 1, {}, 0},
    // Two markers in one millisecond both reach the file.  The navigation
    // cue point falls on a frame (one between two frames adds a key frame
    // of its own).
    {"markers_flv",
     {"@clip.y4m", "--audio", "@stereo.wav", "--marker", "0.48:start", "--event", "1:one", "--event", "1:two"},
     "markers.flv", "vp6f", kFrames, kFps, "mp3", 2, {"start", "one", "two"}},
    {"markers_f4v",
     {"@clip.y4m", "--audio", "@stereo.wav", "--marker", "0.48:start", "--event", "1:one", "--event", "1:two"},
     "markers.f4v", "h264", kFrames, kFps, "aac", 2, {"start", "one", "two"}},
    {"preset_and_cues", {"@clip.y4m", "--audio", "@stereo.wav", "--preset", "@preset.xml", "--cues", "@cues.xml"},
     "preset_cues.flv", "vp6f", kFrames, kFps, "mp3", 1, {"intro", "caption"}, 0, nullptr, ThePresetIsApplied},
    {"y4m_from_a_pipe", {"-", "--audio", "@stereo.wav"}, "pipe.flv", "vp6f", kFrames, kFps, "mp3", 2, {}, 0,
     "clip.y4m"},
    // Sound that ends early, declared by its WAV (with a pipe the pictures'
    // length is unknown): the pictures after it leave the queue as they come.
    {"pattern_with_shorter_sound", {"--duration", "5", "--size", "160x96", "--audio", "@mono.wav"},
     "pattern_short_sound.flv", "vp6f", 150, 30, "mp3", 1, {}, 0, nullptr, TheSoundLasts<2000>},
    {"y4m_pipe_with_shorter_sound", {"-", "--audio", "@short.wav"}, "pipe_short_sound.flv", "vp6f", kFrames, kFps,
     "mp3", 2, {}, 0, "clip.y4m", TheSoundLasts<500>},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Encode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// With B-frames an FLV carries decode times in its tags and the
// presentation times in the composition offsets: ffmpeg's pictures are those
// of the same stream in F4V, frame for frame.
TEST(EncodeSettings, BFramesInFlvShowTheSamePicturesAsInF4V) {
  auto md5 = [](const std::string& path) {
    const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-vf",
                                  "settb=1/25,setpts=N", "-fps_mode", "passthrough", "-f", "framemd5", "-"});
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty() && line[0] != '#') lines.push_back(line.substr(line.rfind(',') + 1));
      line.clear();
    }
    return lines;
  };
  const std::string flv = At("bframes_pictures.flv"), f4v = At("bframes_pictures.f4v"), temp = At("bframes-tmp");
  fs::create_directories(temp);
  ASSERT_EQ(RunEncode({"@clip.y4m", "--video", "h264", "--bframes", "--no-audio"}, flv, temp), "");
  ASSERT_EQ(RunEncode({"@clip.y4m", "--video", "h264", "--bframes", "--no-audio"}, f4v, temp), "");
  const std::vector<std::string> a = md5(flv), b = md5(f4v);
  EXPECT_EQ(a.size(), size_t(kFrames));
  EXPECT_EQ(a, b);
}

}  // namespace
