// The tools' file rules (platform/foundation/output_file.h): a regular
// output appears only when committed, a failure leaves the earlier file,
// same-file outputs are refused, and devices and FIFOs are streamed, never
// created, truncated or removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/output_file.h"

namespace {

namespace fs = std::filesystem;
using brisk::FileIdentity;
using brisk::OutputFile;

std::string Folder(const std::string& name) {
  const std::string dir = std::string(BRISK_TEST_OUTPUT_DIR) + "/output-file-" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

size_t Entries(const std::string& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

TEST(OutputFile, AppearsOnlyWhenCommittedAndAFailureKeepsTheEarlierFile) {
  const std::string dir = Folder("commit"), path = dir + "/out.bin";
  Write(path, "earlier");
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(path, {})) << out.Error();
    EXPECT_FALSE(out.IsStream());
    EXPECT_EQ(fs::path(out.TemporaryPath()).parent_path(), fs::path(dir));
    ASSERT_TRUE(out.Write("new bytes"));
    EXPECT_EQ(Read(path), "earlier");  // nothing in place before the commit
    // Dropped without a commit: the temporary file goes, the earlier stays.
  }
  EXPECT_EQ(Read(path), "earlier");
  EXPECT_EQ(Entries(dir), 1u);
  OutputFile out;
  ASSERT_TRUE(out.Open(path, {}));
  std::string big(600000, 'x');  // more than the buffer
  ASSERT_TRUE(out.Write(big));
  ASSERT_TRUE(out.Finish()) << out.Error();
  EXPECT_EQ(Read(path), "earlier");  // finished but not yet in place
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Read(path), big);
  EXPECT_EQ(out.BytesWritten(), big.size());
  EXPECT_EQ(Entries(dir), 1u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);  // the replaced file's permissions
}

TEST(OutputFile, RefusesInputsDirectoriesAndFifosWithoutAReader) {
  const std::string dir = Folder("refusals"), input = dir + "/in.y4m";
  Write(input, "input");
  fs::create_hard_link(input, dir + "/hard.link");
  fs::create_symlink("in.y4m", dir + "/soft.link");
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  OutputFile::Rules rules;
  rules.inputs.push_back(FileIdentity::OfPath(input));
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {input, "the output is the same file as an input"},
      {dir + "/hard.link", "the output is the same file as an input"},
      {dir + "/soft.link", "the output is the same file as an input"},
      {dir, "the output is a directory"},
      {dir + "/pipe", "the output is a FIFO that no process reads"},
      {dir + "/missing/out", "cannot create a temporary file in " + dir + "/missing"},
      {"-", "standard output is not offered"},
      {"", "no output named"},
  };
  for (const Case& c : cases) {
    OutputFile out;
    EXPECT_FALSE(out.Open(c.path, rules)) << c.path;
    EXPECT_NE(out.Error().find(c.message), std::string::npos) << c.path << ": " << out.Error();
  }
  EXPECT_EQ(Read(input), "input");
  EXPECT_EQ(Entries(dir), 4u);  // in.y4m, the two links, the FIFO: nothing added, nothing removed
}

TEST(OutputFile, StreamsToDevicesAndStandardOutputWithoutRenaming) {
  OutputFile null;
  ASSERT_TRUE(null.Open("/dev/null", {})) << null.Error();
  EXPECT_TRUE(null.IsStream());
  EXPECT_TRUE(null.Write("bytes"));
  EXPECT_TRUE(null.Commit()) << null.Error();

  OutputFile full;
  ASSERT_TRUE(full.Open("/dev/full", {}));
  EXPECT_TRUE(full.Write("bytes"));  // buffered
  EXPECT_FALSE(full.Commit());
  EXPECT_EQ(full.ErrorNumber(), ENOSPC);
  EXPECT_NE(full.Error().find("/dev/full: writing the output failed: No space left on device"), std::string::npos)
      << full.Error();
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // Standard output where it is offered: here a file the test reads back.
  const std::string dir = Folder("stdout"), path = dir + "/captured";
  const int saved = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  OutputFile::Rules rules;
  rules.allowStdout = true;
  OutputFile out;
  const bool opened = out.Open("-", rules);
  const bool written = opened && out.Write("to standard output") && out.Commit();
  // Standard output that is one of the inputs is refused too.
  rules.inputs.push_back(FileIdentity::OfPath(path));
  OutputFile same;
  const bool sameOpened = same.Open("-", rules);
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(opened && written) << out.Error();
  EXPECT_FALSE(sameOpened);
  EXPECT_EQ(Read(path), "to standard output");
}

