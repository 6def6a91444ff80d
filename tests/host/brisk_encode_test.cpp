// brisk-encode as a user runs it: the real program as a child, within a
// time bound.  Bad usage, unreadable inputs, unwritable outputs, a missing
// plug-in and a cancelled run each end with their documented exit code and
// a message, and never leave a file behind or change an earlier one; a
// run that succeeds leaves the file it was asked for; --check runs every
// input through the job without the plug-in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/encode/options.h"
#include "tests/tools/files.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using brisk_test::BoundedResult;
using brisk_test::RunBounded;
using brisk_test::RunLimits;
using namespace brisk_encode;

std::string Read(const std::string& path) { return brisk_test::ReadFileText(path); }
void Write(const std::string& path, const std::string& bytes) { brisk_test::WriteFileText(path, bytes); }

std::string Y4M(int w, int h, int frames) {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 C420jpeg\n";
  for (int n = 0; n < frames; ++n) s += "FRAME\n" + std::string(size_t(w * h * 3 / 2), char(40 + n));
  return s;
}

// A WAV file of a tenth of a second of silence (mono, 16 bits, 8 kHz).
std::string Wav() {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
  };
  std::string s = "RIFF";
  le(s, 36 + 1600, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);
  le(s, 1, 2);
  le(s, 8000, 4);
  le(s, 16000, 4);
  le(s, 2, 2);
  le(s, 16, 2);
  s += "data";
  le(s, 1600, 4);
  return s + std::string(1600, '\0');
}

