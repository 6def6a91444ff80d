// The writer's readers of its codecs' properties: encoder settings, the
// settings summaries, the size estimates, presets and the capability query,
// each over property trees built here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "shell/property_lookup.h"
#include "shell/push_writer.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

struct ReaderTest : WriterFixture {
  // Asks twice, as a host does: with no buffer for the length, then with a buffer of that size.
  // The length leaves out the terminator, hence len + 1. The buffer is filled with '#' so that the
  // zero found at buf[len] must have been written by GetSummary.
  std::u16string Summary(const char* category) {
    uint32_t len = 0;
    EXPECT_EQ(writer->GetSummary(category, nullptr, &len), kVOk);
    std::vector<VWChar> buf(len + 1, u'#');
    EXPECT_EQ(writer->GetSummary(category, buf.data(), &len), kVOk);
    EXPECT_EQ(buf[len], 0);
    return std::u16string(buf.data(), len);
  }
};

TEST_F(ReaderTest, VideoSettingsFromTheCodecsProperties) {
  EncoderSettings s;
  EXPECT_EQ(writer->ReadVideoSettings(nullptr, &s), kVErrNullPointer);
  Vault full;
  // The bit rate is in kbit/s and the setting in bit/s, cut and not rounded: 0.9999 * 1000 = 999.9
  // gives 999. The percentages are cut the same way, so 90.7 gives 90 and 80.9 gives 80.
  full.Float(kPropIdVideoBitrate, 0.9999)
      .Bool(kPropIdEncodeAlphaChannel, true)
      .Bool(kPropIdSetKeyFrameDistance, true)
      .Long(kPropIdKeyframeDistance, 90)
      .Enum(kPropIdBitrateType, {0, 1}, 1)
      .Enum(kPropIdEncodingPass, {1, 2}, 2)
      .Bool(kPropIdSimpleProfile, true)
      .Float(kPropIdUndershootPercent, 90.7)
      .Enum(kPropIdQuality, {1, 2, 3}, 3)
      .Float(kPropIdMinBitratePercent, 80.9)
      .Float(kPropIdMaxBitratePercent, 120.2)
      .Float(kPropIdBitrateVariability, 55.5);
  ASSERT_EQ(writer->ReadVideoSettings(full.Get(), &s), kVOk);
  EXPECT_TRUE(s.encodeVideo);
  EXPECT_EQ(s.videoDataRate, 999u);
  EXPECT_TRUE(s.encodeAlpha);
  // The distance of 90 counts because the switch kPropIdSetKeyFrameDistance is on; the sparse
  // vault below has the same 90 with the switch off and reads 0.
  EXPECT_EQ(s.keyFrameDistance, 90);
  EXPECT_EQ(s.bitrateMode, 1);
  EXPECT_EQ(s.passCount, 2);
  EXPECT_TRUE(s.simpleProfile);
  EXPECT_EQ(s.undershootPercent, 90);
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.minBitratePercent, 80);
  EXPECT_EQ(s.maxBitratePercent, 120);
  EXPECT_EQ(s.bitrateVariability, 55);

  // Missing properties keep what the reader set first: the key-frame
  // distance stays automatic unless 3001 is there and on.
  Vault sparse;
  sparse.Float(kPropIdVideoBitrate, 400.0).Bool(kPropIdSetKeyFrameDistance, false).Long(kPropIdKeyframeDistance, 90);
  EncoderSettings t;
  // Values left over from earlier use: the reader has to reset both fields itself, since the
  // sparse vault holds nothing that would turn them to 0 and false.
  t.keyFrameDistance = 5;
  t.encodeAlpha = true;
  ASSERT_EQ(writer->ReadVideoSettings(sparse.Get(), &t), kVOk);
  EXPECT_EQ(t.videoDataRate, 400000u);
  EXPECT_EQ(t.keyFrameDistance, 0);
  EXPECT_FALSE(t.encodeAlpha);
  EXPECT_EQ(t.frameRate, 0u);
  // Without a passes property the encoder is set to one pass, not to zero.
  EXPECT_EQ(t.passCount, 1);
}

TEST_F(ReaderTest, FrameRateFromTheFrameRateProperty) {
  struct Case {
    uint32_t id;
    // Frames per second times 65536, so a fraction fits into the integer.
    uint32_t fixed;
  };
  // The property holds a list id, not a rate: id 5 is 25 fps, id 10 is 819200 / 65536 = 12.5 fps
  // and id 8 is about 29.97 fps. Id 0 stands for the source's own rate and reads as 0.
  for (const Case& c : {Case{8, 1964115}, Case{0, 0}, Case{5, 25 * 65536}, Case{10, 819200}}) {
    SCOPED_TRACE(c.id);
    Vault v;
    v.ExEnum(kPropIdFrameRate, {0, 5, 8, 10}, c.id);
    EncoderSettings s;
    ASSERT_EQ(writer->ReadVideoSettings(v.Get(), &s), kVOk);
    EXPECT_EQ(s.frameRate, c.fixed);
  }
}

