// The script-data bodies (onXMPData, cue points) and the engine's cue-point
// queueing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flvcore/amf.h"
#include "flvcore/encoder.h"
#include "flvcore/script_data.h"
#include "tests/flvcore/memory_destination.h"
#include "tests/tools/flv_reader.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;
using Bytes = std::vector<uint8_t>;

TEST(Amf, XmpBodyBytes) {
  AMFWriter w;
  WriteXMPDataAMF("abc", w);
  const Bytes expect = {2, 0,   9,   'o', 'n', 'X', 'M', 'P', 'D', 'a', 't', 'a', 8,   0,   0, 0, 1, 0,
                        7, 'l', 'i', 'v', 'e', 'X', 'M', 'L', 2,   0,   3,   'a', 'b', 'c', 0, 0, 9};
  EXPECT_EQ(Bytes(w.Data(), w.Data() + w.Length()), expect);
}

TEST(Amf, CuePointArraysCountWhatTheyHold) {
  CuePoint c;
  c.time = 1500;
  c.name = "n";
  AMFWriter w;
  WriteCuePointAMF(c, "onCuePoint", w, true, c.time);
  size_t pos = 0;
  brisk_test::AmfValue name, v;
  ASSERT_TRUE(brisk_test::ReadAmf0(w.Data(), size_t(w.Length()), pos, &name, nullptr));
  ASSERT_TRUE(brisk_test::ReadAmf0(w.Data(), size_t(w.Length()), pos, &v, nullptr));
  EXPECT_EQ(v.declaredCount, 3u);
  EXPECT_EQ(v.members.size(), 3u);
  EXPECT_DOUBLE_EQ(v.Find("time")->number, 1.5);
  EXPECT_EQ(v.Find("type")->text, "event");
  c.params = {{"a", "b"}};
  c.type = kCuePointNavigation;
  AMFWriter w2;
  WriteCuePointAMF(c, "0", w2, false, c.time);
  pos = 0;
  // Without marker the name is a bare key: read it as one.
  const uint16_t klen = uint16_t(w2.Data()[0] << 8 | w2.Data()[1]);
  pos = 2 + klen;
  ASSERT_TRUE(brisk_test::ReadAmf0(w2.Data(), size_t(w2.Length()), pos, &v, nullptr));
  EXPECT_EQ(v.declaredCount, 4u);
  EXPECT_EQ(v.Find("type")->text, "navigation");
  EXPECT_EQ(v.Find("parameters")->declaredCount, 1u);
}

// Cue points that look alike (same time, same body size) are all written,
// in list order, and an encode call told there is no more does nothing.
TEST(ScriptData, EqualCuePointsAreAllQueued) {
  MemoryDestination d;
  Encoder e;
  e.SetDestination(&d);
  CuePoint c;
  c.time = 40;
  c.name = "a";
  CuePoint c2 = c;
  c2.name = "b";
  e.Settings().cuePoints = {c, c2, c};
  ASSERT_EQ(e.WriteCuePoints(26), kOk);
  EXPECT_EQ(e.TagWriter().QueuedCount(), 3u);
  ASSERT_EQ(e.TagWriter().Flush(), kOk);
  const auto f = AsFile(d);
  ASSERT_EQ(f.tags.size(), 3u);
  std::vector<std::string> names;
  for (const auto& t : f.tags) {
    brisk_test::ScriptData sd;
    ASSERT_TRUE(brisk_test::ParseScriptTag(t, &sd));
    EXPECT_EQ(t.timestamp, 66u);
    names.push_back(sd.value.Find("name")->text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
  const int calls = d.calls;
  uint8_t more = 0;
  EXPECT_EQ(e.EncodeAudio(nullptr, 0, &more), kOk);
  EXPECT_EQ(d.calls, calls);
}

}  // namespace
