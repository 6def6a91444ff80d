// The container's rules and its answers to bad input: chunking, the
// timing of samples whatever NAL units they start with, B-frames, time
// conversion, tables that outgrow their reservation, decoder
// configurations after the header, failing write streams.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <limits>

#include "f4v/avc_config.h"
#include "f4v/f4v_container.h"
#include "tests/f4v/f4v_test_support.h"
#include "tests/tools/iso_reader.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace Quarry;
using Bytes = std::vector<uint8_t>;

using f4v_test::Cat;

// The low five bits of a unit's first byte give its type: 0x09 is 9 (delimiter), 0x06 is 6 (SEI),
// 0x65 is 5 (IDR slice) and 0x41 is 1 (non-IDR slice).
const Bytes kStart4 = {0, 0, 0, 1};
const Bytes kStart3 = {0, 0, 1};
const Bytes kAud = {0x09, 0xF0};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0x7F};
// Behind the header byte come Exp-Golomb codes. 0x9A is 1 00110 10: first macroblock 0, then slice
// type 3 + 2 = 5, a P slice.
const Bytes kP = {0x41, 0x9A, 0x02, 0x11};
const Bytes kISlice = {0x41, 0x88, 0x10};  // non-IDR slice, slice_type I

// The default rate is 29.97 pictures a second, which is 90000 * 1001 / 30000 = 3003 media units a
// picture, the number most video checks below count in.
VideoOutputProperties Video(uint32_t num = 30000, uint32_t den = 1001) {
  VideoOutputProperties v{};
  v.size = sizeof v;
  v.frameRateNumerator = num;
  v.frameRateDenominator = den;
  v.width = 320;
  v.height = 240;
  return v;
}

AudioOutputProperties Audio(uint32_t rate = 44100, uint32_t perFrame = 1024) {
  AudioOutputProperties a{};
  a.size = sizeof a;
  // The stream's rate and the one for the sample entry are set alike, so Audio(0) clears both.
  a.sampleRate = a.entrySampleRate = rate;
  a.samplesPerFrame = perFrame;
  a.channelLayout = kHostChannelsStereo;
  a.sampleSizeCode = 2;
  a.bitRate = 128000;
  return a;
}

// A container over a file of the suite, set up as the multiplexer does.
struct Fixture {
  std::string path;
  // The member order matters: fs is opened from path, and c is destroyed before the stream it
  // writes to.
  f4v_test::FileStream fs;
  CFLVF4VContainer c;
  explicit Fixture(const std::string& name, bool audio = true, bool video = true, double seconds = 10,
                   uint32_t cues = 0, const AudioOutputProperties& sound = Audio())
      : path(f4v_test::OutputPath(name + ".f4v")), fs(path) {
    // The order is part of the set-up: boxes, stream, decoder configurations, track parameters,
    // tracks. The header is left to the test, so that a test can also make calls before it.
    EXPECT_EQ(c.CreateBoxes(), kVOk);
    EXPECT_EQ(c.SetWriteStream(fs.stream.get()), kVOk);
    // Durations are passed in units of the timescale that goes with them, here 90 kHz: 10 s is
    // 900000.
    const double d = seconds * 90000;
    if (video) {
      // For pictures and sound a 0 as the fifth argument of AddSample marks a decoder
      // configuration and a 1 a media sample.
      const Bytes ps = Cat({kStart4, {0x67, 0x42, 0xC0, 0x1E, 0x95, 0xA0}, kStart4, {0x68, 0xCE, 0x3C, 0x80}});
      EXPECT_EQ(c.AddSample(1, 3, ps.data(), uint32_t(ps.size()), 0, 0), kVOk);  // Annex B form is taken too
    }
    if (audio) {
      const uint8_t asc[2] = {0x12, 0x10};
      EXPECT_EQ(c.AddSample(0, 1, asc, 2, 0, 0), kVOk);
    }
    c.SetTrackParameters(audio, video, 1, d, 90000);
    if (video) c.AddVideoTrack(3, Video(), d, 90000);
    if (audio) c.AddAudioTrack(1, sound, d, 90000);
    // The metadata track is added even when sound and pictures are off. Track ids do not depend on
    // what is present: video is 1, audio 2, metadata 3.
    c.AddMetadataTrack(d, 90000, cues);
  }
  VResult Header() { return c.WriteHeader(); }
  VResult Picture(const Bytes& data, uint64_t us) {
    return c.AddSample(1, 3, data.data(), uint32_t(data.size()), 1, us);
  }
  // The time is 0 for every frame. Sound is timed by counting frames of samplesPerFrame samples,
  // as the checks of the audio tables show.
  VResult Sound(const Bytes& data) { return c.AddSample(0, 1, data.data(), uint32_t(data.size()), 1, 0); }
  VResult Meta(const Bytes& data, uint64_t us) { return c.AddSample(2, 0, data.data(), uint32_t(data.size()), 0, us); }
  // Finalizes, then flushes, then parses the file while it is still open; without the flush the
  // reader could miss bytes held in the stream. The result of Finalize is handed out rather than
  // checked, so tests that care about it must pass a pointer.
  brisk_test::IsoFile Finish(VResult* result = nullptr) {
    const VResult r = c.Finalize();
    if (result) *result = r;
    fs.stream->Flush(1);
    return brisk_test::ReadIsoFile(path);
  }
};

