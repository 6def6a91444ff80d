// The timeline of markers: what it keeps of a host marker, its flat copies,
// removal, and the cue points the writer makes of its markers.
#include "shell/timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "shell/host_time.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

// Members are destroyed in reverse order, so the timeline goes before the services it was built
// on; keep services declared first. Each test gets a new, empty timeline.
struct TimelineTest : ::testing::Test {
  host::HostServicesManager services;
  RefPtr<CFLVTimeline> timeline = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(&services));
  // Uses EXPECT_EQ because the ASSERT macros need a function that returns void. If the call fails,
  // n stays 0.
  uint32_t Count() {
    uint32_t n = 0;
    EXPECT_EQ(timeline->GetMarkerCount(&n), kVOk);
    return n;
  }
};

TEST_F(TimelineTest, KeepsOwnCopiesOfNameTextAndParameters) {
  HostTime at = Milliseconds(1500);
  {
    // The inner scope destroys the marker before the reads below, so a timeline that had only kept
    // the host's pointers would be caught here.
    Marker m(0x40, u"chap1", u"intro", {{u"k1", u"v1"}, {u"k2", u"v2"}});
    ASSERT_EQ(timeline->AddMarker(m.Get(), &at), kVOk);
  }  // the host's record and strings are gone; the timeline's copies stay
  uint32_t size = 0;
  HostTime back{};
  ASSERT_EQ(timeline->GetMarker(0, nullptr, &size, &back), kVOk);
  // The record head takes 80 bytes, and each text its units plus a terminator, two bytes a unit:
  // "chap1" and "intro" are 6 units each, so 80 + 12 + 12 = 104. The two parameters add nothing to
  // the size.
  EXPECT_EQ(size, 80u + 2 * 6 + 2 * 6);
  std::vector<uint8_t> flat(size);
  // The second call of the pair: the first, with a null buffer, only asked for the size. The time
  // pointer may be null as well.
  ASSERT_EQ(timeline->GetMarker(0, flat.data(), &size, nullptr), kVOk);
  HostMarker copy;
  std::memcpy(&copy, flat.data(), sizeof copy);
  EXPECT_EQ(std::u16string(copy.name), u"chap1");
  // The name's characters start right behind the head, and the copied pointer leads into the
  // caller's buffer. So flat has to outlive copy, and moving the bytes elsewhere would leave the
  // pointers behind.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(copy.name), flat.data() + 80);
  EXPECT_EQ(std::u16string(copy.text), u"intro");
  EXPECT_EQ(copy.textLength, 5u);
  ASSERT_EQ(copy.paramCount, 2u);
  EXPECT_EQ(std::u16string(copy.params[0]->name), u"k1");
  EXPECT_EQ(std::u16string(copy.params[1]->value), u"v2");
  EXPECT_EQ(back.kind, kHostTimeMilliseconds);
  EXPECT_EQ(back.value.milliseconds, 1500u);
  HostMarker raw;
  ASSERT_EQ(timeline->CopyMarker(0, &raw, &back), kVOk);
  EXPECT_EQ(back.value.milliseconds, 1500u);
  // The host's record carried sizeof(HostMarker) in this field, so 0 shows that the value is not
  // passed through.
  EXPECT_EQ(raw.size, 0u);  // fields the timeline does not use are 0
}

