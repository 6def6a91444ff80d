// brisk-encode's parts without the plug-in: the command line as a table of
// good and bad calls, and the encode job driving a recording sink (passes,
// sound interleaved with the pictures, cancel, failures, frame-rate and
// size conversion).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/encode/encode_job.h"
#include "host/encode/options.h"

namespace {

using namespace brisk_encode;
namespace fs = std::filesystem;

// The directory comes from the build as a string macro. A path made here is later pasted into a
// command line that Split cuts at spaces, so neither the directory nor the name may hold one.
std::string OutPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

// Cuts at spaces only: no quoting, no tabs, and a run of spaces counts as one. An empty argument
// therefore cannot be written in the tables, and "" gives an empty list, which is the first bad
// call.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last word has no space after it, so the loop leaves it in cur; without this line "-o
  // a.flv" would lose its file name.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A command line with the check its parsed options must meet. The check looks only at the fields
// its row is about, so a new default does not disturb the other rows.
struct GoodLine {
  const char* line;
  std::function<bool(const EncodeOptions&)> holds;
};

TEST(EncodeOptions, GoodCommandLines) {
  // clang-format off
  const GoodLine good[] = {
      {"-o out.flv", [](const EncodeOptions& o) {
         // The defaults: with no INPUT the job gets the test pattern, 10 seconds of it at 30
         // frames a second, and the .flv name alone selects FLV with VP6.
         return o.input == InputKind::kPattern && o.duration == 10 && o.fpsNum == 30 && o.video == VideoCodec::kVP6 &&
                o.container == Container::kFLV && o.kbps == 400 && o.audioKbps == 96 && o.passes == 1;
       }},
      {"in.y4m -o OUT.F4V", [](const EncodeOptions& o) {
         // The extension is matched whatever its case, and F4V turns the video default from VP6 to
         // H.264 without a --video option.
         return o.input == InputKind::kY4M && o.inputPath == "in.y4m" && o.container == Container::kF4V &&
                o.video == VideoCodec::kH264;
       }},
      {"- -o -", [](const EncodeOptions& o) { return o.inputPath == "-" && o.outputPath == "-" && o.container == Container::kFLV; }},
      {"--kbps=800.5 --passes 2 --quality best --keyint 60 -o a.flv", [](const EncodeOptions& o) {
         // A value may follow an equals sign or be the next argument, and the word "best" is
         // stored as the number 3.
         return o.kbps == 800.5 && o.passes == 2 && o.quality == 3 && o.keyint == 60;
       }},
      {"--bgra 320x240 --fps 30000/1001 --alpha clip.bgra -o a.flv", [](const EncodeOptions& o) {
         // A fraction is kept as its two numbers, so the exact rate 30000/1001 is not lost to a
         // decimal.
         return o.input == InputKind::kBgra && o.bgraWidth == 320 && o.fpsNum == 30000 && o.fpsDen == 1001 && o.alpha;
       }},
      {"--fps 12.5 --duration 2.5 --no-audio -o a.flv", [](const EncodeOptions& o) {
         // A decimal --fps becomes a fraction over a power of ten and is not reduced: 12.5 is
         // stored as 125/10, not 25/2.
         return o.fpsNum == 125 && o.fpsDen == 10 && o.duration == 2.5 && o.noAudio;
       }},
      {"--audio s.wav --audio-kbps 256 --mono in.y4m -o a.flv", [](const EncodeOptions& o) {
         return o.audioPath == "s.wav" && o.audioKbps == 256 && o.mono;
       }},
      {"--marker 1.5:Intro --event 3:Talk:Part --marker 0:Start -o a.flv", [](const EncodeOptions& o) {
         // Only the first colon separates time from name, so "3:Talk:Part" is named "Talk:Part".
         // --marker sets navigation and --event clears it. The list keeps the order of the command
         // line, not of the times: the marker at 0 comes last.
         return o.markers.size() == 3 && o.markers[0].seconds == 1.5 && o.markers[0].name == "Intro" &&
                o.markers[0].navigation && o.markers[1].name == "Talk:Part" && !o.markers[1].navigation;
       }},
      {"--vbr --undershoot 0 --min-rate-pct 25 --max-rate-pct 400 --variability 100 --simple-profile -o a.flv",
       [](const EncodeOptions& o) {
         // These values sit on the ends of their ranges and must pass; the table of bad calls has
         // 24 and 401 just outside.
         return o.vbr && o.undershoot == 0 && o.minRatePct == 25 && o.maxRatePct == 400 && o.variability == 100 &&
                o.simpleProfile;
       }},
      {"--frame-rate 29.97 --size 1920x1080 --keep-aspect -o a.flv", [](const EncodeOptions& o) {
         // Unlike --fps, --frame-rate turns 29.97 into the exact 30000/1001 instead of 2997/100.
         return o.outFpsNum == 30000 && o.outFpsDen == 1001 && o.outWidth == 1920 && o.outHeight == 1080 && o.keepAspect;
       }},
      {"--frame-rate 24000/1001 --format flv --preset p.xml --cues c.xml -q --check -o out", [](const EncodeOptions& o) {
         // The name "out" has no extension to tell the container from, so this line parses only
         // because --format is given.
         return o.outFpsNum == 24000 && o.containerGiven && o.presetPath == "p.xml" && o.cuesPath == "c.xml" && o.quiet &&
                o.check;
       }},
      {"--video h264 in.y4m -o a.flv", [](const EncodeOptions& o) { return o.video == VideoCodec::kH264; }},
  };
  // clang-format on
  for (const GoodLine& g : good) {
    // Fresh options for each row; otherwise a value set by one line would pass for a default in
    // the next.
    EncodeOptions o;
    std::string error;
    // Stops at the first line that does not parse, since the options of a failed parse say nothing
    // worth checking.
    ASSERT_EQ(ParseEncodeOptions(Split(g.line), &o, &error), ParseOutcome::kRun) << g.line << ": " << error;
    EXPECT_TRUE(g.holds(o)) << g.line;
  }
  EncodeOptions o;
  std::string error;
  // Help and version are answered before the options are checked as a whole: --help without -o is
  // not a "no output" error, and -h still counts after other options.
  EXPECT_EQ(ParseEncodeOptions({"--help"}, &o, &error), ParseOutcome::kHelp);
  EXPECT_EQ(ParseEncodeOptions({"-o", "a.flv", "-h"}, &o, &error), ParseOutcome::kHelp);
  EXPECT_EQ(ParseEncodeOptions({"--version"}, &o, &error), ParseOutcome::kVersion);
  EXPECT_NE(std::string(EncodeUsage()).find("Exit codes: 0 done; 64 bad usage"), std::string::npos);
}

TEST(EncodeOptions, BadCommandLinesNameWhatIsWrong) {
  // Each line is paired with a piece of text its error must contain. Many rows try the values next
  // to a limit: 4 and 20001 for a range of 5 to 20000. "4e2" would be 400, well inside that range,
  // so its row shows that the exponent form itself is refused.
  const std::pair<const char*, const char*> bad[] = {
      {"", "no output"},
      {"in.y4m", "no output"},
      {"-o", "-o needs a file"},
      {"-o a.mp4", "cannot tell the container"},
      {"--bogus -o a.flv", "unknown option --bogus"},
      {"a.y4m b.y4m -o a.flv", "more than one INPUT"},
      {"--kbps 4 -o a.flv", "--kbps needs a video bit rate from 5 to 20000"},
      {"--kbps 20001 -o a.flv", "--kbps"},
      {"--kbps 4e2 -o a.flv", "--kbps"},
      {"--kbps -o a.flv", "--kbps"},
      {"--passes 3 -o a.flv", "--passes needs 1 or 2"},
      {"--quality 0 -o a.flv", "--quality needs 1 (speed), 2 (good) or 3 (best)"},
      {"--quality fast -o a.flv", "--quality"},
      {"--keyint 10000 -o a.flv", "--keyint needs a key-frame distance from 1 to 9999"},
      {"--keyint 0 -o a.flv", "--keyint"},
      {"--undershoot 101 -o a.flv", "--undershoot needs a whole per cent value from 0 to 100"},
      {"--min-rate-pct 24 -o a.flv", "from 25 to 100"},
      {"--max-rate-pct 401 -o a.flv", "from 100 to 400"},
      {"--variability -1 -o a.flv", "--variability"},
      {"--audio-kbps 100 -o a.flv", "--audio-kbps needs one of"},
      {"--fps 0 -o a.flv", "--fps needs a frame rate"},
      {"--fps 1/0 -o a.flv", "--fps"},
      {"--fps 1001 -o a.flv", "--fps"},
      {"--fps 1/2147483647 -o a.flv", "--fps"},
      {"--fps 30 in.y4m -o a.flv", "--fps is for --bgra input and the pattern"},
      {"--bgra 320x240 clip.bgra -o a.flv", "--bgra needs --fps"},
      {"--bgra 320x240 --fps 30 -o a.flv", "--bgra needs INPUT"},
      {"--bgra 0x240 --fps 30 x.bgra -o a.flv", "--bgra needs the frame size"},
      {"--bgra 320 --fps 30 x.bgra -o a.flv", "--bgra"},
      {"--size 31x100 -o a.flv", "--size needs WxH, 32 to 1920 by 32 to 1080"},
      {"--size 1920x1081 -o a.flv", "--size"},
      {"--keep-aspect -o a.flv", "--keep-aspect needs --size"},
      {"--frame-rate 60 -o a.flv", "--frame-rate needs same"},
      {"--frame-rate 2000/1 -o a.flv", "--frame-rate"},
      {"--duration 0 -o a.flv", "--duration needs a number of seconds"},
      {"--duration 3000000 -o a.flv", "--duration"},
      {"--marker 1.5 -o a.flv", "--marker needs TIME:NAME"},
      {"--marker -1:x -o a.flv", "--marker"},
      {"--marker 2: -o a.flv", "--marker needs a name"},
      {"--format mp4 -o a.flv", "--format needs flv or f4v"},
      {"--video vp7 -o a.flv", "--video needs vp6 or h264"},
      {"--video vp6 -o a.f4v", "F4V holds H.264 video"},
      {"--format f4v -o -", "F4V cannot go to standard output"},
      {"--alpha --video h264 -o a.flv", "--alpha is VP6 with alpha"},
      {"--alpha in.y4m -o a.flv", "--alpha needs input with an alpha channel"},
      {"--passes 2 --video h264 -o a.flv", "--passes 2 is for VP6"},
      {"--passes 2 - -o a.flv", "standard input cannot be read again"},
      {"--audio a.wav --no-audio -o a.flv", "--audio and --no-audio exclude each other"},
      {"--mono --no-audio -o a.flv", "--mono and --stereo need sound"},
      {"--audio - - -o a.flv", "cannot both come from standard input"},
      {"--quiet=yes -o a.flv", "--quiet takes no value"},
      {"--cues -o a.flv", "--cues needs an XML file"},
  };
  for (const auto& [line, message] : bad) {
    EncodeOptions o;
    std::string error;
    EXPECT_EQ(ParseEncodeOptions(Split(line), &o, &error), ParseOutcome::kError) << line;
    // A search, not a comparison: the full wording may change as long as the option or the reason
    // is still named.
    EXPECT_NE(error.find(message), std::string::npos) << line << ": " << error;
  }
}

// ---------------------------------------------------------------------------
// The job

// Every call the job makes, and failures on demand.
struct RecordingSink final : EncodeSink {
  // One picture or one block of sound. A picture always has count 1, so that JobRun::Count can add
  // up both kinds the same way.
  struct Push {
    bool video;
    int32_t pass;
    int64_t index, count;  // frame number, or first sample frame and count
    double seconds;        // its time
  };
  // Set by Open and read by both push methods for sizes and rates, so Open has to come before any
  // push.
  StreamDescription streams;
  // Open, begin, end and cancel, in order. The pushes are kept apart, which lets a test compare
  // this short list as a whole.
  std::vector<std::string> calls;
  std::vector<Push> pushes;
  // The push calls carry no pass number; they are filed under the pass that BeginPass saw last.
  int32_t pass = 0;
  // No frame has the number -1, so by default nothing fails; the same value leaves cancelAt idle.
  int64_t failVideoAt = -1;
  SinkStatus::Kind failKind = SinkStatus::kEncodeFailed;
  // The job's own cancel flag, borrowed from the JobRun that owns this sink. Null means the sink
  // never raises it.
  std::atomic<bool>* cancelAfter = nullptr;
  int64_t cancelAt = -1;
  uint64_t firstFrameHash = 0;