TEST_F(ReaderTest, AudioSettingsFromTheCodecsProperties) {
  struct Case {
    int32_t kbps;
    uint32_t channels;
    uint32_t rate;
    bool mono;
  };
  // kbit/s become bit/s, so 128 gives 128000. Of the channel ids tried here, 3 means mono, while 0
  // and 1 do not.
  for (const Case& c : {Case{128, 0, 128000, false}, Case{96, 3, 96000, true}, Case{320, 1, 320000, false}}) {
    Vault v;
    v.EnumLong(kPropIdAudioBitrate, {96, 128, 320}, c.kbps).Enum(kPropIdAudioChannels, {0, 1, 3}, c.channels);
    EncoderSettings s;
    // Starts from the opposite of the expected value, so a reader that leaves the field alone
    // fails in all three cases.
    s.mono = !c.mono;
    ASSERT_EQ(writer->ReadAudioSettings(v.Get(), &s), kVOk);
    EXPECT_TRUE(s.encodeAudio);
    EXPECT_EQ(s.audioDataRate, c.rate);
    EXPECT_EQ(s.mono, c.mono);
  }
  EncoderSettings s;
  Vault empty;
  // A vault without audio properties is no error; the rate reads 0.
  ASSERT_EQ(writer->ReadAudioSettings(empty.Get(), &s), kVOk);
  EXPECT_EQ(s.audioDataRate, 0u);
  EXPECT_EQ(writer->ReadAudioSettings(empty.Get(), nullptr), kVErrNullPointer);
}

TEST_F(ReaderTest, SummaryTexts) {
  struct Case {
    const char* what;
    const char* category;
    Vault video, audio;
    std::u16string text;
  };
  // A property that is absent or of another kind drops out with its own text, but the separator of
  // the next part stays, as in "x720" and ", 30 [fps]". Hidden() acts on the property added just
  // before it. For the bit rate, hidden and absent differ: hidden leaves the frame "CBR,  [kbps]"
  // with a gap, absent gives an empty text. The last argument of Float sets the decimals, so
  // 1500.5 with 2 prints as 1500.50.
  Case cases[] = {
      {"1280x720 at 25", "Video",
       Vault().Long(kPropIdFrameWidth, 1280).Long(kPropIdFrameHeight, 720).ExEnum(kPropIdFrameRate, {0, 5}, 5), Vault(),
       u"1280x720, 25 [fps]"},
      {"640x480 at 29.97", "Video",
       Vault().Long(kPropIdFrameWidth, 640).Long(kPropIdFrameHeight, 480).Enum(kPropIdFrameRate, {0, 8}, 8), Vault(),
       u"640x480, 29.97 [fps]"},
      {"same as source", "Video",
       Vault().Long(kPropIdFrameWidth, 320).Long(kPropIdFrameHeight, 240).Enum(kPropIdFrameRate, {0}, 0), Vault(),
       u"320x240, Same as source [fps]"},
      {"unlisted rate id", "Video", Vault().Enum(kPropIdFrameRate, {6}, 6), Vault(), u", 30 [fps]"},
      {"no frame rate", "Video", Vault().Long(kPropIdFrameWidth, 1280).Long(kPropIdFrameHeight, 720), Vault(),
       u"1280x720"},
      {"hidden height", "Video", Vault().Long(kPropIdFrameWidth, 1280).Long(kPropIdFrameHeight, 720).Hidden(), Vault(),
       u"1280"},
      {"width of another kind", "Video",
       Vault().Long(kPropIdFrameWidth, 1280, kPropKindInt16).Long(kPropIdFrameHeight, 720), Vault(), u"x720"},
      {"audio stereo", "Audio", Vault(),
       Vault().EnumLong(kPropIdAudioBitrate, {96, 128}, 128).Enum(kPropIdAudioChannels, {0, 3}, 0),
       u"Test codec, 128 [kbps], Stereo"},
      {"audio mono", "Audio", Vault(),
       Vault().EnumLong(kPropIdAudioBitrate, {96, 128}, 96).Enum(kPropIdAudioChannels, {0, 3}, 3),
       u"Test codec, 96 [kbps], Mono"},
      {"audio rate hidden", "Audio", Vault(), Vault().EnumLong(kPropIdAudioBitrate, {96}, 96).Hidden(),
       u"Test codec, "},
      {"audio name only", "Audio", Vault(), Vault(), u"Test codec"},
      {"bitrate 400", "Bitrate", Vault().Float(kPropIdVideoBitrate, 400.0, 1, 0), Vault(), u"CBR, 400 [kbps]"},
      {"bitrate 1500.5", "Bitrate", Vault().Float(kPropIdVideoBitrate, 1500.5, 1, 2), Vault(), u"CBR, 1500.50 [kbps]"},
      {"bitrate hidden", "Bitrate", Vault().Float(kPropIdVideoBitrate, 400.0).Hidden(), Vault(), u"CBR,  [kbps]"},
      {"no bitrate", "Bitrate", Vault(), Vault(), u""},
  };
  std::printf("%-24s %-8s %s\n", "settings", "category", "summary");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both streams are set up in each round, the one not asked about with an empty vault, so that
    // a case depends on its own properties alone.
    Stream(kStreamVideo, c.video, kCodecIdVP6);
    Stream(kStreamAudio, c.audio, kCodecIdMP3);
    const std::u16string text = Summary(c.category);
    std::printf("%-24s %-8s \"%s\" (%zu)\n", c.what, c.category, Utf8(text).c_str(), text.size());
    EXPECT_EQ(text, c.text);
  }
  // An unknown category succeeds without touching the length, so a caller has to set the length
  // beforehand to notice; 77 must survive. A null category is an error, and so is a null length.
  uint32_t len = 77;
  EXPECT_EQ(writer->GetSummary("Other", nullptr, &len), kVOk);
  EXPECT_EQ(len, 77u);
  EXPECT_EQ(writer->GetSummary(nullptr, nullptr, &len), kVErrOutOfRange);
  EXPECT_EQ(writer->GetSummary("Video", nullptr, nullptr), kVErrNullPointer);
}

