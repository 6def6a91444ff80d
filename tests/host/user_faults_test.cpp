// brisk-encode as a careless or hostile user meets it: the real program as
// a child.  One row per fault that was mended: its exit code and message,
// and, where the run fails, the folder as it was (the earlier output
// byte-identical, no temporary file, no link, no statistics file).  Rows
// that succeed check what they wrote with ffprobe or our FLV walker.
// Signal rows feed the Y4M through a pipe the test holds, stall it or cut
// it, and send the signal themselves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/encode/options.h"
#include "tests/tools/files.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using brisk_test::BoundedResult;
using brisk_test::RunLimits;
using namespace brisk_encode;

void Write(const std::string& path, const std::string& bytes) { brisk_test::WriteFileText(path, bytes); }

constexpr int kW = 32, kH = 16;
// An 8-bit 4:2:0 picture is a full luma plane and two quarter-size chroma planes, so 32x16 takes
// 512 + 128 + 128 = 768 bytes. The frames written to a child must have exactly this length, or the
// next FRAME marker is not where a reader looks for it.
constexpr size_t kFrameBytes = size_t(kW) * kH * 3 / 2;

std::string Y4MHeader() { return "YUV4MPEG2 W" + std::to_string(kW) + " H" + std::to_string(kH) + " F25:1 C420jpeg\n"; }
// A Y4M clip of frames at 25 fps; params after each FRAME when given.
std::string Y4M(int frames, const std::string& params = "") {
  std::string s = Y4MHeader();
  // Each frame is one byte value repeated, so neighbouring frames differ. With 25 frames the last
  // value is 40 + 7 * 24 = 208; from the 32nd frame on the sum passes 255 and no longer fits a
  // byte.
  for (int n = 0; n < frames; ++n) s += "FRAME" + params + "\n" + std::string(kFrameBytes, char(40 + 7 * n));
  return s;
}

// A WAV of a tenth of a second of silence, mono 16-bit, at any rate.
std::string Wav(uint32_t rate) {
  // Appends the low n bytes of v, least significant first, as RIFF fields are stored whatever the
  // byte order of the machine.
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
  };
  // At least one sample is written, since rate / 10 is 0 for the 1 Hz and 7 Hz rows and the file
  // would have no audio data. At 4000 Hz this gives 400 frames and 800 bytes.
  const uint32_t frames = std::max<uint32_t>(1, rate / 10), bytes = frames * 2;
  std::string s = "RIFF";
  // The RIFF size counts what follows the size field itself: 4 bytes of WAVE, 24 of the fmt chunk
  // and 8 of the data chunk's header make 36, then come the samples.
  le(s, 36 + bytes, 4);
  s += "WAVEfmt ";
  // The fmt chunk in order: its length of 16, format 1 (PCM), one channel, the sample rate, bytes
  // per second, bytes per sample frame and bits per sample. The last three must agree with mono
  // 16-bit, hence rate * 2, 2 and 16.
  le(s, 16, 4);
  le(s, 1, 2);
  le(s, 1, 2);
  le(s, rate, 4);
  le(s, rate * 2, 4);
  le(s, 2, 2);
  le(s, 16, 2);
  s += "data";
  le(s, bytes, 4);
  return s + std::string(bytes, '\0');
}

// The cue text goes in as it stands, so a row can also pass an incomplete CuePoint to reach the
// error for it.
std::string CueFile(const std::string& cues) {
  return "<?xml version=\"1.0\"?>\n<FLVCoreCuePoints><CuePoints>" + cues + "</CuePoints></FLVCoreCuePoints>\n";
}
// The time is in milliseconds. Type and name are not escaped, so a name with an ampersand or an
// angle bracket would make the file malformed.
std::string Cue(int ms, const char* type, const char* name) {
  return "<CuePoint><Time>" + std::to_string(ms) + "</Time><Type>" + type + "</Type><Name>" + name +
         "</Name></CuePoint>";
}
// The first argument lands inside EncodeVideo, where Resize and Crop belong; the second follows it
// as a sibling, where Trim belongs. A Crop of 4 left, 8 right, 2 top and 6 bottom takes the 32x16
// clip to 20x8.
std::string Preset(const std::string& video, const std::string& rest = "") {
  return "<?xml version=\"1.0\"?>\n<FLVCoreSettings>\n<EncodeVideo><VideoCodec>vp6</VideoCodec>"
         "<VideoDataRate>300000</VideoDataRate>" +
         video + "</EncodeVideo>\n" + rest + "</FLVCoreSettings>\n";
}