  SinkStatus Open(const EncodeOptions&, const StreamDescription& s, const std::string& path) override {
    streams = s;
    calls.push_back("open " + path);
    return {};
  }
  SinkStatus BeginPass(int32_t p) override {
    pass = p;
    calls.push_back("begin " + std::to_string(p));
    return {};
  }
  SinkStatus PushVideo(const uint8_t* bgra, int32_t rowBytes, int64_t frame) override {
    // Rows must be packed at four bytes a pixel, 256 bytes for a width of 64. The hash below runs
    // over rowBytes times height and would take in padding otherwise.
    EXPECT_EQ(rowBytes, streams.width * 4);
    // Only the first picture is hashed, which is enough to show that a later pass starts again at
    // the beginning of the input. Pass 1 stores the value and later passes compare with it.
    if (frame == 0) {
      uint64_t h = 1469598103934665603ull;
      for (size_t i = 0; i < size_t(rowBytes) * streams.height; ++i) h = (h ^ bgra[i]) * 1099511628211ull;
      if (pass == 1)
        firstFrameHash = h;
      else
        EXPECT_EQ(h, firstFrameHash) << "every pass pushes the same pictures";
    }
    // Recorded before the cancel and failure checks, so the frame that triggers either is still
    // counted.
    pushes.push_back({true, pass, frame, 1, double(frame) * streams.fpsDen / streams.fpsNum});
    // The push itself still succeeds; the job has to notice the flag on its own before it sends
    // the next frame.
    if (cancelAfter && frame == cancelAt) cancelAfter->store(true);
    if (frame == failVideoAt) return SinkStatus{failKind, "refused on purpose"};
    return {};
  }
  // The samples are not examined, only where the block starts and how long it is, both in sample
  // frames and not in single channel values.
  SinkStatus PushAudio(const float*, int64_t frames, int64_t first) override {
    pushes.push_back({false, pass, first, frames, double(first) / streams.sampleRate});
    return {};
  }
  SinkStatus EndPass(int32_t p, bool last) override {
    calls.push_back("end " + std::to_string(p) + (last ? " last" : ""));
    // Runs inside EndPass, before the job regains control, so a test can change the input or raise
    // the cancel flag exactly between two passes.
    if (afterPass) afterPass(p);
    return {};
  }
  std::function<void(int32_t)> afterPass;  // what happens to the input once a pass is over
  void Cancel(int32_t p) override { calls.push_back("cancel " + std::to_string(p)); }
};

// A whole run in one object: the constructor parses, opens, runs and keeps the result, so a test
// only reads the fields afterwards. The job works on references to these members, which is why
// they live here and not in the constructor.
struct JobRun {
  EncodeOptions options;
  VideoSource video;
  AudioSource audio;
  RecordingSink sink;
  JobResult result;
  std::atomic<bool> cancel{false};

  // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor. A run therefore goes on after a failed open, and the test sees that in the
  // result. The setup function is called once the sources are open and before the job starts.
  explicit JobRun(const std::string& line, std::function<void(RecordingSink&, std::atomic<bool>&)> setup = {}) {
    std::string error;
    EXPECT_EQ(ParseEncodeOptions(Split(line), &options, &error), ParseOutcome::kRun) << line << ": " << error;
    EXPECT_TRUE(video.Open(options, nullptr)) << video.Error();
    EXPECT_TRUE(audio.Open(options, nullptr)) << audio.Error();
    if (setup) setup(sink, cancel);
    TerminalProgress quiet(stderr, false);
    EncodeJob job(options, video, audio, sink, quiet, cancel);
    // The job hands this path to the sink's Open, which only notes it down; the tests look for it
    // in place of the -o name.
    result = job.Run("/the/path");
  }
  // Adds the counts rather than the pushes: the answer is in frames for video and in sample frames
  // for audio, however the job divides the sound into blocks.
  int64_t Count(bool video, int32_t pass) const {
    int64_t n = 0;
    for (const auto& p : sink.pushes)
      if (p.video == video && p.pass == pass) n += p.count;
    return n;
  }
};

TEST(EncodeJob, OnePassPushesEveryFrameWithItsSoundNeverAhead) {
  JobRun r("--duration 2 --fps 25 --size 64x48 -o a.flv");
  ASSERT_EQ(r.result.exitCode, kExitOk) << r.result.message;
  // With a single pass, the first is also the last, and a good run has no cancel call.
  EXPECT_EQ(r.sink.calls, (std::vector<std::string>{"open /the/path", "begin 1", "end 1 last"}));
  EXPECT_EQ(r.sink.streams.width, 64);
  EXPECT_EQ(r.sink.streams.frames, 50);
  EXPECT_EQ(r.Count(true, 1), 50);
  EXPECT_EQ(r.Count(false, 1), 2 * 44100);  // the tone, as long as the pictures
  // In push order: frames in order, and every sample pushed belongs to a
  // frame already pushed (the sound is never more than a frame ahead).
  int64_t lastFrame = -1, samples = 0;
  for (const auto& p : r.sink.pushes) {
    if (p.video) {
      // A skipped, repeated or swapped frame breaks this count.
      EXPECT_EQ(p.index, lastFrame + 1);
      lastFrame = p.index;
    } else {
      // Each block must start where the one before ended, so the sound has no gap and no overlap.
      EXPECT_EQ(p.index, samples);
      samples += p.count;
      // After frame 0 at 25 frames a second, at most 1/25 second or 1764 samples may have been
      // pushed. Before any frame lastFrame is -1 and the limit is zero, so sound cannot come
      // first. The small term allows for rounding.
      EXPECT_LE(double(samples) / 44100, (lastFrame + 1) / 25.0 + 1e-9);
    }
  }
}

TEST(EncodeJob, TwoPassesPushTheSamePicturesAndTheSoundInTheLastOnly) {
  JobRun r("--passes 2 --duration 1 --size 48x32 -o a.flv");
  ASSERT_EQ(r.result.exitCode, kExitOk) << r.result.message;
  EXPECT_EQ(r.sink.calls, (std::vector<std::string>{"open /the/path", "begin 1", "end 1", "begin 2", "end 2 last"}));
  // One second at the default 30 frames a second, pushed in full in both passes.
  EXPECT_EQ(r.Count(true, 1), 30);
  EXPECT_EQ(r.Count(true, 2), 30);
  EXPECT_EQ(r.Count(false, 1), 0);
  EXPECT_EQ(r.Count(false, 2), 44100);
}

TEST(EncodeJob, CancelEndsThePassThroughTheSink) {
  JobRun r("--passes 2 --duration 1 --size 48x32 -o a.flv", [](RecordingSink& s, std::atomic<bool>& cancel) {
    s.cancelAfter = &cancel;
    s.cancelAt = 10;
  });
  EXPECT_EQ(r.result.exitCode, kExitCancelled);
  // Cancel takes the place of the end call, and the second pass never begins.
  EXPECT_EQ(r.sink.calls, (std::vector<std::string>{"open /the/path", "begin 1", "cancel 1"}));
  // Frames 0 to 10: the flag goes up during frame 10 and nothing may follow it.
  EXPECT_EQ(r.Count(true, 1), 11);
}

// The second pass must see the frames the first one planned for: a file
// that grew or shrank between them is an input fault, told before the
// encoder is given a frame it has no statistics for.
TEST(EncodeJob, AnInputThatChangesBetweenThePassesIsAnInputFault) {
  // Six bytes of marker and 384 of picture: 256 for the 16x16 luma and 64 for each of the two
  // chroma planes.
  const std::string frame = "FRAME\n" + std::string(size_t(16 * 16 * 3 / 2), 'x');
  for (bool grow : {true, false}) {
    const std::string path = OutPath(grow ? "grows.y4m" : "shrinks.y4m");
    std::string clip = "YUV4MPEG2 W16 H16 F25:1\n";
    for (int i = 0; i < 6; ++i) clip += frame;
    // The temporary stream is closed at the end of this statement, so the clip is complete on disk
    // before JobRun opens it.
    std::ofstream(path, std::ios::binary) << clip;
    JobRun r("--passes 2 " + path + " -o a.flv", [&](RecordingSink& s, std::atomic<bool>&) {
      // This hook runs long after the setup function has returned. It may use the test's locals,
      // which outlive the run, but nothing local to the setup function.
      s.afterPass = [&](int32_t) {
        // The file goes from six frames to seven or to five. The cut falls on a frame border, so
        // the shrunken file is well formed and only its length gives it away.
        if (grow)
          std::ofstream(path, std::ios::binary | std::ios::app) << frame;
        else
          std::filesystem::resize_file(path, clip.size() - frame.size());
      };
    });
    EXPECT_EQ(r.result.exitCode, kExitInput) << grow;
    EXPECT_NE(r.result.message.find("changed between the passes"), std::string::npos) << r.result.message;
    // The change is found after pass 2 has begun, so that pass must be closed through the sink as
    // well.
    EXPECT_EQ(r.sink.calls.back(), "cancel 2");
    // The seventh frame of the grown file must not reach the sink.
    EXPECT_LE(r.Count(true, 2), 6);
  }
}

// A signal that comes once the input has ended (the producer of a
// pipeline ended first) still cancels the run.
TEST(EncodeJob, ACancelAfterTheLastFrameStillCancels) {
  JobRun r("--duration 1 --size 48x32 -o a.flv", [](RecordingSink& s, std::atomic<bool>& cancel) {
    s.afterPass = [&cancel](int32_t) { cancel.store(true); };
  });
  EXPECT_EQ(r.result.exitCode, kExitCancelled);
  // The sink has already recorded "end 1 last" here, so a sink must accept Cancel for a pass whose
  // EndPass went well.
  EXPECT_EQ(r.sink.calls.back(), "cancel 1");
}

TEST(EncodeJob, ASinkFailureEndsThePassWithItsExitCode) {
  for (auto [kind, code] :
       {std::pair{SinkStatus::kEncodeFailed, kExitEncode}, std::pair{SinkStatus::kOutputFailed, kExitOutput}}) {
    // The copy under the same name is needed because C++17 does not let a lambda capture a
    // structured binding directly.
    JobRun r("--duration 1 --size 48x32 -o a.flv", [kind = kind](RecordingSink& s, std::atomic<bool>&) {
      s.failVideoAt = 5;
      s.failKind = kind;
    });
    EXPECT_EQ(r.result.exitCode, code);
    // The sink's own words reach the user unchanged; the kind only selects the exit code.
    EXPECT_EQ(r.result.message, "refused on purpose");
    EXPECT_EQ(r.sink.calls.back(), "cancel 1");
  }
}

// Writes flat 4:2:0 frames, each one step brighter than the last. Chroma sizes round up, so odd
// sizes work too: 40x30 gives 1200 + 2 * 20 * 15 = 1800 bytes a frame. The rate is the whole
// header tag, such as "F30:1", and cut is the number of bytes left off the end of the file.
void WriteY4M(const std::string& path, int w, int h, int frames, const std::string& rate, size_t cut = 0) {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " " + rate + " C420jpeg\n";
  for (int n = 0; n < frames; ++n)
    s += "FRAME\n" + std::string(size_t(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)), char(16 + n));
  std::ofstream(path, std::ios::binary) << s.substr(0, s.size() - cut);
}