// What each type word keeps besides name and time.
TEST_F(TimelineTest, TypeBitsDecideWhatIsKeptAndWhatIsRefused) {
  // One row of the table: the type word, the answer of AddMarker, and whether text and parameters
  // survive. One unsupported bit refuses the whole word: 0x24 is 0x20, which is accepted alone,
  // plus 0x4, which is not. In 0x41 the 0x40 bit is enough to keep the parameters that 0x1 alone
  // drops.
  struct Case {
    uint32_t type;
    VResult result;
    bool text, params;
  };
  // clang-format off
  const Case cases[] = {
      {0x1, kVOk, true, false},   {0x2, kVWarnMarkerTypeUnsupported, false, false},
      {0x4, kVWarnMarkerTypeUnsupported, false, false},
      {0x8, kVWarnMarkerTypeUnsupported, false, false},
      {0x10, kVOk, false, false}, {0x20, kVOk, true, true},
      {0x40, kVOk, true, true},   {0x100, kVOk, false, false},
      {0x0, kVOk, false, false},  {0x41, kVOk, true, true},
      {0x24, kVWarnMarkerTypeUnsupported, false, false},
  };
  // clang-format on
  HostTime at = Milliseconds(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Marker m(c.type, u"nm", u"txt", {{u"a", u"b"}});
    // The rows share one timeline, so the count before the call is also the index the new marker
    // gets if it is accepted.
    const uint32_t before = Count();
    EXPECT_EQ(timeline->AddMarker(m.Get(), &at), c.result);
    // The refusal is a warning code, yet nothing is stored: the count must not move, and there is
    // no marker to copy.
    if (c.result != kVOk) {
      EXPECT_EQ(Count(), before);
      continue;
    }
    HostMarker kept;
    HostTime t;
    ASSERT_EQ(timeline->CopyMarker(before, &kept, &t), kVOk);
    EXPECT_EQ(kept.typeFlags, c.type);
    EXPECT_EQ(std::u16string(kept.name), u"nm");
    EXPECT_EQ(kept.text != nullptr, c.text);
    // Dropped text must leave both a null pointer and a zero length; a stale length of 3 beside a
    // null pointer would mislead a reader of the record.
    EXPECT_EQ(kept.textLength, c.text ? 3u : 0u);
    EXPECT_EQ(kept.paramCount, c.params ? 1u : 0u);
  }
}

TEST_F(TimelineTest, FlatCopySizesAndNullArguments) {
  HostTime at = Milliseconds(0);
  Marker named(0x1, u"abcde", u"xyz");
  // Marker turns empty strings into null pointers, so this one tests a record with neither name
  // nor text.
  Marker bare(0x10, u"", u"");
  ASSERT_EQ(timeline->AddMarker(named.Get(), &at), kVOk);
  ASSERT_EQ(timeline->AddMarker(bare.Get(), &at), kVOk);
  uint32_t size = 0;
  EXPECT_EQ(timeline->GetMarker(0, nullptr, &size, nullptr), kVOk);
  // 80 for the head, 2 * 6 for "abcde" and 2 * 4 for "xyz", terminators included.
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(timeline->GetMarker(1, nullptr, &size, nullptr), kVOk);
  // Even with both pointers null, the size is one 16-bit unit more than the 80-byte head.
  EXPECT_EQ(size, 82u);
  // The fill is not zero, so the null pointers checked below must have been written by GetMarker.
  std::vector<uint8_t> flat(size, 0xee);
  EXPECT_EQ(timeline->GetMarker(1, flat.data(), &size, nullptr), kVOk);
  HostMarker copy;
  std::memcpy(&copy, flat.data(), sizeof copy);
  EXPECT_EQ(copy.name, nullptr);
  EXPECT_EQ(copy.text, nullptr);

  EXPECT_EQ(timeline->GetMarker(0, nullptr, nullptr, nullptr), kVErrNullPointer);
  // Two markers are stored, so index 2 is the first one past the end.
  EXPECT_EQ(timeline->GetMarker(2, nullptr, &size, nullptr), kVErrOutOfRange);
  EXPECT_EQ(timeline->AddMarker(nullptr, &at), kVErrNullPointer);
  EXPECT_EQ(timeline->AddMarker(named.Get(), nullptr), kVErrNullPointer);
  EXPECT_EQ(timeline->GetMarkerCount(nullptr), kVErrNullPointer);
  HostMarker m;
  EXPECT_EQ(timeline->CopyMarker(0, nullptr, &at), kVErrNullPointer);
  EXPECT_EQ(timeline->CopyMarker(5, &m, &at), kVErrOutOfRange);
  // 7 is neither of the answers 0 and 1, so it shows whether a failing call wrote to the flag.
  // Type 3 sets two bits at once and is refused.
  uint8_t flag = 7;
  EXPECT_EQ(timeline->SupportsMarkerType(1, 0, nullptr), kVErrNullPointer);
  EXPECT_EQ(timeline->SupportsMarkerType(3, 0, &flag), kVErrBadData);
  EXPECT_EQ(flag, 7);
  for (uint32_t t : {0x1u, 0x20u, 0x40u}) {
    EXPECT_EQ(timeline->SupportsMarkerType(t, 0, &flag), kVOk);
    EXPECT_EQ(flag, 1);
  }
  // This answer is narrower than what AddMarker takes: 0x10 and 0x100 are reported as 0 here but
  // are stored with kVOk in the table test above.
  for (uint32_t t : {0x2u, 0x4u, 0x8u, 0x10u, 0x100u}) {
    EXPECT_EQ(timeline->SupportsMarkerType(t, 0, &flag), kVOk);
    EXPECT_EQ(flag, 0);
  }
}