struct Folder {
  std::string dir;
  explicit Folder(const std::string& name) : dir(std::string(BRISK_TEST_OUTPUT_DIR) + "/faults-" + name) {
    // A folder left by an earlier run would put stale files into the snapshot and into the check
    // that tmp is empty.
    fs::remove_all(dir);
    fs::create_directories(dir + "/tmp");
    Write(Path("clip.y4m"), Y4M(25));  // one second
    // The two earlier outputs are plain text and not valid media, so a run that claims success
    // without replacing them fails as soon as its output is read as FLV or probed.
    Write(Path("out.flv"), "AN EARLIER OUTPUT");
    Write(Path("out.f4v"), "AN EARLIER F4V");
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// How the input reaches the child: as the arguments say, or through a pipe
// the test holds (a stalled producer, one that dies inside a frame or at a
// frame boundary), with the row's signal sent while it waits.
enum class Feed { kArgs, kStall, kCutMidFrame, kCutAtFrame, kSignalAfter };

// The rows fill this struct by position, so the order of the fields matters. New fields belong at
// the end with a default, or every row has to change.
struct Row {
  const char* name;
  void (*setup)(const Folder&);
  std::vector<std::string> args;  // "@x" is the row's file x
  int exitCode;
  const char* message;  // found in standard error
  bool keepsEarlier;    // the folder (the earlier output among it) stays byte-identical
  // Beyond the shared shape:
  Feed feed = Feed::kArgs;
  // Sent by RunFed alone; rows with Feed::kArgs leave it at 0, as RunBounded is never given it.
  int signal = 0;
  // Names a file in the row's folder without the leading @. The whole file is read into memory and
  // handed over as standard input, for rows whose input argument is a dash.
  const char* stdinFile = nullptr;                                 // fed through a pipe (Feed::kArgs)
  void (*check)(const Folder&, const std::string& err) = nullptr;  // what a run that succeeds wrote
};

std::string Shown(const BoundedResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         (r.signal ? " (signal " + std::to_string(r.signal) + ")" : "") + ": " + r.err;
}

// Runs brisk-encode with its standard input on a pipe this process writes:
// the header and two frames, then the row's feed; standard error is
// captured in a file beside the folder.
BoundedResult RunFed(const std::vector<std::string>& argv, const Row& row, const std::string& errPath) {
  BoundedResult r;
  int in[2];
  // Close-on-exec keeps the child from holding a copy of the write end, which would stop it from
  // ever seeing the end of its own input. The copy that dup2 makes on descriptor 0 does not carry
  // the flag and survives the exec.
  if (pipe2(in, O_CLOEXEC) != 0) return r;
  // If the child has already gone, a write to the pipe then fails with EPIPE and ends the loop in
  // put, where the default action would kill the whole test program.
  signal(SIGPIPE, SIG_IGN);
  std::vector<char*> args;
  // The list is built before the fork so that the child makes only system calls before its exec.
  // The pointers lead into argv, which outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    // 126 means the child could not set up its descriptors and 127 that the program could not be
    // executed. _exit leaves the parent's buffered output and exit handlers, copied by the fork,
    // alone.
    if (err < 0 || null < 0) _exit(126);
    // The signal-after row generates its own picture and reads no input, so it gets an empty one;
    // the other feeds read the pipe.
    dup2(row.feed == Feed::kSignalAfter ? open("/dev/null", O_RDONLY) : in[0], 0);
    dup2(null, 1);
    dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must not keep a read end, or writes after the child's death would fill the pipe and
  // block instead of failing.
  close(in[0]);
  if (pid < 0) {
    close(in[1]);
    return r;
  }
  // A write may take only part of the bytes, so the loop goes on from where it stopped. An error
  // ends it silently; the child's exit code and message then tell what happened.
  auto put = [&](const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t k = write(in[1], bytes.data() + at, bytes.size() - at);
      if (k <= 0) break;
      at += size_t(k);
    }
  };
  using namespace std::chrono_literals;
  // The header and two frames come to 33 + 2 * 774 = 1581 bytes, well inside a Linux pipe's
  // default capacity, so this returns even if the child has not begun to read.
  if (row.feed != Feed::kSignalAfter) put(Y4M(2));
  // Half of the 768 bytes follow the FRAME line, so the child is left waiting for 384 more that
  // never come.
  if (row.feed == Feed::kCutMidFrame) put("FRAME\n" + std::string(kFrameBytes / 2, 'x'));
  // The child reads what came and waits for more (or runs its long encode).
  std::this_thread::sleep_for(row.feed == Feed::kSignalAfter ? 1500ms : 700ms);
  // The signal goes out before the pipe is closed. In the other order the child could meet a clean
  // end after two whole frames and finish a valid short clip before the signal arrived. The pid
  // cannot have been reused, as the child has not been waited for yet.
  kill(pid, row.signal);
  // Ctrl-C on a pipeline ends the producer too.
  if (row.feed == Feed::kCutMidFrame || row.feed == Feed::kCutAtFrame) close(in[1]), in[1] = -1;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int status = 0;
  pid_t done = 0;
  // Polling with WNOHANG lets the deadline apply, which a blocking wait would not. A result of 0
  // means the child still runs; its pid or an error ends the loop.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  // Past the deadline the child is killed and then reaped with a blocking wait, so no zombie
  // stays. The status then reports SIGKILL, so such a run shows both timedOut and a signal.
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.timedOut = true;
  }
  // For a stalled producer the write end stays open until the child has been reaped, so only the
  // signal can have ended its wait, not the end of the input. The feeds that cut the pipe have
  // closed it already and left -1 here.
  if (in[1] >= 0) close(in[1]);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  // A child that dies of the signal itself lands here and fails its row, which wants signal 0 and
  // the exit code for a cancelled run: the program has to catch the signal and leave on its own.
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // Read only after the child has ended, so the text is complete.
  r.err = brisk_test::ReadFileText(errPath);
  return r;
}

