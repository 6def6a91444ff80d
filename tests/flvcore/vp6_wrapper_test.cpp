// The VP6 wrapper and the controller's video road, against the encoder test
// double: configuration, packets with and without alpha, key frames from cue
// points, statistics files, buffer sizes and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "flvcore/destination.h"
#include "flvcore/video_codec_vp6.h"
#include "flvcore/writer.h"
#include "tests/flvcore/fake_vp6e.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/tools/flv_reader.h"

namespace {

using FLVCore::Status;
using flvtest::OutputPath;

// The settings of one encode with defaults that succeed, so a test names just what it changes. At
// 600 units a second and 30 frames, a frame lasts 20 units.
struct VideoJob {
  int32_t width = 100, height = 60;
  double fps = 30;
  uint32_t timeScale = 600;
  int frames = 6;
  bool alpha = false;
  int32_t passCount = 1, pass = 1;
  int32_t quality = 2;
  int32_t keyFrameDistance = 0;
  // A single pass run does not use this name, so the default path never has to exist.
  std::string firstPassFile = "/tmp/brisk-never-written.fpf";
  std::vector<CuePoint> cues;
  bool audio = false;
  int32_t rowBytes = -1;  // -1: width x 4
  int16_t depth = 0;      // of the video description; 0: 32 with alpha, else 24
  // When given, frame n's record carries its own time: recordMs[n] ms, and
  // frame times cut to the time scale as the push writer's are.
  std::vector<int32_t> recordMs;
};

// What one encode gave back at every stage. The starting values are no results of a call: -1 stays
// when Begin or End was not reached, kNotRun when no frame was pushed.
struct VideoRun {
  Status begin = -1, push = kNotRun, end = -1;
  std::string path;
  brisk_test::FlvFile file;
  static constexpr Status kNotRun = 12345;
};

// BGRA frames: green carries the frame number, alpha a ramp.
std::vector<uint8_t> Frame(int32_t w, int32_t h, int n) {
  // Rows are packed, width x 4 bytes without padding, which matches the row length RunVideo passes
  // by default.
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = 10;
      p[1] = uint8_t(n * 20 + 1);
      // A step of 20 keeps neighbouring frames clearly apart. The value wraps after frame 12,
      // beyond the frame counts used here.
      p[2] = 30;
      p[3] = uint8_t((x + y) & 0xFF);
    }
  return px;
}

// Runs one whole encode through Writer in the order it needs: settings, source, destination,
// Begin, frames, End. Then it reads the file back. Failures are handed to the caller in the
// result, so the same road serves the tests that expect a refusal.
VideoRun RunVideo(const std::string& name, const VideoJob& job) {
  VideoRun r;
  r.path = OutputPath(name);
  FLVCore::Writer w{nullptr};
  EncoderSettings s;
  s.encodeVideo = true;
  s.videoCodec = kVideoCodecVP6;
  s.encodeAlpha = job.alpha;
  s.passCount = job.passCount;
  s.quality = job.quality;
  s.keyFrameDistance = job.keyFrameDistance;
  s.firstPassFile = job.firstPassFile;
  s.cuePoints = job.cues;
  s.encodeAudio = job.audio;
  w.SetEncoderSettings(s, FLVCore::kSettingsWithCuePoints);
  flvtest::TestSource src;
  src.AddVideo(job.width, job.height, job.fps, job.timeScale);
  if (job.audio) src.AddAudio(44100, 2);
  src.SetDuration(uint64_t(job.frames * 1000 / job.fps));
  EXPECT_EQ(w.SetSource(&src), FLVCore::kOk);
  FLVCore::FILEDestination* d = nullptr;
  EXPECT_EQ(FLVCore::FILEDestination::Create(&d, r.path.c_str()), FLVCore::kOk);
  std::unique_ptr<FLVCore::FILEDestination> own(d);
  w.SetDestination(d);
  // An explicit depth wins, so a job can ask for alpha and still describe a 24 bit source.
  const int16_t depth = job.depth ? job.depth : job.alpha ? 32 : 24;
  const auto vd = flvtest::VideoDescription(int16_t(job.width), int16_t(job.height), depth);
  const auto ad = flvtest::AudioDescription(44100, 2);
  r.begin = w.Begin(&vd, &ad, job.pass);
  if (r.begin == FLVCore::kOk) {
    // Cut to whole units: 600 / 30 is 20, while 2000 frames a second give 0, so at such rates the
    // frame times cannot tell frames apart and the record's own time has to.
    const uint32_t duration = uint32_t(job.timeScale / job.fps);
    r.push = FLVCore::kOk;
    // Stops at the first refused frame, so r.push holds the status of that frame and is not
    // overwritten by a later success.
    for (int n = 0; n < job.frames && r.push == FLVCore::kOk; ++n) {
      // The pixels live for one turn of the loop, so the wrapper must be done with them when
      // PushVideoFrame returns.
      const auto px = Frame(job.width, job.height, n);
      const void* frame = px.data();
      auto params = flvtest::VideoParams(int32_t(n * duration), duration, frame, uint32_t(px.size()));
      if (size_t(n) < job.recordMs.size()) {
        params.timeScale = 1000;
        params.time = job.recordMs[size_t(n)];
        // Cuts the time to the track's units as the push writer does: 33 ms x 600 / 1000 is 19, or
        // 31.67 ms. The product is formed in 64 bits because long times would overflow 32.
        params.sampleTime = int32_t(int64_t(params.time) * job.timeScale / 1000);
      }
      r.push = w.PushVideoFrame(&frame, 0, job.rowBytes < 0 ? job.width * 4 : job.rowBytes, &params);
    }
    // End is called after a failed push too, so the encoder is stopped and the file closed off
    // whatever became of the frames.
    r.end = w.End();
  }
  // The sink is still alive here and may hold bytes in its buffer. They have to be in the file
  // before it is read back.
  d->Finish();
  r.file = brisk_test::ReadFlvFile(r.path);
  // Every file an encode completed must read cleanly.
  if (r.end == FLVCore::kOk) {
    // The message is built only when the check fails, and then the list has a first entry to show.
    EXPECT_TRUE(r.file.errors.empty()) << name << ": " << r.file.errors.front();
  }
  return r;
}

