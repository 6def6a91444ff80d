// The tag writer: header and tag bytes, the queue's release rules, streams
// that end early and failures that stick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
  p->SetPayload(payload.data(), size);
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

// A muxer writing to d, with both streams in its file.
void OpenBoth(Muxer& m, MemoryDestination& d) {
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
}

TEST(Muxer, HeaderAndTagBytes) {
  MemoryDestination d;
  Muxer m;
  OpenBoth(m, d);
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

// Cue tags that wait past the end of the media are taken out one at a time,
// only script packets at exactly that time, and never one already written.
TEST(Muxer, DropQueuedScriptTakesOnlyAWaitingScriptOfThatTime) {
  MemoryDestination d;
  Muxer m;
  OpenBoth(m, d);
  ASSERT_EQ(m.QueuePacket(Packet(kFLVTagScript, 0, 3), false), kOk);
  ASSERT_EQ(m.QueuePacket(Packet(kFLVTagScript, 500, 3), false), kOk);
  ASSERT_EQ(m.QueuePacket(Packet(kFLVTagScript, 5000, 3), false), kOk);
  ASSERT_EQ(m.QueuePacket(Packet(kFLVTagScript, 5000, 4), false), kOk);
  for (int32_t t = 0; t <= 900; t += 100) {
    ASSERT_EQ(m.QueuePacket(Packet(kFLVTagVideo, t, 5), true), kOk);
    ASSERT_EQ(m.QueuePacket(Packet(kFLVTagAudio, t, 6), true), kOk);
  }
  EXPECT_FALSE(m.DropQueuedScript(0));     // written: the media passed it
  EXPECT_FALSE(m.DropQueuedScript(900));   // media waits there, no script
  EXPECT_FALSE(m.DropQueuedScript(4999));  // no script at that time
  EXPECT_TRUE(m.DropQueuedScript(5000));
  EXPECT_TRUE(m.DropQueuedScript(5000));
  EXPECT_FALSE(m.DropQueuedScript(5000));
  ASSERT_EQ(m.Flush(), kOk);
  const TagOrder o = Written(d);
  ASSERT_FALSE(o.tags.empty());
  EXPECT_EQ(std::count_if(o.tags.begin(), o.tags.end(), [](const auto& t) { return t.first == kFLVTagScript; }), 2);
  EXPECT_EQ(o.tags.back().second, 900u);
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
  OpenBoth(m, d);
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

// Tag order however a host hands the two streams over.  A three-minute
// file: video at 30 frames a second, MP3-sized audio frames (1152 samples at
// 44100 Hz), each packet carrying its number.  The host pushes one stream
// ahead of the other by a lead (the whole file: all of it first), or both at
// the same times, or stops one stream a minute early and says so (the
// engine ends it in the queue when it reaches its declared length) or not.
// Every packet must be written once, with its own timestamp, in time order;
// the queue's peak is what the order costs.
struct OrderCase {
  const char* name;
  int32_t videoLeadMs;  // video pushed this far ahead of the audio (< 0: behind)
  bool equalTimes;      // both streams every 40 ms at the same times
  int32_t audioEndMs, videoEndMs;
  bool declared;  // a stream that stops early is ended in the queue at its last packet
  size_t peakAtMost;
};
constexpr int32_t kFileMs = 180000, kWhole = 10 * kFileMs;

class HandOver : public ::testing::TestWithParam<OrderCase> {};
TEST_P(HandOver, EveryPacketOnceWithItsOwnTimeAndNeverBackInTime) {
  const OrderCase c = GetParam();
  struct Push {
    int64_t at;  // when the host hands it over
    int32_t type, ts, number;
  };
  std::vector<Push> pushes;
  const int32_t videoEnd = c.videoEndMs ? c.videoEndMs : kFileMs;
  const int32_t audioEnd = c.audioEndMs ? c.audioEndMs : kFileMs;
  for (int32_t n = 0;; ++n) {
    const int32_t ts = c.equalTimes ? n * 40 : int32_t(int64_t(n) * 1000 / 30);
    if (ts >= videoEnd) break;
    pushes.push_back({int64_t(ts) - c.videoLeadMs, kFLVTagVideo, ts, n});
  }
  for (int32_t n = 0;; ++n) {
    const int32_t ts = c.equalTimes ? n * 40 : int32_t(int64_t(n) * 1152 * 1000 / 44100);
    if (ts >= audioEnd) break;
    pushes.push_back({ts, kFLVTagAudio, ts, n});
  }
  std::stable_sort(pushes.begin(), pushes.end(), [](const Push& a, const Push& b) { return a.at < b.at; });
  size_t lastVideo = 0, lastAudio = 0;
  for (size_t i = 0; i < pushes.size(); ++i) (pushes[i].type == kFLVTagVideo ? lastVideo : lastAudio) = i;

  MemoryDestination d;
  Muxer m;
  OpenBoth(m, d);
  ASSERT_EQ(m.QueuePacket(Packet(kFLVTagScript, 0, 5), false), kOk);  // onMetaData
  for (size_t i = 0; i < pushes.size(); ++i) {
    const Push& p = pushes[i];
    FLVPacketPtr packet = Packet(p.type, p.ts, 4);
    std::memcpy(packet->payload, &p.number, 4);
    ASSERT_EQ(m.QueuePacket(std::move(packet), true), kOk);
    if (c.declared && p.type == kFLVTagAudio && i == lastAudio && c.audioEndMs) m.EndStream(kFLVTagAudio);
    if (c.declared && p.type == kFLVTagVideo && i == lastVideo && c.videoEndMs) m.EndStream(kFLVTagVideo);
  }
  const size_t peak = m.PeakQueuedCount();
  ASSERT_EQ(m.Flush(), kOk);
  EXPECT_EQ(m.LatePackets(), 0u);

  const auto f = AsFile(d);
  ASSERT_TRUE(f.errors.empty()) << f.errors[0];
  ASSERT_EQ(f.tags.size(), pushes.size() + 1);
  EXPECT_EQ(f.tags[0].type, kFLVTagScript);
  int32_t next[2] = {0, 0};  // the number each stream's next tag must carry
  uint32_t last = 0;
  for (size_t i = 1; i < f.tags.size(); ++i) {
    const auto& t = f.tags[i];
    ASSERT_GE(t.timestamp, last) << "tag " << i << " goes back in time";
    last = t.timestamp;
    int32_t number = 0;
    std::memcpy(&number, t.data.data() + 1, 4);
    int32_t& expect = next[t.type == kFLVTagVideo];
    ASSERT_EQ(number, expect) << "tag " << i << " of type " << int(t.type);
    ++expect;
    const int32_t ts = c.equalTimes             ? number * 40
                       : t.type == kFLVTagVideo ? int32_t(int64_t(number) * 1000 / 30)
                                                : int32_t(int64_t(number) * 1152 * 1000 / 44100);
    ASSERT_EQ(t.timestamp, uint32_t(ts)) << "tag " << i << " lost its own time";
  }
  EXPECT_LE(peak, c.peakAtMost);
  RecordProperty("queue_peak", int(peak));
  std::printf("[ tag order ] %-40s queue peak %zu packets\n", c.name, peak);
}
// The peaks allowed: the packets of the lead (30 video or 38 audio frames a
// second) and a few more.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HandOver,
    ::testing::Values(OrderCase{"video_20s_ahead", 20000, false, 0, 0, false, 620},
                      OrderCase{"video_60s_ahead", 60000, false, 0, 0, false, 1820},
                      OrderCase{"the_whole_video_first", kWhole, false, 0, 0, false, 5410},
                      OrderCase{"audio_20s_ahead", -20000, false, 0, 0, false, 780},
                      OrderCase{"the_whole_audio_first", -kWhole, false, 0, 0, false, 6900},
                      OrderCase{"equal_timestamps", 0, true, 0, 0, false, 4},
                      OrderCase{"audio_ends_a_minute_early_declared", 0, false, 120000, 0, true, 8},
                      OrderCase{"audio_ends_a_minute_early_undeclared", 0, false, 120000, 0, false, 1810},
                      OrderCase{"video_ends_a_minute_early_declared", 0, false, 0, 120000, true, 8},
                      OrderCase{"video_ends_a_minute_early_undeclared", 0, false, 0, 120000, false, 2310}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

// A stream taken as ended that sends a packet after all runs again; its
// late packet takes the last written tag's time and is counted.
TEST(Muxer, APacketOfAnEndedStreamNeverGoesBackAndMakesItRunAgain) {
  MemoryDestination d;
  Muxer m;
  OpenBoth(m, d);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  m.QueuePacket(Packet(kFLVTagAudio, 0, 4), true);
  m.EndStream(kFLVTagVideo);
  EXPECT_TRUE(m.StreamEnded(kFLVTagVideo));
  for (int t = 26; t <= 260; t += 26) m.QueuePacket(Packet(kFLVTagAudio, t, 4), true);
  EXPECT_EQ(m.QueuedCount(), 1u);  // alone, the audio leaves as soon as a newer packet comes
  m.QueuePacket(Packet(kFLVTagVideo, 33, 4), true);
  EXPECT_FALSE(m.StreamEnded(kFLVTagVideo));
  EXPECT_EQ(m.LatePackets(), 1u);
  m.QueuePacket(Packet(kFLVTagAudio, 286, 4), true);
  EXPECT_EQ(m.QueuedCount(), 2u);  // the audio waits for the video again
  ASSERT_EQ(m.Flush(), kOk);
  const auto w = Written(d);
  for (size_t i = 1; i < w.tags.size(); ++i) EXPECT_LE(w.tags[i - 1].second, w.tags[i].second);
  EXPECT_EQ(w.tags.size(), 14u);
  // Both ended: nothing holds the queue.
  Muxer alone;
  MemoryDestination d2;
  alone.SetDestination(&d2);
  alone.SetHasVideo(true);
  alone.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  alone.QueuePacket(Packet(kFLVTagVideo, 33, 4), true);
  alone.EndStream(kFLVTagVideo);
  EXPECT_EQ(alone.QueuedCount(), 0u);
  EXPECT_EQ(alone.EndStream(kFLVTagScript), kBadParameter);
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