// The data size is the sum of both rates in bytes per second times the longer duration, and the
// file size adds a tenth. First case: (400000 + 96000) / 8 = 62000 bytes per second, times 10 s is
// 620000, and the file comes to 682000.
TEST_F(ReaderTest, SizeEstimates) {
  struct Case {
    const char* what;
    double videoKbps;
    // Unit 1 is kbit/s, 2 is Mbit/s and 3 is bit/s. A rate in an unknown unit adds nothing: with
    // unit 7 just the audio is left, 96000 / 8 * 10 = 120000.
    uint32_t videoUnit;
    int32_t audioKbps;
    uint32_t audioUnit;
    // The durations come in different time formats and must be brought to seconds before they are
    // compared. 600000000 ticks are 60 s and win over the clock's 59 s; 300 frames count as 10 s.
    // When both are zero, one second is assumed.
    HostTime videoDuration, audioDuration;
    int64_t data, file;
  };
  // clang-format off
  const Case cases[] = {
      {"400k+96k, 10 s and 8 s", 400, 1, 96, 1, Milliseconds(10000), Milliseconds(8000), 620000,
       682000},
      {"no durations: 1 s", 400, 1, 96, 1, Milliseconds(0), Milliseconds(0), 62000, 68200},
      {"1.5 Mbit/s, 1 min", 1.5, 2, 128, 1, Ticks(600000000), Clock(0, 0, 59, 0), 12210000,
       13431000},
      {"bit/s units", 400000, 3, 96000, 3, Frames(300), Milliseconds(0), 620000, 682000},
      {"unknown unit", 400, 7, 96, 1, Milliseconds(10000), Milliseconds(0), 120000, 132000},
      {"one hour timecode", 800, 1, 128, 1, Timecode(1, 0, 0, 0), Milliseconds(0), 417600000,
       459360000},
  };
  // clang-format on
  std::printf("%-26s %12s %12s\n", "settings", "data bytes", "file bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto video = Stream(kStreamVideo, Vault().Float(kPropIdVideoBitrate, c.videoKbps, c.videoUnit), kCodecIdVP6);
    auto audio = Stream(kStreamAudio, Vault().EnumLong(kPropIdAudioBitrate, {c.audioKbps}, c.audioKbps, c.audioUnit),
                        kCodecIdMP3);
    // The durations belong to the streams' inputs, so they can be set once the streams exist and
    // have to be set before the estimates are asked for.
    video->Input()->SetVideoDuration(c.videoDuration);
    audio->Input()->SetAudioDuration(c.audioDuration);
    int64_t data = 0, file = 0;
    EXPECT_EQ(writer->GetEstimatedDataSize(&data), kVOk);
    EXPECT_EQ(writer->GetEstimatedFileSize(&file), kVOk);
    std::printf("%-26s %12lld %12lld\n", c.what, (long long)data, (long long)file);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(file, c.file);
  }
  // The null checks stand outside the loop, where the streams of the last case are still in place,
  // so the result pointer is the sole reason to fail.
  EXPECT_EQ(writer->GetEstimatedDataSize(nullptr), kVErrNullPointer);
  EXPECT_EQ(writer->GetEstimatedFileSize(nullptr), kVErrNullPointer);
}

