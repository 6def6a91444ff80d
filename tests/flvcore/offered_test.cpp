// What the FLV core offers beside the encode road: the controller's restart
// with the engine's refresh, its preset prefix and its two settings
// write-backs, the engine's rule for dropping frames above the output rate,
// its one-step MP3 call, and the notification bus's typed senders and
// settings reset.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "flvcore/encoder.h"
#include "flvcore/notify.h"
#include "flvcore/writer.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/flvcore/memory_destination.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;

// A video codec that codes nothing and counts its calls.
class CountingCodec final : public IFLVVideoCodec {
 public:
  Status Open(VideoStream&) override { return kOk; }
  Status Encode(VideoStream&, FLVPacket** packet, bool, int32_t) override {
    ++encodes;
    *packet = nullptr;
    return kOk;
  }
  Status Close() override { return kOk; }
  void SetLastTimestamp(int32_t t) { lastTimestamp_ = t; }
  int encodes = 0;
};

// A source with a path, and a record of the frame buffers released to it.
class NamedSource : public flvtest::TestSource {
 public:
  NamedSource() {
    location_.kind = kLocationSourceFile;
    std::memcpy(location_.path, u"/media/in.mov", sizeof u"/media/in.mov");
  }
  Status ReleaseFrameBuffer(int64_t a, int64_t b, int64_t c) override {
    released.push_back({a, b, c});
    return Source::ReleaseFrameBuffer(a, b, c);
  }
  Status EndSession() override {
    ++ended;
    return kOk;
  }
  std::vector<std::vector<int64_t>> released;
  int ended = 0;
};

class NamedDestination : public MemoryDestination {
 public:
  NamedDestination() { name_ = u"/media/out.flv"; }
};

class RecordingProgress final : public IProgress {
 public:
  void OnJobSettings(std::map<std::string, std::string> s) override { jobs.push_back(std::move(s)); }
  void ReservedA() override {}
  Status ReservedB() override { return kOk; }
  void ReservedC() override {}
  void Log(std::string_view, int) override {}
  void ReservedD() override {}
  std::vector<std::map<std::string, std::string>> jobs;
};

// The module-wide settings are the process's: a test that writes them puts
// them back.
class KeepCurrentSettings {
 public:
  KeepCurrentSettings() : kept_(CurrentSettings()) {}
  ~KeepCurrentSettings() { CurrentSettings() = kept_; }

 private:
  EncoderSettings kept_;
};

// The times of the script tags a sink holds (a whole file, or tags alone).
std::vector<uint32_t> ScriptTimes(const MemoryDestination& d) {
  const bool whole = d.data.size() >= 3 && std::memcmp(d.data.data(), "FLV", 3) == 0;
  const brisk_test::FlvFile f = whole ? brisk_test::ParseFlv(d.data) : flvtest::AsFile(d);
  EXPECT_TRUE(f.errors.empty());
  std::vector<uint32_t> t;
  for (const brisk_test::FlvTag* tag : f.TagsOfType(18)) t.push_back(tag->timestamp);
  return t;
}

// ---------------------------------------------------------------------------
// Restart and refresh