brisk_test::IsoTrack TrackOf(const brisk_test::IsoFile& f, uint32_t id) {
  for (const auto& t : brisk_test::ReadTracks(f))
    if (t.trackId == id) return t;
  // An id the file does not hold gives a default track and no failure, so a check for empty tables
  // alone does not prove that the track is there.
  return {};
}

// Offsets count from the start of the file, not of "mdat". The range is not checked here; callers
// assert first that the reader found no errors.
Bytes SampleBytes(const brisk_test::IsoFile& f, const brisk_test::IsoSample& s) {
  return Bytes(f.bytes.begin() + int64_t(s.offset), f.bytes.begin() + int64_t(s.offset + s.size));
}

// Adding half the divisor rounds to the nearest microsecond: picture 1 is at 33367 (33366.67) and
// picture 2 at 66733 (66733.33).
uint64_t FrameUs(uint64_t n) { return (n * 1001 * 1000000 + 15000) / 30000; }  // 29.97 fps, rounded

TEST(F4VContainer, EncodeWithoutSamples) {
  Fixture fx("no-samples");
  ASSERT_EQ(fx.Header(), kVOk);
  VResult r = 1;
  const auto f = fx.Finish(&r);
  EXPECT_EQ(r, kVOk);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
  // The reservation is 2048 bytes of payload and an 8-byte header. "mdat" is 16 bytes even when
  // empty, as its header has the long form from the start.
  EXPECT_EQ(f.boxes[2].size, 2056u);
  EXPECT_EQ(f.boxes[3].size, 16u);
  const auto video = TrackOf(f, 1), audio = TrackOf(f, 2), meta = TrackOf(f, 3);
  EXPECT_TRUE(video.stts.empty() && video.stsz.empty() && video.stsc.empty() && video.chunkOffsets.empty());
  // The audio table has its one entry from the start with a count of 0, since all frames last the
  // same; frames then raise the count.
  EXPECT_EQ(audio.stts, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1024}}));
  // No sample, no timing entry: the table claims nothing that is not there.
  EXPECT_TRUE(meta.stts.empty());
  for (const auto& t : {video, audio, meta}) EXPECT_TRUE(t.errors.empty());
  // The brands, and the track set-up.
  EXPECT_EQ(f.U32(8), FourCC("f4v "));
  // Offset 8 is the major brand and 16 the first compatible one, with the minor version between
  // them.
  EXPECT_EQ(f.U32(16), FourCC("isom"));
  EXPECT_EQ(video.handlerName, "Brisk");
  EXPECT_EQ(audio.handlerName, "Brisk MP4 Sound Media Handler");
  EXPECT_EQ(meta.handlerName, "Timed Metadata Handler");
  EXPECT_EQ(video.language, 0x15C7);
  EXPECT_EQ(audio.sampleRate1616, 44100u << 16);
  EXPECT_EQ(video.tkhdFlags, 1u);
}

TEST(F4VContainer, AudioChunksAndTheirRuns) {
  Fixture fx("audio-chunks", true, false);
  ASSERT_EQ(fx.Header(), kVOk);
  std::vector<Bytes> frames;
  // Five frames of 6000 bytes, each filled with its own value, so that a swapped or shifted frame
  // shows in the comparison. Two of them fit the chunk buffer and a third does not.
  for (int i = 0; i < 5; ++i) frames.emplace_back(6000, uint8_t(0x10 + i));
  frames.emplace_back(15000, 0x77);  // larger than the chunk buffer
  frames.emplace_back(300, 0x88);
  // Three buffer writes in a row: one chunk.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fx.Sound(frames[size_t(i)]), kVOk);
  // This sample lands in the file between frames 0-1 and frame 2. It breaks the run of sound
  // bytes, so the next audio write has to open a new chunk.
  EXPECT_EQ(fx.Meta({1, 2, 3}, 0), kVOk);  // written while audio waits in the buffer
  for (size_t i = 3; i < frames.size(); ++i) EXPECT_EQ(fx.Sound(frames[i]), kVOk);
  const auto f = fx.Finish();
  ASSERT_TRUE(f.errors.empty()) << f.errors.front();
  const auto audio = TrackOf(f, 2);
  ASSERT_TRUE(audio.errors.empty()) << audio.errors.front();
  ASSERT_EQ(audio.samples.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(SampleBytes(f, audio.samples[i]), frames[i]) << i;
  // Chunks: frames 0-1 (written by frame 2), then frames 2-6 after the
  // metadata sample: frame 2 from the buffer, 3, the large frame 5 behind 4,
  // and 6 at the end.
  EXPECT_EQ(audio.chunkOffsets.size(), audio.stsc.size());
  // One run for each chunk, since the chunks hold different numbers of samples: 2 and then 5.
  EXPECT_EQ(audio.stsc.size(), 2u);
  EXPECT_EQ(audio.stts, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1024}}));
  EXPECT_EQ(TrackOf(f, 3).samples.size(), 1u);
}