// A text the flat copy could not measure in 32 bits, or that no cue point
// can carry, is refused whole.
TEST_F(TimelineTest, RefusesTextsBeyondTheLimit) {
  HostTime at = Milliseconds(0);
  // One unit over the limit, tried in turn as name, text and parameter value. The marker atLimit
  // has exactly the limit and must pass, which pins the boundary from both sides.
  std::u16string longText(kMaxMarkerTextUnits + 1, u'a');
  Marker longName(0x1, longText, u"t");
  Marker longBody(0x40, u"n", longText);
  Marker longParam(0x40, u"n", u"t", {{u"k", longText}});
  Marker atLimit(0x40, u"n", std::u16string(kMaxMarkerTextUnits, u'b'));
  EXPECT_EQ(timeline->AddMarker(longName.Get(), &at), kVErrOutOfRange);
  EXPECT_EQ(timeline->AddMarker(longBody.Get(), &at), kVErrOutOfRange);
  EXPECT_EQ(timeline->AddMarker(longParam.Get(), &at), kVErrOutOfRange);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(timeline->AddMarker(atLimit.Get(), &at), kVOk);
  // A host whose count runs past its array's capacity is read to the capacity.
  Marker lying(0x40, u"n", u"t", {{u"k", u"v"}});
  // The array still holds one pointer and paramCapacity still says 1, so trusting the count would
  // read far outside it.
  lying.Record().paramCount = 1000000;
  EXPECT_EQ(timeline->AddMarker(lying.Get(), &at), kVOk);
  HostMarker kept;
  // Index 1, because atLimit was stored at 0 and the three refused markers took no index.
  ASSERT_EQ(timeline->CopyMarker(1, &kept, &at), kVOk);
  EXPECT_EQ(kept.paramCount, 1u);
  EXPECT_EQ(kept.paramCapacity, 1u);
}

TEST_F(TimelineTest, RemoveKeepsTheOrderOfTheRest) {
  HostTime at = Milliseconds(0);
  for (const char16_t* n : {u"one", u"two", u"three"}) {
    Marker m(0x1, n, n);
    ASSERT_EQ(timeline->AddMarker(m.Get(), &at), kVOk);
  }
  // With three markers the last index is 2; the failed call must leave the list as it was for the
  // checks that follow.
  EXPECT_EQ(timeline->RemoveMarker(3), kVErrOutOfRange);
  // Later markers move down by one, so indices a caller holds from before a removal no longer fit.
  EXPECT_EQ(timeline->RemoveMarker(0), kVOk);
  HostMarker m;
  ASSERT_EQ(timeline->CopyMarker(0, &m, &at), kVOk);
  EXPECT_EQ(std::u16string(m.name), u"two");
  ASSERT_EQ(timeline->CopyMarker(1, &m, &at), kVOk);
  EXPECT_EQ(std::u16string(m.name), u"three");
  EXPECT_EQ(Count(), 2u);
}

TEST_F(TimelineTest, FrameRateTurnsCopiedTimesIntoFrameCounts) {
  Marker cue(0x1, u"c", u"c");
  Marker other(0x10, u"o", u"");
  HostTime at = Milliseconds(1020);
  // The marker that is no cue point goes in first, so that an index among cue points differs from
  // an index among all markers.
  ASSERT_EQ(timeline->AddMarker(other.Get(), &at), kVOk);
  ASSERT_EQ(timeline->AddMarker(cue.Get(), &at), kVOk);
  // Set after both markers were added: the conversion happens when a time is copied out. 1020 ms
  // at 25 frames a second is 25.5 frames, which the two getters below round differently.
  timeline->SetFrameRate(25.0);
  HostMarker m;
  HostTime t;
  ASSERT_EQ(timeline->CopyMarker(1, &m, &t), kVOk);
  EXPECT_EQ(t.kind, kHostTimeFrames);
  EXPECT_EQ(t.value.frames, 26u);  // 25.5 rounded half up
  EXPECT_EQ(timeline->CountCuePointMarkers(), 1u);
  // The index counts cue-point markers, so 0 finds "c", the second marker added.
  ASSERT_EQ(timeline->GetCuePointMarker(0, &m, &t), kVOk);
  EXPECT_EQ(std::u16string(m.name), u"c");
  EXPECT_EQ(t.value.frames, 25u);  // truncated
  // Index 1 is past the single cue point but still below the total of two markers, which gives bad
  // data; index 2 reaches the total and is out of range.
  EXPECT_EQ(timeline->GetCuePointMarker(1, &m, &t), kVErrBadData);
  EXPECT_EQ(timeline->GetCuePointMarker(2, &m, &t), kVErrOutOfRange);
  EXPECT_EQ(timeline->CountBit8Markers(), 0u);
  EXPECT_EQ(timeline->GetBit8Marker(0, &m, &t), kVErrBadData);
}