// The encoder double keeps its switches and records in one place for the whole process. A test
// starts from a clean state here; one that runs several encodes calls Reset itself in between.
class Vp6Wrapper : public ::testing::Test {
 protected:
  void SetUp() override { fake_vp6::Reset(); }
};

// Reads the 24 bit size that stands before the picture in a payload with alpha.
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// One run with the defaults shows what the wrapper makes of them. The encoder works on whole 16 x
// 16 macroblocks, so the 100 x 60 picture is configured as 112 x 64.
TEST_F(Vp6Wrapper, ConfigurationAndBuffersFollowThePictureSize) {
  const VideoRun r = RunVideo("vp6_config.flv", VideoJob{});
  ASSERT_EQ(r.begin, FLVCore::kOk);
  ASSERT_EQ(r.end, FLVCore::kOk);
  auto& st = fake_vp6::Get();
  ASSERT_EQ(st.configs.size(), 1u);
  const VP6EncoderConfig& c = st.configs[0];
  // Width in the high half, height in the low half: 0x70 is 112 and 0x40 is 64, the picture
  // rounded up to multiples of 16.
  EXPECT_EQ(c.frame_size, 0x00700040);
  EXPECT_EQ(c.key_frame_max_kbit, 46);
  EXPECT_EQ(c.target_kbps, 391);  // 400000 bit/s in units of 1024 bit/s
  EXPECT_EQ(c.frame_rate, 30);
  // The job sets no key frame distance, so it follows from the rate: two seconds at 30 frames.
  EXPECT_EQ(c.key_frame_frequency, 60);
  EXPECT_EQ(c.quality, 63);
  EXPECT_EQ(c.complexity, 4);
  EXPECT_EQ(c.vbr_flag, 1);
  EXPECT_EQ(c.constrained_buffer, 1);
  EXPECT_EQ(c.mode, 1);
  // A single pass leaves the two-pass field to the encoder and the statistics file at its default
  // name; the path in the job is not passed on.
  EXPECT_EQ(c.two_pass, VP6E_DERIVE);
  EXPECT_STREQ(c.stats_file, "firstpass.fpf");
  EXPECT_EQ(st.capacities.front(), 22528u);
  // The colour conversion is chosen once for the run and not again for each of the six frames.
  EXPECT_EQ(st.colorconvSelects, 1);
  EXPECT_EQ(st.live, 0);  // stopped at the end
}

// The pass count, the pass and the quality that select an encoder mode, and the mode expected for
// them.
struct ModeCase {
  int32_t passes, pass, quality, mode;
};
class Vp6Modes : public Vp6Wrapper, public ::testing::WithParamInterface<ModeCase> {};
TEST_P(Vp6Modes, ModeFollowsPassesAndQuality) {
  VideoJob job;
  job.passCount = GetParam().passes;
  job.pass = GetParam().pass;
  job.quality = GetParam().quality;
  job.frames = 1;
  job.keyFrameDistance = 2;
  // The name is built from the parameters, so cases that run side by side do not write the same
  // file.
  const VideoRun r = RunVideo("vp6_mode_p" + std::to_string(GetParam().passes) + "_" + std::to_string(GetParam().pass) +
                                  "_q" + std::to_string(GetParam().quality) + ".flv",
                              job);
  ASSERT_EQ(r.begin, FLVCore::kOk);
  const VP6EncoderConfig& c = fake_vp6::Get().configs.at(0);
  EXPECT_EQ(c.mode, GetParam().mode);
  EXPECT_EQ(c.min_key_distance, 2);
  EXPECT_EQ(c.max_key_distance, 2);
  if (GetParam().passes == 2) {
    EXPECT_EQ(c.two_pass, 1);
    EXPECT_EQ(c.pass_number, GetParam().pass);
    EXPECT_STREQ(c.stats_file, job.firstPassFile.c_str());
  }
}
// In a single pass the mode is quality - 1. The first of two passes is mode 3, shown here at
// quality 3, and the second gives 4 for quality 2 and 5 for quality 3.
INSTANTIATE_TEST_SUITE_P(Modes, Vp6Modes,
                         ::testing::Values(ModeCase{1, 1, 1, 0}, ModeCase{1, 1, 2, 1}, ModeCase{1, 1, 3, 2},
                                           ModeCase{2, 1, 3, 3}, ModeCase{2, 2, 3, 5}, ModeCase{2, 2, 2, 4}));