TEST(F4VContainer, EverySampleIsTimedWhateverItStartsWith) {
  Fixture fx("nal-units", false, true);
  ASSERT_EQ(fx.Header(), kVOk);
  struct Sample {
    Bytes data;
    std::vector<Bytes> units;
    bool sync;
  };
  auto muxed = [](Bytes annexB) {  // the multiplexer's form: the first start code becomes the length
    // Overwrites the first four bytes, so the data must begin with a 4-byte start code. The length
    // covers all that follows: the first sample below gets 2 + 3 + 4 + 3 + 5 = 17, though its
    // first unit has 2 bytes. The container must still split at the later start codes.
    WriteU32BE(annexB.data(), uint32_t(annexB.size() - 4));
    return annexB;
  };
  const std::vector<Sample> samples = {
      {muxed(Cat({kStart4, kAud, kStart3, kSei, kStart3, kIdr})), {kAud, kSei, kIdr}, true},
      {muxed(Cat({kStart4, kSei, kStart4, kP})), {kSei, kP}, false},
      {muxed(Cat({kStart4, kISlice})), {kISlice}, false},
      {Cat({kStart3, kP, kStart3, kP}), {kP, kP}, false},                 // plain Annex B, 3-byte codes
      {Cat({kStart4, kAud, kStart4, kIdr, {0, 0}}), {kAud, kIdr}, true},  // trailing zeros dropped
      {Cat({{0, 0, 0, 4}, kP, {0, 0, 0, 5}, kIdr}), {kP, kIdr}, true},    // already length-prefixed
  };
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(fx.Picture(samples[i].data, FrameUs(i)), kVOk) << i;
  VResult r = 1;
  const auto f = fx.Finish(&r);
  EXPECT_EQ(r, kVOk);
  const auto video = TrackOf(f, 1);
  ASSERT_TRUE(video.errors.empty()) << video.errors.front();
  ASSERT_EQ(video.samples.size(), samples.size());
  EXPECT_EQ(video.stts.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    Bytes want;
    // Whatever form went in, the file holds a four-byte length before each unit. The cast to one
    // byte is enough for units this short.
    for (const Bytes& u : samples[i].units) want = Cat({want, {0, 0, 0, uint8_t(u.size())}, u});
    EXPECT_EQ(SampleBytes(f, video.samples[i]), want) << i;
    EXPECT_EQ(video.samples[i].sync, samples[i].sync) << i;
    // Equal durations are not merged: six samples give six entries. The last one has no successor
    // to measure against and still lasts 3003.
    EXPECT_EQ(video.stts[i], (std::pair<uint32_t, uint32_t>{1, 3003})) << i;
  }
  // Sync samples are numbered from 1, so samples 0, 4 and 5 appear as 1, 5 and 6.
  EXPECT_EQ(video.stss, (std::vector<uint32_t>{1, 5, 6}));
}

TEST(F4VContainer, BFramesGiveMonotoneDecodeTimesAndNonNegativeOffsets) {
  Fixture fx("bframes", false, true);
  ASSERT_EQ(fx.Header(), kVOk);
  // Decoding order I0 P3 B1 B2 P6 B4 B5, presentation times as the encoder gives them.
  const int order[] = {0, 3, 1, 2, 6, 4, 5};
  // The B pictures carry the bytes of a P slice too, so it is their times running backwards that
  // tell the container which pictures are reordered.
  for (int n : order) EXPECT_EQ(fx.Picture(Cat({{0, 0, 0, 1}, n ? kP : kIdr}), FrameUs(uint64_t(n))), kVOk);
  const auto f = fx.Finish();
  const auto video = TrackOf(f, 1);
  ASSERT_TRUE(video.errors.empty()) << video.errors.front();
  using E = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(video.stts, (E(7, {1, 3003})));
  EXPECT_EQ(video.ctts, (E{{1, 3003}, {1, 9009}, {2, 0}, {1, 9009}, {2, 0}}));
  // Decode time plus offset must give back the display order, one picture late. P3 is second in
  // the file: 3003 + 9009 = 4 * 3003. B1 is third: 6006 + 0 = 2 * 3003.
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(video.samples[i].decodeTime + uint64_t(video.samples[i].compositionOffset),
              uint64_t(order[i] + 1) * 3003);
  EXPECT_EQ(video.mediaDuration, 7u * 3003);
  // The edit list starts the presentation at the first picture shown, one
  // reorder delay into the media.
  EXPECT_EQ(video.edits, (std::vector<brisk_test::IsoEdit>{{7 * 3003, 3003, 0x10000}}));
  EXPECT_EQ(video.tkhdDuration, 7u * 3003);
}

