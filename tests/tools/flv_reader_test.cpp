// The reader must catch what it is there to catch: hand-made files with one
// fault each.
#include <gtest/gtest.h>

#include "tests/tools/flv_reader.h"

namespace {

using brisk_test::AmfValue;

// The 9-byte file header, whose size field holds 9, followed by the zero previous-tag size that
// stands before the first tag: 13 bytes, ready for Tag to append to.
std::vector<uint8_t> Header(uint8_t flags) { return {'F', 'L', 'V', 1, flags, 0, 0, 0, 9, 0, 0, 0, 0}; }

// Appends one whole tag: 11 header bytes, the data and the size that closes it. The timestamp goes
// in as its low 24 bits and then its top byte, so 0x01020304 is stored as 02 03 04 01. A non-zero
// prevDelta spoils the closing size and nothing else.
void Tag(std::vector<uint8_t>& f, uint8_t type, uint32_t ts, const std::vector<uint8_t>& data, int32_t prevDelta = 0) {
  const uint32_t n = uint32_t(data.size());
  // clang-format off
  const uint8_t h[11] = {type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(ts >> 16),
                         uint8_t(ts >> 8), uint8_t(ts), uint8_t(ts >> 24), 0, 0, 0};
  f.insert(f.end(), h, h + 11);
  f.insert(f.end(), data.begin(), data.end());
  // A negative delta wraps in unsigned arithmetic and so still subtracts.
  const uint32_t p = n + 11 + uint32_t(prevDelta);
  for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(p >> s));
}

TEST(FlvReader, ReadsTagsAndExtendedTimestamps) {
  auto f = Header(5);
  Tag(f, 8, 26, {0x2E, 1, 2});
  Tag(f, 9, 0x01020304, {0x14, 0, 9});
  const auto file = brisk_test::ParseFlv(f);
  EXPECT_TRUE(file.errors.empty());
  ASSERT_EQ(file.tags.size(), 2u);
  EXPECT_TRUE(file.HasAudio());
  EXPECT_TRUE(file.HasVideo());
  EXPECT_EQ(file.tags[0].timestamp, 26u);
  EXPECT_EQ(file.tags[1].timestamp, 0x01020304u);
  EXPECT_EQ(file.tags[1].data.size(), 3u);
}

TEST(FlvReader, CatchesWrongPreviousTagSizeAndTruncation) {
  auto f = Header(4);
  // Two data bytes make a 13-byte tag, but the field after it says 14.
  Tag(f, 8, 0, {0x2E, 1}, +1);
  EXPECT_EQ(brisk_test::ParseFlv(f).errors.size(), 1u);
  auto g = Header(4);
  Tag(g, 8, 0, {0x2E, 1, 2, 3});
  // The cut falls inside the closing size: header and data are whole, and one of the last four
  // bytes is left.
  g.resize(g.size() - 3);
  const auto t = brisk_test::ParseFlv(g);
  ASSERT_EQ(t.errors.size(), 1u);
  EXPECT_NE(t.errors[0].find("past the end"), std::string::npos);
}

TEST(FlvReader, ReadsScriptDataAndRejectsMalformedAmf) {
  // "onMetaData" {duration: 1.5, ok: true, s: "ab"}
  std::vector<uint8_t> body = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a',
                               8, 0, 0, 0, 3};
  // Key length 8, the key, marker 0 for a number, then 1.5 as a big-endian double (3F F8 and six
  // zeros).
  const uint8_t dur[] = {0, 8, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
  // clang-format on
  body.insert(body.end(), dur, dur + sizeof(dur));
  // The final 0, 0, 9 is an empty key and the object-end marker, which closes the array whatever
  // its declared count.
  const uint8_t ok[] = {0, 2, 'o', 'k', 1, 1, 0, 1, 's', 2, 0, 2, 'a', 'b', 0, 0, 9};
  body.insert(body.end(), ok, ok + sizeof(ok));
  auto f = Header(0);
  Tag(f, 18, 0, body);
  const auto file = brisk_test::ParseFlv(f);
  brisk_test::ScriptData s;
  ASSERT_TRUE(brisk_test::ParseScriptTag(file.tags[0], &s));
  EXPECT_EQ(s.name, "onMetaData");
  EXPECT_EQ(s.value.declaredCount, 3u);
  ASSERT_EQ(s.value.members.size(), 3u);
  EXPECT_DOUBLE_EQ(s.value.Find("duration")->number, 1.5);
  EXPECT_TRUE(s.value.Find("ok")->boolean);
  EXPECT_EQ(s.value.Find("s")->text, "ab");

  body.pop_back();  // no object-end marker
  auto g = Header(0);
  Tag(g, 18, 0, body);
  std::string error;
  EXPECT_FALSE(brisk_test::ParseScriptTag(brisk_test::ParseFlv(g).tags[0], &s, &error));
  EXPECT_FALSE(error.empty());
}

TEST(FlvReader, ReadsMpegAudioHeaders) {
  brisk_test::MpegAudioHeader h;
  const uint8_t mpeg1[4] = {0xFF, 0xFB, 0x90, 0x00};  // 128 kbit/s 44100 stereo
  // 144 * 128000 / 44100 is 417.96, cut to 417 because the padding bit is clear.
  ASSERT_TRUE(brisk_test::ReadMpegAudioHeader(mpeg1, 4, &h));
  EXPECT_EQ(h.frameLength, 417);
  EXPECT_EQ(h.channels, 2);
  const uint8_t bad[4] = {0xFF, 0xFB, 0xF0, 0x00};  // bit-rate index 15
  EXPECT_FALSE(brisk_test::ReadMpegAudioHeader(bad, 4, &h));
}

}  // namespace
