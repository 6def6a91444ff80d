// The script-data bodies (onXMPData, cue points), the engine's cue-point
// queueing, and the pending onCuePoint records the push writer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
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

// A pending tag's body: allocated, copied, released (a borrowed body stays
// the caller's), and the tag deleted with whatever it holds; the sanitizers
// see every block freed twice or never.
TEST(CuePointTag, BodyOperations) {
  auto* tag = new CuePointTag();
  EXPECT_EQ(tag->kind, 0);
  EXPECT_EQ(tag->time, 0);
  EXPECT_EQ(tag->GetSize(), 0);
  EXPECT_EQ(tag->ownsBody, 0);
  EXPECT_EQ(tag->GetBody(), nullptr);
  ASSERT_TRUE(tag->Allocate(4));
  EXPECT_EQ(tag->GetSize(), 4);
  EXPECT_EQ(tag->ownsBody, 1);
  ASSERT_NE(tag->GetBody(), nullptr);
  std::memset(tag->GetBody(), 7, 4);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(tag->SetBody(bytes, 3));  // the first body is freed
  EXPECT_EQ(Bytes(tag->GetBody(), tag->GetBody() + tag->GetSize()), Bytes({1, 2, 3}));
  EXPECT_FALSE(tag->Allocate(-1));
  EXPECT_EQ(tag->GetSize(), 3);
  tag->Release();
  EXPECT_EQ(tag->GetBody(), nullptr);
  EXPECT_EQ(tag->ownsBody, 0);
  EXPECT_EQ(tag->GetSize(), 3) << "the size is the record's";
  tag->Release();  // nothing left to free
  uint8_t borrowed[2] = {9, 9};
  tag->body = borrowed;
  tag->size = 2;
  tag->Release();
  EXPECT_EQ(tag->GetBody(), nullptr);
  EXPECT_EQ(borrowed[0], 9);
  ASSERT_TRUE(tag->SetBody(bytes, 3));
  tag->Delete();  // with its owned body

  // A whole pending set goes the same way.
  CuePointTagSet set;
  for (int32_t t : {30, 10, 20}) {
    auto* p = new CuePointTag();
    p->time = t;
    ASSERT_TRUE(p->Allocate(t));
    set.insert(p);
  }
  EXPECT_EQ((*set.begin())->time, 10);
  FreeCuePointTags(set);
  EXPECT_TRUE(set.empty());
}

// The engine's tags carry each cue point's onCuePoint body, the bytes the
// script tag of that cue point would hold.
TEST(CuePointTag, TheEngineGivesEachCuePointItsBody) {
  Encoder e;
  CuePoint a;
  a.time = (uint64_t(1) << 32) + 1500;  // the tag keeps the low 32 bits
  a.name = "intro";
  a.type = kCuePointNavigation;
  CuePoint b;
  b.time = 700;
  b.name = "b";
  b.params = {{"k", "v"}};
  e.Settings().cuePoints = {a, b};
  CuePointTagSet set;
  ASSERT_EQ(e.AddCuePoints(set), kOk);
  ASSERT_EQ(set.size(), 2u);
  const CuePointTag* first = *set.begin();
  const CuePointTag* second = *std::next(set.begin());
  EXPECT_EQ(first->time, 700);
  EXPECT_EQ(first->kind, 0);
  EXPECT_EQ(second->time, 1500);
  EXPECT_EQ(second->kind, kCuePointNavigation);
  for (const auto& [tag, cue] : {std::pair{first, b}, std::pair{second, a}}) {
    AMFWriter w;
    WriteCuePointAMF(cue, "onCuePoint", w, true, cue.time);
    EXPECT_EQ(tag->ownsBody, 1);
    EXPECT_EQ(Bytes(tag->GetBody(), tag->GetBody() + tag->GetSize()), Bytes(w.Data(), w.Data() + w.Length()));
  }
  FreeCuePointTags(set);
}

}  // namespace