// The sound's edit skips the encoder's priming samples, however the record
// gives the delay; the track header says what is presented, the media header
// what is stored.  Pictures without B-frames are presented from their start.
TEST(F4VContainer, EditListsStartPictureAndSoundTogether) {
  struct Row {
    const char* name;
    HostTime delay;
    int64_t priming;
  };
  HostTime ticks{}, ms{}, frames{};
  ticks.kind = kHostTimeTicks;
  // Cutting to whole ticks loses a little: 232199 ticks are 1023.998 samples. The expected 1024
  // holds only if the way back rounds to nearest.
  ticks.value.ticks = int64_t(1024) * 10000000 / 44100;  // 232199: 1024 samples cut to 100 ns
  ms.kind = kHostTimeMilliseconds;
  // 23 * 44.1 = 1014.3, which rounds to 1014.
  ms.value.milliseconds = 23;  // 1014.3 samples
  frames.kind = kHostTimeFrames;
  // A delay counted in frames cannot be turned into samples from this value alone, so nothing is
  // skipped.
  frames.value.frames = 2;  // no time of its own
  for (const Row& row : {Row{"ticks", ticks, 1024}, Row{"ms", ms, 1014}, Row{"frames", frames, 0}}) {
    AudioOutputProperties sound = Audio();
    sound.encoderDelay = row.delay;
    Fixture fx(std::string("edits-") + row.name, true, true, 10, 0, sound);
    ASSERT_EQ(fx.Header(), kVOk);
    for (uint64_t n = 0; n < 3; ++n) EXPECT_EQ(fx.Picture(Cat({{0, 0, 0, 1}, n ? kP : kIdr}), FrameUs(n)), kVOk);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fx.Sound(Bytes(50, uint8_t(i))), kVOk);
    const auto f = fx.Finish();
    ASSERT_TRUE(f.errors.empty()) << f.errors.front();
    const auto video = TrackOf(f, 1), audio = TrackOf(f, 2), meta = TrackOf(f, 3);
    EXPECT_EQ(video.edits, (std::vector<brisk_test::IsoEdit>{{3 * 3003, 0, 0x10000}})) << row.name;
    // The edit's duration is in movie units of 90 kHz, while its start is in samples of the track.
    // With 1024 priming samples, 9216 remain, and 9216 * 90000 / 44100 cuts to 18808.
    const uint64_t shown = (10 * 1024 - uint64_t(row.priming)) * 90000 / 44100;
    EXPECT_EQ(audio.edits, (std::vector<brisk_test::IsoEdit>{{shown, row.priming, 0x10000}})) << row.name;
    EXPECT_EQ(audio.tkhdDuration, shown) << row.name;
    // The priming samples stay in the file and in the media duration; the edit just leaves them
    // out of the presentation.
    EXPECT_EQ(audio.mediaDuration, 10u * 1024) << row.name;
    EXPECT_FALSE(meta.hasEdits);
    // The edit box stands between the track header and the media box.
    const auto* trak = f.Find("moov/trak[1]");
    ASSERT_NE(trak, nullptr);
    ASSERT_EQ(trak->children.size(), 3u);
    EXPECT_EQ(trak->children[1].Type(), "edts");
  }
}

