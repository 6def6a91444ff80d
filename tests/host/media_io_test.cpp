// The media readers our tools share (brisk_media_io): good files, pipes,
// and malformed, truncated and oversized inputs, each refused with a
// message that says where.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/media/y4m.h"

namespace {

namespace fs = std::filesystem;
using brisk::Y4MInfo;
using brisk::Y4MLayout;
using brisk::Y4MReader;

std::string OutPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

// frames of a w x h clip with the given chroma tag; each plane byte tells
// its frame, plane and position.
std::string Clip(int w, int h, int frames, const std::string& chroma = "C420jpeg", const std::string& rate = "F30:1") {
  Y4MInfo info;
  std::string error;
  const std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " " + rate + " Ip A1:1" +
                             (chroma.empty() ? "" : " " + chroma);
  EXPECT_TRUE(Y4MReader::ParseHeader(header, &info, &error)) << error;
  std::string s = header + "\n";
  const size_t luma = size_t(w) * h, chromaBytes = size_t(info.ChromaWidth()) * info.ChromaHeight();
  for (int n = 0; n < frames; ++n) {
    s += n % 2 ? "FRAME Ixyz\n" : "FRAME\n";  // frame headers may carry parameters
    for (size_t i = 0; i < luma; ++i) s += char(16 + (n * 7 + i) % 200);
    for (size_t i = 0; i < 2 * chromaBytes; ++i) s += char(128 + n + (i < chromaBytes ? 1 : 2));
  }
  return s;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(Y4MHeader, AcceptsEveryLayoutItReads) {
  struct Case {
    const char* tag;
    Y4MLayout layout;
    size_t frameBytes;  // of a 33 x 17 picture
  } cases[] = {
      {"", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},        {" C420jpeg", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420mpeg2", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9}, {" C420paldv", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},    {" C422", Y4MLayout::k422, 33 * 17 + 2 * 17 * 17},
      {" C444", Y4MLayout::k444, 3 * 33 * 17},             {" Cmono", Y4MLayout::kMono, 33 * 17},
  };
  for (const Case& c : cases) {
    Y4MInfo info;
    std::string error;
    EXPECT_TRUE(Y4MReader::ParseHeader(std::string("YUV4MPEG2 W33 H17 F30000:1001 Ip A1:1") + c.tag + " XYSCSS=420",
                                       &info, &error))
        << c.tag << ": " << error;
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 17);
    EXPECT_EQ(info.layout, c.layout) << c.tag;
    EXPECT_NEAR(info.Fps(), 29.97, 0.01);
    EXPECT_EQ(info.FrameBytes(), c.frameBytes) << c.tag;
  }
  // Any positive 32-bit ratio is a rate the reader takes; whether it can be
  // coded is the encoder's question.
  Y4MInfo info;
  std::string error;
  for (const char* rate : {"F1:2147483647", "F2147483647:1", "F1:1000", "F24000:1001"})
    EXPECT_TRUE(Y4MReader::ParseHeader(std::string("YUV4MPEG2 W8 H8 ") + rate, &info, &error)) << rate << error;
}

TEST(Y4MHeader, RefusesWhatItCannotRead) {
  const char* bad[] = {
      "YUV4MPEG2 W64 H48 F30:1 C420p10", "YUV4MPEG2 W64 H48 F30:1 C411",   "YUV4MPEG2 W64 H48",
      "YUV4MPEG2 W64 F30:1",             "YUV4MPEG2 W0 H48 F30:1",         "YUV4MPEG2 W99999999999999999999 H48 F30:1",
      "YUV4MPEG2 W16385 H48 F30:1",      "YUV4MPEG2 W64 H48 F0:1",         "YUV4MPEG2 W64 H48 F30:0",
      "YUV4MPEG2 W64 H48 F0:0",          "YUV4MPEG2 W64 H48 F-30:1",       "YUV4MPEG2 W64 H48 F2147483648:1",
      "YUV4MPEG2 W64 H48 F30",           "YUV4MPEG2 W-4 H48 F30:1",        "YUV4MPEG2 W64 H48 F30:1 Q7",
      "YUV4MPEG W64 H48 F30:1",          "MPEG2 W64 H48 F30:1",            "YUV4MPEG2W64 H48 F30:1",
  };
  for (const char* h : bad) {
    Y4MInfo info;
    std::string error;
    EXPECT_FALSE(Y4MReader::ParseHeader(h, &info, &error)) << h;
    EXPECT_FALSE(error.empty()) << h;
  }
}

TEST(Y4MReader, ReadsEveryLayoutAndRewinds) {
  for (const char* chroma : {"C420jpeg", "C422", "C444", "Cmono"}) {
    const std::string path = OutPath(std::string("three-") + chroma + ".y4m");
    Write(path, Clip(35, 21, 3, chroma));
    Y4MReader r;
    ASSERT_TRUE(r.Open(path, true)) << r.Error();
    std::vector<uint8_t> y, u, v;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(r.Next(y, u, v), 1) << chroma << ": " << r.Error();
      EXPECT_EQ(y[0], 16 + i * 7) << chroma;
      if (r.Info().layout != Y4MLayout::kMono) {
        EXPECT_EQ(u.back(), 128 + i + 1) << chroma;
        EXPECT_EQ(v.back(), 128 + i + 2) << chroma;
      }
    }
    EXPECT_EQ(y.size(), size_t(35 * 21));
    EXPECT_EQ(u.size(), size_t(r.Info().ChromaWidth()) * r.Info().ChromaHeight());
    EXPECT_EQ(r.FrameCountHint(), 3);
    EXPECT_EQ(r.Next(y, u, v), 0);
    ASSERT_TRUE(r.Rewind());
    EXPECT_EQ(r.Next(y, u, v), 1);
  }
}

TEST(Y4MReader, RefusesTruncatedDamagedAndMissingFiles) {
  const std::string path = OutPath("two.y4m");
  const std::string clip = Clip(32, 16, 2);
  Write(path, clip.substr(0, clip.size() - 10));
  Y4MReader r;
  ASSERT_TRUE(r.Open(path));
  std::vector<uint8_t> y, u, v;
  EXPECT_EQ(r.Next(y, u, v), 1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("frame 2: truncated"), std::string::npos) << r.Error();
  EXPECT_NE(r.Error().find("two.y4m"), std::string::npos) << r.Error();

  // A header that claims a wider picture than the data holds: the second
  // frame header is not where it should be.
  std::string wrong = Clip(32, 16, 3);
  wrong.replace(wrong.find("W32"), 3, "W31");
  Write(OutPath("wrong.y4m"), wrong);
  ASSERT_TRUE(r.Open(OutPath("wrong.y4m"))) << r.Error();
  EXPECT_EQ(r.Next(y, u, v), 1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("no FRAME header"), std::string::npos) << r.Error();

  EXPECT_FALSE(r.Open(OutPath("no-such.y4m")));
  EXPECT_NE(r.Error().find("No such file"), std::string::npos) << r.Error();
  Write(OutPath("empty.y4m"), "");
  EXPECT_FALSE(r.Open(OutPath("empty.y4m")));
  EXPECT_FALSE(r.Open(BRISK_TEST_OUTPUT_DIR));  // a directory
  EXPECT_NE(r.Error().find("directory"), std::string::npos) << r.Error();
  Write(OutPath("long-header.y4m"), "YUV4MPEG2 W8 H8 F30:1 X" + std::string(5000, 'a') + "\n");
  EXPECT_FALSE(r.Open(OutPath("long-header.y4m")));
}

// A header that claims the largest picture, followed by a few bytes: a file
// is refused from its size before the frame is read, and a pipe costs only
// the memory of the bytes that really came.
TEST(Y4MReader, AHugeClaimedPictureCostsNothingUntilItsDataArrives) {
  const std::string bytes = "YUV4MPEG2 W16384 H16384 F25:1\nFRAME\n" + std::string(1000, 'x');
  const std::string path = OutPath("huge.y4m");
  Write(path, bytes);
  Y4MReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  std::vector<uint8_t> y, u, v;
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("truncated"), std::string::npos) << r.Error();
  EXPECT_EQ(y.capacity(), 0u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fds[1]);
  });
  const std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  EXPECT_FALSE(r.Open(pipePath, true));  // a pipe cannot be read twice
  ASSERT_TRUE(r.Open(pipePath)) << r.Error();
  EXPECT_EQ(r.FrameCountHint(), -1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("truncated"), std::string::npos) << r.Error();
  EXPECT_LE(y.capacity(), size_t(4) << 20);
  EXPECT_FALSE(r.Rewind());
  writer.join();
  close(fds[0]);
}

TEST(Y4MReader, ReadsStandardInput) {
  const std::string path = OutPath("stdin.y4m");
  Write(path, Clip(16, 16, 2));
  const int saved = dup(0);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  Y4MReader r;
  const bool opened = r.Open("-");
  std::vector<uint8_t> y, u, v;
  const int first = opened ? r.Next(y, u, v) : -2;
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(opened) << r.Error();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(r.Next(y, u, v), 1);
  EXPECT_EQ(r.Next(y, u, v), 0);
}

}  // namespace