// A host preset as the preset manager fills one.
class Preset final : public HostPreset {
 public:
  struct StreamSpec {
    uint32_t kind;
    std::u16string codecId;
  };
  // The container type is an enum property with the choices 2 and 4, and muxType selects one of
  // them; the writer reads it through GetMultiplexerVault.
  Preset(std::vector<StreamSpec> streams, int32_t muxType)
      : streams_(std::move(streams)), muxVault_(Vault().Enum(kPropIdMultiplexingType, {2, 4}, uint32_t(muxType))) {}
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  // Fixed counts: the tests keep the preset on the stack, so a Release must not delete it and
  // nothing is counted.
  uint32_t VCALL AddRef() override { return 2; }
  uint32_t VCALL Release() override { return 1; }
  // The length is in characters without the terminator, but the copy includes it: (size + 1) * 2
  // bytes. The caller's buffer therefore needs length + 1 characters. With two streams of one kind
  // the first one answers, although GetStreamCount counts both.
  VResult VCALL GetCodecIdText(uint32_t kind, VWChar* buffer, uint32_t* length) override {
    for (const StreamSpec& s : streams_) {
      if (s.kind != kind) continue;
      *length = uint32_t(s.codecId.size());
      if (buffer) std::memcpy(buffer, s.codecId.c_str(), (s.codecId.size() + 1) * 2);
      return kVOk;
    }
    return kVErrOutOfRange;
  }
  VResult VCALL GetMultiplexerVault(IVPropertyVault** vault) override {
    // Detach gives up the pointer without releasing it, so the reference passes to the caller, who
    // has to release it.
    RefPtr<IVPropertyVault> v(muxVault_.Get());
    *vault = v.Detach();
    return kVOk;
  }
  uint32_t VCALL GetStreamCount() override { return uint32_t(streams_.size()); }
  VResult VCALL GetStreamKind(uint32_t index, uint32_t* kind) override {
    *kind = streams_.at(index).kind;
    return kVOk;
  }
  VResult VCALL GetCodecVault(uint32_t, IVPropertyVault** vault) override {
    *vault = nullptr;
    return kVErrOutOfRange;
  }

 private:
  std::vector<StreamSpec> streams_;
  Vault muxVault_;
};

// A preset names its codecs by their id in decimal digits. Digits have the same values in char and
// char16_t, so each can be widened by a cast.
std::u16string Decimal(uint32_t v) {
  std::u16string out;
  for (char c : std::to_string(v)) out += char16_t(c);
  return out;
}

struct PresetTest : ReaderTest {
  uint32_t SelectedId(uint32_t kind) {
    RefPtr<CFLVMedia> s = writer->Multiplexer()->StreamOfKind(kind);
    // A marker the tests expect from no codec: it comes back when the stream is missing or sets no
    // id, and the comparison fails visibly.
    uint32_t id = 0xdead;
    if (s) s->SelectedCodecId(&id);
    return id;
  }
  // Meant for comparing identity. The reference taken by the lookup ends with the statement, so
  // the pointer is good for use just as long as the multiplexer keeps the stream.
  CFLVMedia* StreamObject(uint32_t kind) { return writer->Multiplexer()->StreamOfKind(kind).Get(); }
};

TEST_F(PresetTest, ChoosesTheContainerAndTheStreamsCodecs) {
  EXPECT_EQ(writer->ApplyPreset(nullptr), kVErrNullPointer);
  // No stream has been added at this point, so ApplyPreset must create both as well as choose
  // their codecs.
  Preset f4v({{kStreamVideo, Decimal(kCodecIdH264)}, {kStreamAudio, Decimal(kCodecIdAACA)}}, kMuxTypeF4V);
  ASSERT_EQ(writer->ApplyPreset(&f4v), kVOk);
  EXPECT_EQ(writer->Multiplexer()->GetMuxType(), kMuxTypeF4V);
  // The container type is kept in two places, and a preset has to change both; the refusal test
  // below reads both again for the same reason.
  EXPECT_EQ(writer->Multiplexer()->MuxStateType(), kMuxTypeF4V);
  EXPECT_EQ(SelectedId(kStreamVideo), kCodecIdH264);
  EXPECT_EQ(SelectedId(kStreamAudio), kCodecIdAACA);
  EXPECT_TRUE(services.errors.Reports().empty());
}