TEST_F(Vp6Wrapper, PacketsCarryTheFrameTheAdjustmentAndTheFrameTime) {
  VideoJob job;
  job.frames = 5;
  job.keyFrameDistance = 3;
  const VideoRun r = RunVideo("vp6_packets.flv", job);
  ASSERT_EQ(r.end, FLVCore::kOk);
  ASSERT_TRUE(r.file.errors.empty()) << r.file.errors[0];
  EXPECT_EQ(r.file.flags, 1);
  const auto video = r.file.TagsOfType(9);
  ASSERT_EQ(video.size(), 5u);
  for (int n = 0; n < 5; ++n) {
    const auto& t = *video[size_t(n)];
    // Frame 0 is always a key frame, and a distance of 3 makes frame 3 the next, so five frames
    // hold two.
    const bool key = n % 3 == 0;
    EXPECT_EQ(t.data[0], key ? 0x14 : 0x24) << n;
    // The padding cut off again by the player: 112 - 100 = 12 columns and 64 - 60 = 4 rows, packed
    // as C4.
    EXPECT_EQ(t.data[1], 0xC4);
    // The two bytes in front are the frame byte and the adjustment byte; the rest is the encoder's
    // frame at its full length.
    EXPECT_EQ(t.data.size(), 2u + size_t(fake_vp6::FrameLength(n)));
    EXPECT_EQ(t.data[3], uint8_t(n));  // the frame's own bytes
    // Adding half the time scale before the division rounds to the nearest millisecond. Frame 1 is
    // 20300 / 600 = 33 and frame 2 is 40300 / 600 = 67, where plain cutting would give 66.
    EXPECT_EQ(t.timestamp, uint32_t((n * 20 * 1000 + 300) / 600));
  }
  brisk_test::ScriptData meta;
  // onMetaData is the first tag in the file, ahead of every frame.
  ASSERT_TRUE(brisk_test::ParseScriptTag(r.file.tags[0], &meta));
  EXPECT_EQ(meta.value.declaredCount, meta.value.members.size());
  EXPECT_DOUBLE_EQ(meta.value.Find("width")->number, 100);
  EXPECT_DOUBLE_EQ(meta.value.Find("height")->number, 60);
  EXPECT_DOUBLE_EQ(meta.value.Find("videocodecid")->number, 4);
  EXPECT_DOUBLE_EQ(meta.value.Find("framerate")->number, 30);
  EXPECT_EQ(meta.value.Find("audiocodecid"), nullptr);
}

// Frames are stamped by their record's own time, to the millisecond; frames
// closer than a millisecond apart take the next one, so no stamp repeats.
TEST_F(Vp6Wrapper, FramesTakeTheirRecordsTimeAndNeverRepeatAStamp) {
  // The times given to the records and the stamps expected in the file, for one frame rate.
  struct Row {
    const char* name;
    double fps;
    std::vector<int32_t> recordMs, stamps;
  };
  // In the second row a stamp is the record's time or one more than the stamp before, whichever is
  // later. The third record says 1, which is taken, so it becomes 2; the fourth says 2 and becomes
  // 3.
  const Row rows[] = {
      // The frame times cut to 600 units would stamp 0, 32, 65, 100, 132.
      {"30", 30, {0, 33, 67, 100, 133}, {0, 33, 67, 100, 133}},
      {"2000", 2000, {0, 1, 1, 2, 2, 3}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    VideoJob job;
    job.fps = row.fps;
    job.frames = int(row.recordMs.size());
    job.recordMs = row.recordMs;
    const VideoRun r = RunVideo(std::string("vp6_record_times_") + row.name + ".flv", job);
    ASSERT_EQ(r.end, FLVCore::kOk) << row.name;
    std::vector<int32_t> stamps;
    for (const auto* t : r.file.TagsOfType(9)) stamps.push_back(int32_t(t->timestamp));
    EXPECT_EQ(stamps, row.stamps) << row.name;
  }
}

TEST_F(Vp6Wrapper, FrameRateInMetadataIsTheSingleWidened16Dot16Value) {
  VideoJob job;
  job.fps = 29.97;
  job.timeScale = 1001;
  job.frames = 1;
  const VideoRun r = RunVideo("vp6_2997.flv", job);
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(r.file.tags.at(0), &meta));
  // 29.97 x 65536 is cut to 1964113, and that divided by 65536 is this number. The metadata shows
  // the rate the encode works with and not the decimal one it was given.
  EXPECT_DOUBLE_EQ(meta.value.Find("framerate")->number, 29.969985961914062);
  EXPECT_EQ(fake_vp6::Get().configs.at(0).frame_rate, 30);  // the nearest whole rate
}