// An edit past 32 bits takes the long form of the edit list, which no longer
// fits its room: "moov" goes after "mdat", complete.
TEST(F4VContainer, AnEditPastThirtyTwoBitsTakesTheLongForm) {
  // One second is declared, and the second picture arrives 14 hours later.
  Fixture fx("long-edit", false, true, 1);
  ASSERT_EQ(fx.Header(), kVOk);
  const uint64_t hours14 = 14ull * 3600 * 1000000;
  EXPECT_EQ(fx.Picture(Cat({{0, 0, 0, 1}, kIdr}), 0), kVOk);
  EXPECT_EQ(fx.Picture(Cat({{0, 0, 0, 1}, kP}), hours14), kVOk);
  const auto f = fx.Finish();
  ASSERT_TRUE(f.errors.empty()) << f.errors.front();
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "free", "free", "mdat", "moov"}));
  const auto video = TrackOf(f, 1);
  // The second picture's start plus its own 3003 units: 4536003003, above the 32-bit limit of
  // 4294967295.
  const uint64_t units = 14ull * 3600 * 90000 + 3003;
  EXPECT_EQ(video.edits, (std::vector<brisk_test::IsoEdit>{{units, 0, 0x10000}}));
  const auto* elst = f.Find("moov/trak/edts/elst");
  ASSERT_NE(elst, nullptr);
  // The version is the first payload byte of a full box. In version 1 an entry takes 20 bytes
  // instead of 12, which is why the reserved room no longer holds it.
  EXPECT_EQ(f.bytes[elst->PayloadOffset()], 1);  // version 1
}

TEST(F4VContainer, MicrosecondsToMediaUnits) {
  struct Case {
    uint64_t us;
    uint32_t timescale;
    uint64_t units;
  };
  const uint64_t max64 = std::numeric_limits<uint64_t>::max();
  // The result is rounded, not cut: 66733 us at 90 kHz is 6005.97 and gives 6006. A timescale of 0
  // gives 0. The product may pass 64 bits, as for max64 at 90 kHz, and must still come out exact;
  // where the result itself does not fit, it stays at max64.
  for (const Case& c :
       {Case{0, 90000, 0}, Case{33367, 90000, 3003}, Case{66733, 90000, 6006}, Case{1000000, 0, 0},
        Case{48ull * 3600 * 1000000, 90000, 48ull * 3600 * 90000}, Case{max64, 90000, 1660206966633859645},
        Case{max64, 0xFFFFFFFFu, max64}, Case{22675, 44100, 1000}}) {
    EXPECT_EQ(MicrosecondsToUnits(c.us, c.timescale), c.units) << c.us << " at " << c.timescale;
  }
}

TEST(F4VContainer, DurationsPastThirtyTwoBitsTakeTheLongHeaders) {
  // Fourteen hours of timed metadata at 90 kHz: 4.5e9 units.
  const double hours = 14;
  Fixture fx("fourteen-hours", false, false, hours * 3600, 2);
  ASSERT_EQ(fx.Header(), kVOk);
  const uint64_t us = uint64_t(hours * 3600) * 1000000;
  EXPECT_EQ(fx.Meta({1}, 0), kVOk);
  // Seven hours, so that each step still fits the 32-bit delta of the table although the whole
  // does not.
  EXPECT_EQ(fx.Meta({2}, us / 2), kVOk);
  EXPECT_EQ(fx.Meta({3}, us), kVOk);
  VResult r = 1;
  const auto f = fx.Finish(&r);
  EXPECT_EQ(r, kVOk);
  ASSERT_TRUE(f.errors.empty()) << f.errors.front();
  const auto meta = TrackOf(f, 3);
  EXPECT_EQ(meta.mediaDuration, uint64_t(hours * 3600 * 90000));
  EXPECT_EQ(meta.tkhdDuration, uint64_t(hours * 3600 * 90000));
  // 7 * 3600 * 90000 = 2268000000 fits 32 bits only as an unsigned value. The last sample starts
  // at the declared end, so nothing is left for it to last.
  EXPECT_EQ(meta.stts, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2268000000u}, {1, 2268000000u}, {1, 0}}));
  const auto* mvhd = f.Find("moov/mvhd");
  ASSERT_NE(mvhd, nullptr);
  EXPECT_EQ(f.bytes[mvhd->PayloadOffset()], 1);  // version 1
}

// Encoding is slow and several tests use this clip, so it is made once, on first use, and shared.
// 60 pictures at 29.97 a second are about 2 s, with B pictures and a key frame at least planned
// every 30.
const f4v_test::EncodedClip& ShortClip() {
  static const f4v_test::EncodedClip clip = [] {
    f4v_test::ClipSettings s;
    s.frames = 60;
    s.fpsNum = 30000;
    s.fpsDen = 1001;
    s.bFrames = true;
    s.keyFrameInterval = 30;
    return f4v_test::EncodeClip(s);
  }();
  return clip;
}

// The parameter is the duration in seconds declared to the container before muxing.
class TablesPastTheirRoom : public ::testing::TestWithParam<double> {};