// A refused preset is reported and changes nothing: the streams, their
// codecs and the container stay as they were.
TEST_F(PresetTest, RefusedPresetLeavesTheWriterAsItWas) {
  // An accepted preset first, so that the refusals have streams, codecs and a container type they
  // could damage.
  Preset f4v({{kStreamVideo, Decimal(kCodecIdH264)}, {kStreamAudio, Decimal(kCodecIdAACA)}}, kMuxTypeF4V);
  ASSERT_EQ(writer->ApplyPreset(&f4v), kVOk);
  CFLVMedia* video = StreamObject(kStreamVideo);
  CFLVMedia* audio = StreamObject(kStreamAudio);

  struct Case {
    const char* what;
    std::vector<Preset::StreamSpec> streams;
    int32_t muxType;
    std::u16string message;
  };
  // The messages reach the host word for word, so the texts are compared in full.
  const std::u16string spark = u"Spark Codec is not supported in this version of Rook. Preset load failed.";
  const std::u16string incompatible = u"Incompatible Codec found in the preset. Preset load failed.";
  // Text that is no number is refused just as id 0 is, with the Spark message. The other cases
  // fail on the match between codec and container, on an id without a codec, or on a second stream
  // of a kind. That last one is refused although H.264 on its own fits F4V.
  const Case cases[] = {
      {"Spark video", {{kStreamVideo, u"0"}}, kMuxTypeFLV, spark},
      {"text that is no number", {{kStreamVideo, u"vp6"}}, kMuxTypeFLV, spark},
      {"VP6 into F4V", {{kStreamVideo, u"1"}}, kMuxTypeF4V, incompatible},
      {"MP3 into F4V", {{kStreamAudio, u"0"}}, kMuxTypeF4V, incompatible},
      {"codec nobody has", {{kStreamAudio, u"12345"}}, kMuxTypeF4V, incompatible},
      {"two video streams",
       {{kStreamVideo, Decimal(kCodecIdH264)}, {kStreamVideo, Decimal(kCodecIdH264)}},
       kMuxTypeF4V,
       incompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the report of the case before, since exactly one is expected per refusal.
    services.errors.Clear();
    Preset p(c.streams, c.muxType);
    const VResult r = writer->ApplyPreset(&p);
    // Compared with kVOk because a refusal can carry a warning code, as the Spark one does.
    EXPECT_NE(r, kVOk);
    const auto reports = services.errors.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The host sees the same code twice, in the report and as the return value.
    EXPECT_EQ(reports[0].code, r);
    EXPECT_EQ(reports[0].message, c.message);
    if (c.message == spark) {
      EXPECT_EQ(r, kVWarnSparkPreset);
    }
    // The same addresses as before the call: the streams themselves were kept, not replaced by
    // equal ones.
    EXPECT_EQ(StreamObject(kStreamVideo), video);
    EXPECT_EQ(StreamObject(kStreamAudio), audio);
    EXPECT_EQ(SelectedId(kStreamVideo), kCodecIdH264);
    EXPECT_EQ(writer->Multiplexer()->GetMuxType(), kMuxTypeF4V);
    EXPECT_EQ(writer->Multiplexer()->MuxStateType(), kMuxTypeF4V);
  }
}

// The capability query's answers: the writer's own, and the codes it passes
// to its streams' codecs.
TEST_F(ReaderTest, CapabilityAnswers) {
  struct Case {
    // Codes are compared as whole numbers and not as bit masks: 0x1 and 0x2 are both answered, but
    // 0x3 is unknown and gives size 0.
    uint32_t code;
    VResult result;
    uint32_t size;
    // The answer as raw bytes. The four-byte one is low byte first, so {0, 4, 0, 0} is 1024.
    std::vector<uint8_t> bytes;
  };
  // clang-format off
  const Case cases[] = {
      {0x1, kVOk, 1, {1}},         {0x2, kVOk, 1, {1}},         {0x20, kVOk, 1, {1}},
      {0x80, kVOk, 1, {1}},        {0x200, kVOk, 1, {1}},       {0x200000, kVOk, 1, {1}},
      {0x4, kVOk, 1, {0}},         {0x8, kVOk, 1, {0}},         {0x10, kVOk, 1, {0}},
      {0x40, kVOk, 1, {0}},        {0x100, kVOk, 1, {0}},       {0x40000000, kVOk, 1, {0}},
      {0x2000000, kVOk, 1, {0}},   {0x1000000, kVOk, 4, {0, 4, 0, 0}},
      {0x3, kVWarnUnknownInfo, 0, {}},
  };
  // clang-format on
  std::printf("%-12s %-12s %-5s %s\n", "code", "result", "size", "answer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    uint8_t buffer[16] = {0xee, 0xee, 0xee, 0xee};
    // second starts at 5 because the writer must set the second size to 0 itself when it has no
    // second answer, for an unknown code too.
    uint32_t size = 0, second = 5;
    EXPECT_EQ(writer->QueryCapability(c.code, nullptr, buffer, &size, nullptr, &second), c.result);
    std::printf("0x%-10x 0x%-10x %-5u", c.code, c.result, size);
    for (uint32_t i = 0; i < size; ++i) std::printf(" %02x", buffer[i]);
    std::printf("\n");
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(second, 0u);
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(buffer[i], c.bytes[i]) << i;
    // Without a buffer only the size is written.
    uint32_t sizeOnly = 0;
    writer->QueryCapability(c.code, nullptr, nullptr, &sizeOnly, nullptr, nullptr);
    EXPECT_EQ(sizeOnly, c.size);
  }
  uint32_t size = 0;
  // The size pointer is required; the buffer and the second pair may be null.
  EXPECT_EQ(writer->QueryCapability(0x1, nullptr, nullptr, nullptr, nullptr, nullptr), kVErrNullPointer);
  // The answer to 0x2000000 follows the format: 1 turns it to yes and 2 back to no, and in the
  // table above, before SetFormat is called, it is no.
  writer->SetFormat(1);
  uint8_t yes = 0;
  EXPECT_EQ(writer->QueryCapability(0x2000000, nullptr, &yes, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(yes, 1);
  writer->SetFormat(2);
  EXPECT_EQ(writer->QueryCapability(0x2000000, nullptr, &yes, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(yes, 0);
}

// The last-pass question reads the pass number behind the host's pointer
// (a 64-bit address here: nothing may cut it to 32 bits on the way).
TEST_F(ReaderTest, CapabilityLastPassReadsThePassBehindTheArgument) {
  // The answer is yes when the pass equals the codec's pass count. The comparison is for equality,
  // so pass 3 of 2 is not the last one. Without a video codec pass 1 counts as the last.
  struct Case {
    const char* what;
    int passes;  // the video codec's passes property; 0 without a video stream
    uint32_t pass;
    bool null;  // the host passes no pointer
    VResult result;
    uint32_t size;
    uint8_t answer;
  };
  // clang-format off
  const Case cases[] = {
      {"no video codec: the last pass", 0, 1, false, kVOk, 1, 1},
      {"two passes, pass 1",            2, 1, false, kVOk, 1, 0},
      {"two passes, pass 2",            2, 2, false, kVOk, 1, 1},
      {"two passes, pass 3",            2, 3, false, kVOk, 1, 0},
      {"one pass, pass 1",              1, 1, false, kVOk, 1, 1},
      {"no pointer",                    2, 2, true, kVErrNullPointer, 0, 9},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the stream of the round before, so that a case with 0 passes really runs without a
    // video codec.
    writer->Multiplexer()->RemoveStream(kStreamVideo);
    if (c.passes) Stream(kStreamVideo, Vault().Enum(kPropIdEncodingPass, {1, 2}, c.passes), kCodecIdVP6);
    // The 32-bit pass number, beside a word the answer must not read.
    struct {
      uint32_t pass;
      uint32_t after;
    } host{c.pass, 0xdeadbeef};
    // The stack object must lie above 4 GiB, or an address cut to 32 bits would still be right and
    // the test would prove nothing.
    ASSERT_GT(uint64_t(uintptr_t(&host)), 0xffffffffull) << "the argument must be a 64-bit address";
    // 9 is neither yes nor no; it must still be there after the call without a pointer, which
    // fails before it writes an answer.
    uint8_t answer = 9;
    uint32_t size = 0, secondSize = 7;
    EXPECT_EQ(writer->QueryCapability(kCapLastPass, c.null ? nullptr : &host, &answer, &size, nullptr, &secondSize),
              c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(secondSize, 0u);
  }
}

// Codes passed to a stream's codec: without a stream the stream lookup's
// failure; with one, the codec's own answer, asked by the codec's code and
// with the host's argument as it came, all 64 bits of it.
TEST_F(ReaderTest, CapabilityPassedOnToTheCodecs) {
  uint8_t buffer[16];
  uint32_t size = 0;
  EXPECT_EQ(writer->QueryCapability(0x400, nullptr, buffer, &size, nullptr, nullptr), kVErrBadStreamKind);
  EXPECT_EQ(writer->QueryCapability(0x20000, nullptr, buffer, &size, nullptr, nullptr), kVErrBadStreamKind);
  auto audio = Stream(kStreamAudio, Vault(), kCodecIdMP3);
  auto video = Stream(kStreamVideo, Vault(), kCodecIdVP6);
  struct Case {
    uint32_t code;
    // A plain pointer; audio and video above hold the references for as long as the cases are
    // used.
    host::HostCodec* codec;
    uint32_t codecCode;
  };
  // The writer translates its own code into the codec's and picks the stream by it: 0x400 reaches
  // the audio codec as 64, 0x20000 the video codec as 1024.
  const Case cases[] = {{0x400, audio.Get(), 64},     {0x800, audio.Get(), 1},      {0x2000, audio.Get(), 4},
                        {0x4000, audio.Get(), 8},     {0x8000, audio.Get(), 16},    {0x10000, audio.Get(), 32},
                        {0x20000, video.Get(), 1024}, {0x40000, video.Get(), 2048}, {0x100001, video.Get(), 8193}};
  // A made-up address with bits set in its upper half, so a cut to 32 bits shows. It is compared
  // and not read through, and must stay that way.
  void* const argument = reinterpret_cast<void*>(uintptr_t(0x00007f1234567890ull));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The test codec's own result, which the writer hands back unchanged instead of turning it
    // into a failure.
    EXPECT_EQ(writer->QueryCapability(c.code, argument, buffer, &size, nullptr, nullptr), kVWarnNotSupported);
    const host::HostCodec::CapabilityQuery asked = c.codec->LastCapabilityQuery();
    EXPECT_EQ(asked.code, c.codecCode);
    EXPECT_EQ(asked.argument, argument);
  }
}

struct HintTest : ReaderTest {
  // Static because the service calls plain function pointers, which carry no object. The values
  // outlast a test, so each test sets the ones it depends on.
  static uint32_t width, height, num, den;
  static float rate;
  static VResult VCALL GetContext(const HintService*, void** context) {
    *context = &width;
    return kVOk;
  }
  static VResult VCALL GetFrameSize(uint32_t* w, uint32_t* h, void* context) {
    // The context from GetContext has to arrive here unchanged; the address of width serves as a
    // recognisable one.
    EXPECT_EQ(context, &width);
    *w = width;
    *h = height;
    return kVOk;
  }
  static VResult VCALL GetFrameRate(float* f, void*) {
    *f = rate;
    return kVOk;
  }
  static VResult VCALL GetAspect(uint32_t* n, uint32_t* d, void*) {
    *n = num;
    *d = den;
    return kVOk;
  }
  // Declared before hint, which stores its address. The services registered in SetUp point into
  // this object and are valid as long as the test is.
  HintServiceTable table{nullptr, &GetContext};
  HintService hint{&table, &GetFrameSize, &GetFrameRate};
  AdvanceHintService advance{&GetAspect};
  void SetUp() override {
    ReaderTest::SetUp();
    services.Register(kServiceHint, &hint);
    services.Register(kServiceAdvanceHint, &advance);
  }
  std::vector<uint32_t> FrameSize() {
    // The 7s show which words a query leaves unwritten. The size is 12 bytes even when just the
    // first word carries an answer.
    uint32_t words[3] = {7, 7, 7}, size = 0;
    EXPECT_EQ(writer->QueryCapability(kCapFrameSize, nullptr, words, &size, nullptr, nullptr), kVOk);
    EXPECT_EQ(size, 12u);
    return {words[0], words[1], words[2]};
  }
};
uint32_t HintTest::width, HintTest::height, HintTest::num, HintTest::den;
float HintTest::rate;

TEST_F(HintTest, FrameSizeFromTheCodecOrTheHintedSource) {
  width = 720, height = 480, num = 10, den = 11;
  // Resizing is off, so the codec's 640x360 is ignored and the source's size counts. The width is
  // corrected by the aspect ratio, 720 * 10 / 11 = 654.5, and comes out as 656; the height stays
  // 480.
  Stream(kStreamVideo,
         Vault().Bool(kPropIdResizeVideo, false).Long(kPropIdFrameWidth, 640).Long(kPropIdFrameHeight, 360),
         kCodecIdVP6);
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{1, 656, 480}));
  num = den = 1;
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{1, 720, 480}));
  num = 1, den = 0;  // a ratio without denominator leaves the width
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{1, 720, 480}));
  // Without the size callback there is no source size: the first word becomes 0x40000000 instead
  // of 1 and the other two are left alone, yet the call succeeds.
  hint.GetFrameSize = nullptr;
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{0x40000000, 7, 7}));
  // With resizing on, the codec's own size is the answer. The callback is still null here, which
  // shows that the hint is not needed.
  Stream(kStreamVideo,
         Vault().Bool(kPropIdResizeVideo, true).Long(kPropIdFrameWidth, 640).Long(kPropIdFrameHeight, 360),
         kCodecIdVP6);
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{1, 640, 360}));
  // A missing resize property also leads to the codec's size, which is 0x0 when the width and
  // height are missing too.
  Stream(kStreamVideo, Vault(), kCodecIdVP6);
  EXPECT_EQ(FrameSize(), (std::vector<uint32_t>{1, 0, 0}));
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