TEST(WriterRestart, HandsTheJobToTheProgressAndRefreshesTheEngine) {
  RecordingProgress progress;
  Writer w(&progress);
  EncoderSettings s;
  s.encodeVideo = true;
  s.videoDataRate = 654321;
  s.audioDataRate = 64000;
  s.mono = true;
  s.passCount = 2;
  s.cuePoints.push_back(CuePoint{500, kCuePointNavigation, "cue", {}});
  w.SetEncoderSettings(s, kSettingsWithCuePoints);
  NamedSource src;
  src.AddVideo(64, 48, 25, 1000);
  NamedDestination d;
  ASSERT_EQ(w.SetSource(&src), kOk);
  ASSERT_EQ(w.SetDestination(&d), kOk);
  auto codec = std::make_unique<CountingCodec>();
  CountingCodec* c = codec.get();
  w.Engine()->SetVideoCodec(std::move(codec));
  const VideoSampleDescription vd = flvtest::VideoDescription(64, 48, 24);
  ASSERT_EQ(w.Begin(&vd, nullptr, 2), kOk);
  c->SetLastTimestamp(480);
  src.SetFrameSize(96, 128);
  src.sessions = 0;

  EXPECT_EQ(w.Restart(), kOk);
  ASSERT_EQ(progress.jobs.size(), 1u);
  const std::map<std::string, std::string> job = {
      {"audiobitrate", "64000"},       {"destpath", "/media/out.flv"}, {"mono", "1"},
      {"sourcepath", "/media/in.mov"}, {"videobitrate", "654321"},     {"videocodec", "1"}};
  EXPECT_EQ(progress.jobs[0], job);
  EXPECT_EQ(src.sessions, 1);
  EXPECT_EQ(src.ended, 1);
  // The engine takes the source's picture again, as a first pass.
  EXPECT_EQ(c->LastTimestamp(), 0);
  EXPECT_EQ(w.Engine()->Video()->width, 128);
  EXPECT_EQ(w.Engine()->Video()->height, 96);
  EXPECT_EQ(w.Engine()->Video()->pass, 1);
  // The cue point again, after the one Begin queued.
  ASSERT_EQ(w.Engine()->TagWriter().Flush(), kOk);
  EXPECT_EQ(ScriptTimes(d), (std::vector<uint32_t>{0, 500, 500}));
}

// A job cancelled while the engine refreshes (-128 from the destination)
// is the writer's cancelled status.
TEST(WriterRestart, ACancelledJobIsReportedAsCancelled) {
  Writer w(nullptr);
  EncoderSettings s;
  s.encodeVideo = true;
  s.cuePoints.push_back(CuePoint{40, kCuePointEvent, "cue", {}});
  w.SetEncoderSettings(s, kSettingsWithCuePoints);
  NamedSource src;
  src.AddVideo(64, 48, 25, 1000);
  MemoryDestination d;
  d.failFromCall = 1;
  d.failStatus = kJobCancelled;
  ASSERT_EQ(w.SetSource(&src), kOk);
  ASSERT_EQ(w.SetDestination(&d), kOk);
  w.Engine()->SetVideoCodec(std::make_unique<CountingCodec>());
  const VideoSampleDescription vd = flvtest::VideoDescription(64, 48, 24);
  EXPECT_EQ(w.Begin(&vd, nullptr, 1), kJobCancelled);
  EXPECT_EQ(w.Restart(), kCancelled);
  // Other failures pass unchanged.
  d.failStatus = kDiskFull;
  w.Engine()->TagWriter().BeginFile();
  EXPECT_EQ(w.Engine()->TagWriter().WriteHeader(), kDiskFull);
  EXPECT_EQ(w.Restart(), kDiskFull);
}

struct RefreshRow {
  const char* name;
  bool videoTrack, audioTrack, encodeVideo, encodeAudio;
  bool hasVideo;               // the tag writer's flag afterwards (true before)
  std::vector<uint32_t> cues;  // the cue tags written (a cue at 500, delay 26)
  int32_t pass;                // the video stream's afterwards (2 before)
};

void PrintTo(const RefreshRow& r, std::ostream* os) { *os << r.name; }

const RefreshRow kRefreshRows[] = {
    {"video", true, false, true, false, true, {526}, 1},
    {"video_and_audio", true, true, true, true, true, {526}, 1},
    {"audio_only", false, true, false, true, false, {526}, 0},
    {"video_track_not_encoded", true, true, false, true, false, {526}, 2},
    {"neither", true, true, false, false, true, {}, 2},
    {"video_asked_without_a_track", false, true, true, false, true, {}, 0},
};

class EngineRefresh : public ::testing::TestWithParam<RefreshRow> {};