TEST_F(Vp6Wrapper, AlphaPayloadsHoldBothFramesAndAlphaKeysFollowThePicture) {
  for (int pass : {1, 2}) {
    // The double counts instances and controls over its whole life, so without this the second
    // pass would find four configurations.
    fake_vp6::Reset();
    VideoJob job;
    job.alpha = true;
    job.passCount = 2;
    job.pass = pass;
    job.frames = 7;
    job.keyFrameDistance = 3;
    job.firstPassFile = "/tmp/brisk-stats.fpf";
    const VideoRun r = RunVideo("vp6_alpha_pass" + std::to_string(pass) + ".flv", job);
    ASSERT_EQ(r.end, FLVCore::kOk);
    ASSERT_TRUE(r.file.errors.empty());
    auto& st = fake_vp6::Get();
    // Alpha is a second encoder instance, started after the one for the picture. The order matters
    // below, where index 1 is taken as alpha.
    ASSERT_EQ(st.configs.size(), 2u);
    // Each instance keeps its own statistics.
    EXPECT_STREQ(st.configs[0].stats_file, "/tmp/brisk-stats.fpf");
    // With one shared file, the second instance would overwrite the statistics of the first, and
    // pass 2 would read figures for the wrong plane.
    EXPECT_STREQ(st.configs[1].stats_file, FLVCore::AlphaStatsPath("/tmp/brisk-stats.fpf").c_str());
    const VP6EncoderInstance* alpha = st.instances[1];
    int alphaForces = 0, alphaFollows = 0;
    for (const auto& c : st.controls) {
      alphaForces += c.instance == alpha && c.code == VP6E_CTRL_FORCE_KEY;
      alphaFollows += c.instance == alpha && c.code == VP6E_CTRL_FOLLOW;
    }
    // A player needs both planes to start at the same frame. Where the picture instance made a key
    // frame the alpha instance is therefore forced to make one, here three times in seven frames.
    EXPECT_EQ(alphaForces, 3) << "pass " << pass;  // picture keys at frames 0, 3, 6
    EXPECT_EQ(alphaFollows, 1) << "the alpha instance makes no key frames or drops of its own";

    // Alpha plane: the instance saw the ramp (x + y) as its luma.
    uint32_t alphaSum = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 100; ++x) alphaSum += uint32_t((x + y) & 0xFF);
    const auto video = r.file.TagsOfType(9);
    ASSERT_EQ(video.size(), 7u);
    for (size_t n = 0; n < video.size(); ++n) {
      const auto& d = video[n]->data;
      EXPECT_EQ(d[0], n % 3 == 0 ? 0x15 : 0x25);
      // The payload is the frame byte, the adjustment byte, the picture's size in 24 bits, the
      // picture and then alpha. Alpha has no size field of its own; it runs to the end of the tag.
      const uint32_t pictureSize = Be24(&d[2]);
      EXPECT_EQ(pictureSize, uint32_t(fake_vp6::FrameLength(int(n))));
      // Checked with ASSERT because the alpha bytes are reached by an offset computed from the
      // size just read.
      ASSERT_EQ(d.size(), 2 + 3 + pictureSize + size_t(fake_vp6::FrameLength(int(n))));
      const uint8_t* alphaFrame = &d[5 + pictureSize];
      EXPECT_EQ(alphaFrame[0], n % 3 == 0 ? 1 : 0) << "alpha key follows the picture";
      // The double puts the sum of the luma it was given into bytes 2 to 5 of its frame, high byte
      // first. Equality means the alpha plane arrived unchanged, without scaling to video range.
      const uint32_t seen =
          uint32_t(alphaFrame[2]) << 24 | uint32_t(alphaFrame[3]) << 16 | uint32_t(alphaFrame[4]) << 8 | alphaFrame[5];
      EXPECT_EQ(seen, alphaSum);
    }
  }
}

// Alpha asked for, but the source has no alpha plane (depth 24): plain VP6,
// and onMetaData says so too.
TEST_F(Vp6Wrapper, AlphaWithoutA32BitSourceIsPlainVp6InTagsAndMetadata) {
  VideoJob job;
  job.alpha = true;
  job.depth = 24;
  job.frames = 2;
  const VideoRun r = RunVideo("vp6_alpha_24bit.flv", job);
  ASSERT_EQ(r.end, FLVCore::kOk);
  // One configuration means that no alpha instance was started. The depth in the description
  // decides here, over the wish in the settings.
  EXPECT_EQ(fake_vp6::Get().configs.size(), 1u);
  // The low four bits of the frame byte are the codec, 4 for VP6 and 5 for VP6 with alpha. The
  // high bits differ between key and inter frames, so they are masked off.
  for (const auto* t : r.file.TagsOfType(9)) EXPECT_EQ(t->data[0] & 0x0F, 4);
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(r.file.tags.at(0), &meta));
  EXPECT_DOUBLE_EQ(meta.value.Find("videocodecid")->number, 4);
  // With a 32-bit source: VP6 with alpha in both.
  fake_vp6::Reset();
  job.depth = 32;
  const VideoRun a = RunVideo("vp6_alpha_32bit.flv", job);
  ASSERT_EQ(a.end, FLVCore::kOk);
  for (const auto* t : a.file.TagsOfType(9)) EXPECT_EQ(t->data[0] & 0x0F, 5);
  ASSERT_TRUE(brisk_test::ParseScriptTag(a.file.tags.at(0), &meta));
  EXPECT_DOUBLE_EQ(meta.value.Find("videocodecid")->number, 5);
}