// Gives one key=value line for each entry asked for, without section headers, such as width=16 and
// height=8. A stream selector like v:0 or a:0 limits the answer to that stream.
std::string Probe(const std::string& path, const std::string& entries, const char* stream = nullptr) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (stream) argv.insert(argv.end(), {"-select_streams", stream});
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1", path});
  return brisk_test::RunTool(argv).out;
}

// The names come in the order of their tags in the file, so a comparison checks order as well as
// presence. A cue point without a name is passed over.
std::vector<std::string> CueNames(const std::string& path) {
  std::vector<std::string> names;
  for (const brisk_test::ScriptData& s : brisk_test::ScriptTagsNamed(brisk_test::ReadFlvFile(path), "onCuePoint"))
    if (const brisk_test::AmfValue* n = s.value.Find("name")) names.push_back(n->text);
  return names;
}

// Reads the first onMetaData tag. A missing tag or a missing duration gives -1, which no expected
// duration equals.
double MetaDuration(const std::string& path) {
  const auto meta = brisk_test::ScriptTagsNamed(brisk_test::ReadFlvFile(path), "onMetaData");
  const brisk_test::AmfValue* d = meta.empty() ? nullptr : meta[0].value.Find("duration");
  return d ? d->number : -1;
}

const std::vector<Row>& Rows() {
  using V = std::vector<std::string>;
  // clang-format off
  static const std::vector<Row> rows = {
      // ---- Never lost ----
      {"cues_from_a_pipe", [](const Folder& f) { Write(f.Path("cues.xml"), CueFile(Cue(400, "navigation", "in") + Cue(800, "event", "late"))); },
       V{"-", "--cues", "@cues.xml", "-o", "@out.flv"}, kExitOk, "wrote", false, Feed::kArgs, 0, "clip.y4m",
       [](const Folder& f, const std::string&) { EXPECT_EQ(CueNames(f.Path("out.flv")), (V{"in", "late"})); }},
      {"marker_past_the_end_flv_from_a_pipe", nullptr, V{"-", "--marker", "100:a", "--marker", "0.5:b", "-o", "@out.flv"},
       kExitOk, "The cue point \"a\" at 100.000 s lies at or past the end of the encode (1.000 s) and is left out", false,
       Feed::kArgs, 0, "clip.y4m",
       [](const Folder& f, const std::string&) { EXPECT_EQ(CueNames(f.Path("out.flv")), (V{"b"})); }},
      {"sigint_on_a_stalled_pipe", nullptr, V{"-", "-q", "-o", "@out.flv"}, kExitCancelled, "cancelled", true,
       Feed::kStall, SIGINT},
      {"sigterm_on_a_stalled_pipe", nullptr, V{"-", "-q", "-o", "@out.flv"}, kExitCancelled, "cancelled", true,
       Feed::kStall, SIGTERM},
      {"sighup_on_a_stalled_pipe", nullptr, V{"-", "-q", "-o", "@out.flv"}, kExitCancelled, "cancelled", true,
       Feed::kStall, SIGHUP},
      {"producer_dies_inside_a_frame", nullptr, V{"-", "-q", "-o", "@out.flv"}, kExitCancelled, "cancelled", true,
       Feed::kCutMidFrame, SIGINT},
      {"producer_ends_at_a_frame_with_the_signal_pending", nullptr, V{"-", "-q", "-o", "@out.flv"}, kExitCancelled,
       "is as it was", true, Feed::kCutAtFrame, SIGINT},
      {"two_pass_alpha_leaves_no_statistics", nullptr,
       V{"--alpha", "--passes", "2", "--duration", "0.5", "--no-audio", "-q", "-o", "@out.flv"}, kExitOk, "", false,
       Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_TRUE(fs::is_empty(f.Path("tmp"))); }},
      {"cancelled_two_pass_alpha_leaves_no_statistics", nullptr,
       V{"--alpha", "--passes", "2", "--duration", "600", "--no-audio", "-q", "-o", "@out.flv"}, kExitCancelled,
       "cancelled", true, Feed::kSignalAfter, SIGTERM},
      {"marker_past_the_end_flv", nullptr, V{"@clip.y4m", "--marker", "100:a", "--marker", "0.5:b", "-o", "@out.flv"},
       kExitOk, "The cue point \"a\" at 100.000 s lies at or past the end of the encode (1.000 s) and is left out", false,
       Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) {
         // The marker at 0.5 s lies inside the one-second clip and stays; the one at 100 s must be
         // gone from the tags here and from the list in the metadata below.
         EXPECT_EQ(CueNames(f.Path("out.flv")), (V{"b"}));
         const auto meta = brisk_test::ScriptTagsNamed(brisk_test::ReadFlvFile(f.Path("out.flv")), "onMetaData");
         ASSERT_FALSE(meta.empty());
         const brisk_test::AmfValue* cues = meta[0].value.Find("cuePoints");
         ASSERT_NE(cues, nullptr);
         // The list may be read as named members or as plain elements, depending on its AMF type,
         // so the two counts are added: one cue point is right in either form.
         EXPECT_EQ(cues->members.size() + cues->elements.size(), 1u);
       }},
      {"marker_past_the_end_f4v", nullptr, V{"@clip.y4m", "--video", "h264", "--marker", "100:a", "-o", "@out.f4v"},
       kExitOk, "The cue point \"a\" at 100.000 s", false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) {
         const std::string d = Probe(f.Path("out.f4v"), "format=duration");
         // Asserted first because the next line skips 9 characters, the length of the prefix, and
         // would start past the end of an empty answer.
         ASSERT_EQ(d.rfind("duration=", 0), 0u) << d;
         // The clip lasts one second; the bound leaves half a second of slack yet fails for a file
         // stretched towards the marker at 100 s.
         EXPECT_LT(std::atof(d.c_str() + 9), 1.5) << d;
       }},
      {"cue_file_past_the_end", [](const Folder& f) { Write(f.Path("cues.xml"), CueFile(Cue(100000, "navigation", "a"))); },
       V{"@clip.y4m", "--cues", "@cues.xml", "-o", "@out.flv"}, kExitOk, "The cue point \"a\" at 100.000 s", false,
       Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_TRUE(CueNames(f.Path("out.flv")).empty()); }},
      {"y4m_frames_with_parameters", [](const Folder& f) { Write(f.Path("p.y4m"), Y4M(5, " Ixyz Xparam=1")); },
       V{"@p.y4m", "-q", "-o", "@out.flv"}, kExitOk, "", false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_DOUBLE_EQ(MetaDuration(f.Path("out.flv")), 0.2); }},
      // ---- Options that mean what they say ----
      {"aac_bit_rate_not_offered", nullptr, V{"--video", "h264", "--audio-kbps", "16", "-o", "@out.flv"}, kExitUsage,
       "--audio-kbps 16: AAC offers 64, 96, 128, 160, 192, 256 or 320 kbit/s", true},
      {"mp3_bit_rate_not_offered", nullptr, V{"--audio-kbps", "320", "-o", "@out.flv"}, kExitUsage,
       "--audio-kbps 320: MP3 offers 16, 32", true},
      {"aac_mono", nullptr, V{"--video", "h264", "--mono", "--duration", "0.5", "-q", "-o", "@out.flv"}, kExitOk, "",
       false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_EQ(Probe(f.Path("out.flv"), "stream=channels", "a:0"), "channels=1\n"); }},
      {"preset_resize", [](const Folder& f) { Write(f.Path("p.xml"), Preset("<Resize><Width>16</Width><Height>8</Height><RespectAspectRatio>false</RespectAspectRatio></Resize>")); },
       V{"@clip.y4m", "--preset", "@p.xml", "-q", "-o", "@out.flv"}, kExitOk, "", false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_EQ(Probe(f.Path("out.flv"), "stream=width,height", "v:0"), "width=16\nheight=8\n"); }},
      {"preset_crop", [](const Folder& f) { Write(f.Path("p.xml"), Preset("<Crop><Top>2</Top><Left>4</Left><Bottom>6</Bottom><Right>8</Right></Crop>")); },
       V{"@clip.y4m", "--preset", "@p.xml", "-q", "-o", "@out.flv"}, kExitOk, "", false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string&) { EXPECT_EQ(Probe(f.Path("out.flv"), "stream=width,height", "v:0"), "width=20\nheight=8\n"); }},
      {"preset_trim", [](const Folder& f) { Write(f.Path("p.xml"), Preset("", "<Trim><In>200</In><Out>600</Out></Trim>")); },
       V{"@clip.y4m", "--preset", "@p.xml", "-o", "@out.flv"}, kExitOk, "wrote", false, Feed::kArgs, 0, nullptr,
       [](const Folder& f, const std::string& err) {
         // From 200 ms to 600 ms is 400 ms, and at 25 fps a frame lasts 40 ms, which makes 10
         // frames and the 0.4 s expected below.
         EXPECT_NE(err.find(": 10 frames of 32x16"), std::string::npos) << err;
         EXPECT_DOUBLE_EQ(MetaDuration(f.Path("out.flv")), 0.4);
       }},
      {"preset_crop_leaves_nothing", [](const Folder& f) { Write(f.Path("p.xml"), Preset("<Crop><Top>0</Top><Left>16</Left><Bottom>0</Bottom><Right>16</Right></Crop>")); },
       V{"@clip.y4m", "--preset", "@p.xml", "-o", "@out.flv"}, kExitInput, "p.xml: its Crop", true},
      {"vp6_wider_than_4080", [](const Folder& f) { Write(f.Path("wide.y4m"), "YUV4MPEG2 W4096 H16 F25:1\nFRAME\n" + std::string(4096 * 16 * 3 / 2, 'x')); },
       V{"@wide.y4m", "-o", "@out.flv"}, kExitInput, "wide.y4m: frames of 4096x16: VP6 codes at most 4080 pixels a side", true},
      {"wav_at_1_hz", [](const Folder& f) { Write(f.Path("a.wav"), Wav(1)); }, V{"@clip.y4m", "--audio", "@a.wav", "-o", "@out.flv"},
       kExitInput, "a.wav: a sample rate of 1 Hz: MP3 takes 8000 to 192000 Hz", true},
      {"wav_at_7_hz", [](const Folder& f) { Write(f.Path("a.wav"), Wav(7)); }, V{"@clip.y4m", "--audio", "@a.wav", "-o", "@out.flv"},
       kExitInput, "a sample rate of 7 Hz: MP3 takes", true},
      {"wav_at_4000_hz", [](const Folder& f) { Write(f.Path("a.wav"), Wav(4000)); }, V{"@clip.y4m", "--audio", "@a.wav", "-o", "@out.flv"},
       kExitInput, "a sample rate of 4000 Hz: MP3 takes", true},
      {"wav_at_192001_hz", [](const Folder& f) { Write(f.Path("a.wav"), Wav(192001)); }, V{"@clip.y4m", "--audio", "@a.wav", "-o", "@out.flv"},
       kExitInput, "a sample rate of 192001 Hz: MP3 takes", true},
      {"wav_at_4000_hz_aac", [](const Folder& f) { Write(f.Path("a.wav"), Wav(4000)); },
       V{"@clip.y4m", "--video", "h264", "--audio", "@a.wav", "-o", "@out.f4v"}, kExitInput,
       "a sample rate of 4000 Hz: AAC takes 7350, 8000", true},
      {"h264_below_its_minimum", [](const Folder& f) { Write(f.Path("small.y4m"), "YUV4MPEG2 W8 H8 F25:1\nFRAME\n" + std::string(96, 'x')); },
       V{"@small.y4m", "--video", "h264", "-o", "@out.f4v"}, kExitInput, "small.y4m: frames of 8x8: H.264 codes 16 to 4096 by 16 to 4096 pixels", true},
      {"h264_odd_size", nullptr, V{"--video", "h264", "--size", "33x33", "-o", "@out.f4v"}, kExitUsage,
       "--size 33x33: H.264 needs an even width and height", true},
      {"h264_frame_rate_too_low", nullptr, V{"--video", "h264", "--frame-rate", "1/65536", "-o", "@out.f4v"}, kExitUsage,
       "--frame-rate 1/65536: H.264 takes at least 1/1000 frames per second", true},
      {"h264_bit_rate_below_its_minimum", nullptr, V{"--video", "h264", "--kbps", "50", "-o", "@out.f4v"}, kExitUsage,
       "--kbps 50: H.264 takes 100 to 20000 kbit/s", true},
      {"unwritable_tmpdir_two_passes", nullptr, V{"@clip.y4m", "--passes", "2", "-o", "@out.flv"}, kExitOutput,
       "the temporary folder /proc/ (TMPDIR) takes no statistics files", true},
      {"malformed_preset", [](const Folder& f) { Write(f.Path("p.xml"), "<?xml version=\"1.0\"?>\n<FLVCoreSettings>\n  <EncodeVideo></EncodeVidoe>\n</FLVCoreSettings>\n"); },
       V{"@clip.y4m", "--preset", "@p.xml", "-o", "@out.flv"}, kExitInput, "p.xml: line 3, column 18: mismatched tag", true},
      {"malformed_cue_file", [](const Folder& f) { Write(f.Path("c.xml"), "<FLVCoreCuePoints><CuePoints><CuePoint><Time>1"); },
       V{"@clip.y4m", "--cues", "@c.xml", "-o", "@out.flv"}, kExitInput, "c.xml: line 1, column", true},
      {"incomplete_cue_point", [](const Folder& f) { Write(f.Path("c.xml"), CueFile("<CuePoint><Time>1</Time><Name>a</Name></CuePoint>")); },
       V{"@clip.y4m", "--cues", "@c.xml", "-o", "@out.flv"}, kExitInput, "c.xml: a CuePoint lacks its Name, Type or Time", true},
  };
  // clang-format on
  return rows;
}