struct Folder {
  std::string dir;
  explicit Folder(const std::string& name) : dir(std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(Path("clip.y4m"), Y4M(32, 16, 5));
    Write(Path("out.flv"), "AN EARLIER OUTPUT");
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::map<std::string, std::string> Snapshot() const { return brisk_test::SnapshotFolder(dir); }
};

BoundedResult Encode(const Folder& f, std::vector<std::string> args, RunLimits limits = {}) {
  for (std::string& a : args)
    if (a.rfind("@", 0) == 0) a = f.Path(a.substr(1));
  args.insert(args.begin(), BRISK_ENCODE_PATH);
  return RunBounded(args, limits);
}

std::string Shown(const BoundedResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + ": " + r.err;
}

struct Row {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;
  void (*setup)(const Folder&) = nullptr;
  int64_t fileSizeLimit = -1;  // bytes; -1: none
};

// Each row in its own folder: the exit code, the message, and the folder
// as it was (the earlier out.flv unchanged, no temporary file).
TEST(BriskEncode, EveryFailureHasItsExitCodeAndLeavesEveryFileAsItWas) {
  // clang-format off
  const Row rows[] = {
      {"bad_option", {"--bogus", "-o", "@out.flv"}, kExitUsage, "unknown option --bogus"},
      {"bad_value", {"--kbps", "0", "-o", "@out.flv"}, kExitUsage, "--kbps needs a video bit rate"},
      {"no_output", {"@clip.y4m"}, kExitUsage, "no output: give -o OUTPUT"},
      {"missing_input", {"@none.y4m", "-o", "@out.flv"}, kExitInput, "none.y4m: cannot open: No such file or directory"},
      {"malformed_input", {"@bad.y4m", "-o", "@out.flv"}, kExitInput, "not a YUV4MPEG2 file",
       [](const Folder& f) { Write(f.Path("bad.y4m"), "RIFF nonsense\n"); }},
      {"huge_input", {"@huge.y4m", "-o", "@out.flv"}, kExitInput, "bad width",
       [](const Folder& f) { Write(f.Path("huge.y4m"), "YUV4MPEG2 W99999 H99999 F25:1\n"); }},
      {"truncated_input", {"@cut.y4m", "--check", "-o", "@out.flv"}, kExitInput, "frame 4: truncated",
       [](const Folder& f) { Write(f.Path("cut.y4m"), Y4M(32, 16, 5).substr(0, 3000)); }},
      {"malformed_audio", {"@clip.y4m", "--audio", "@bad.wav", "-o", "@out.flv"}, kExitInput, "not a WAV file",
       [](const Folder& f) { Write(f.Path("bad.wav"), "RIFF"); }},
      {"missing_preset", {"--preset", "@none.xml", "-o", "@out.flv"}, kExitInput, "none.xml: cannot open"},
      {"cues_fifo", {"--cues", "@cues.xml", "-o", "@out.flv"}, kExitInput, "a FIFO, which cannot be read twice",
       [](const Folder& f) { mkfifo(f.Path("cues.xml").c_str(), 0600); }},
      {"input_as_output", {"@clip.y4m", "--format", "flv", "-o", "@clip.y4m"}, kExitOutput,
       "the output is the same file as an input"},
      {"sound_as_output", {"--audio", "@tone.wav", "--format", "flv", "-o", "@tone.wav"}, kExitOutput,
       "the output is the same file as an input", [](const Folder& f) { Write(f.Path("tone.wav"), Wav()); }},
      {"missing_folder", {"-o", "@no/out.flv"}, kExitOutput, "cannot create a temporary file in"},
      {"folder_as_output", {"--format", "flv", "-o", "@sub"}, kExitOutput, "the output is a directory",
       [](const Folder& f) { fs::create_directory(f.Path("sub")); }},
      {"fifo_without_reader", {"-o", "@pipe.flv"}, kExitOutput, "the output is a FIFO that no process reads",
       [](const Folder& f) { mkfifo(f.Path("pipe.flv").c_str(), 0600); }},
      {"f4v_to_a_device", {"--format", "f4v", "-o", "/dev/null"}, kExitOutput, "F4V needs a regular file"},
      {"plugin_missing", {"--plugin", "@none.so", "-o", "@out.flv"}, kExitUnavailable, "cannot load the writer plug-in"},
      {"unwritable_output", {"-o", "/proc/brisk-encode-test.flv"}, kExitOutput,
       "/proc/brisk-encode-test.flv: cannot create a temporary file in /proc"},
      {"full_disk", {"@clip.y4m", "--format", "flv", "-o", "/dev/full"}, kExitOutput,
       "kVErrDiskFull (0xc00b0002)"},
      {"file_size_limit_f4v", {"--duration", "1", "--video", "h264", "-o", "@out.f4v"}, kExitOutput,
       "kVErrFileWrite (0xc00c0004)", nullptr, 16 * 1024},
      {"file_size_limit", {"--duration", "4", "-o", "@out.flv"}, kExitOutput, "kVErrFileWrite (0xc00c0004)",
       nullptr, 64 * 1024},
  };
  // clang-format on
  for (const Row& row : rows) {
    Folder f(std::string("encode-") + row.name);
    if (row.setup) row.setup(f);
    const auto before = f.Snapshot();
    RunLimits limits;
    limits.fileSizeLimit = row.fileSizeLimit;
    const BoundedResult r = Encode(f, row.args, limits);
    EXPECT_FALSE(r.timedOut) << row.name;
    EXPECT_EQ(r.exitCode, row.exitCode) << row.name << ": " << Shown(r);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << row.name << ": " << Shown(r);
    EXPECT_EQ(r.err.rfind("brisk-encode: ", 0), 0u) << row.name << ": " << r.err;
    EXPECT_EQ(f.Snapshot(), before) << row.name;
    std::ofstream(f.Path("result.txt")) << row.name << "\t" << r.exitCode << "\t" << r.err;
  }
}

// A device node as the output is handed over as it is and never removed,
// whether the run writes to it or only checks.
TEST(BriskEncode, ADeviceNodeAsOutputIsNeverRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "not running as root: mknod needs root, so the device-node row is skipped";
  Folder f("encode-device-node");
  ASSERT_EQ(mknod(f.Path("null.flv").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const auto before = f.Snapshot();
  BoundedResult r = Encode(f, {"@clip.y4m", "-o", "@null.flv"});
  EXPECT_EQ(r.exitCode, kExitOk) << Shown(r);
  EXPECT_EQ(f.Snapshot(), before);
  r = Encode(f, {"@clip.y4m", "--check", "-o", "@null.flv"});
  EXPECT_EQ(r.exitCode, kExitOk) << Shown(r);
  EXPECT_EQ(f.Snapshot(), before);
}

TEST(BriskEncode, HelpAndVersion) {
  Folder f("encode-help");
  BoundedResult r = Encode(f, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("usage: brisk-encode", 0), 0u);
  EXPECT_NE(r.out.find("130 cancelled"), std::string::npos);
  r = Encode(f, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("brisk-encode ", 0), 0u);
}

// ffmpeg's Y4M through standard input, every frame converted and pushed
// (to nowhere: --check), the sound from a WAV file.
TEST(BriskEncode, ReadsY4MFromAPipeAndWavAlongside) {
  if (!brisk_test::ToolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  Folder f("encode-pipe");
  const brisk_test::ToolResult y4m =
      brisk_test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25",
                           "-frames:v", "25", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"});
  ASSERT_EQ(y4m.exitCode, 0) << y4m.err;
  ASSERT_EQ(brisk_test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=32000:duration=2", "-c:a", "pcm_s24le", "-y",
                                 f.Path("tone.wav")})
                .exitCode,
            0);
  RunLimits limits;
  limits.stdinText = y4m.out;
  const BoundedResult r = Encode(f, {"-", "--audio", "@tone.wav", "--check", "-o", "@out.flv"}, limits);
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_NE(r.err.find("checked: 25 frames of 96x64 at 25.000 fps, 32000 sample frames of sound at 32000 Hz"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Read(f.Path("out.flv")), "AN EARLIER OUTPUT");  // --check writes nothing
}

// SIGTERM (as Ctrl-C) ends the run at its next frame with 130; nothing is
// left, an earlier output stays.
TEST(BriskEncode, ACancelledRunLeavesNothing) {
  Folder f("encode-cancel");
  const auto before = f.Snapshot();
  const std::string cmd = std::string("'") + BRISK_ENCODE_PATH + "' --check --duration 3000 --size 1920x1080 -q -o '" +
                          f.Path("out.flv") + "' & pid=$!; sleep 1; kill -TERM $pid; wait $pid; echo exit=$?";
  const brisk_test::ToolResult r = brisk_test::RunTool({"sh", "-c", cmd});
  EXPECT_NE(r.out.find("exit=130"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_EQ(f.Snapshot(), before);
}

}  // namespace

namespace {

// A two-pass encode stopped by SIGTERM (as Ctrl-C) in its first pass ends
// the pass through the writer: exit 130, no output, and the statistics
// files of the first pass gone from the host's temporary folder.
TEST(BriskEncode, ACancelledTwoPassEncodeLeavesNoStatistics) {
  Folder f("encode-cancel-two-passes");
  const std::string temp = f.Path("tmp");
  fs::create_directories(temp);
  const auto before = f.Snapshot();
  const std::string cmd = "TMPDIR='" + temp + "' '" + BRISK_ENCODE_PATH +
                          "' --passes 2 --duration 600 --no-audio -q -o '" + f.Path("out.flv") +
                          "' & pid=$!; sleep 1; ls '" + temp +
                          "' | grep -c fpf; kill -TERM $pid; wait $pid; echo exit=$?";
  const brisk_test::ToolResult r = brisk_test::RunTool({"sh", "-c", cmd});
  EXPECT_NE(r.out.find("exit=130"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("2\n", 0), 0u) << "the first pass was writing its two statistics files: " << r.out;
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_EQ(f.Snapshot(), before);
  EXPECT_TRUE(fs::is_empty(temp));
}

// Standard output into another program: the FLV arrives whole.
TEST(BriskEncode, WritesToStandardOutputThroughAPipe) {
  if (!brisk_test::ToolAvailable("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  Folder f("encode-stdout");
  const std::string cmd = std::string("'") + BRISK_ENCODE_PATH + "' --duration 1 -q -o - | cat > '" +
                          f.Path("piped.flv") + "'; echo exit=$?";
  const brisk_test::ToolResult r = brisk_test::RunTool({"sh", "-c", cmd});
  EXPECT_NE(r.out.find("exit=0"), std::string::npos) << r.err;
  const brisk_test::ToolResult probe =
      brisk_test::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames", "-of", "csv=p=0", f.Path("piped.flv")});
  EXPECT_EQ(probe.err, "");
  EXPECT_EQ(probe.out, "30\n");
}

}  // namespace