TEST_P(TablesPastTheirRoom, MovieGoesAfterTheMediaData) {
  // Declared 0 s (nothing reserved) or less than the clip: the tables
  // outgrow their room, so the reserved "moov" becomes free space and the
  // whole "moov" follows "mdat".
  const double declared = GetParam();
  const auto& clip = ShortClip();
  ASSERT_EQ(clip.VideoCount(), 60u);
  // The parameter goes into the name in tenths of a second, 0 and 5, so the two runs do not write
  // the same file.
  const std::string path = f4v_test::OutputPath("past-room-" + std::to_string(int(declared * 10)) + ".f4v");
  f4v_test::MuxOptions o;
  o.declaredSeconds = declared;
  o.cueTimesMs = {500, 1000, 1500};
  const auto mux = f4v_test::MuxClip(clip, path, o);
  EXPECT_EQ(mux.finalize, kVOk);
  EXPECT_TRUE(mux.moved);
  // sampleResults collects failures: it is empty here, and filled in the tests with failing
  // streams.
  EXPECT_TRUE(mux.sampleResults.empty());
  const auto f = brisk_test::ReadIsoFile(path);
  ASSERT_TRUE(f.errors.empty()) << f.errors.front();
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "free", "free", "mdat", "moov"}));
  for (const auto& t : brisk_test::ReadTracks(f)) EXPECT_TRUE(t.errors.empty()) << t.errors.front();
  EXPECT_EQ(brisk_test::FfprobeErrors(path), "");
  EXPECT_EQ(brisk_test::FfmpegDecodeErrors(path), "");
  // A file can parse without errors and still point at wrong bytes or times, so the packets FFmpeg
  // reads are compared with those of the clip.
  f4v_test::ExpectSameLines(f4v_test::FfmpegPackets(path, "0:v"), f4v_test::ExpectedVideo(clip), "video");
  f4v_test::ExpectSameLines(f4v_test::FfmpegPackets(path, "0:a"), f4v_test::ExpectedAudio(clip), "audio");
}

// 0.5 s makes room for about 15 of the 60 pictures, so the tables start inside their room and
// outgrow it on the way.
INSTANTIATE_TEST_SUITE_P(Declared, TablesPastTheirRoom, ::testing::Values(0.0, 0.5));

TEST(F4VContainer, WithinTheReservationNothingFollowsTheMediaData) {
  const std::string path = f4v_test::OutputPath("within-room.f4v");
  const auto mux = f4v_test::MuxClip(ShortClip(), path);
  EXPECT_EQ(mux.finalize, kVOk);
  EXPECT_FALSE(mux.moved);
  const auto f = brisk_test::ReadIsoFile(path);
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
  // The last box must end exactly at the end of the file; bytes left behind "mdat" would fail
  // here.
  EXPECT_EQ(f.boxes.back().offset + f.boxes.back().size, f.bytes.size());
}

TEST(F4VContainer, ConfigurationAfterTheHeaderIsRefusedAndTheFileNotClaimedComplete) {
  const std::string path = f4v_test::OutputPath("late-config.f4v");
  f4v_test::FileStream fs(path);
  // Set up by hand, because Fixture hands over both configurations before the header.
  CFLVF4VContainer c;
  c.CreateBoxes();
  c.SetWriteStream(fs.stream.get());
  c.SetTrackParameters(1, 1, 1, 90000, 90000);
  c.AddVideoTrack(3, Video(), 90000, 90000);
  c.AddAudioTrack(1, Audio(), 90000, 90000);
  c.AddMetadataTrack(90000, 90000, 0);
  ASSERT_EQ(c.WriteHeader(), kVOk);
  // A second header is refused once the first one is out.
  EXPECT_EQ(c.WriteHeader(), kVErrNotReady);
  const Bytes ps = Cat({kStart4, {0x67, 0x42, 0xC0, 0x1E}, kStart4, {0x68, 0xCE, 0x3C, 0x80}});
  EXPECT_EQ(c.AddSample(1, 3, ps.data(), uint32_t(ps.size()), 0, 0), kVErrNotReady);
  const uint8_t asc[2] = {0x12, 0x10};
  EXPECT_EQ(c.AddSample(0, 1, asc, 2, 0, 0), kVErrNotReady);
  const Bytes idr = Cat({kStart4, kIdr});
  // The sample itself is accepted; the absent configuration is reported by Finalize.
  EXPECT_EQ(c.AddSample(1, 3, idr.data(), uint32_t(idr.size()), 1, 0), kVOk);
  EXPECT_EQ(c.Finalize(), kVErrNotReady);  // a video sample went out without its configuration
  fs.stream->Flush(1);
  const auto f = brisk_test::ReadIsoFile(path);
  // Finalize reports an error, yet the file still parses and its tables are readable.
  EXPECT_TRUE(f.errors.empty());
  EXPECT_TRUE(TrackOf(f, 1).avcC.empty());
}