// A producer that writes the path itself (the plug-in): it gets the
// temporary name, and only a commit puts its file in place.
TEST(OutputFile, ReservesATemporaryNameForAProducer) {
  const std::string dir = Folder("reserve"), path = dir + "/out.flv";
  Write(path, "earlier");
  {
    OutputFile out;
    ASSERT_TRUE(out.Reserve(path, {})) << out.Error();
    EXPECT_EQ(out.ProducerPath(), out.TemporaryPath());
    Write(out.ProducerPath(), "half");  // the producer fails here
  }
  EXPECT_EQ(Read(path), "earlier");
  EXPECT_EQ(Entries(dir), 1u);
  OutputFile out;
  ASSERT_TRUE(out.Reserve(path, {}));
  Write(out.ProducerPath(), "whole");
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Read(path), "whole");
  EXPECT_EQ(Entries(dir), 1u);
  OutputFile::Rules rules;
  rules.allowStdout = true;
  OutputFile stream;
  ASSERT_TRUE(stream.Reserve("-", rules));
  EXPECT_EQ(stream.ProducerPath(), "/dev/stdout");
  ASSERT_TRUE(stream.Reserve("/dev/null", {}));
  EXPECT_EQ(stream.ProducerPath(), "/dev/null");
  EXPECT_TRUE(stream.Commit());
}

// A name as long as the file system takes gets a temporary name that fits
// (cut between characters, with the extension asked for); a longer one is
// refused with the reason.
TEST(OutputFile, LongNamesFitTheirTemporaryNameAndTooLongOnesAreRefused) {
  const std::string dir = Folder("long-names");
  std::string name;
  while (name.size() < 250) name += "\xc3\xa9";  // 2-byte characters, so a cut can land inside one
  name += "x.flv";
  ASSERT_EQ(name.size(), 255u);
  OutputFile::Rules rules;
  rules.temporaryExtension = "flv";
  OutputFile out;
  ASSERT_TRUE(out.Reserve(dir + "/" + name, rules)) << out.Error();
  const std::string temporary = fs::path(out.TemporaryPath()).filename().string();
  EXPECT_LE(temporary.size(), 255u);
  EXPECT_GE(temporary.size(), 254u);
  EXPECT_TRUE(temporary.ends_with(".flv")) << temporary;
  EXPECT_EQ(temporary.rfind(".\xc3\xa9", 0), 0u);
  EXPECT_NE(temporary.find("\xc3\xa9.brisk-"), std::string::npos) << "cut inside a character";
  Write(out.ProducerPath(), "whole");
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Read(dir + "/" + name), "whole");
  EXPECT_EQ(Entries(dir), 1u);

  OutputFile tooLong;
  EXPECT_FALSE(tooLong.Open(dir + "/" + std::string(252, 'n') + ".flv", {}));
  EXPECT_NE(tooLong.Error().find("the output's name is 256 bytes long; its file system takes at most 255"),
            std::string::npos)
      << tooLong.Error();
  EXPECT_EQ(Entries(dir), 1u);
}

TEST(OutputFile, TellsTwoOutputsOfOneTargetApart) {
  const std::string dir = Folder("targets");
  OutputFile a, b, c;
  ASSERT_TRUE(a.Open(dir + "/one", {}));
  ASSERT_TRUE(b.Open(dir + "/../output-file-targets/one", {}));
  ASSERT_TRUE(c.Open(dir + "/two", {}));
  EXPECT_TRUE(a.SameFileAs(b));
  EXPECT_FALSE(a.SameFileAs(c));
  OutputFile n1, n2;
  ASSERT_TRUE(n1.Open("/dev/null", {}));
  ASSERT_TRUE(n2.Open("/dev/null", {}));
  EXPECT_FALSE(n1.SameFileAs(n2));  // two streams may share a device
}

TEST(OpenForReading, ChecksWhatAnInputIs) {
  const std::string dir = Folder("inputs"), file = dir + "/in";
  Write(file, "data");
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  std::string error;
  int fd = brisk::OpenForReading(file, true, false, &error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_TRUE(FileIdentity::OfDescriptor(fd).SameAs(FileIdentity::OfPath(file)));
  close(fd);
  EXPECT_LT(brisk::OpenForReading(dir, false, false, &error), 0);
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  // A FIFO that must be read twice is refused before it is opened (an open
  // would wait for a writer).
  EXPECT_LT(brisk::OpenForReading(dir + "/pipe", true, false, &error), 0);
  EXPECT_NE(error.find("a FIFO, which cannot be read twice"), std::string::npos) << error;
  EXPECT_LT(brisk::OpenForReading(dir + "/none", false, false, &error), 0);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_LT(brisk::OpenForReading("-", false, false, &error), 0);  // standard input not offered
}

}  // namespace