TEST_P(EngineRefresh, SetsTheVideoUpAgainAndWritesTheCuePoints) {
  const RefreshRow& r = GetParam();
  Encoder e;
  e.Settings().encodeVideo = r.encodeVideo;
  e.Settings().encodeAudio = r.encodeAudio;
  e.Settings().cuePoints.push_back(CuePoint{500, kCuePointNavigation, "cue", {}});
  e.SetAudioDelay(26);
  flvtest::TestSource src;
  if (r.videoTrack) src.AddVideo(64, 48, 25, 1000);
  if (r.audioTrack) src.AddAudio(44100, 2);
  src.EnableVideo(1);
  src.EnableAudio(1);
  ASSERT_EQ(src.AttachToEncoder(e), kOk);
  if (e.Video()) e.SetVideoParams(32, 32, 25 * 65536.0, 0x80, 2);
  auto codec = std::make_unique<CountingCodec>();
  codec->SetLastTimestamp(480);
  CountingCodec* c = codec.get();
  e.SetVideoCodec(std::move(codec));
  MemoryDestination d;
  e.SetDestination(&d);
  e.TagWriter().SetHasVideo(true);
  EXPECT_EQ(e.Refresh(&src), kOk);
  EXPECT_EQ(c->LastTimestamp(), 0);
  EXPECT_EQ(e.TagWriter().HasVideo(), r.hasVideo);
  if (e.Video()) {
    EXPECT_EQ(e.Video()->pass, r.pass);
    EXPECT_EQ(e.Video()->width, r.pass == 1 ? 64 : 32);
  }
  ASSERT_EQ(e.TagWriter().Flush(), kOk);
  EXPECT_EQ(ScriptTimes(d), r.cues);
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineRefresh, ::testing::ValuesIn(kRefreshRows),
                         [](const ::testing::TestParamInfo<RefreshRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The preset prefix and the settings write-backs

TEST(WriterPresetPrefix, NamesTheVideoCodecsGeneration) {
  const struct {
    bool encodeVideo;
    uint32_t codec;
    std::u16string name;
  } rows[] = {{true, 0, u"Glint 7 - "},  {true, 1, u"Glint 8 - "}, {true, 2, u"Glint 10 - "},
              {true, 3, u"Glint 10 - "}, {false, 1, u"kept"},      {false, 0, u"kept"}};
  for (const auto& r : rows) {
    Writer w(nullptr);
    EncoderSettings s;
    s.encodeVideo = r.encodeVideo;
    s.videoCodec = r.codec;
    w.SetEncoderSettings(s, 0);
    std::u16string name = u"kept";
    w.GetPresetPrefix(name);
    EXPECT_EQ(name, r.name) << r.encodeVideo << " " << r.codec;
  }
}

TEST(WriterApplySettings, WritesTheEnginesSettingsBackWithoutCuePoints) {
  KeepCurrentSettings keep;
  CurrentSettings() = EncoderSettings();
  CurrentSettings().cuePoints.push_back(CuePoint{7, kCuePointEvent, "kept", {}});
  Writer w(nullptr);
  EncoderSettings s;
  s.videoDataRate = 777777;
  s.firstPassFile = "/tmp/first.fpf";
  s.cuePoints.push_back(CuePoint{1000, kCuePointNavigation, "engine's", {}});
  w.SetEncoderSettings(s, kSettingsWithCuePoints);
  NamedSource src;
  src.AddVideo(64, 48, 25, 1000);
  ASSERT_EQ(w.SetSource(&src), kOk);

  // The second form copies only once the job is done.
  EXPECT_EQ(w.ApplySettings(nullptr, 0), kOk);
  EXPECT_EQ(CurrentSettings().videoDataRate, 400000u);
  EXPECT_EQ(w.ApplySettings(nullptr, 1), kOk);
  EXPECT_EQ(CurrentSettings().videoDataRate, 777777u);
  EXPECT_EQ(CurrentSettings().firstPassFile, "/tmp/first.fpf");

  // The first form takes the position and releases the frame buffer.
  CurrentSettings().videoDataRate = 1;
  EXPECT_TRUE(w.ApplySettings(7, 8, 9));
  EXPECT_EQ(w.GetPosition(), 7);
  EXPECT_EQ(src.released, (std::vector<std::vector<int64_t>>{{7, 8, 9}}));
  EXPECT_EQ(CurrentSettings().videoDataRate, 777777u);
  ASSERT_EQ(CurrentSettings().cuePoints.size(), 1u);
  EXPECT_EQ(CurrentSettings().cuePoints[0].name, "kept");
  // A new writer starts from them.
  Writer next(nullptr);
  EXPECT_EQ(next.Engine()->Settings().videoDataRate, 777777u);
  EXPECT_TRUE(next.Engine()->Settings().cuePoints.empty());
}

// ---------------------------------------------------------------------------
// Frames above the output rate

struct DropRow {
  const char* name;
  uint32_t settingsRate;  // the engine's (16.16); 0 asks for no rate
  uint32_t streamRate;    // the video stream's output rate (16.16)
  int32_t encoded;        // frames encoded so far
  int32_t timeScale, frameTime, startTime;
  bool forced;
  bool dropped;
};

void PrintTo(const DropRow& r, std::ostream* os) { *os << r.name; }

// The rate so far is frames encoded x 1000 / the frame's timestamp, which
// is (int)(frame time x 1000 / time scale + 0.5) + the start time.
// clang-format off
const DropRow kDropRows[] = {
    {"below_the_rate", 30 << 16, 15 << 16, 10, 1000, 1000, 0, false, false},
    {"at_the_rate", 30 << 16, 15 << 16, 15, 1000, 1000, 0, false, false},
    {"above_the_rate", 30 << 16, 15 << 16, 16, 1000, 1000, 0, false, true},
    {"forced_frames_are_kept", 30 << 16, 15 << 16, 16, 1000, 1000, 0, true, false},
    {"no_rate_asked_for", 0, 15 << 16, 16, 1000, 1000, 0, false, false},
    {"at_time_zero", 30 << 16, 15 << 16, 5, 1000, 0, 0, false, false},
    {"at_a_fractional_rate", 30 << 16, 950272, 29, 1000, 2000, 0, false, false},     // 14.5 = 14.5
    {"above_a_fractional_rate", 30 << 16, 950272, 30, 1000, 2000, 0, false, true},   // 15 > 14.5
    {"the_start_time_counts", 30 << 16, 15 << 16, 16, 1000, 1000, 100, false, false},  // 16 in 1.1 s
    // 2133 / 2 = 1066.5 ms, 1067 rounded: 16 frames are 14.996 a second.
    {"the_timestamp_rounds", 30 << 16, 15 << 16, 16, 2000, 2133, 0, false, false},
    // 600 units a second: 1200 is 2000 ms; 31 frames are 15.5 a second.
    {"another_time_scale", 30 << 16, 15 << 16, 31, 600, 1200, 0, false, true},
};
// clang-format on

class EngineVideoDrop : public ::testing::TestWithParam<DropRow> {};

TEST_P(EngineVideoDrop, AFrameAboveTheOutputRateIsSkipped) {
  const DropRow& r = GetParam();
  Encoder e;
  flvtest::TestSource src;
  src.AddVideo(64, 48, 30, uint32_t(r.timeScale));
  src.EnableVideo(1);
  ASSERT_EQ(src.AttachToEncoder(e), kOk);
  e.SetVideoParams(64, 48, 30 * 65536.0, 0x80, 1);
  auto codec = std::make_unique<CountingCodec>();
  CountingCodec* c = codec.get();
  e.SetVideoCodec(std::move(codec));
  e.Settings().frameRate = r.settingsRate;
  VideoStream& v = *e.Video();
  v.settings.frameRate = r.streamRate;
  v.framesEncoded = v.framesSeen = r.encoded;
  v.frameTime = r.frameTime;
  v.startTime = r.startTime;
  v.sample.frameDuration = 40;
  EXPECT_EQ(e.EncodeVideo(r.forced, 0), kOk);
  EXPECT_EQ(c->encodes, r.dropped ? 0 : 1);
  EXPECT_EQ(v.framesSeen, r.encoded + 1);
  EXPECT_EQ(v.framesEncoded, r.encoded + (r.dropped ? 0 : 1));
  EXPECT_EQ(v.frameTime, r.frameTime + 40);
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineVideoDrop, ::testing::ValuesIn(kDropRows),
                         [](const ::testing::TestParamInfo<DropRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The one-step MP3 call

struct Mp3Engine {
  MemoryDestination d;
  Encoder e;
  Mp3Engine() {
    e.SetDestination(&d);
    e.SetAudioParams(32, 44100, 2);
    EXPECT_EQ(e.OpenAudio(nullptr), kOk);
  }
  size_t Frames() {
    EXPECT_EQ(e.TagWriter().Flush(), kOk);
    return flvtest::AsFile(d).TagsOfType(8).size();
  }
};

TEST(EngineAudioChunk, OneStepOfTheEncodeLoop) {
  const std::vector<float> pcm = flvtest::Chirp(44100, 2, 0.25);
  const uint64_t bytes = pcm.size() * sizeof(float);

  // Nothing happens when no more is asked for.
  Mp3Engine idle;
  uint8_t more = 0;
  EXPECT_EQ(idle.e.EncodeAudioChunk(pcm.data(), bytes, &more), kOk);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(idle.Frames(), 0u);

  // A buffer shorter than a frame gives nothing yet, and more stays set.
  Mp3Engine tiny;
  more = 1;
  EXPECT_EQ(tiny.e.EncodeAudioChunk(pcm.data(), 100 * 2 * sizeof(float), &more), kOk);
  EXPECT_EQ(more, 1);

  // A quarter of a second in one step, and the flush a step at a time, end
  // as the whole loop does.
  Mp3Engine loop, steps;
  more = 1;
  ASSERT_EQ(loop.e.EncodeAudio(pcm.data(), bytes, &more), kOk);
  ASSERT_EQ(loop.e.EncodeAudio(nullptr, 0, &more), kOk);
  EXPECT_EQ(more, 0);
  more = 1;
  ASSERT_EQ(steps.e.EncodeAudioChunk(pcm.data(), bytes, &more), kOk);
  EXPECT_EQ(more, 1);
  int flushSteps = 0;
  while (more && flushSteps < 64) {
    ASSERT_EQ(steps.e.EncodeAudioChunk(nullptr, 0, &more), kOk);
    ++flushSteps;
  }
  EXPECT_EQ(more, 0);
  EXPECT_GE(flushSteps, 2) << "a flush that gives frames asks for another step";
  EXPECT_GT(loop.Frames(), 0u);
  EXPECT_EQ(steps.Frames(), loop.Frames());
  EXPECT_EQ(steps.d.data, loop.d.data);
}

// ---------------------------------------------------------------------------
// The notification bus

// What the bus delivered last: the event and the context of Notify (or the
// priority cell of Query).
Event gEvent;
void* gContext = nullptr;
int gQueried = 0;
int32_t TakeAndBid(const Event& e, void* context) {
  gEvent = e;
  gContext = context;
  if (context != &gEvent) *static_cast<uint8_t*>(context) = 1;  // a query: bid
  return 0;
}
int32_t AnswerQuery(void** answer, const Event& e) {
  ++gQueried;
  gEvent = e;
  *answer = &gQueried;
  return 0;
}

struct SenderRow {
  const char* name;
  Status (*notify)();
  Status (*query)(void** answer);  // null: no query form
  uint32_t type;
  std::vector<uint8_t> payload;  // its first bytes; the rest stays 0
};

void PrintTo(const SenderRow& r, std::ostream* os) { *os << r.name; }

const uint8_t* Block264() {
  static uint8_t b[264];
  for (int i = 0; i < 264; ++i) b[i] = uint8_t(3 * i + 1);
  return b;
}
const uint64_t kRecord[8] = {1, 2, 3, 4, 5, 6, 7, 0x8877665544332211};
const std::string kLongText(2063, 'x');

std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

std::vector<SenderRow> SenderRows() {
  std::vector<uint8_t> block(Block264(), Block264() + 264);
  std::vector<uint8_t> record(64, 0);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) record[size_t(8 * i + k)] = uint8_t(kRecord[i] >> (8 * k));
  std::vector<uint8_t> longText(kLongText.begin(), kLongText.end());
  longText.push_back(0);
  return {
      {"text", [] { return NotifyText("abc", &gEvent); }, [](void** a) { return QueryText(a, "abc"); }, 0,
       Bytes({'a', 'b', 'c', 0})},
      {"the_longest_text", [] { return NotifyText(kLongText.c_str(), &gEvent); },
       [](void** a) { return QueryText(a, kLongText.c_str()); }, 0, longText},
      // A pointer-sized value, then the byte after it.
      {"flag", [] { return NotifyFlag(0x0102030405060708, 0xAB, &gEvent); },
       [](void** a) { return QueryFlag(a, 0x0102030405060708, 0xAB); }, 1, Bytes({8, 7, 6, 5, 4, 3, 2, 1, 0xAB})},
      {"block", [] { return NotifyBlock(*reinterpret_cast<const uint8_t(*)[264]>(Block264()), &gEvent); },
       [](void** a) { return QueryBlock(a, *reinterpret_cast<const uint8_t(*)[264]>(Block264())); }, 2, block},
      {"int", [] { return NotifyInt(0x1122334455667788, -2, &gEvent); },
       [](void** a) { return QueryInt(a, 0x1122334455667788, -2); }, 3,
       Bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"pair", [] { return NotifyPair(5, 0x0A0B0C0D0E0F1011, 7, &gEvent); }, nullptr, 5,
       Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 7, 0, 0, 0, 0, 0, 0, 0})},
      {"record", [] { return NotifyRecord(kRecord, &gEvent); }, [](void** a) { return QueryRecord(a, kRecord); }, 8,
       record},
      {"wide_text", [] { return NotifyWideText(u"h\u00e9\u20ac", &gEvent); },
       [](void** a) { return QueryWideText(a, u"h\u00e9\u20ac"); }, 9, Bytes({'h', 0, 0xE9, 0, 0xAC, 0x20, 0, 0})},
  };
}

// Every byte of the last event set, so that a byte the sender leaves out
// shows.
void Scramble() {
  gEvent.type = 0xEEEEEEEE;
  std::memset(gEvent.payload, 0xEE, sizeof gEvent.payload);
}

class TypedSenders : public ::testing::TestWithParam<SenderRow> {
 protected:
  static void SetUpTestSuite() {
    constexpr uint32_t kTypes = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 8 | 1u << 9;
    ASSERT_TRUE(AddListener(&AnswerQuery, &TakeAndBid, kTypes, nullptr));
  }
  void Expect(const Event& e) {
    const SenderRow& r = GetParam();
    EXPECT_EQ(e.type, r.type);
    ASSERT_LE(r.payload.size(), sizeof e.payload);
    EXPECT_EQ(std::vector<uint8_t>(e.payload, e.payload + r.payload.size()), r.payload);
    if (r.payload.size() < sizeof e.payload) {
      EXPECT_EQ(e.payload[r.payload.size()], 0) << "nothing after the payload";
    }
  }
};

TEST_P(TypedSenders, BuildTheirEventsPayload) {
  const SenderRow& r = GetParam();
  Scramble();
  EXPECT_EQ(r.notify(), kOk);
  EXPECT_EQ(gContext, &gEvent) << "the caller's context";
  Expect(gEvent);
  if (!r.query) return;
  Scramble();
  void* answer = nullptr;
  EXPECT_EQ(r.query(&answer), kOk);
  EXPECT_EQ(answer, &gQueried);
  Expect(gEvent);
}

INSTANTIATE_TEST_SUITE_P(Rows, TypedSenders, ::testing::ValuesIn(SenderRows()),
                         [](const ::testing::TestParamInfo<SenderRow>& i) { return std::string(i.param.name); });

void ResetFirst(SettingsMap& m) {
  m["quality"] = "good";
  m["owner"] = "first";
}
void ResetSecond(SettingsMap& m) { m["owner"] = "second"; }

TEST(NotificationBus, ResetEmptiesTheMapThenLetsEachListenerFillIt) {
  const auto answer = [](void** a, const Event&) -> int32_t { return *a = nullptr, 0; };
  // Bit 30: a type no other test uses; listeners are never removed.
  ASSERT_TRUE(AddListener(answer, nullptr, 1u << 30, &ResetFirst));
  ASSERT_TRUE(AddListener(answer, nullptr, 1u << 30, nullptr));
  ASSERT_TRUE(AddListener(answer, nullptr, 1u << 30, &ResetSecond));
  SettingsMap m = {{"stale", "1"}, {"owner", "nobody"}};
  ResetSettings(m);
  EXPECT_EQ(m, (SettingsMap{{"owner", "second"}, {"quality", "good"}}));
}

}  // namespace
