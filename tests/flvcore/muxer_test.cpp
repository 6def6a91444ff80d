// The tag writer: header and tag bytes, the queue's release rules, streams
// that end early and failures that stick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "flvcore/flv_packet.h"
#include "flvcore/muxer.h"
#include "tests/flvcore/memory_destination.h"
#include "tests/tools/flv_reader.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;
using Bytes = std::vector<uint8_t>;

FLVPacketPtr Packet(int32_t type, int32_t ts, int32_t size, uint32_t flags = 0) {
  FLVPacketPtr p(FLVPacket::Create());
  p->type = type;
  p->timestamp = ts;
  p->flags = flags ? flags : (type == kFLVTagAudio ? 0x2F : type == kFLVTagVideo ? 0x27 : 0);
  Bytes payload(size_t(size), static_cast<uint8_t>(ts));
  if (!payload.empty()) payload[0] = uint8_t(size);
  p->CopyPayload(payload.data(), size);
  return p;
}

using flvtest::AsFile;

struct TagOrder {
  std::vector<std::pair<int, uint32_t>> tags;  // type, timestamp
};
TagOrder Written(const MemoryDestination& d) {
  const auto f = AsFile(d);
  EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors[0]);
  TagOrder o;
  for (const auto& t : f.tags) o.tags.push_back({t.type, t.timestamp});
  return o;
}

TEST(Muxer, HeaderAndTagBytes) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  ASSERT_EQ(m.WriteHeader(), kOk);
  EXPECT_EQ(d.data, (Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}));
  d.data.clear();
  // VP6 100 x 60: adjustment byte C4 and a data size of payload + 2.
  FLVPacketPtr v(CreateFLVVideoTag(3, true, "abc", 3, 0x01234567, 100, 60, false, true));
  ASSERT_EQ(m.WriteTag(*v), kOk);
  EXPECT_EQ(d.data, (Bytes{9, 0, 0, 5, 0x23, 0x45, 0x67, 0x01, 0, 0, 0, 0x14, 0xC4, 'a', 'b', 'c', 0, 0, 0, 16}));
  d.data.clear();
  FLVPacketPtr avc(CreateFLVVideoTag(4, false, "abc", 3, 10, 100, 60, false, true));
  ASSERT_EQ(m.WriteTag(*avc), kOk);
  EXPECT_EQ(d.data.size(), 11u + 4 + 4);
  EXPECT_EQ(d.data[3], 4);  // payload + 1
  EXPECT_EQ(d.data[11], 0x27);
  d.data.clear();
  FLVPacketPtr s(CreateFLVScriptTag("xy", 2, 0, true));
  ASSERT_EQ(m.WriteTag(*s), kOk);
  EXPECT_EQ(d.data, (Bytes{18, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 0, 0, 0, 13}));
}

TEST(Muxer, EqualTimestampsAreAllKeptInArrivalOrderScriptFirst) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 9), true), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 9), true), kOk);  // same time, type and size
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 3), true), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagAudio, 40, 5), false), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagScript, 40, 7), false), kOk);
  EXPECT_EQ(m.QueuedCount(), 5u);
  ASSERT_EQ(m.Flush(), kOk);
  const auto f = AsFile(d);
  ASSERT_EQ(f.tags.size(), 5u);
  std::vector<std::pair<int, size_t>> order;
  for (const auto& t : f.tags) order.push_back({t.type, t.data.size()});
  EXPECT_EQ(order, (std::vector<std::pair<int, size_t>>{{18, 7}, {8, 6}, {9, 10}, {9, 10}, {9, 4}}));
  EXPECT_EQ(m.Flush(), kOk);  // empty queue: nothing more
}

TEST(Muxer, OneStreamWritesEverythingStrictlyOlder) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagScript, 0, 4), false);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  EXPECT_EQ(m.QueuedCount(), 2u);  // same time as the new one: waits
  m.QueuePacket(Packet(kFLVTagVideo, 33, 4), true);
  EXPECT_EQ(m.QueuedCount(), 1u);
  EXPECT_EQ(Written(d).tags, (std::vector<std::pair<int, uint32_t>>{{18, 0}, {9, 0}}));
}

TEST(Muxer, TwoStreamsReleaseUpToTheLastOlderPacketOfTheOtherKind) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagScript, 0, 4), false);
  m.QueuePacket(Packet(kFLVTagAudio, 0, 4), true);
  m.QueuePacket(Packet(kFLVTagAudio, 26, 4), true);
  EXPECT_EQ(m.QueuedCount(), 3u);                    // no video yet
  m.QueuePacket(Packet(kFLVTagVideo, 13, 4), true);  // releases audio 0 (and the script)
  EXPECT_EQ(Written(d).tags, (std::vector<std::pair<int, uint32_t>>{{18, 0}, {8, 0}}));
  m.QueuePacket(Packet(kFLVTagAudio, 52, 4), true);  // video 13 is older: up to it
  EXPECT_EQ(Written(d).tags.size(), 3u);
  EXPECT_EQ(m.QueuedCount(), 2u);  // audio 26, 52 wait for the next video
}

TEST(Muxer, AStreamThatEndsEarlyDoesNotHoldTheQueue) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  size_t most = 0;
  for (int t = 0; t < 600000; t += 26) {  // ten minutes of audio, no more video
    ASSERT_EQ(m.QueuePacket(Packet(kFLVTagAudio, t, 4), true), kOk);
    most = std::max(most, m.QueuedCount());
  }
  EXPECT_LT(most, size_t(Muxer::kStreamEndWindowMs / 26 + 10));
  ASSERT_EQ(m.Flush(), kOk);
  const auto w = Written(d);
  EXPECT_EQ(w.tags.size(), 1u + 600000 / 26 + 1);
  for (size_t i = 1; i < w.tags.size(); ++i) EXPECT_LE(w.tags[i - 1].second, w.tags[i].second);
}

TEST(Muxer, AFailedWriteSticksAndStopsWriting) {
  MemoryDestination d;
  d.failFromCall = 3;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 10, 4), true), kDiskFull);
  const int calls = d.calls;
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 20, 4), true), kDiskFull);
  EXPECT_EQ(m.Flush(), kDiskFull);
  EXPECT_EQ(d.calls, calls);
  // Without a destination packets are dropped, not kept.
  Muxer none;
  EXPECT_EQ(none.QueuePacket(Packet(kFLVTagVideo, 0, 4), true), kOk);
  EXPECT_EQ(none.QueuedCount(), 0u);
}

}  // namespace
