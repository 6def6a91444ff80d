// The ISO walker must catch what it is there to catch: hand-made files with
// one fault each; and the MD5 of the tests must be MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tools/iso_reader.h"
#include "tests/tools/md5.h"

namespace {

void U32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload) {
  const uint32_t n = uint32_t(payload.size() + 8);
  std::vector<uint8_t> v(n);
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)] = uint8_t(n >> (24 - 8 * i));
    v[size_t(4 + i)] = uint8_t(type[i]);
  }
  std::copy(payload.begin(), payload.end(), v.begin() + 8);
  return v;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// An stts with count entries of (1, 10) and room extra bytes after them.
std::vector<uint8_t> Stts(uint32_t count, uint32_t entriesWritten, uint32_t skipPayload) {
  std::vector<uint8_t> p = {0, 0, 0, 0};
  U32(p, count);
  for (uint32_t i = 0; i < entriesWritten; ++i) {
    U32(p, 1);
    U32(p, 10);
  }
  const auto skip = Box("skip", std::vector<uint8_t>(skipPayload, 0));
  p.insert(p.end(), skip.begin(), skip.end());
  return Box("stts", p);
}

TEST(IsoReader, WalksNestedBoxesAndFindsByPath) {
  const auto file = Cat({Box("ftyp", {'f', '4', 'v', ' ', 0, 0, 0, 0}),
                         Box("moov", Cat({Box("trak", {}), Box("trak", Box("mdia", {}))})), Box("mdat", {1, 2, 3})});
  const auto f = brisk_test::ParseIso(file);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
  ASSERT_NE(f.Find("moov/trak[1]/mdia"), nullptr);
  EXPECT_EQ(f.Find("moov/trak[0]/mdia"), nullptr);
  EXPECT_EQ(f.Find("mdat")->PayloadSize(), 3u);
}

TEST(IsoReader, CatchesSizesPastTheParentAndTrailingBytes) {
  auto file = Box("moov", Box("trak", {}));
  file[3] += 1;  // moov one byte longer than the file
  EXPECT_FALSE(brisk_test::ParseIso(file).errors.empty());
  auto trailing = Box("free", {});
  trailing.push_back(0);
  EXPECT_FALSE(brisk_test::ParseIso(trailing).errors.empty());
}

TEST(IsoReader, ChecksTheRoomAfterTableEntries) {
  // Whole: two entries, then a skip box with 16 bytes of room.
  EXPECT_TRUE(brisk_test::ParseIso(Box("stbl", Stts(2, 2, 16))).errors.empty());
  // A count past the box.
  EXPECT_FALSE(brisk_test::ParseIso(Box("stbl", Stts(5, 2, 0))).errors.empty());
  // Room that is not one skip box: the count says 1 but 2 entries stand there.
  EXPECT_FALSE(brisk_test::ParseIso(Box("stbl", Stts(1, 2, 0))).errors.empty());
}

// An edit list whose entries fill it is read; a count past it, or a track
// whose edit box stands after its media box, is an error.
TEST(IsoReader, ReadsEditListsAndChecksTheTracksBoxOrder) {
  auto elst = [](uint8_t version, uint32_t count, std::vector<std::pair<uint64_t, int64_t>> entries) {
    std::vector<uint8_t> p = {version, 0, 0, 0};
    U32(p, count);
    for (const auto& [duration, start] : entries) {
      if (version == 1) U32(p, uint32_t(duration >> 32));
      U32(p, uint32_t(duration));
      if (version == 1) U32(p, uint32_t(uint64_t(start) >> 32));
      U32(p, uint32_t(start));
      U32(p, 0x00010000);
    }
    return Box("edts", Box("elst", p));
  };
  const auto tkhd = Box("tkhd", std::vector<uint8_t>(84, 0));
  const auto mdia = Box("mdia", {});
  const auto good = brisk_test::ParseIso(Box("moov", Box("trak", Cat({tkhd, elst(0, 1, {{90000, 6006}}), mdia}))));
  EXPECT_TRUE(good.errors.empty()) << good.errors.front();
  const auto track = brisk_test::ReadTrack(good, *good.Find("moov/trak"));
  EXPECT_TRUE(track.hasEdits);
  EXPECT_EQ(track.edits, (std::vector<brisk_test::IsoEdit>{{90000, 6006, 0x10000}}));
  const auto wide = brisk_test::ParseIso(Box("trak", Cat({tkhd, elst(1, 1, {{1ull << 33, -1}}), mdia})));
  EXPECT_TRUE(wide.errors.empty());
  EXPECT_EQ(brisk_test::ReadTrack(wide, wide.boxes[0]).edits,
            (std::vector<brisk_test::IsoEdit>{{1ull << 33, -1, 0x10000}}));
  EXPECT_FALSE(brisk_test::ParseIso(Box("trak", Cat({tkhd, elst(0, 2, {{1, 0}}), mdia}))).errors.empty());
  EXPECT_FALSE(brisk_test::ParseIso(Box("trak", Cat({tkhd, mdia, elst(0, 1, {{1, 0}})}))).errors.empty());
  EXPECT_FALSE(brisk_test::ParseIso(Box("trak", Cat({elst(0, 1, {{1, 0}}), tkhd, mdia}))).errors.empty());
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(brisk_test::Md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(brisk_test::Md5Hex(reinterpret_cast<const uint8_t*>(fox.data()), fox.size()),
            "9e107d9d372bb6826bd81d3542a419d6");
  const std::string longer(1000, 'a');
  EXPECT_EQ(brisk_test::Md5Hex(reinterpret_cast<const uint8_t*>(longer.data()), longer.size()),
            "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

}  // namespace