// Every HostTime kind through the start's marker walk, one marker each.
TEST(MarkerCuePoints, EveryTimeKindAndTypeBecomesItsCuePoint) {
  host::HostServicesManager services;
  auto timeline = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(&services));
  struct Case {
    const char* what;
    HostTime time;
    uint32_t type;
    bool made;
    uint64_t ms;
    int32_t cueType;
  };
  const double ntsc = 30000.0 / 1001.0;
  // Times are rounded to the nearest millisecond, halves up: 10005000 ticks of 100 ns are 1000.5
  // ms and give 1001. At this rate 30 frames last 1001 ms, and 1 s plus 15 frames is 1500.5 ms, so
  // 1501. Ticks of -4999 still round to 0, while -5000 makes no cue point.
  const Case cases[] = {
      {"ms 1500", Milliseconds(1500), 0x40, true, 1500, kCuePointNavigation},
      {"ms 0", Milliseconds(0), 0x20, true, 0, kCuePointEvent},
      {"ticks 10004000", Ticks(10004000), 0x1, true, 1000, kCuePointNavigation},
      {"ticks 10005000", Ticks(10005000), 0x1, true, 1001, kCuePointNavigation},
      {"ticks -4999", Ticks(-4999), 0x40, true, 0, kCuePointNavigation},
      {"ticks -5000", Ticks(-5000), 0x40, false, 0, 0},
      {"clock 1:02:03.500", Clock(1, 2, 3, 500), 0x20, true, 3723500, kCuePointEvent},
      {"frames 0", Frames(0), 0x40, true, 0, kCuePointNavigation},
      {"frames 1", Frames(1), 0x40, true, 33, kCuePointNavigation},
      {"frames 30", Frames(30), 0x40, true, 1001, kCuePointNavigation},
      {"frames 1798", Frames(1798), 0x40, true, 59993, kCuePointNavigation},
      {"frames 107892", Frames(107892), 0x40, true, 3599996, kCuePointNavigation},
      {"timecode 0:00:01+15", Timecode(0, 0, 1, 15), 0x40, true, 1501, kCuePointNavigation},
      {"timecode 1:00:00+0", Timecode(1, 0, 0, 0), 0x20, true, 3600000, kCuePointEvent},
      {"type 16", Milliseconds(500), 0x10, true, 500, kCuePointEvent},
      {"type 256", Milliseconds(700), 0x100, true, 700, kCuePointEvent},
  };
  // All markers are added before the single walk, so one row that makes no cue point must not stop
  // the rows after it.
  for (const Case& c : cases) {
    Marker m(c.type, u"name", u"cue text", {{u"p", u"q"}});
    ASSERT_EQ(timeline->AddMarker(m.Get(), &c.time), kVOk) << c.what;
  }
  std::vector<CuePoint> cues;
  AppendMarkerCuePoints(*timeline.Get(), nullptr, ntsc, cues);
  std::printf("%-22s %-6s %-10s %-11s %s\n", "marker time", "type", "cue ms", "kind", "name/params");
  // Moves on only for rows that make a cue point. The row times are not sorted, so matching by
  // position also checks that cue points keep the order of the markers.
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.made) {
      std::printf("%-22s 0x%-4x %-10s\n", c.what, c.type, "(none)");
      continue;
    }
    // Stops the test before cues is read past its end when too few cue points were made.
    ASSERT_LT(at, cues.size());
    const CuePoint& cue = cues[at++];
    std::printf("%-22s 0x%-4x %-10llu %-11s %s/%zu\n", c.what, c.type, (unsigned long long)cue.time,
                cue.type ? "navigation" : "event", cue.name.c_str(), cue.params.size());
    EXPECT_EQ(cue.time, c.ms);
    EXPECT_EQ(cue.type, c.cueType);
    // 0x61 joins 0x40, 0x20 and 0x1, the types that keep their text. The cue point's name comes
    // from the marker's text, not its name, and is empty for the other types.
    const bool named = c.type & 0x61;
    EXPECT_EQ(cue.name, named ? "cue text" : "");
    EXPECT_EQ(cue.params.size(), (c.type & 0x60) ? 1u : 0u);
  }
  // Catches surplus cue points after the last expected one.
  EXPECT_EQ(at, cues.size());
}

