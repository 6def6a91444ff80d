// The media readers our tools share (brisk_media_io): good files, pipes,
// and malformed, truncated and oversized inputs, each refused with a
// message that says where.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/media/frames.h"
#include "host/media/wav.h"
#include "host/media/y4m.h"

namespace {

namespace fs = std::filesystem;
using brisk::WavReader;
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

// Bytes written into a pipe by a thread of their own, as a producer on the
// other side of a shell pipe would; Path() names the read end.
class PipeFeeder {
 public:
  explicit PipeFeeder(std::string bytes) : bytes_(std::move(bytes)) {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    writer_ = std::thread([this] {
      size_t done = 0;
      while (fds_[1] >= 0 && done < bytes_.size()) {
        const ssize_t n = write(fds_[1], bytes_.data() + done, bytes_.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      if (fds_[1] >= 0) close(fds_[1]);
    });
  }
  ~PipeFeeder() {
    writer_.join();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  std::string Path() const { return "/dev/fd/" + std::to_string(fds_[0]); }

 private:
  std::string bytes_;
  int fds_[2];
  std::thread writer_;
};

TEST(Y4MHeader, AcceptsEveryLayoutItReads) {
  struct Case {
    const char* tag;
    Y4MLayout layout;
    size_t frameBytes;  // of a 33 x 17 picture
  } cases[] = {
      {"", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420jpeg", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420mpeg2", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420paldv", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C420", Y4MLayout::k420, 33 * 17 + 2 * 17 * 9},
      {" C422", Y4MLayout::k422, 33 * 17 + 2 * 17 * 17},
      {" C444", Y4MLayout::k444, 3 * 33 * 17},
      {" Cmono", Y4MLayout::kMono, 33 * 17},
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
  // clang-format off
  const char* bad[] = {
      "YUV4MPEG2 W64 H48 F30:1 C420p10", "YUV4MPEG2 W64 H48 F30:1 C411",   "YUV4MPEG2 W64 H48",
      "YUV4MPEG2 W64 F30:1",             "YUV4MPEG2 W0 H48 F30:1",         "YUV4MPEG2 W99999999999999999999 H48 F30:1",
      "YUV4MPEG2 W16385 H48 F30:1",      "YUV4MPEG2 W64 H48 F0:1",         "YUV4MPEG2 W64 H48 F30:0",
      "YUV4MPEG2 W64 H48 F0:0",          "YUV4MPEG2 W64 H48 F-30:1",       "YUV4MPEG2 W64 H48 F2147483648:1",
      "YUV4MPEG2 W64 H48 F30",           "YUV4MPEG2 W-4 H48 F30:1",        "YUV4MPEG2 W64 H48 F30:1 Q7",
      "YUV4MPEG W64 H48 F30:1",          "MPEG2 W64 H48 F30:1",            "YUV4MPEG2W64 H48 F30:1",
  };
  // clang-format on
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

  PipeFeeder pipe(bytes);
  EXPECT_FALSE(r.Open(pipe.Path(), true));  // a pipe cannot be read twice
  ASSERT_TRUE(r.Open(pipe.Path())) << r.Error();
  EXPECT_EQ(r.FrameCountHint(), -1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("truncated"), std::string::npos) << r.Error();
  EXPECT_LE(y.capacity(), size_t(4) << 20);
  EXPECT_FALSE(r.Rewind());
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

// ---------------------------------------------------------------------------
// WAV

void Le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xff);
}

// A WAV file: format tag, channels, rate, bits, the sample bytes; extras
// are chunks put between the format and the data chunk.
std::string Wav(uint16_t tag, int channels, uint32_t rate, int bits, const std::string& data,
                const std::string& extra = "", bool extensible = false, uint32_t dataSize = UINT32_MAX - 1) {
  std::string fmt;
  const int block = channels * bits / 8;
  Le(fmt, extensible ? 0xFFFE : tag, 2);
  Le(fmt, uint64_t(channels), 2);
  Le(fmt, rate, 4);
  Le(fmt, uint64_t(rate) * uint64_t(block), 4);
  Le(fmt, uint64_t(block), 2);
  Le(fmt, uint64_t(bits), 2);
  if (extensible) {
    Le(fmt, 22, 2);
    Le(fmt, uint64_t(bits), 2);
    Le(fmt, channels == 1 ? 4 : 3, 4);
    Le(fmt, tag, 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  }
  std::string body = "WAVE";
  body += "fmt ";
  Le(body, fmt.size(), 4);
  body += fmt;
  body += extra;
  body += "data";
  Le(body, dataSize == UINT32_MAX - 1 ? data.size() : dataSize, 4);
  body += data;
  std::string file = "RIFF";
  Le(file, body.size(), 4);
  return file + body;
}

std::vector<float> ReadAll(WavReader& r) {
  std::vector<float> all, part;
  for (int64_t n; (n = r.Read(part, 3)) > 0;) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WavReader, ReadsEverySampleFormToFloat) {
  std::string s8, s16, s24, s32, f32, f64;
  for (int v : {0, 255, 128}) Le(s8, uint64_t(v), 1);  // -1, ~+1, 0
  for (int v : {-32768, 32767, 0}) Le(s16, uint64_t(uint16_t(int16_t(v))), 2);
  for (int v : {-8388608, 8388607, 0}) Le(s24, uint64_t(uint32_t(v)) & 0xffffff, 3);
  for (int64_t v : {int64_t(INT32_MIN), int64_t(INT32_MAX), int64_t(0)}) Le(s32, uint64_t(uint32_t(int32_t(v))), 4);
  for (float v : {-1.0f, 1.0f, 0.0f}) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Le(f32, u, 4);
  }
  for (double v : {-1.0, 1.0, 0.0}) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Le(f64, u, 8);
  }
  struct Case {
    const char* name;
    uint16_t tag;
    int bits;
    const std::string* data;
    bool extensible;
  } cases[] = {{"pcm8", 1, 8, &s8, false},    {"pcm16", 1, 16, &s16, false},   {"pcm24", 1, 24, &s24, false},
               {"pcm32", 1, 32, &s32, false}, {"float32", 3, 32, &f32, false}, {"float64", 3, 64, &f64, false},
               {"ext16", 1, 16, &s16, true},  {"extfloat", 3, 32, &f32, true}};
  for (const Case& c : cases) {
    const std::string path = OutPath(std::string("wav-") + c.name + ".wav");
    // A LIST chunk of odd size (with its pad byte) before the data.
    std::string list = "LIST";
    Le(list, 3, 4);
    list += "abc";
    list += '\0';
    Write(path, Wav(c.tag, 1, 22050, c.bits, *c.data, list, c.extensible));
    WavReader r;
    ASSERT_TRUE(r.Open(path)) << c.name << ": " << r.Error();
    EXPECT_EQ(r.Info().sampleRate, 22050);
    EXPECT_EQ(r.Info().channels, 1);
    EXPECT_EQ(r.Info().frames, 3);
    const std::vector<float> got = ReadAll(r);
    ASSERT_EQ(got.size(), 3u) << c.name;
    EXPECT_NEAR(got[0], -1.0f, 1e-6) << c.name;
    EXPECT_NEAR(got[1], 1.0f, 0.01) << c.name;
    EXPECT_EQ(got[2], 0.0f) << c.name;
  }
}

TEST(WavReader, RefusesMalformedTruncatedAndHugeHeaders) {
  std::string stereo16;
  for (int i = 0; i < 8; ++i) Le(stereo16, uint64_t(i * 1000), 2);
  const std::string good = Wav(1, 2, 48000, 16, stereo16);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "shorter than a RIFF header"},
      {"not_riff", "RIFX" + good.substr(4), "no RIFF/WAVE header"},
      {"rf64", "RF64" + good.substr(4), "RF64"},
      {"three_channels", Wav(1, 3, 48000, 16, std::string(12, '\0')), "3 channels"},
      {"no_rate", Wav(1, 2, 0, 16, stereo16), "sample rate 0"},
      {"huge_rate", Wav(1, 2, 4000000000u, 16, stereo16), "sample rate 4000000000"},
      {"twelve_bits", Wav(1, 2, 48000, 12, stereo16), "12-bit PCM"},
      {"adpcm", Wav(2, 2, 48000, 16, stereo16), "format 2"},
      {"huge_data", Wav(1, 2, 48000, 16, stereo16, "", false, 2000000000u), "truncated"},
      {"part_frame", Wav(1, 2, 48000, 16, stereo16 + "x"), "not whole sample frames"},
      {"no_data", good.substr(0, 36), "no data chunk"},
      {"cut_format", good.substr(0, 24), "format chunk is cut"},
      {"huge_chunk", good.substr(0, 36) + "JUNK" + std::string("\xff\xff\xff\x7f", 4), "truncated: a 'JUNK' chunk"},
  };
  for (const Case& c : cases) {
    const std::string path = OutPath(std::string("bad-") + c.name + ".wav");
    Write(path, c.bytes);
    WavReader r;
    EXPECT_FALSE(r.Open(path)) << c.name;
    EXPECT_NE(r.Error().find(c.message), std::string::npos) << c.name << ": " << r.Error();
    EXPECT_NE(r.Error().find(path), std::string::npos) << c.name << ": " << r.Error();
  }
  WavReader r;
  EXPECT_FALSE(r.Open(BRISK_TEST_OUTPUT_DIR));
}

// ffmpeg writing to a pipe cannot go back for the sizes: the stream is read
// to its end.
TEST(WavReader, ReadsAStreamWithoutSizesToItsEnd) {
  std::string data;
  for (int i = 0; i < 1000; ++i) Le(data, uint64_t(uint16_t(int16_t(i * 30))), 2);
  const std::string bytes = Wav(1, 1, 8000, 16, data, "", false, 0xFFFFFFFFu);
  PipeFeeder pipe(bytes);
  WavReader r;
  ASSERT_TRUE(r.Open(pipe.Path())) << r.Error();
  EXPECT_EQ(r.Info().frames, -1);
  const std::vector<float> got = ReadAll(r);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_NEAR(got[999], 999 * 30 / 32768.0, 1e-6);
}

// ---------------------------------------------------------------------------
// BGRA frames, the conversion of Y4M pictures, the pattern and its tone

TEST(BgraReader, ReadsWholeFramesAndRefusesPartOnes) {
  const std::string path = OutPath("two.bgra");
  Write(path, std::string(2 * 4 * 3 * 4, 'a'));
  brisk::BgraReader r;
  ASSERT_TRUE(r.Open(path, 4, 3, true)) << r.Error();
  EXPECT_EQ(r.FrameCount(), 2);
  std::vector<uint8_t> f;
  EXPECT_EQ(r.Next(f), 1);
  EXPECT_EQ(r.Next(f), 1);
  EXPECT_EQ(r.Next(f), 0);
  ASSERT_TRUE(r.Rewind());
  EXPECT_EQ(r.Next(f), 1);
  Write(OutPath("odd.bgra"), std::string(50, 'a'));
  EXPECT_FALSE(r.Open(OutPath("odd.bgra"), 4, 3));
  EXPECT_NE(r.Error().find("not a whole number"), std::string::npos) << r.Error();
  EXPECT_FALSE(r.Open(path, 0, 3));
  EXPECT_FALSE(r.Open(path, 16385, 3));
}

TEST(Y4MToBgra, LimitedRangeLevelsAndChromaSiting) {
  Y4MInfo info;
  std::string error;
  ASSERT_TRUE(Y4MReader::ParseHeader("YUV4MPEG2 W4 H2 F25:1 C420jpeg", &info, &error));
  // Black and white luma, neutral chroma: 16 -> 0, 235 -> 255, grey stays grey.
  std::vector<uint8_t> y = {16, 235, 126, 126, 16, 235, 126, 126}, u = {128, 128}, v = {128, 128}, bgra;
  brisk::Y4MToBgra(info, y, u, v, bgra);
  ASSERT_EQ(bgra.size(), 32u);
  EXPECT_EQ(bgra[0], 0);
  EXPECT_EQ(bgra[4], 255);
  EXPECT_EQ(bgra[8], 128);
  EXPECT_EQ(bgra[8 + 1], 128);
  EXPECT_EQ(bgra[3], 255);  // opaque
  // A red chroma pair on the right half only: the left pixels stay grey.
  u = {128, 90};
  v = {128, 240};
  brisk::Y4MToBgra(info, y, u, v, bgra);
  EXPECT_GT(bgra[8 + 2], bgra[8 + 0] + 100);  // pixel 2 takes the red sample: red well above blue
  EXPECT_EQ(bgra[0], 0);                      // pixel 0 keeps the neutral one: black as before
  EXPECT_EQ(bgra[2], 0);
}

TEST(Pattern, MovesIsRepeatableAndCarriesAlphaAndATone) {
  std::vector<uint8_t> a, b, c, opaque;
  brisk::PatternFrame(64, 36, 5, true, a);
  brisk::PatternFrame(64, 36, 5, true, b);
  brisk::PatternFrame(64, 36, 6, true, c);
  brisk::PatternFrame(64, 36, 5, false, opaque);
  EXPECT_EQ(a, b);  // a frame depends on its number alone
  EXPECT_NE(a, c);  // and the picture moves
  size_t transparent = 0, solid = 0;
  for (size_t i = 3; i < a.size(); i += 4) {
    transparent += a[i] == 0;
    solid += a[i] == 255;
  }
  EXPECT_GT(transparent, 0u);
  EXPECT_GT(solid, 0u);
  for (size_t i = 3; i < opaque.size(); i += 4) ASSERT_EQ(opaque[i], 255);
  // The tone: 440 Hz after a tenth of a second of 880 Hz, at a quarter of
  // full scale, the same from any starting sample.
  std::vector<float> tone, later;
  brisk::PatternTone(8000, 2, 0, 8000, tone);
  ASSERT_EQ(tone.size(), 16000u);
  int crossings = 0;
  float peak = 0;
  for (size_t i = 2 * 800; i + 2 < tone.size(); i += 2) {
    crossings += (tone[i] < 0) != (tone[i + 2] < 0);
    peak = std::max(peak, std::abs(tone[i]));
    ASSERT_EQ(tone[i], tone[i + 1]);  // both channels
  }
  EXPECT_NEAR(crossings, 2 * 440 * 0.9, 4);
  EXPECT_NEAR(peak, 0.25f, 0.01f);
  brisk::PatternTone(8000, 2, 4000, 10, later);
  for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(later[i], tone[8000 + i]);
}

}  // namespace