// Picture and alpha share one output buffer with the size field between them. The test makes both
// as large as they may get, so a buffer sized for one frame and a bit more would not do.
TEST_F(Vp6Wrapper, OutputBufferHoldsPictureAndAlphaAtAnySize) {
  // The sizes cover a picture that needs no rounding, one rounded both ways, a narrow and very
  // tall one, and the smallest, which still takes a whole 16 x 16 block.
  for (auto [w, h] : {std::pair{16, 16}, std::pair{100, 60}, std::pair{17, 4080}, std::pair{1, 1}}) {
    fake_vp6::Reset();
    // This has to come after Reset, which puts the switches of the double back.
    fake_vp6::Get().fillCapacity = true;  // both frames take all the room they are given
    VideoJob job;
    job.width = w;
    job.height = h;
    job.alpha = true;
    job.frames = 1;
    const VideoRun r = RunVideo("vp6_alpha_full.flv", job);
    ASSERT_EQ(r.end, FLVCore::kOk) << w << "x" << h;
    const uint32_t cap = vp6e_frame_capacity(RoundUp16(w), RoundUp16(h));
    EXPECT_EQ(r.file.TagsOfType(9).at(0)->data.size(), 2 + 3 + 2 * size_t(cap));
  }
}

TEST_F(Vp6Wrapper, NavigationCuePointsMakeKeyFrames) {
  VideoJob job;
  job.frames = 6;
  // No regular key frame falls within six frames at this distance, so any key after frame 0 comes
  // from a cue point.
  job.keyFrameDistance = 100;
  // Frames at 0, 33, 67, 100, 133, 167 ms.  At 67: that frame; at 120:
  // an extra key frame at 120 before the frame at 133; an event at 33: none.
  CuePoint at;
  at.time = 67;
  at.type = kCuePointNavigation;
  CuePoint between = at;
  between.time = 120;
  CuePoint event = at;
  event.time = 33;
  event.type = kCuePointEvent;
  // The list is not in time order, 67, 120, 33, so the controller may not rely on it being sorted.
  job.cues = {at, between, event};
  const VideoRun r = RunVideo("vp6_cue_keys.flv", job);
  ASSERT_EQ(r.end, FLVCore::kOk);
  ASSERT_TRUE(r.file.errors.empty());
  std::vector<std::pair<uint32_t, uint8_t>> frames;
  for (const auto* t : r.file.TagsOfType(9)) frames.push_back({t->timestamp, t->data[0]});
  // Six frames give seven tags. The cue at 120 lies between two frames and gets a key frame
  // stamped with its own time, so a seek lands on it exactly; the frame at 133 follows as an inter
  // frame.
  EXPECT_EQ(frames, (std::vector<std::pair<uint32_t, uint8_t>>{
                        {0, 0x14}, {33, 0x24}, {67, 0x14}, {100, 0x24}, {120, 0x14}, {133, 0x24}, {167, 0x24}}));
  // In the second of two passes the encoder repeats its first-pass keys: no forcing.
  fake_vp6::Reset();
  job.passCount = 2;
  job.pass = 2;
  RunVideo("vp6_cue_keys_pass2.flv", job);
  // No control of any kind was sent. A key frame forced here would not match the statistics that
  // the first pass wrote.
  EXPECT_TRUE(fake_vp6::Get().controls.empty());
}

// The first pass only gathers statistics for the video, so its file has no audio. Its frames must
// still carry the stamps of the final file.
TEST_F(Vp6Wrapper, TwoPassesWithAudioOpenAudioOnlyInTheLast) {
  VideoJob job;
  job.audio = true;
  job.passCount = 2;
  job.frames = 3;
  job.pass = 1;
  const VideoRun one = RunVideo("vp6_two_pass_1.flv", job);
  ASSERT_EQ(one.end, FLVCore::kOk);
  // Flag 1 is video alone. The job asked for audio, so the header follows what was opened and not
  // what the settings want.
  EXPECT_EQ(one.file.flags, 1);
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(one.file.tags.at(0), &meta));
  EXPECT_EQ(meta.value.Find("audiodelay"), nullptr);
  // The MP3 delay shifts the video in both passes.
  const uint32_t firstVideo = one.file.TagsOfType(9).at(0)->timestamp;
  EXPECT_GT(firstVideo, 0u);
  job.pass = 2;
  const VideoRun two = RunVideo("vp6_two_pass_2.flv", job);
  ASSERT_EQ(two.end, FLVCore::kOk);
  EXPECT_EQ(two.file.flags, 5);
  ASSERT_TRUE(brisk_test::ParseScriptTag(two.file.tags.at(0), &meta));
  ASSERT_NE(meta.value.Find("audiodelay"), nullptr);
  // The same shift in both passes, though audio was opened in just one of them.
  EXPECT_EQ(two.file.TagsOfType(9).at(0)->timestamp, firstVideo);
}

