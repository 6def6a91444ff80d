// Whole encodes through FLVCore::Writer with the real VP6 encoder and the MP3
// encoder, driven as the push writer drives them, and the files judged by
// readers we did not write: ffprobe, ffmpeg's decoders, flvmeta, and our own
// walker for what those do not check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "sdk/vresult.h"
#include "tests/e2e/e2e_support.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/vp6_support.h"

namespace {

using brisk_test::FlvFile;
using brisk_test::FlvTag;
using e2e::Clip;
using e2e::OutputPath;
using e2e::PassResult;
using e2e::PushHost;
using FLVCore::Status;

// Floors for the pictures and the alpha plane ffmpeg decodes from our files,
// against the source converted to the same planar form.  A frame out of
// place, swapped colour channels or a broken reference give far less.
constexpr double kMeanPsnrFloor = 34.0;
constexpr double kFramePsnrFloor = 30.0;
constexpr double kAlphaPsnrFloor = 42.0;

constexpr uint32_t kVideoBitRate = 500000;

EncoderSettings Vp6Mp3Settings(const Clip& clip) {
  EncoderSettings s;
  s.encodeVideo = true;
  s.videoCodec = kVideoCodecVP6;
  s.encodeAlpha = clip.alpha;
  s.videoDataRate = kVideoBitRate;
  s.quality = 2;
  s.encodeAudio = clip.audioRate > 0;
  s.audioCodec = kAudioCodecMP3;
  s.audioDataRate = 128000;
  s.mono = clip.channels == 1;
  return s;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

// What a finished file must hold for a clip, whatever else a case adds.
struct Expect {
  bool audio = true;
  int videoTags = 0;                    // frames pushed plus extra key frames
  std::set<std::string> extraMetaKeys;  // beyond the ones every VP6 file carries
};

// The frame-type bit of a VP6 frame's first byte: 0 for an intra (key) frame.
bool Vp6FrameIsKey(const uint8_t* frame) { return (frame[0] & 0x80) == 0; }

// The outside readers and our walker over a finished file, which *out
// receives parsed.
void CheckFile(const std::string& path, const Clip& clip, const PassResult& r, const Expect& e, FlvFile* out) {
  *out = brisk_test::ReadFlvFile(path);
  const FlvFile& f = *out;
  EXPECT_TRUE(f.errors.empty()) << path << ": " << (f.errors.empty() ? "" : f.errors.front());
  EXPECT_EQ(brisk_test::FfprobeErrors(path), "") << path;
  EXPECT_EQ(brisk_test::FfmpegDecodeErrors(path), "") << path;
  EXPECT_EQ(brisk_test::FlvmetaCheckErrors(path), "") << path;
  EXPECT_EQ(f.flags, e.audio ? 5 : 1);
  if (f.tags.empty()) {
    ADD_FAILURE() << path << " holds no tags";
    return;
  }

  // Tags never go back in time, so a player can stream the file front to back.
  for (size_t i = 1; i < f.tags.size(); ++i)
    EXPECT_GE(f.tags[i].timestamp, f.tags[i - 1].timestamp) << "tag " << i << " of " << path;

  // onMetaData first, with the keys a player reads; the host's copy is the
  // same body.
  brisk_test::ScriptData meta;
  EXPECT_TRUE(brisk_test::ParseScriptTag(f.tags[0], &meta));
  EXPECT_EQ(meta.name, "onMetaData");
  EXPECT_EQ(f.tags[0].timestamp, 0u);
  EXPECT_EQ(r.metaData, f.tags[0].data) << "GetMetaData and the file's onMetaData differ";
  const auto& m = meta.value;
  EXPECT_EQ(m.declaredCount, m.members.size());
  std::set<std::string> keys;
  for (const auto& [k, v] : m.members) keys.insert(k);
  std::set<std::string> want = {"duration",  "width",        "height",      "videodatarate",
                                "framerate", "videocodecid", "canSeekToEnd"};
  if (e.audio) want.insert({"audiodatarate", "audiodelay", "audiocodecid"});
  want.insert(e.extraMetaKeys.begin(), e.extraMetaKeys.end());
  EXPECT_EQ(keys, want);
  auto number = [&](const char* key) {
    const auto* v = m.Find(key);
    return v && v->kind == brisk_test::AmfValue::Kind::Number ? v->number : -1.0;
  };
  EXPECT_DOUBLE_EQ(number("duration"), clip.DurationMs() / 1000.0);
  EXPECT_DOUBLE_EQ(number("width"), clip.width);
  EXPECT_DOUBLE_EQ(number("height"), clip.height);
  EXPECT_NEAR(number("framerate"), clip.fps, 1.0 / 65536);  // a 16.16 value
  EXPECT_DOUBLE_EQ(number("videocodecid"), clip.alpha ? 5 : 4);
  EXPECT_DOUBLE_EQ(number("videodatarate"), kVideoBitRate / 1000.0);
  if (m.Find("canSeekToEnd")) {
    EXPECT_TRUE(m.Find("canSeekToEnd")->boolean);
  }
  if (e.audio) {
    EXPECT_DOUBLE_EQ(number("audiocodecid"), 2);
    EXPECT_DOUBLE_EQ(number("audiodatarate"), r.audioFormat.bitRate / 1000.0);
    EXPECT_DOUBLE_EQ(number("audiodelay"), r.audioDelay / 1000.0);
  }

  // Video tags: VP6 (with alpha: both frames behind the offset), key flags
  // that say what the frames are, the crop of the coded size, and the same
  // bytes and times the packet callback saw.
  const auto video = f.TagsOfType(9);
  EXPECT_EQ(int(video.size()), e.videoTags);
  EXPECT_EQ(r.video.size(), video.size());
  const uint8_t adjust = uint8_t(((16 - clip.width % 16) % 16) << 4 | (16 - clip.height % 16) % 16);
  for (size_t i = 0; i < video.size(); ++i) {
    const FlvTag& t = *video[i];
    ASSERT_GE(t.data.size(), clip.alpha ? 6u : 3u) << "video tag " << i;
    const bool key = (t.data[0] >> 4) == 1;
    EXPECT_EQ(t.data[0] & 0x0F, clip.alpha ? 5 : 4) << "video tag " << i;
    EXPECT_TRUE(key || (t.data[0] >> 4) == 2) << "video tag " << i;
    EXPECT_EQ(t.data[1], adjust) << "video tag " << i;
    if (clip.alpha) {
      const size_t offset = size_t(t.data[2]) << 16 | size_t(t.data[3]) << 8 | t.data[4];
      ASSERT_LT(5 + offset, t.data.size()) << "video tag " << i;
      EXPECT_EQ(Vp6FrameIsKey(&t.data[5]), key) << "picture frame of video tag " << i;
      EXPECT_EQ(Vp6FrameIsKey(&t.data[5 + offset]), key) << "alpha frame of video tag " << i;
    } else {
      EXPECT_EQ(Vp6FrameIsKey(&t.data[2]), key) << "video tag " << i;
    }
    if (i < r.video.size()) {
      EXPECT_EQ(r.video[i].time, int64_t(t.timestamp)) << "video tag " << i;
      EXPECT_EQ(r.video[i].flags, 1);
      EXPECT_TRUE(std::equal(t.data.begin() + 2, t.data.end(), r.video[i].payload.begin(), r.video[i].payload.end()))
          << "video tag " << i << " is not the packet the callback saw";
    }
  }
  if (!video.empty()) {
    EXPECT_EQ(video[0]->data[0] >> 4, 1) << "the file must start with a key frame";
  }

  // Audio tags: MP3 whose sound byte agrees with the frame inside, delivered
  // to the callback as written.
  const auto audio = f.TagsOfType(8);
  EXPECT_EQ(!audio.empty(), e.audio);
  EXPECT_EQ(r.audio.size(), audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    const FlvTag& t = *audio[i];
    brisk_test::MpegAudioHeader h;
    ASSERT_TRUE(brisk_test::ReadMpegAudioHeader(t.data.data() + 1, t.data.size() - 1, &h)) << "audio tag " << i;
    EXPECT_EQ(t.data[0] >> 4, 2) << "audio tag " << i;
    const int rateCode = h.sampleRate == 44100 ? 3 : h.sampleRate == 22050 ? 2 : h.sampleRate == 11025 ? 1 : 0;
    EXPECT_EQ((t.data[0] >> 2) & 3, rateCode) << "audio tag " << i << " at " << h.sampleRate << " Hz";
    EXPECT_EQ(t.data[0] & 1, h.channels == 2 ? 1 : 0) << "audio tag " << i;
    EXPECT_EQ(h.channels, clip.channels) << "audio tag " << i;
    EXPECT_EQ(int(t.data.size()) - 1, h.frameLength) << "one MP3 frame per tag";
    if (i < r.audio.size()) {
      EXPECT_EQ(r.audio[i].time, int64_t(t.timestamp));
      EXPECT_TRUE(std::equal(t.data.begin() + 1, t.data.end(), r.audio[i].payload.begin(), r.audio[i].payload.end()))
          << "audio tag " << i << " is not the packet the callback saw";
    }
  }

  // ffprobe's view of the streams.
  auto v = e2e::ProbeStream(path, "v:0");
  EXPECT_EQ(v["codec_name"], clip.alpha ? "vp6a" : "vp6f");
  EXPECT_EQ(v["width"], std::to_string(clip.width));
  EXPECT_EQ(v["height"], std::to_string(clip.height));
  EXPECT_EQ(v["nb_read_frames"], std::to_string(e.videoTags));
  if (clip.alpha) {
    EXPECT_EQ(v["pix_fmt"], "yuva420p");
  }
  auto a = e2e::ProbeStream(path, "a:0");
  if (e.audio) {
    EXPECT_EQ(a["codec_name"], "mp3");
    EXPECT_EQ(a["sample_rate"], std::to_string(r.audioFormat.sampleRate));
    EXPECT_EQ(a["channels"], std::to_string(clip.channels));
  } else {
    EXPECT_TRUE(a.empty() || a["codec_name"].empty()) << "a video-only file with an audio stream";
  }
}

// Video timestamps run on the source's frame times shifted by the audio
// delay, so picture and sound stay together: to the millisecond when a frame
// lasts whole units of the time scale, else within the one the truncated
// frame times lose.
void ExpectFrameTimes(const FlvFile& f, const PushHost& host, int32_t delay) {
  const Clip& clip = host.GetClip();
  const double units = host.TimeScale() / clip.fps;
  const double slack = units == std::floor(units) ? 0.5 : 1.5;
  const auto video = f.TagsOfType(9);
  for (size_t n = 0; n < video.size(); ++n)
    EXPECT_NEAR(double(video[n]->timestamp), n * 1000.0 / clip.fps + delay, slack) << "frame " << n;
}

struct PictureFigures {
  double meanY = 0, minY = 99, meanChroma = 0, meanAlpha = 0, minAlpha = 99;
  size_t frames = 0;
};

// ffmpeg's decode of the file against the source converted by ffmpeg the
// same way, frame by frame in file order.  Each tag is paired with the
// source frame it was made from: its own, or for a key frame added at a cue
// time, the frame that follows.
PictureFigures ComparePictures(const std::string& flvPath, const FlvFile& f, int32_t delay, const Clip& clip,
                               const std::string& tag) {
  PictureFigures p;
  const std::string fmt = clip.alpha ? "yuva420p" : "yuv420p";
  const e2e::Planes decoded = e2e::DecodeVideo(flvPath, fmt, clip);
  const e2e::Planes source = e2e::ConvertSource(clip, OutputPath(tag + ".source.bgra"), fmt);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(source.errors, "");
  const auto video = f.TagsOfType(9);
  EXPECT_EQ(decoded.FrameCount(), video.size());
  EXPECT_EQ(source.FrameCount(), size_t(clip.frames));
  p.frames = std::min(decoded.FrameCount(), video.size());
  if (p.frames == 0 || source.FrameCount() == 0) return p;
  const size_t luma = size_t(clip.width) * size_t(clip.height);
  const size_t chroma = size_t((clip.width + 1) / 2) * size_t((clip.height + 1) / 2);
  for (size_t i = 0; i < p.frames; ++i) {
    size_t n = 0;
    while (n + 1 < source.FrameCount() && n * 1000.0 / clip.fps < double(video[i]->timestamp) - delay - 1.5) ++n;
    const uint8_t* d = decoded.Frame(i);
    const uint8_t* s = source.Frame(n);
    const double y = vp6test::psnr(d, s, luma);
    p.meanY += y;
    p.minY = std::min(p.minY, y);
    p.meanChroma += vp6test::psnr(d + luma, s + luma, 2 * chroma);
    if (clip.alpha) {
      const double a = vp6test::psnr(d + luma + 2 * chroma, s + luma + 2 * chroma, luma);
      p.meanAlpha += a;
      p.minAlpha = std::min(p.minAlpha, a);
    }
  }
  p.meanY /= double(p.frames);
  p.meanChroma /= double(p.frames);
  p.meanAlpha /= double(p.frames);
  return p;
}

void ExpectPictures(const PictureFigures& p, const Clip& clip) {
  EXPECT_GT(p.meanY, kMeanPsnrFloor);
  EXPECT_GT(p.minY, kFramePsnrFloor);
  EXPECT_GT(p.meanChroma, kMeanPsnrFloor);
  if (clip.alpha) {
    EXPECT_GT(p.meanAlpha, kAlphaPsnrFloor);
    EXPECT_GT(p.minAlpha, kAlphaPsnrFloor - 4);
  }
  std::printf("[ figures  ] %dx%d%s: PSNR-Y mean %.2f min %.2f, chroma %.2f", clip.width, clip.height,
              clip.alpha ? " alpha" : "", p.meanY, p.minY, p.meanChroma);
  if (clip.alpha) std::printf(", alpha mean %.2f min %.2f", p.meanAlpha, p.minAlpha);
  std::printf(" dB\n");
}

// The decoded sound: as long as the clip (plus the codec's delay and its
// last frame), each channel its own tone at the level it was given.
void ExpectSound(const std::string& path, const Clip& clip) {
  int rate = 0, channels = 0;
  const std::vector<float> pcm = brisk_test::DecodeAudioF32(path, &rate, &channels);
  ASSERT_EQ(channels, clip.channels);
  ASSERT_GT(rate, 0);
  const double seconds = double(pcm.size()) / channels / rate;
  EXPECT_GE(seconds, clip.Seconds());
  EXPECT_LE(seconds, clip.Seconds() + 0.15);
  const double expected = 0.3 * 0.3 / 4;  // a sine of amplitude 0.3
  for (int c = 0; c < channels; ++c) {
    const double own = e2e::TonePower(pcm, channels, c, rate, Clip::ToneHz(c));
    const double other = e2e::TonePower(pcm, channels, c, rate, Clip::ToneHz(1 - c));
    EXPECT_NEAR(own, expected, expected * 0.25) << "channel " << c;
    EXPECT_LT(other, expected * 0.01) << "channel " << c << " carries the other channel's tone";
  }
}

double VideoKbps(const FlvFile& f, const Clip& clip) {
  double bytes = 0;
  for (const auto* t : f.TagsOfType(9)) bytes += double(t->data.size());
  return bytes * 8 / clip.Seconds() / 1000.0;
}

// ---------------------------------------------------------------------------
// 1. One pass, VP6 and MP3

struct OnePassCase {
  const char* name;
  int32_t width, height;
  double fps;
  int audioRate, channels;
  double audioAhead;  // seconds of sound the host pushes ahead of the pictures
};

void PrintTo(const OnePassCase& c, std::ostream* os) { *os << c.name; }

class OnePass : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePass, FileReadsCleanlyEverywhereAndLooksAndSoundsLikeTheSource) {
  const OnePassCase c = GetParam();
  Clip clip;
  clip.width = c.width;
  clip.height = c.height;
  clip.fps = c.fps;
  clip.audioRate = c.audioRate;
  clip.channels = c.channels;
  PushHost host(clip, Vp6Mp3Settings(clip));
  const std::string path = OutputPath(std::string("one_pass_") + c.name + ".flv");
  PushHost::Options options;
  options.audioAhead = c.audioAhead;
  const PassResult r = host.RunPass(1, path, options);
  ASSERT_EQ(r.begin, FLVCore::kOk);
  ASSERT_EQ(r.firstPushFailure, FLVCore::kOk);
  ASSERT_EQ(r.end, FLVCore::kOk);
  EXPECT_EQ(r.framesPushed, clip.frames);
  ASSERT_EQ(r.audioFormatStatus, FLVCore::kOk);
  EXPECT_EQ(r.audioFormat.channelLayout, clip.channels == 2 ? 3u : 4u);
  EXPECT_GT(r.audioDelay, 0);