TEST(BriskEncodeUserFaults, EachRowHasItsExitCodeAndMessageAndLeavesTheEarlierOutput) {
  // The whole table is skipped without ffprobe, also the rows that do not call it.
  if (!brisk_test::ToolAvailable("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Folder f(row.name);
    if (row.setup) row.setup(f);
    // Taken after the row's setup, so the input files it wrote belong to the state that must stay
    // as it was.
    const auto before = brisk_test::SnapshotFolder(f.dir);
    const std::string earlierFlv = brisk_test::ReadFileText(f.Path("out.flv"));
    std::vector<std::string> argv = {BRISK_ENCODE_PATH};
    // Only a leading @ is replaced: @out.flv becomes the path in the row's folder, while a dash or
    // a number passes through unchanged.
    for (const std::string& a : row.args) argv.push_back(a.rfind("@", 0) == 0 ? f.Path(a.substr(1)) : a);
    // Every row's statistics go to its own folder (which must stay empty);
    // the TMPDIR row names one that takes no files.
    const std::string tmp = std::string(row.name) == "unwritable_tmpdir_two_passes" ? "/proc" : f.Path("tmp");
    // Set in this process because both ways of starting the child let it inherit the environment;
    // it is removed again once the child has ended.
    setenv("TMPDIR", tmp.c_str(), 1);
    BoundedResult r;
    if (row.feed == Feed::kArgs) {
      RunLimits limits;
      limits.timeoutSeconds = 60;
      if (row.stdinFile) limits.stdinText = brisk_test::ReadFileText(f.Path(row.stdinFile));
      r = brisk_test::RunBounded(argv, limits);
    } else {
      // The error file lies beside the folder and not in it, as a new file inside would break the
      // comparison with the snapshot.
      r = RunFed(argv, row, f.dir + ".err");
    }
    unsetenv("TMPDIR");
    EXPECT_FALSE(r.timedOut) << Shown(r);
    EXPECT_EQ(r.signal, 0) << Shown(r);
    EXPECT_EQ(r.exitCode, row.exitCode) << Shown(r);
    // An empty message is found in any text, so rows without one check only the rest.
    EXPECT_NE(r.err.find(row.message), std::string::npos) << Shown(r);
    // The encoder libraries' own log lines must not reach the user; a refusal has to come in the
    // program's words.
    EXPECT_EQ(r.err.find("[aac @"), std::string::npos) << Shown(r);
    EXPECT_EQ(r.err.find("[libx264 @"), std::string::npos) << Shown(r);
    if (row.keepsEarlier) {
      EXPECT_EQ(brisk_test::SnapshotFolder(f.dir), before);
      EXPECT_EQ(brisk_test::ReadFileText(f.Path("out.flv")), earlierFlv);
    }
    // Holds for runs that succeed, fail or are cancelled. In the row that points TMPDIR at /proc
    // this folder is simply never used.
    EXPECT_TRUE(fs::is_empty(f.Path("tmp"))) << "statistics left behind";
    // After an unexpected exit code the output may still be the earlier text, so reading it would
    // only bury the real failure under others.
    if (row.check && r.exitCode == kExitOk) row.check(f, r.err);
    // Keeps the exit code and the messages of each row beside its folder for reading after the
    // run; the folder itself is wiped when the row next starts.
    std::ofstream(f.Path("../faults-" + std::string(row.name) + ".txt")) << r.exitCode << "\t" << r.err;
  }
}

}  // namespace