TEST(EncodeJob, FrameRateAndSizeAreConvertedAsAHostDoes) {
  const std::string clip = OutPath("job-30fps.y4m");
  WriteY4M(clip, 40, 30, 30, "F30:1");
  // 30 to 15: every other frame; 30 to 60/1 is refused by the option, 30
  // to 24000/1001: frames dropped to 24 of every 30 (about).
  JobRun half(clip + " --frame-rate 15 --size 80x60 -o a.flv");
  ASSERT_EQ(half.result.exitCode, kExitOk) << half.result.message;
  EXPECT_EQ(half.Count(true, 1), 15);
  EXPECT_EQ(half.sink.streams.width, 80);
  EXPECT_EQ(half.sink.streams.fpsNum, 15);
  // One second holds 23.98 frames at this rate; the expected 24 shows that the started frame at
  // the end still gets a picture.
  JobRun film(clip + " --frame-rate 24000/1001 -o a.flv");
  ASSERT_EQ(film.result.exitCode, kExitOk);
  EXPECT_EQ(film.Count(true, 1), 24);
  // Up: 25 to 30 repeats a frame in six.
  const std::string pal = OutPath("job-25fps.y4m");
  WriteY4M(pal, 40, 30, 25, "F25:1");
  // The width allows a scale of 1.6 and the height 2.13; the smaller one wins, so the result is
  // 64x48 and not 64x64.
  JobRun up(pal + " --frame-rate 30 --size 64x64 --keep-aspect -o a.flv");
  ASSERT_EQ(up.result.exitCode, kExitOk);
  EXPECT_EQ(up.Count(true, 1), 30);
  EXPECT_EQ(up.sink.streams.width, 64);  // 40x30 fitted into 64x64 keeps 4:3
  EXPECT_EQ(up.sink.streams.height, 48);
  // Half a second of the 30 frames in the clip: --duration also shortens a file, not just the
  // pattern.
  JobRun limited(clip + " --duration 0.5 -o a.flv");
  EXPECT_EQ(limited.Count(true, 1), 15);
}