TEST(F4VContainer, CallsOutOfOrderAreRefused) {
  CFLVF4VContainer c;
  const Bytes idr = Cat({kStart4, kIdr});
  EXPECT_EQ(c.AddSample(1, 3, idr.data(), uint32_t(idr.size()), 1, 0), kVErrNotReady);  // no boxes
  EXPECT_EQ(c.WriteHeader(), kVErrNoStream);
  EXPECT_EQ(c.SetWriteStream(nullptr), 1u);
  EXPECT_EQ(c.Finalize(), kVOk);  // nothing attached: nothing to finish

  // A fixture without its header: configurations have been taken, media samples are not yet.
  Fixture fx("order", true, true);
  EXPECT_EQ(fx.Picture(idr, 0), kVErrNotReady);  // before the header
  EXPECT_EQ(fx.Sound({1, 2, 3}), kVErrNotReady);
  ASSERT_EQ(fx.Header(), kVOk);
  EXPECT_EQ(fx.Picture(idr, 0), kVOk);
  EXPECT_EQ(fx.Sound({1, 2, 3}), kVOk);
  // Kind 7 is neither sound, pictures nor metadata. It returns kVOk, so the result does not tell
  // that the data was dropped.
  EXPECT_EQ(fx.c.AddSample(7, 0, idr.data(), 5, 1, 0), kVOk);  // unhandled kinds are ignored
  EXPECT_EQ(fx.c.Finalize(), kVOk);
  EXPECT_EQ(fx.Picture(idr, 33367), kVErrNotReady);  // after Finalize
  EXPECT_EQ(fx.Sound({1, 2, 3}), kVErrNotReady);
  EXPECT_EQ(fx.Meta({1}, 0), kVErrNotReady);
}

TEST(F4VContainer, BadVideoDataIsRefusedAndLeavesTheTablesAlone) {
  Fixture fx("bad-annexb", false, true);
  ASSERT_EQ(fx.Header(), kVOk);
  // Read as a length, the first four bytes are 0x12345678, far more than the 3 bytes behind them.
  const Bytes garbage = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};  // no start code, no fitting length
  EXPECT_EQ(fx.Picture(garbage, 0), kVErrBadData);
  EXPECT_EQ(fx.Picture(kStart4, 0), kVErrBadData);                // a start code and nothing behind it
  // The length says 9 and 2 bytes follow.
  EXPECT_EQ(fx.Picture({0, 0, 0, 9, 0x65, 1}, 0), kVErrBadData);  // a length past the data
  EXPECT_EQ(fx.Picture({0, 0, 0, 0}, 0), kVErrBadData);
  // The null pointer comes with a size of 10, so it is the pointer that is refused here; the next
  // call has a valid pointer and a size of 0.
  EXPECT_EQ(fx.c.AddSample(1, 3, nullptr, 10, 1, 0), kVErrNullPointer);
  EXPECT_EQ(fx.c.AddSample(1, 3, garbage.data(), 0, 1, 0), kVErrBadData);
  // Configurations that cannot be right.
  EXPECT_EQ(fx.c.AddSample(0, 1, nullptr, 0, 0, 0), kVErrBadData);
  EXPECT_EQ(fx.Picture(Cat({kStart4, kIdr}), 0), kVOk);
  const auto f = fx.Finish();
  const auto video = TrackOf(f, 1);
  EXPECT_TRUE(video.errors.empty());
  EXPECT_EQ(video.samples.size(), 1u);
  // One length and one unit, 4 + 5 = 9 bytes: the refused samples left nothing in the media data
  // either.
  EXPECT_EQ(f.Find("mdat")->PayloadSize(), 4 + kIdr.size());
}

TEST(F4VContainer, BadConfigurationRecordsAreRefused) {
  const std::string path = f4v_test::OutputPath("bad-config.f4v");
  f4v_test::FileStream fs(path);
  CFLVF4VContainer c;
  c.CreateBoxes();
  c.SetWriteStream(fs.stream.get());
  // The length 0x0040 stands at bytes 6 and 7, and only 2 bytes follow.
  const Bytes pastEnd = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x40, 0x67, 0x42};  // SPS length 64
  EXPECT_EQ(c.AddSample(1, 3, pastEnd.data(), uint32_t(pastEnd.size()), 0, 0), kVErrBadData);
  // An SPS alone is not enough: a configuration without a PPS is refused.
  const Bytes noPps = Cat({kStart4, {0x67, 0x42, 0xC0, 0x1E}});
  EXPECT_EQ(c.AddSample(1, 3, noPps.data(), uint32_t(noPps.size()), 0, 0), kVErrBadData);
  const Bytes junk = {7, 7, 7, 7, 7};
  EXPECT_EQ(c.AddSample(1, 3, junk.data(), uint32_t(junk.size()), 0, 0), kVErrBadData);
  // A refused record must not be kept, or the header would carry a broken "avcC".
  EXPECT_EQ(c.Movie()->video.Tables().stsd.video.hasAvcC, 0);
}