  Expect e;
  e.videoTags = clip.frames;
  FlvFile f;
  CheckFile(path, clip, r, e, &f);
  ExpectFrameTimes(f, host, r.audioDelay);
  // The sound ends with the pictures, within a frame of MP3 either way.
  const auto audio = f.TagsOfType(8);
  ASSERT_FALSE(audio.empty());
  EXPECT_NEAR(double(audio.back()->timestamp), clip.Seconds() * 1000.0, 60.0);
  ExpectPictures(ComparePictures(path, f, r.audioDelay, clip, std::string("one_pass_") + c.name), clip);
  ExpectSound(path, clip);
  std::printf("[ figures  ] %s: video %.0f kbit/s for a target of %u, MP3 %u Hz, delay %d ms\n", c.name,
              VideoKbps(f, clip), kVideoBitRate / 1000, r.audioFormat.sampleRate, r.audioDelay);
}

INSTANTIATE_TEST_SUITE_P(Clips, OnePass,
                         ::testing::Values(OnePassCase{"qcif_30fps_44k_stereo", 176, 144, 30, 44100, 2, 0},
                                           OnePassCase{"qvga_25fps_48k_mono", 320, 240, 25, 48000, 1, 0},
                                           OnePassCase{"uncoded_edges_2997fps_22k_stereo_ahead", 200, 120, 29.97, 22050,
                                                       2, 0.7}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// 2. VP6 with alpha

TEST(Alpha, AMovingAlphaShapeDecodesAsVp6aWithItsAlphaPlane) {
  Clip clip;
  clip.alpha = true;
  PushHost host(clip, Vp6Mp3Settings(clip));
  const std::string path = OutputPath("alpha.flv");
  const PassResult r = host.RunPass(1, path);
  ASSERT_EQ(r.begin, FLVCore::kOk);
  ASSERT_EQ(r.firstPushFailure, FLVCore::kOk);
  ASSERT_EQ(r.end, FLVCore::kOk);
  Expect e;
  e.videoTags = clip.frames;
  FlvFile f;
  CheckFile(path, clip, r, e, &f);
  ExpectFrameTimes(f, host, r.audioDelay);
  ExpectPictures(ComparePictures(path, f, r.audioDelay, clip, "alpha"), clip);
}

// ---------------------------------------------------------------------------
// 3. Two passes on one writer

class TwoPass : public ::testing::TestWithParam<bool> {};

TEST_P(TwoPass, FirstPassWritesStatisticsAndAVideoOnlyFileTheSecondTheFinalFile) {
  Clip clip;
  clip.alpha = GetParam();
  const std::string name = clip.alpha ? "two_pass_alpha" : "two_pass";
  EncoderSettings s = Vp6Mp3Settings(clip);
  s.passCount = 2;
  s.quality = 3;
  s.bitrateVariability = 70;
  s.maxBitratePercent = 400;
  s.minBitratePercent = 40;
  s.firstPassFile = OutputPath(name + ".fpf");
  const std::string pictureStats = s.firstPassFile, alphaStats = FLVCore::AlphaStatsPath(s.firstPassFile);
  for (const std::string& p : {pictureStats, pictureStats + ".sst", alphaStats, alphaStats + ".sst"}) RemoveFile(p);

  PushHost host(clip, s);
  const std::string first = OutputPath(name + "_pass1.flv"), final = OutputPath(name + ".flv");
  const PassResult p1 = host.RunPass(1, first);
  ASSERT_EQ(p1.begin, FLVCore::kOk);
  ASSERT_EQ(p1.firstPushFailure, FLVCore::kOk);
  ASSERT_EQ(p1.end, FLVCore::kOk);
  namespace fs = std::filesystem;
  for (const std::string& p : {pictureStats, pictureStats + ".sst"}) {
    EXPECT_TRUE(fs::exists(p)) << p;
    if (fs::exists(p)) {
      EXPECT_GT(fs::file_size(p), 0u) << p;
    }
  }
  for (const std::string& p : {alphaStats, alphaStats + ".sst"}) {
    EXPECT_EQ(fs::exists(p), clip.alpha) << p;
    if (clip.alpha && fs::exists(p)) {
      EXPECT_GT(fs::file_size(p), 0u) << p;
    }
  }
  Expect video;
  video.audio = false;
  video.videoTags = clip.frames;
  FlvFile f1;
  CheckFile(first, clip, p1, video, &f1);
  // The sound comes in the last pass only, yet the frames of both passes sit
  // behind the MP3 encoder's delay, so the statistics and the final file
  // describe the same times.
  ExpectFrameTimes(f1, host, p1.audioDelay);

  const PassResult p2 = host.RunPass(2, final);
  ASSERT_EQ(p2.begin, FLVCore::kOk);
  ASSERT_EQ(p2.firstPushFailure, FLVCore::kOk);
  ASSERT_EQ(p2.end, FLVCore::kOk);
  EXPECT_EQ(p2.audioDelay, p1.audioDelay);
  Expect full;
  full.videoTags = clip.frames;
  FlvFile f2;
  CheckFile(final, clip, p2, full, &f2);
  ExpectFrameTimes(f2, host, p2.audioDelay);
  ExpectPictures(ComparePictures(final, f2, p2.audioDelay, clip, name), clip);
  ExpectSound(final, clip);
  std::printf("[ figures  ] %s: pass 1 %.0f kbit/s, pass 2 %.0f kbit/s for a target of %u\n", name.c_str(),
              VideoKbps(f1, clip), VideoKbps(f2, clip), kVideoBitRate / 1000);
}

INSTANTIATE_TEST_SUITE_P(Alpha, TwoPass, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithAlpha" : "PictureOnly"; });

// ---------------------------------------------------------------------------
// 4. Cue points and XMP

CuePoint Cue(uint64_t ms, int32_t type, std::string name, std::vector<CuePointPair> params) {
  CuePoint c;
  c.time = ms;
  c.type = type;
  c.name = std::move(name);
  c.params = std::move(params);
  return c;
}

// ffprobe's frames of the first video stream: (pts in ms, key).
std::vector<std::pair<int64_t, bool>> ProbeVideoFrames(const std::string& path) {
  std::vector<std::pair<int64_t, bool>> frames;
  const auto r = brisk_test::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=pts,key_frame", "-of", "csv=p=0", path});
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    const size_t comma = line.find(',');
    if (comma != std::string::npos) {
      // Fields come in the order ffprobe keeps them: key_frame, then pts.
      frames.emplace_back(std::atoll(line.c_str() + comma + 1), std::atoi(line.c_str()) == 1);
    }
    at = end + 1;
  }
  return frames;
}

struct CueCase {
  const char* name;
  int32_t passes;
  bool alpha;
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }

class CuePoints : public ::testing::TestWithParam<CueCase> {};

// In a second pass the FLV core forces no key frame: the ones it forced in
// the first pass must come back from the statistics.
TEST_P(CuePoints, NavigationCuesAreKeyFramesAndEveryCueIsInTheFileAndItsMetadata) {
  const CueCase c = GetParam();
  Clip clip;
  clip.alpha = c.alpha;
  EncoderSettings s = Vp6Mp3Settings(clip);
  s.passCount = c.passes;
  s.firstPassFile = OutputPath(std::string("cue_points_") + c.name + ".fpf");
  // On a frame, between two frames, an event on a frame, and a second
  // navigation point between frames with parameters.
  s.cuePoints = {Cue(500, kCuePointNavigation, "chapter 1", {}),
                 Cue(1010, kCuePointNavigation, "between", {{"lang", "en"}}),
                 Cue(1500, kCuePointEvent, "ping", {{"id", "7"}, {"kind", "caption"}}),
                 Cue(1750, kCuePointNavigation, "chapter 2", {{"t", "x"}})};
  PushHost host(clip, s);
  const std::string tag = std::string("cue_points_") + c.name;
  const std::string path = OutputPath(tag + ".flv");
  const std::string xmp = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>";
  PushHost::Options options;
  options.xmp = xmp;
  if (c.passes == 2) {
    const PassResult first = host.RunPass(1, OutputPath(tag + "_pass1.flv"), options);
    ASSERT_EQ(first.begin, FLVCore::kOk);
    ASSERT_EQ(first.end, FLVCore::kOk);
  }
  const PassResult r = host.RunPass(c.passes, path, options);
  ASSERT_EQ(r.begin, FLVCore::kOk);
  ASSERT_EQ(r.firstPushFailure, FLVCore::kOk);
  ASSERT_EQ(r.end, FLVCore::kOk);
  EXPECT_EQ(r.pendingCueTags, s.cuePoints.size());

  // Cue points between frames each add one key frame at the cue's time.
  std::vector<uint32_t> navTimes;
  int between = 0;
  for (const CuePoint& cue : s.cuePoints) {
    if (cue.type != kCuePointNavigation) continue;
    navTimes.push_back(uint32_t(cue.time) + uint32_t(r.audioDelay));
    const double frame = cue.time * clip.fps / 1000.0;
    between += std::fabs(frame - std::round(frame)) > 1e-9;
  }
  Expect e;
  e.videoTags = clip.frames + between;
  e.extraMetaKeys = {"cuePoints"};
  FlvFile f;
  CheckFile(path, clip, r, e, &f);

  // The onCuePoint tags: in time order, at the cue's time on the file's axis.
  const auto cues = brisk_test::ScriptTagsNamed(f, "onCuePoint");
  std::vector<uint32_t> cueStamps;
  for (const auto* t : f.TagsOfType(18)) {
    brisk_test::ScriptData sd;
    if (brisk_test::ParseScriptTag(*t, &sd) && sd.name == "onCuePoint") cueStamps.push_back(t->timestamp);
  }
  ASSERT_EQ(cues.size(), s.cuePoints.size());
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(f.tags[0], &meta));
  const auto* list = meta.value.Find("cuePoints");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->members.size(), s.cuePoints.size());
  EXPECT_EQ(list->declaredCount, s.cuePoints.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    const CuePoint& cue = s.cuePoints[i];
    const uint32_t fileTime = uint32_t(cue.time) + uint32_t(r.audioDelay);
    EXPECT_EQ(cueStamps[i], fileTime) << cue.name;
    for (const brisk_test::AmfValue* v : {&cues[i].value, &list->members[i].second}) {
      EXPECT_EQ(v->Find("name") ? v->Find("name")->text : "", cue.name);
      EXPECT_EQ(v->Find("type") ? v->Find("type")->text : "", cue.type ? "navigation" : "event");
      EXPECT_DOUBLE_EQ(v->Find("time") ? v->Find("time")->number : -1, fileTime / 1000.0) << cue.name;
      const auto* params = v->Find("parameters");
      ASSERT_EQ(params != nullptr, !cue.params.empty()) << cue.name;
      if (!params) continue;
      ASSERT_EQ(params->members.size(), cue.params.size());
      for (size_t k = 0; k < cue.params.size(); ++k) {
        EXPECT_EQ(params->members[k].first, cue.params[k].name);
        EXPECT_EQ(params->members[k].second.text, cue.params[k].value);
      }
    }
  }

  // Our walker and ffmpeg's decoder agree on the key frames: the first frame
  // and one at each navigation point, none at the event.
  std::vector<uint32_t> keyStamps;
  for (const auto* t : f.TagsOfType(9))
    if (t->data[0] >> 4 == 1) keyStamps.push_back(t->timestamp);
  std::vector<uint32_t> wanted = {uint32_t(r.audioDelay)};
  wanted.insert(wanted.end(), navTimes.begin(), navTimes.end());
  EXPECT_EQ(keyStamps, wanted);
  std::vector<uint32_t> probedKeys;
  const auto frames = ProbeVideoFrames(path);
  EXPECT_EQ(frames.size(), size_t(e.videoTags));
  for (const auto& [pts, key] : frames)
    if (key) probedKeys.push_back(uint32_t(pts));
  EXPECT_EQ(probedKeys, wanted);
  // A key frame added between two frames does not take the later frame's
  // place: that one follows at its own time.
  const auto video = f.TagsOfType(9);
  for (size_t i = 1; i < video.size(); ++i)
    EXPECT_GT(video[i]->timestamp, video[i - 1]->timestamp) << "video tag " << i;

  const auto xmpTags = brisk_test::ScriptTagsNamed(f, "onXMPData");
  ASSERT_EQ(xmpTags.size(), 1u);
  EXPECT_EQ(xmpTags[0].value.Find("liveXML") ? xmpTags[0].value.Find("liveXML")->text : "", xmp);
  ExpectPictures(ComparePictures(path, f, r.audioDelay, clip, tag), clip);
}

INSTANTIATE_TEST_SUITE_P(Passes, CuePoints,
                         ::testing::Values(CueCase{"one_pass", 1, false}, CueCase{"two_passes_alpha", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host hands its XMP packet over whenever it has it: right after the
// start, during the frames or after the last one.  It is in the file once,
// and the file's times still never go back.
class Xmp : public ::testing::TestWithParam<int> {};

TEST_P(Xmp, HandedOverAtAnyPointIsWrittenOnceWithoutTurningTimeBack) {
  Clip clip;
  clip.frames = 30;
  PushHost host(clip, Vp6Mp3Settings(clip));
  const std::string path = OutputPath("xmp_after_" + std::to_string(GetParam()) + ".flv");
  PushHost::Options options;
  options.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  options.xmpAfterFrames = GetParam();
  const PassResult r = host.RunPass(1, path, options);
  ASSERT_EQ(r.begin, FLVCore::kOk);
  ASSERT_EQ(r.end, FLVCore::kOk);
  Expect e;
  e.videoTags = clip.frames;
  FlvFile f;
  CheckFile(path, clip, r, e, &f);
  const auto xmp = brisk_test::ScriptTagsNamed(f, "onXMPData");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].value.Find("liveXML") ? xmp[0].value.Find("liveXML")->text : "", options.xmp);
}

INSTANTIATE_TEST_SUITE_P(AfterFrames, Xmp, ::testing::Values(0, 15, 30));

// ---------------------------------------------------------------------------
// 5. Bad input

struct BadCase {
  const char* name;
  int32_t width, height;
  int32_t rowBytesShort;   // pushed row bytes = width x 4 - this
  const char* outputPath;  // empty: a file of the case's own under test-output/
  e2e::Sink sink;
  int32_t passCount, pass;
  const char* firstPassFile;  // empty: none
  // Expected: creating the sink, Begin, the first push that fails, End.
  // kAnyFailure: any status but 0.
  Status destination, begin, push, end;
};

constexpr Status kAnyFailure = 1;

void ExpectStatus(Status got, Status want, const char* what) {
  if (want == kAnyFailure) {
    EXPECT_NE(got, FLVCore::kOk) << what;
  } else {
    EXPECT_EQ(got, want) << what << ": 0x" << std::hex << got;
  }
}

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesAStatusNeverACrashOrAFileCalledComplete) {
  const BadCase b = GetParam();
  Clip clip;
  clip.width = b.width;
  clip.height = b.height;
  clip.frames = 8;
  if (b.rowBytesShort) clip.rowBytes = b.width * 4 - b.rowBytesShort;
  EncoderSettings s = Vp6Mp3Settings(clip);
  s.passCount = b.passCount;
  if (*b.firstPassFile) s.firstPassFile = b.firstPassFile;
  PushHost host(clip, s);
  const std::string path =
      *b.outputPath ? std::string(b.outputPath) : OutputPath(std::string("bad_") + b.name + ".flv");
  PushHost::Options options;
  options.sink = b.sink;
  const PassResult r = host.RunPass(b.pass, path, options);
  ExpectStatus(r.destination, b.destination, "creating the sink");
  if (r.destination != FLVCore::kOk) return;
  ExpectStatus(r.begin, b.begin, "Begin");
  ExpectStatus(r.firstPushFailure, b.push, "a push");
  if (r.begin != FLVCore::kOk) {
    EXPECT_EQ(r.framesPushed, 0) << "a writer that did not start took a frame";
  }
  ExpectStatus(r.end, b.end, "End");
}

const Status kHostDiskFull = Status(kVErrDiskFull);  // the write stream's own result, passed on

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(BadCase{"zero_width", 0, 144, 0, "", e2e::Sink::Rook, 1, 1, "", FLVCore::kOk,
                              FLVCore::kBadParameter, FLVCore::kBadParameter, FLVCore::kBadParameter},
                      BadCase{"too_wide", 4096, 16, 0, "", e2e::Sink::Rook, 1, 1, "", FLVCore::kOk,
                              FLVCore::kBadParameter, FLVCore::kBadParameter, FLVCore::kBadParameter},
                      BadCase{"too_tall", 16, 4096, 0, "", e2e::Sink::Rook, 1, 1, "", FLVCore::kOk,
                              FLVCore::kBadParameter, FLVCore::kBadParameter, FLVCore::kBadParameter},
                      BadCase{"short_rows", 176, 144, 4, "", e2e::Sink::Rook, 1, 1, "", FLVCore::kOk, FLVCore::kOk,
                              FLVCore::kBadParameter, FLVCore::kBadParameter},
                      // The sinks buffer: the header fits, the frames that follow fail.
                      BadCase{"disk_full_rook", 176, 144, 0, "/dev/full", e2e::Sink::Rook, 1, 1, "", FLVCore::kOk,
                              FLVCore::kOk, kHostDiskFull, kHostDiskFull},
                      BadCase{"disk_full_file", 176, 144, 0, "/dev/full", e2e::Sink::File, 1, 1, "", FLVCore::kOk,
                              FLVCore::kOk, FLVCore::kDiskFull, FLVCore::kDiskFull},
                      BadCase{"output_in_a_missing_folder", 176, 144, 0, "/nonexistent-brisk-dir/out.flv",
                              e2e::Sink::Rook, 1, 1, "", kAnyFailure, 0, 0, 0},
                      BadCase{"second_pass_without_statistics", 176, 144, 0, "", e2e::Sink::Rook, 2, 2,
                              "/nonexistent-brisk-dir/stats.fpf", FLVCore::kOk, FLVCore::kOutOfMemory,
                              FLVCore::kBadParameter, FLVCore::kOutOfMemory},
                      BadCase{"statistics_in_a_missing_folder", 176, 144, 0, "", e2e::Sink::Rook, 2, 1,
                              "/nonexistent-brisk-dir/stats.fpf", FLVCore::kOk, FLVCore::kOutOfMemory,
                              FLVCore::kBadParameter, FLVCore::kOutOfMemory}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
