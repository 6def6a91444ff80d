// Paths as a user gives them to brisk-encode (the real program, as a child):
// a Linux path is bytes, so a byte 0xFF in the output's folder, in a preset's
// or a cue-point file's name or in TMPDIR reaches the file system unchanged
// through the plug-in, and a message shows it as \xFF; an output name as long
// as the file system takes is written (its temporary name is cut to fit), and
// a longer one is refused with a message that says why.  Every row gives its
// exit code and message, leaves no temporary file, and either writes its
// output or keeps the earlier one byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/encode/options.h"
#include "tests/tools/files.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace brisk_encode;

const std::string kEarlier = "AN EARLIER OUTPUT";

struct Folder {
  std::string dir;
  explicit Folder(const std::string& name) : dir(std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const { brisk_test::WriteFileText(Path(name), bytes); }
  void MakeFolder(const std::string& name) const { fs::create_directories(Path(name)); }
  // Every file below the folder, by its name from here.
  std::map<std::string, std::string> Snapshot(const std::string& sub = "") const {
    std::map<std::string, std::string> all;
    for (const auto& [name, what] : brisk_test::SnapshotFolder(sub.empty() ? dir : Path(sub))) {
      const std::string here = sub.empty() ? name : sub + "/" + name;
      all[here] = what;
      if (what == "<folder>") all.merge(Snapshot(here));
    }
    return all;
  }
};

const char* const kPreset =
    "<FLVCoreSettings><EncodeVideo><VideoCodec>vp6</VideoCodec><VideoDataRate>250000</VideoDataRate>"
    "<KeyFrameRate>10</KeyFrameRate></EncodeVideo></FLVCoreSettings>";
const char* const kCues =
    "<FLVCoreCuePoints><CuePoints><CuePoint><Time>200</Time><Type>navigation</Type><Name>intro</Name>"
    "</CuePoint></CuePoints></FLVCoreCuePoints>";

std::string Long(size_t bytes, const std::string& extension) {
  return std::string(bytes - extension.size(), 'n') + extension;
}

// The shape of the faults table (user_faults_test.cpp), so the two can be
// one table.
struct Row {
  const char* name;
  void (*setup)(const Folder&);
  // "@x" is x in the row's folder; leading NAME=value words set the
  // program's environment.
  std::vector<std::string> args;
  int exitCode;
  std::string message;  // found in standard error (a string: the long names are made)
  // The folder (the earlier output at -o among it) stays byte-identical;
  // else the run wrote its output there and left no other file.
  bool keepsEarlier;
};

TEST(UserPaths, PathsReachTheFileSystemAsTheyAreAndMessagesShowThem) {
  const std::string n255 = Long(255, ".flv"), n256 = Long(256, ".flv");
  const std::string f255 = Long(255, ".f4v"), b255 = Long(255, ".bin");
  // clang-format off
  const Row rows[] = {
      {"ff_in_output_folder", [](const Folder& f) { f.MakeFolder("dir\xff"); },
       {"-o", "@dir\xff/out.flv"}, kExitOk, "dir\\xFF/out.flv: 15 frames", false},
      {"ff_in_preset_name", [](const Folder& f) { f.Write("web\xff.xml", kPreset); },
       {"--preset", "@web\xff.xml", "-o", "@out.flv"}, kExitOk, "/out.flv: 15 frames", false},
      {"ff_in_cue_file_name", [](const Folder& f) { f.Write("cues\xff.xml", kCues); },
       {"--cues", "@cues\xff.xml", "-o", "@out.flv"}, kExitOk, "/out.flv: 15 frames", false},
      {"ff_in_tmpdir_two_passes", [](const Folder& f) { f.MakeFolder("tmp\xff"); },
       {"TMPDIR=@tmp\xff", "--passes", "2", "-o", "@out.flv"}, kExitOk, "/out.flv: 15 frames", false},
      {"ff_in_tmpdir_to_stdout", [](const Folder& f) { f.MakeFolder("tmp\xff"); },
       {"TMPDIR=@tmp\xff", "-o", "-"}, kExitOk, "wrote -: 15 frames", true},
      {"ff_in_missing_folder", nullptr,
       {"-o", "@gone\xff/out.flv"}, kExitOutput, "gone\\xFF/out.flv: cannot create a temporary file in", true},
      {"ff_in_missing_preset", [](const Folder& f) { f.MakeFolder("dir\xff"); },
       {"--preset", "@none\xff.xml", "-o", "@dir\xff/out.flv"}, kExitInput,
       "none\\xFF.xml: cannot open: No such file or directory", true},
      {"name_of_255_bytes", nullptr, {"-o", "@" + n255}, kExitOk, n255 + ": 15 frames", false},
      {"name_of_255_bytes_f4v", nullptr, {"--video", "h264", "-o", "@" + f255}, kExitOk, f255 + ": 15 frames", false},
      {"name_of_255_bytes_other_extension", nullptr, {"--format", "flv", "-o", "@" + b255}, kExitOk,
       b255 + ": 15 frames", false},
      {"name_of_256_bytes", nullptr, {"-o", "@" + n256}, kExitOutput,
       n256 + ": the output's name is 256 bytes long; its file system takes at most 255", true},
  };
  // clang-format on
  for (const Row& row : rows) {
    Folder f(std::string("user-paths-") + row.name);
    if (row.setup) row.setup(f);
    std::vector<std::string> argv;
    std::string output;
    bool options = false;
    for (std::string a : row.args) {
      if (a.rfind("@", 0) == 0) a = f.Path(a.substr(1));
      const size_t at = a.find("=@");
      if (!options && at != std::string::npos && a[0] != '-') {
        if (argv.empty()) argv.push_back("env");
        argv.push_back(a.substr(0, at + 1) + f.Path(a.substr(at + 2)));
        continue;
      }
      if (!options) argv.insert(argv.end(), {BRISK_ENCODE_PATH, "--duration", "0.5", "--size", "64x48"});
      options = true;
      if (!argv.empty() && argv.back() == "-o") output = a;
      argv.push_back(a);
    }
    const bool file = output != "-" && fs::is_directory(fs::path(output).parent_path());
    if (file && fs::path(output).filename().string().size() <= 255) brisk_test::WriteFileText(output, kEarlier);
    const auto before = f.Snapshot();

    const brisk_test::BoundedResult r = brisk_test::RunBounded(argv, {});
    const std::string shown = std::string(row.name) + ": exit " + std::to_string(r.exitCode) + ": " + r.err;
    EXPECT_FALSE(r.timedOut) << shown;
    EXPECT_EQ(r.exitCode, row.exitCode) << shown;
    EXPECT_NE(r.err.find("brisk-encode: " + std::string(row.exitCode == kExitOk ? "wrote " : "")), std::string::npos)
        << shown;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << shown;
    const auto after = f.Snapshot();
    if (row.keepsEarlier) {
      EXPECT_EQ(after, before) << shown;
    } else {
      // The same names (no temporary file left), the output new.
      ASSERT_EQ(after.size(), before.size()) << shown;
      for (auto a = after.begin(), b = before.begin(); a != after.end(); ++a, ++b) EXPECT_EQ(a->first, b->first);
      const std::string written = brisk_test::ReadFileText(output);
      if (output.ends_with(".f4v")) {
        EXPECT_EQ(written.substr(4, 4), "ftyp") << shown;
      } else {
        EXPECT_EQ(written.substr(0, 3), "FLV") << shown;
      }
      if (brisk_test::ToolAvailable("ffprobe")) {
        EXPECT_EQ(brisk_test::FfprobeErrors(output), "") << shown;
      }
    }
    if (output == "-") {
      EXPECT_EQ(r.out.substr(0, 3), "FLV") << shown;
    }
  }
}

}  // namespace