// Input that must be refused and the call that refuses it. The push status counts only where Begin
// succeeds.
struct Refusal {
  const char* name;
  int32_t width, height;
  uint32_t timeScale;
  std::string firstPass;
  bool alpha;
  int32_t rowBytes;
  Status begin, push;
};
class Vp6Refusals : public Vp6Wrapper, public ::testing::WithParamInterface<Refusal> {};
TEST_P(Vp6Refusals, AreStatusCodesNeverOverflows) {
  const Refusal c = GetParam();
  VideoJob job;
  job.width = c.width;
  job.height = c.height;
  job.timeScale = c.timeScale;
  job.alpha = c.alpha;
  job.rowBytes = c.rowBytes;
  job.frames = 1;
  // The statistics path reaches the encoder in two-pass runs only, so a path that is too long can
  // be refused only there.
  if (!c.firstPass.empty()) {
    job.passCount = 2;
    job.firstPassFile = c.firstPass;
  }
  const VideoRun r = RunVideo(std::string("vp6_refused_") + c.name + ".flv", job);
  EXPECT_EQ(r.begin, c.begin);
  if (c.begin == FLVCore::kOk) {
    EXPECT_EQ(r.push, c.push);
  }
  // Holds after a refusal in Begin as well as after a failed push: no encoder instance may be left
  // running.
  EXPECT_EQ(fake_vp6::Get().live, 0);
}
// The last case passes Begin, which has no way to see the row length. 100 bytes for 100 pixels of
// 4 bytes is too short, so the push is refused before any row is read past its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vp6Refusals,
    ::testing::Values(Refusal{"width0", 0, 60, 600, "", false, -1, FLVCore::kBadParameter, 0},
                      Refusal{"height0", 100, 0, 600, "", false, -1, FLVCore::kBadParameter, 0},
                      Refusal{"too_wide", 5000, 60, 600, "", false, -1, FLVCore::kBadParameter, 0},
                      Refusal{"timescale0", 100, 60, 0, "", false, -1, FLVCore::kBadParameter, 0},
                      Refusal{"path600", 100, 60, 600, std::string(600, 'p'), false, -1, FLVCore::kBadParameter, 0},
                      Refusal{"alpha_path508", 100, 60, 600, std::string(508, 'p'), true, -1, FLVCore::kBadParameter,
                              0},
                      Refusal{"short_rows", 100, 60, 600, "", false, 100, FLVCore::kOk, FLVCore::kBadParameter}),
    [](const auto& info) { return std::string(info.param.name); });

// The double is told to fail at start, at the second start and at compress. Each failure has to
// come back as a status from the call in which it happened.
TEST_F(Vp6Wrapper, EncoderFailuresAreReportedNotHidden) {
  fake_vp6::Get().startResult = 0;
  EXPECT_EQ(RunVideo("vp6_start_refused.flv", VideoJob{}).begin, FLVCore::kOutOfMemory);
  fake_vp6::Reset();
  // The picture instance is already running when the alpha instance is refused. The count of live
  // instances checked below shows that Begin stops the first one again.
  fake_vp6::Get().refuseStartNumber = 2;  // the alpha instance
  VideoJob alpha;
  alpha.alpha = true;
  EXPECT_EQ(RunVideo("vp6_alpha_refused.flv", alpha).begin, FLVCore::kOutOfMemory);
  EXPECT_EQ(fake_vp6::Get().live, 0);
  fake_vp6::Reset();
  fake_vp6::Get().compressResult = VP6E_ERR_OUTPUT;
  const VideoRun r = RunVideo("vp6_compress_failed.flv", VideoJob{});
  EXPECT_EQ(r.push, FLVCore::kOutOfMemory);
  // A frame the encoder drops leaves no empty tag behind.
  fake_vp6::Reset();
  fake_vp6::Get().dropEvery = 2;
  VideoJob drops;
  drops.frames = 6;
  const VideoRun d = RunVideo("vp6_drops.flv", drops);
  ASSERT_EQ(d.end, FLVCore::kOk);
  // Every second of six frames is dropped, which leaves three tags. A tag holding just its two
  // lead bytes would be a frame that no decoder can read.
  EXPECT_EQ(d.file.TagsOfType(9).size(), 3u);
  for (const auto* t : d.file.TagsOfType(9)) EXPECT_GT(t->data.size(), 2u);
}