TEST_F(HintTest, FrameRateFromTheCodecOrTheHint) {
  // A hinted rate of 0 counts as no hint, so the first query has no second answer.
  rate = 0.0f;
  // The first answer is the range of rates, 1 to 60, and the second is the one rate to use. The
  // starting values lie outside the expected ones, so an unwritten result shows.
  float range[2] = {0, 0}, second = -1;
  uint32_t size = 0, secondSize = 9;
  Stream(kStreamVideo, Vault().ExEnum(kPropIdFrameRate, {0, 5}, 0), kCodecIdVP6);
  EXPECT_EQ(writer->QueryCapability(kCapFrameRate, nullptr, range, &size, &second, &secondSize), kVOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(range[0], 1.0f);
  EXPECT_EQ(range[1], 60.0f);
  EXPECT_EQ(secondSize, 0u);  // same as source, no hint
  // The codec is still set to the source's rate, so the hint now supplies the second answer, 4
  // bytes of float.
  rate = 24.0f;
  EXPECT_EQ(writer->QueryCapability(kCapFrameRate, nullptr, range, &size, &second, &secondSize), kVOk);
  EXPECT_EQ(secondSize, 4u);
  EXPECT_EQ(second, 24.0f);
  // A rate chosen in the codec wins over the hint: id 5 gives 25 although the hint still says 24.
  Stream(kStreamVideo, Vault().ExEnum(kPropIdFrameRate, {0, 5}, 5), kCodecIdVP6);
  EXPECT_EQ(writer->QueryCapability(kCapFrameRate, nullptr, range, &size, &second, &secondSize), kVOk);
  EXPECT_EQ(secondSize, 4u);
  EXPECT_EQ(second, 25.0f);
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

}  // namespace

namespace {

using namespace shelltest;

// The plug-in's own VP6 and MP3 codecs, as a new writer's streams select
// them for FLV: their settings, summaries and capability answers.
TEST_F(ReaderTest, TheOwnCodecsThroughTheReaders) {
  for (uint32_t kind : {kStreamVideo, kStreamAudio}) {
    RefPtr<IVMedia> m;
    ASSERT_EQ(writer->CreateMedia(kind, m.Out()), kVOk);
    ASSERT_EQ(writer->Multiplexer()->AddStream(m.Get()), kVOk);
  }
  RefPtr<IVCodecInfo> vp6 = writer->StreamCodec(kStreamVideo);
  RefPtr<IVCodecInfo> mp3 = writer->StreamCodec(kStreamAudio);
  ASSERT_TRUE(vp6 && mp3);
  // Neither expected id may be left over from a failed call, so the variable starts at another
  // value.
  uint32_t id = 9;
  vp6->GetCodecID(&id);
  EXPECT_EQ(id, kCodecIdVP6);
  mp3->GetCodecID(&id);
  EXPECT_EQ(id, kCodecIdMP3);

  RefPtr<IVPropertyVault> vv = VaultOf(vp6.Get()), av = VaultOf(mp3.Get());
  double kbps = 0;
  auto rate = PropertyAs<IVFloatProperty>(vv.Get(), kPropIdVideoBitrate, IID_FloatProperty);
  ASSERT_TRUE(rate);
  // The default rate is read from the property itself, so the check below compares the reader with
  // the codec and does not fix the default.
  rate->GetDouble(&kbps);
  EncoderSettings s;
  ASSERT_EQ(writer->ReadVideoSettings(vv.Get(), &s), kVOk);
  // Both readers fill the same settings, as for a file with picture and sound; the audio reader
  // must leave the video fields as they are, which the checks below rely on.
  ASSERT_EQ(writer->ReadAudioSettings(av.Get(), &s), kVOk);
  EXPECT_TRUE(s.encodeVideo);
  EXPECT_TRUE(s.encodeAudio);
  EXPECT_EQ(s.videoDataRate, uint32_t(kbps * 1000));
  EXPECT_EQ(s.passCount, 1);
  std::printf(
      "VP6/MP3 defaults: video %u bit/s, frame rate %u/65536, key frames %d, passes %d, "
      "quality %d; audio %u bit/s, mono %d\n",
      s.videoDataRate, s.frameRate, s.keyFrameDistance, s.passCount, s.quality, s.audioDataRate, int(s.mono));
  for (const char* category : {"Video", "Audio", "Bitrate"})
    std::printf("summary %-7s \"%s\"\n", category, Utf8(Summary(category)).c_str());
  // rfind with position 0 looks at the start alone, so this asks whether the text begins with
  // "CBR, ".
  EXPECT_EQ(Summary("Bitrate").rfind(u"CBR, ", 0), 0u);
  int64_t bytes = 0;
  EXPECT_EQ(writer->GetEstimatedDataSize(&bytes), kVOk);
  // The two rates are added before the division by 8, and the remainder is dropped once for the
  // sum.
  EXPECT_EQ(bytes, int64_t((s.videoDataRate + s.audioDataRate) / 8));  // no durations: 1 s

  // Codes the writer passes on, as the own codecs answer them.
  struct Case {
    uint32_t code;
    uint32_t size;
    std::vector<uint32_t> words;
  };
  // Here the codecs answer themselves, so the results are kVOk with data. A size of 4 is one word
  // and 8 is two, as for 0x8000 with 1 and 44100.
  const Case cases[] = {{0x400, 4, {0x40000000}}, {0x800, 4, {1}},         {0x2000, 4, {64}},
                        {0x4000, 8, {1, 3}},      {0x8000, 8, {1, 44100}}, {0x10000, 4, {2}},
                        {0x20000, 4, {0}},        {0x40000, 4, {7864448}}, {0x100001, 8, {1, 1}}};
  std::printf("%-10s %-6s %s\n", "code", "size", "words");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    uint32_t words[4] = {}, size = 0, second = 0, secondSize = 0;
    EXPECT_EQ(writer->QueryCapability(c.code, nullptr, words, &size, &second, &secondSize), kVOk);
    std::printf("0x%-8x %-6u %u %u (second %u, %u bytes)\n", c.code, size, words[0], words[1], second, secondSize);
    EXPECT_EQ(size, c.size);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(words[i], c.words[i]);
  }
}

TEST_F(ReaderTest, PresetManagerKeepsItsWriter) {
  IVProfileManager* pm = nullptr;
  EXPECT_EQ(writer->CreateProfileManager(nullptr), kVErrNullPointer);
  ASSERT_EQ(writer->CreateProfileManager(&pm), kVOk);
  ASSERT_NE(pm, nullptr);
  // The interface this returns is held by a temporary and released at the end of the statement, so
  // the count checked at the end is not raised.
  EXPECT_TRUE(QueryAs<IVProfileManager1>(pm, IID_IVProfileManager1));
  // The manager's times come from the writer.
  HostTime clock = Clock(0, 1, 2, 250);
  // 1 min 2.25 s is 62.25 s, and at 1000 units per second that is 62250.
  EXPECT_DOUBLE_EQ(static_cast<ProfileManagerWriter*>(writer.Get())->ConvertTime(clock, 1000.0), 62250.0);
  // The host's last reference to the writer goes first; the manager's keeps
  // it until the manager goes.
  writer.Reset();
  // A count of 0 means that nobody else holds the manager. Its end releases the writer, and the
  // checks after it see that the writer has given back its services.
  EXPECT_EQ(pm->Release(), 0u);
  EXPECT_EQ(services.lexon.Clients(), 0u);
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

}  // namespace