TEST(F4VContainer, ZeroRatesAndTimescalesAreRefusedWithoutDividing) {
  Fixture fx("zero-rates", false, false);
  CFLVF4VContainer& c = fx.c;
  // A rate of 0/0 is accepted, unlike a zero timescale or a zero audio rate: without a rate the
  // number of pictures cannot be estimated, and the tables can still grow later.
  EXPECT_EQ(c.AddVideoTrack(3, Video(0, 0), 90000, 90000), kVOk);  // no rate: nothing reserved, no division
  EXPECT_EQ(c.AddVideoTrack(3, Video(), 90000, 0), kVErrBadData);
  EXPECT_EQ(c.AddAudioTrack(1, Audio(0), 90000, 90000), kVErrBadData);
  EXPECT_EQ(c.AddAudioTrack(1, Audio(44100, 0), 90000, 90000), kVErrBadData);
  EXPECT_EQ(c.AddAudioTrack(1, Audio(), 90000, 0), kVErrBadData);
  EXPECT_EQ(c.AddMetadataTrack(90000, 0, 1), kVErrBadData);
  // A duration that is not a number and a timescale of 0 are both taken without an error, and the
  // header below must still be writable.
  EXPECT_EQ(c.SetTrackParameters(0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0), kVOk);
  ASSERT_EQ(fx.Header(), kVOk);
  VResult r = 1;
  const auto f = fx.Finish(&r);
  EXPECT_EQ(r, kVOk);
  EXPECT_TRUE(f.errors.empty());
}

TEST(F4VContainer, FreeSpaceReservation) {
  Fixture fx("free-space", false, false);
  // A request for 0 leaves the default of 2048 bytes in place.
  EXPECT_EQ(fx.c.ReserveFreeSpace(0), kVOk);
  EXPECT_EQ(fx.c.FreeBox()->payloadSize, 2048u);
  EXPECT_EQ(fx.c.ReserveFreeSpace(-5), kVErrOutOfRange);
  EXPECT_EQ(fx.c.ReserveFreeSpace(nullptr, 100), kVOk);
  ASSERT_EQ(fx.Header(), kVOk);
  EXPECT_EQ(fx.c.ReserveFreeSpace(100), kVErrNotReady);
  const auto f = fx.Finish();
  // The request adds to the default rather than replacing it: 8 + 2048 + 100 = 2156.
  EXPECT_EQ(f.Find("free")->size, 2156u);
}

TEST(F4VContainer, MetadataLastsToTheDeclaredEnd) {
  Fixture fx("metadata-end", false, false, 10, 1);
  ASSERT_EQ(fx.Header(), kVOk);
  EXPECT_EQ(fx.Meta({1, 2}, 0), kVOk);
  EXPECT_EQ(fx.Meta({3, 4}, 4000000), kVOk);
  const auto meta = TrackOf(fx.Finish(), 3);
  // A sample lasts until the next one, and the last until the declared end: 4 s * 90000 = 360000,
  // then (10 - 4) s * 90000 = 540000.
  EXPECT_EQ(meta.stts, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 360000}, {1, 540000}}));
  EXPECT_EQ(meta.mediaDuration, 900000u);
}

// Writes the short clip through a stream whose writes fail.
f4v_test::MuxResult MuxThroughFailingFile(const std::string& path) { return f4v_test::MuxClip(ShortClip(), path); }

TEST(F4VContainer, FullDiskIsReportedAndTheFileNotClaimedComplete) {
  // Writes to this Linux device fail with ENOSPC, a full disk without filling one. Systems that
  // lack it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto mux = MuxThroughFailingFile("/dev/full");
  EXPECT_EQ(mux.finalize, kVErrDiskFull);
  EXPECT_FALSE(mux.sampleResults.empty());
  // The error must surface at the sample whose write failed, not just in Finalize.
  EXPECT_EQ(mux.sampleResults.front(), kVErrDiskFull);
}

TEST(F4VContainer, FileSizeLimitIsReportedAndTheFileNotClaimedComplete) {
  // Writes past the limit fail with EFBIG (the signal that would stop the
  // process is ignored for the test).
  const std::string path = f4v_test::OutputPath("size-limit.f4v");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ ends the process; with the signal ignored, the write returns an error that
  // the container can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto mux = MuxThroughFailingFile(path);
  // Limit and signal go back before the checks, since both hold for the whole process and would
  // affect whatever is written after this test.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  // EFBIG is reported as a general write error, apart from the full disk of the test above.
  EXPECT_EQ(mux.finalize, kVErrFileWrite);
  EXPECT_FALSE(mux.sampleResults.empty());
  EXPECT_LE(f4v_test::ReadBytes(path).size(), 64u * 1024);
}

}  // namespace