// One writer, an encode with MP3 and then one without audio: the second
// file's video and cue points are not shifted by the first one's delay.
TEST_F(Vp6Wrapper, AFileWithoutAudioIsNotShiftedByAnEarlierEncodesDelay) {
  // The writer is shared by both runs on purpose: what it keeps from the first encode is what
  // could disturb the second. Source, settings and sink are new each time.
  FLVCore::Writer w{nullptr};
  std::vector<uint32_t> firstVideo, cueStamps;
  for (int run = 0; run < 2; ++run) {
    EncoderSettings s;
    s.encodeVideo = true;
    s.encodeAudio = run == 0;
    CuePoint cue;
    cue.time = 100;
    cue.type = kCuePointNavigation;
    s.cuePoints = {cue};
    w.SetEncoderSettings(s, FLVCore::kSettingsWithCuePoints);
    flvtest::TestSource src;
    src.AddVideo(64, 48, 30, 600);
    if (run == 0) src.AddAudio(44100, 2);
    ASSERT_EQ(w.SetSource(&src), FLVCore::kOk);
    const std::string path = OutputPath("vp6_then_no_audio_" + std::to_string(run) + ".flv");
    FLVCore::FILEDestination* d = nullptr;
    ASSERT_EQ(FLVCore::FILEDestination::Create(&d, path.c_str()), FLVCore::kOk);
    std::unique_ptr<FLVCore::FILEDestination> own(d);
    w.SetDestination(d);
    const auto vd = flvtest::VideoDescription(64, 48, 24);
    // No audio description is given in either run. The delay in the first comes from audio being
    // enabled in the settings and present in the source, and no sound is ever pushed.
    ASSERT_EQ(w.Begin(&vd, nullptr, 1), FLVCore::kOk);
    for (int n = 0; n < 4; ++n) {
      const auto px = Frame(64, 48, n);
      const void* frame = px.data();
      const auto params = flvtest::VideoParams(n * 20, 20, frame, uint32_t(px.size()));
      ASSERT_EQ(w.PushVideoFrame(&frame, 0, 64 * 4, &params), FLVCore::kOk);
    }
    ASSERT_EQ(w.End(), FLVCore::kOk);
    // The sink is still open at this point, so End must already have brought all bytes into the
    // file.
    const auto f = brisk_test::ReadFlvFile(path);
    ASSERT_TRUE(f.errors.empty());
    firstVideo.push_back(f.TagsOfType(9).at(0)->timestamp);
    for (const auto* t : f.TagsOfType(18)) {
      brisk_test::ScriptData sd;
      // onMetaData is a script tag too, so the name is checked before the stamp is taken.
      if (brisk_test::ParseScriptTag(*t, &sd) && sd.name == "onCuePoint") cueStamps.push_back(t->timestamp);
    }
  }
  // Exactly one cue tag for each run; the indexes below depend on it.
  ASSERT_EQ(cueStamps.size(), 2u);
  EXPECT_GT(firstVideo[0], 0u);  // the MP3 delay
  // Cue points move by the same delay as the video. Shifting one without the other would leave the
  // cue away from the picture it marks.
  EXPECT_EQ(cueStamps[0], 100u + firstVideo[0]);
  EXPECT_EQ(firstVideo[1], 0u);
  EXPECT_EQ(cueStamps[1], 100u);
}

TEST_F(Vp6Wrapper, ReadyPacketsAreTakenOverAndShiftedByTheStartTime) {
  FLVCore::Writer w{nullptr};
  EncoderSettings s;
  s.encodeVideo = true;
  s.videoCodec = kVideoCodecH264;  // pictures arrive encoded
  s.encodeAudio = true;
  s.audioCodec = kAudioCodecAAC;
  w.SetEncoderSettings(s, 0);
  flvtest::TestSource src;
  src.AddVideo(64, 48, 25, 600);
  src.AddAudio(48000, 2);
  w.SetSource(&src);
  FLVCore::FILEDestination* d = nullptr;
  const std::string path = OutputPath("h264_passthrough_stub.flv");
  ASSERT_EQ(FLVCore::FILEDestination::Create(&d, path.c_str()), FLVCore::kOk);
  std::unique_ptr<FLVCore::FILEDestination> own(d);
  w.SetDestination(d);
  // Nothing is encoded here, so the delay cannot be derived from an MP3 encoder and is set by
  // hand. It has to be known before Begin, which writes the metadata.
  w.SetAudioDelay(26);
  ASSERT_EQ(w.Begin(nullptr, nullptr, 1), FLVCore::kOk);
  EXPECT_TRUE(fake_vp6::Get().configs.empty());
  for (int n = 0; n < 4; ++n) {
    // WritePacket takes the packet over, so the test does not destroy it, and adds the start time
    // to its stamp. Packets are therefore stamped from 0, as if there were no delay.
    FLVPacket* v = CreateFLVVideoTag(4, n == 0, "\x01\x00\x00\x00", 4, n * 40, 64, 48, false, true);
    ASSERT_EQ(w.WritePacket(v, true), FLVCore::kOk);
    FLVPacket* a = FLVPacket::Create();
    a->type = kFLVTagAudio;
    // FLV's audio byte for AAC: format 10, with the rate, size and stereo bits set to the fixed
    // values the format asks for.
    a->flags = 0xAF;
    a->timestamp = n * 21;
    a->SetPayload("\x01\x21", 2);
    ASSERT_EQ(w.WritePacket(a, false), FLVCore::kOk);
  }
  ASSERT_EQ(w.End(), FLVCore::kOk);
  const auto f = brisk_test::ReadFlvFile(path);
  ASSERT_TRUE(f.errors.empty());
  EXPECT_EQ(f.flags, 5);
  std::vector<uint32_t> video;
  for (const auto* t : f.TagsOfType(9)) video.push_back(t->timestamp);
  // The packet times 0, 40, 80 and 120, moved by the 26 ms delay.
  EXPECT_EQ(video, (std::vector<uint32_t>{26, 66, 106, 146}));
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(f.tags.at(0), &meta));
  EXPECT_DOUBLE_EQ(meta.value.Find("videocodecid")->number, 7);
  EXPECT_DOUBLE_EQ(meta.value.Find("audiocodecid")->number, 10);
  // The delay is kept in milliseconds and written in seconds.
  EXPECT_DOUBLE_EQ(meta.value.Find("audiodelay")->number, 0.026);
  // Tags leave in time order across both kinds.
  for (size_t i = 1; i < f.tags.size(); ++i) EXPECT_LE(f.tags[i - 1].timestamp, f.tags[i].timestamp);
}