TEST(EncodeJob, ABrokenInputFailsAsUnreadableInput) {
  const std::string clip = OutPath("job-cut.y4m");
  // Takes 7 bytes from the tenth frame, leaving 1793 of 1800. The header and nine frames are good,
  // so the fault shows only while the pass is running. The message counts frames from 1.
  WriteY4M(clip, 40, 30, 10, "F30:1", 7);
  JobRun r(clip + " -o a.flv");
  EXPECT_EQ(r.result.exitCode, kExitInput);
  EXPECT_NE(r.result.message.find("frame 10: truncated"), std::string::npos) << r.result.message;
  EXPECT_EQ(r.sink.calls.back(), "cancel 1");
  const std::string empty = OutPath("job-empty.y4m");
  // A header and nothing else. JobRun expects such a file to open, so it is the job that has to
  // report the lack of frames.
  WriteY4M(empty, 40, 30, 0, "F30:1");
  JobRun none(empty + " -o a.flv");
  EXPECT_EQ(none.result.exitCode, kExitInput);
  EXPECT_NE(none.result.message.find("no frames"), std::string::npos);
}

TEST(TerminalProgress, ShowsFramesSpeedAndTimeLeft) {
  // 150 frames in 5 seconds is 30 a second, and the 150 left take 5 more. The bar is 24 characters
  // wide, half of them filled.
  EXPECT_EQ(TerminalProgress::Line(1, 1, 150, 300, 5.0),
            "[############            ]  50%  frame 150/300  30.0 fps  0:05 left");
  // The pass is shown only when there is more than one, and a finished pass has no time left to
  // show.
  EXPECT_EQ(TerminalProgress::Line(2, 2, 300, 300, 20.0),
            "pass 2/2  [########################] 100%  frame 300/300  15.0 fps");
  // A total of -1 means the length is not known, as with a pipe: no bar, percentage or time left,
  // just the count and the speed.
  EXPECT_EQ(TerminalProgress::Line(1, 1, 42, -1, 2.0), "frame 42  21.0 fps");
}

}  // namespace
