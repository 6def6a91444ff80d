// Ten-second F4V files from the host's H.264 and AAC encoders, with and
// without B-frames, mono and stereo, with cue points in the timed-metadata
// track, read back by ffprobe, ffmpeg, mediainfo and our own box walker.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/f4v/f4v_test_support.h"
#include "tests/tools/iso_reader.h"
#include "tests/tools/run_tool.h"

namespace {

using f4v_test::FrameLine;

struct Case {
  const char* name;
  bool bFrames;
  uint32_t channels;
  uint32_t fpsNum, fpsDen;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Hashes(const std::vector<FrameLine>& lines) {
  std::vector<std::string> h;
  for (const auto& l : lines) h.push_back(l.hash);
  return h;
}

class F4VEncode : public ::testing::TestWithParam<Case> {};

TEST_P(F4VEncode, ToolsReadEverySampleWithItsTimes) {
  const Case c = GetParam();
  for (const char* tool : {"ffprobe", "ffmpeg", "mediainfo"})
    if (!brisk_test::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  f4v_test::ClipSettings settings;
  settings.bFrames = c.bFrames;
  settings.channels = c.channels;
  settings.fpsNum = c.fpsNum;
  settings.fpsDen = c.fpsDen;
  settings.frames = uint32_t(10ull * c.fpsNum / c.fpsDen);  // ten seconds
  const auto clip = f4v_test::EncodeClip(settings);
  ASSERT_EQ(clip.VideoCount(), settings.frames);
  ASSERT_FALSE(clip.videoConfig.empty());
  ASSERT_FALSE(clip.audioConfig.empty());

  const std::string base = std::string("e2e-") + c.name;
  const std::string out = f4v_test::OutputPath(base + ".f4v");
  {
    // The source stream as the encoder gave it, for the decoded comparison.
    std::ofstream src(f4v_test::OutputPath(base + "-source.h264"), std::ios::binary);
    src.write(reinterpret_cast<const char*>(clip.videoConfig.data()), std::streamsize(clip.videoConfig.size()));
    for (const auto& p : clip.packets)
      if (p.kind == 1) src.write(reinterpret_cast<const char*>(p.data.data()), std::streamsize(p.data.size()));
  }
  f4v_test::MuxOptions options;
  options.cueTimesMs = {2000, 5000, 8000};
  const auto mux = f4v_test::MuxClip(clip, out, options);
  EXPECT_EQ(mux.finalize, 0u);
  EXPECT_FALSE(mux.moved);
  EXPECT_TRUE(mux.sampleResults.empty());

  // Readers we did not write find nothing to say.
  EXPECT_EQ(brisk_test::FfprobeErrors(out), "");
  EXPECT_EQ(brisk_test::FfmpegDecodeErrors(out), "");

  // Our box walker: the top-level order, every table whole and consistent.
  const auto file = brisk_test::ReadIsoFile(out);
  EXPECT_TRUE(file.errors.empty()) << file.errors.front();
  EXPECT_EQ(file.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
  const auto tracks = brisk_test::ReadTracks(file);
  ASSERT_EQ(tracks.size(), 3u);
  for (const auto& t : tracks) EXPECT_TRUE(t.errors.empty()) << t.errors.front();
  EXPECT_EQ(tracks[0].samples.size(), settings.frames);
  EXPECT_EQ(tracks[2].samples.size(), 4u);        // onMetaData and three cue points
  EXPECT_EQ(tracks[2].sampleEntry, 0x616d6630u);  // "amf0"

  // Every video and audio sample intact, in order, with its times.
  auto video =
      brisk_test::RunTool({"ffmpeg", "-v", "error", "-i", out, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
  ASSERT_EQ(video.exitCode, 0) << video.err;
  f4v_test::ExpectSameLines(f4v_test::ParseFrameMd5(video.out), f4v_test::ExpectedVideo(clip), "video");
  auto audio =
      brisk_test::RunTool({"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"});
  ASSERT_EQ(audio.exitCode, 0) << audio.err;
  f4v_test::ExpectSameLines(f4v_test::ParseFrameMd5(audio.out), f4v_test::ExpectedAudio(clip), "audio");

  // The decoded pictures equal those of the source stream, paired by index.
  const std::string pairing = "settb=" + std::to_string(c.fpsDen) + "/" + std::to_string(c.fpsNum) + ",setpts=N";
  auto decodedOut = brisk_test::RunTool({"ffmpeg", "-v", "error", "-i", out, "-map", "0:v", "-vf", pairing, "-fps_mode",
                                         "passthrough", "-f", "framemd5", "-"});
  auto decodedSrc = brisk_test::RunTool({"ffmpeg", "-v", "error", "-i", f4v_test::OutputPath(base + "-source.h264"),
                                         "-vf", pairing, "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  const auto outFrames = f4v_test::ParseFrameMd5(decodedOut.out);
  EXPECT_EQ(outFrames.size(), settings.frames);
  EXPECT_EQ(Hashes(outFrames), Hashes(f4v_test::ParseFrameMd5(decodedSrc.out)));

  // Frame counts and durations, exactly.
  const int64_t frameUnits = int64_t(90000) * c.fpsDen / c.fpsNum;
  auto probe =
      brisk_test::RunTool({"ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_name,nb_frames,duration_ts,time_base,channels", "-of", "csv=p=0", out});
  ASSERT_EQ(probe.exitCode, 0);
  const size_t audioFrames = clip.AudioCount();
  const int64_t priming = f4v_test::PrimingSamples(clip);
  EXPECT_EQ(priming, 1024);
  std::ostringstream want;
  // The sound lasts from the end of its priming, which the edit list skips.
  want << "h264,1/90000," << int64_t(settings.frames) * frameUnits << "," << settings.frames << "\n"
       << "aac," << c.channels << ",1/44100," << int64_t(audioFrames) * 1024 - priming << "," << audioFrames << "\n";
  EXPECT_EQ(probe.out.substr(0, want.str().size()), want.str());
  EXPECT_EQ(tracks[0].mediaDuration, uint64_t(settings.frames) * frameUnits);
  EXPECT_EQ(tracks[1].mediaDuration, audioFrames * 1024);

  // mediainfo reads the file.
  auto info = brisk_test::RunTool({"mediainfo", "--Inform=General;%Format%|%VideoCount%|%AudioCount%", out});
  EXPECT_EQ(info.out.substr(0, info.out.find_last_not_of("\r\n") + 1), "MPEG-4|1|1") << info.err;
  auto infoVideo = brisk_test::RunTool({"mediainfo", "--Inform=Video;%Format%|%Width%x%Height%|%FrameCount%", out});
  EXPECT_EQ(infoVideo.out.substr(0, infoVideo.out.find_last_not_of("\r\n") + 1),
            "AVC|320x240|" + std::to_string(settings.frames));
}

INSTANTIATE_TEST_SUITE_P(Clips, F4VEncode,
                         ::testing::Values(Case{"bframes-stereo-2997", true, 2, 30000, 1001},
                                           Case{"no-bframes-mono-30", false, 1, 30, 1},
                                           Case{"bframes-mono-25", true, 1, 25, 1},
                                           Case{"no-bframes-stereo-2997", false, 2, 30000, 1001}),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

}  // namespace