using FLVCore::kOk;
using FLVCore::VideoStream;

// The record's defaults field by field, and what the wrapper fills in from
// settings away from the defaults.
TEST(Vp6Config, DefaultsAndTheFieldsFilledFromTheSettings) {
  VP6EncoderConfig c;
  // Every byte gets a value that is no default, so a field left unset shows up in the comparison
  // below.
  std::memset(&c, 0x5A, sizeof(c));
  FLVVideoCodecVP6::SetDefaultConfig(&c);
  // Fields 1 to 43, in record order.
  // clang-format off
  const int32_t expect[43] = {
      0, 300, 0,    120, 0,   56, 0,    -999, 1,   80,  // 1-10
      4, 120, 0,    0,   1,   1,  1,    1,    0,   0,   // 11-20
      0, 4,   5,    20,  35,  45, 30,   4,    0,   0,   // 21-30
      0, -999, 4,   90,  100, 6,  -999, 70,   400, 40,  // 31-40
      -999, 1, 0};                                      // 41-43
  // clang-format on
  const auto* fields = reinterpret_cast<const int32_t*>(&c);
  // Compares by position, which relies on the first 43 fields being 32 bit integers in a row. The
  // message counts from 1, as the table does.
  for (int i = 0; i < 43; ++i) EXPECT_EQ(fields[i], expect[i]) << "field " << i + 1;
  EXPECT_STREQ(c.stats_file, "firstpass.fpf");
  EXPECT_EQ(std::strlen(c.text_b) + std::strlen(c.text_c), 0u);
  EXPECT_EQ(c.reserved_b, 0);
  EXPECT_EQ(c.reserved_c, 0);
  EXPECT_EQ(c.sensitivity_index, 5);

  VideoStream v;
  v.width = 100;
  v.height = 60;
  v.sourceRate = 25 * 65536.0;
  v.pass = 2;
  v.settings.videoDataRate = 700999;
  v.settings.keyFrameDistance = 3;
  v.settings.simpleProfile = true;
  v.settings.bitrateMode = 1;  // constant
  v.settings.undershootPercent = 85;
  v.settings.passCount = 2;
  v.settings.bitrateVariability = 33;
  v.settings.maxBitratePercent = 250;
  v.settings.minBitratePercent = 55;
  v.settings.firstPassFile = "/tmp/stats.fpf";
  // c still holds the defaults from above. The second check of its fields shows which of them the
  // settings replace.
  ASSERT_EQ(FLVVideoCodecVP6::FillConfig(v, &c), kOk);
  EXPECT_EQ(c.target_kbps, 685);  // 700999 bit/s to the nearest 1024 bit/s
  EXPECT_EQ(c.frame_rate, 25);
  EXPECT_EQ(c.key_frame_frequency, 3);
  EXPECT_EQ(c.min_key_distance, 3);
  EXPECT_EQ(c.max_key_distance, 3);
  // The simple profile turns complexity to 0; an encode with the default settings has 4.
  EXPECT_EQ(c.complexity, 0);
  EXPECT_EQ(c.vbr_flag, -999);
  EXPECT_EQ(c.undershoot_percent, 85);
  EXPECT_EQ(c.two_pass, 1);
  EXPECT_EQ(c.bitrate_variability, 33);
  EXPECT_EQ(c.max_bitrate_percent, 250);
  EXPECT_EQ(c.min_bitrate_percent, 55);
  EXPECT_EQ(c.pass_number, 2);
  // The second of two passes at quality 2, the same pairing as in the table of modes above.
  EXPECT_EQ(c.mode, 4);
  EXPECT_EQ(c.constrained_buffer, 0);
  EXPECT_STREQ(c.stats_file, "/tmp/stats.fpf");
  EXPECT_EQ(c.speed_level, -999);
  EXPECT_EQ(c.drop_threshold, 80);
}

}  // namespace