// A frame count means nothing without a frame rate: such markers make no
// cue point instead of dividing by zero.
TEST(MarkerCuePoints, FrameCountsWithoutARateMakeNoCuePoint) {
  host::HostServicesManager services;
  auto timeline = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(&services));
  Marker m(0x40, u"n", u"t");
  HostTime frames = Frames(30), ms = Milliseconds(40);
  ASSERT_EQ(timeline->AddMarker(m.Get(), &frames), kVOk);
  ASSERT_EQ(timeline->AddMarker(m.Get(), &ms), kVOk);
  std::vector<CuePoint> cues;
  // The frame marker comes first, so the result also shows that the walk skips it and goes on.
  AppendMarkerCuePoints(*timeline.Get(), nullptr, 0.0, cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].time, 40u);
}

// The markers also reach a host encoder's own timeline, as they are.
TEST(MarkerCuePoints, CodecTimelineReceivesEveryMarker) {
  host::HostServicesManager services;
  auto timeline = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(&services));
  auto codecTimeline = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(&services));
  Marker a(0x40, u"a", u"first", {{u"k", u"v"}});
  Marker b(0x1, u"b", u"second");
  // 20000000 ticks of 100 ns are 2 s, the 2000 ms expected of the second cue point.
  HostTime t1 = Milliseconds(100), t2 = Ticks(20000000);
  timeline->AddMarker(a.Get(), &t1);
  timeline->AddMarker(b.Get(), &t2);
  std::vector<CuePoint> cues;
  AppendMarkerCuePoints(*timeline.Get(), codecTimeline.Get(), 25.0, cues);
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[1].time, 2000u);
  uint32_t n = 0;
  codecTimeline->GetMarkerCount(&n);
  ASSERT_EQ(n, 2u);
  HostMarker m;
  HostTime t;
  ASSERT_EQ(codecTimeline->CopyMarker(0, &m, &t), kVOk);
  EXPECT_EQ(std::u16string(m.text), u"first");
  EXPECT_EQ(m.paramCount, 1u);
  ASSERT_EQ(codecTimeline->CopyMarker(1, &m, &t), kVOk);
  // The time arrives in the kind the host gave, not as milliseconds, and the rate of 25.0 passed
  // to the walk does not turn it into frames.
  EXPECT_EQ(t.kind, kHostTimeTicks);
}

TEST(TimelineModule, SizedTextBufferAndPointerHolder) {
  SizedTextBuffer buffer;
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0u);
  // Every size a 16-bit count gives, the whole block writable.
  for (uint16_t size : {uint16_t(0), uint16_t(5), uint16_t(65535)}) {
    // Size 0 must also yield a block, so a null Data means no block rather than an empty one.
    ASSERT_TRUE(buffer.Make(size)) << size;  // the earlier block is freed
    ASSERT_NE(buffer.Data(), nullptr) << size;
    EXPECT_EQ(buffer.Size(), size);
    if (size > 0) std::memset(buffer.Data(), 'x', size);
  }
  buffer.Release();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0u);
  // Releasing an already empty buffer must be harmless.
  buffer.Release();
  ASSERT_TRUE(buffer.Make(3));  // freed when the buffer goes

  PointerHolder<CFLVTimeline> holder;
  EXPECT_EQ(holder.Get(), nullptr);
  host::HostServicesManager services;
  CFLVTimeline* timeline = new CFLVTimeline(&services);
  holder.Set(timeline);
  EXPECT_EQ(holder.Get(), timeline);
  // The new object starts with one reference, so a result of 0 proves that Set added none. The
  // holder now has a dangling pointer, and the Set(nullptr) that follows must not touch the old
  // object.
  EXPECT_EQ(holder.Get()->Release(), 0u);  // the holder owns nothing
  holder.Set(nullptr);
  EXPECT_EQ(holder.Get(), nullptr);
}

}  // namespace
