// The codec iterator and the codec description objects: the catalogue, the
// interfaces, names, capabilities and output records.
#include "settings/codec_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/foundation/strings.h"
#include "settings/codec_iterator.h"
#include "settings/frame_rates.h"
#include "settings/input_properties.h"
#include "tests/settings/settings_test_support.h"

namespace {

using settings_test::Find;
using settings_test::Select;
using settings_test::SetBool;

class CodecInfo : public settings_test::HostFixture {
 protected:
  IVCodecIterator* Iterator(int32_t kind) {
    IVCodecIterator* it = nullptr;
    EXPECT_EQ(CreateCodecIterator(kind, &it, &services, nullptr, &services.lexon), kVOk);
    return it;
  }
  std::u16string CodecName(IVCodecInfo* codec) {
    uint32_t length = 0;
    codec->GetCodecName(nullptr, &length);
    std::u16string name(length + 1, u'#');
    codec->GetCodecName(name.data(), &length);
    EXPECT_EQ(name[length], u'\0') << "the terminator is copied";
    name.resize(length);
    return name;
  }
};

TEST_F(CodecInfo, IteratorCatalogues) {
  const struct {
    int32_t kind;
    const char16_t* category;
    uint32_t codecs;
    uint32_t codecId;
    const char16_t* codecName;
  } cases[] = {
      {1, u"Video", 1, 1, u"VP6"},
      {0, u"Audio", 1, 0, u"MPEG Layer III (MP3)"},
      {2, nullptr, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    IVCodecIterator* it = Iterator(c.kind);
    ASSERT_NE(it, nullptr);
    uint32_t n = 0;
    EXPECT_EQ(it->GetCategoryCount(&n), kVOk);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(it->GetFormatCount(0, &n), kVOk);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(it->GetCodecCount(&n), kVOk);
    EXPECT_EQ(n, c.codecs);
    VWChar name[16] = {};
    uint32_t length = 0;
    if (c.category) {
      ASSERT_EQ(it->GetCategoryName(0, name, &length), kVOk);
      EXPECT_EQ(length, std::char_traits<char16_t>::length(c.category) + 1) << "terminator counted";
      EXPECT_EQ(std::u16string(name), c.category);
    } else {
      EXPECT_EQ(it->GetCategoryName(0, name, &length), kVErrOutOfRange);
    }
    length = 0;
    EXPECT_EQ(it->GetFormatName(0, 0, name, &length), kVOk);
    EXPECT_EQ(length, 3u) << "terminator not counted";
    EXPECT_EQ(std::u16string(name), u"FLV");
    length = 99;
    EXPECT_EQ(it->GetFormatName(0, 1, nullptr, &length), kVOk);
    EXPECT_EQ(length, 99u) << "nothing written for another format";
    IVCodecInfo* codec = nullptr;
    EXPECT_EQ(it->CreateCodecInfo(1, &codec), kVErrOutOfRange);
    EXPECT_EQ(it->CreateCodecInfo(0, nullptr), kVErrNullPointer);
    if (c.codecName) {
      ASSERT_EQ(it->CreateCodecInfo(0, &codec), kVOk);
      uint32_t id = 99;
      codec->GetCodecID(&id);
      EXPECT_EQ(id, c.codecId);
      EXPECT_EQ(CodecName(codec), c.codecName);
      // The codec outlives its iterator.
      EXPECT_EQ(it->Release(), 0u);
      EXPECT_EQ(codec->Release(), 0u);
    } else {
      EXPECT_EQ(it->CreateCodecInfo(0, &codec), kVErrOutOfRange);
      EXPECT_EQ(it->Release(), 0u);
    }
  }
  EXPECT_EQ(services.References(), 1u) << "every reference on the services manager went back";
  EXPECT_EQ(services.lexon.Clients(), 0u);
  EXPECT_TRUE(services.Outstanding().empty());
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

TEST_F(CodecInfo, IteratorAnswersItsInterfacesOnly) {
  IVCodecIterator* it = Iterator(1);
  void* out = nullptr;
  EXPECT_EQ(it->QueryInterface(IID_IVCodecIterator, &out), kVOk);
  EXPECT_EQ(out, it);
  it->Release();
  EXPECT_EQ(it->QueryInterface(IID_IVUnknown, &out), kVOk);
  it->Release();
  EXPECT_EQ(it->QueryInterface(IID_IVCodecInfo, &out), kVWarnNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(it->Release(), 0u);
}

TEST_F(CodecInfo, InterfaceIdsInOrder) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  const _VGUID nearly = VGuid("9BAF9363-6F7E-4E2E-B462-DCD3A9A7CA2C");
  const struct {
    _VGUID id;
    void* expected;
  } cases[] = {
      {IID_IVCodecInfo, static_cast<IVCodecInfo2*>(codec)},
      {IID_IVCodecInfo2, static_cast<IVCodecInfo2*>(codec)},
      {IID_IVFLVAdvancedVideoCodec, static_cast<IVFLVAdvancedVideoCodec*>(codec)},
      {IID_IVCodecOutputProperties, static_cast<IVCodecOutputProperties*>(codec)},
      {IID_IVUnknown, static_cast<IVCodecInfo2*>(codec)},
      {nearly, nullptr},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    const VResult r = codec->QueryInterface(c.id, &out);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(r, c.expected ? kVOk : kVWarnNoInterface);
    if (out) static_cast<IVUnknown*>(static_cast<IVCodecInfo2*>(codec))->Release();
  }
  // Every face counts on the one object.
  auto* advanced = static_cast<IVFLVAdvancedVideoCodec*>(codec);
  EXPECT_EQ(advanced->AddRef(), 2u);
  EXPECT_EQ(static_cast<IVCodecOutputProperties*>(codec)->Release(), 1u);
  EXPECT_EQ(codec->Release(), 0u);
}

TEST_F(CodecInfo, NamesPathsAndPlainAnswers) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  uint32_t n = 0;
  VWChar text[8] = {};
  EXPECT_EQ(codec->GetSupportedFormatCount(&n), kVOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(codec->GetSupportedFormatName(0, text, &n), kVOk);
  EXPECT_EQ(n, 4u) << "this one counts the terminator";
  EXPECT_EQ(std::u16string(text), u"FLV");
  EXPECT_EQ(codec->GetSupportedFormatName(1, text, &n), kVErrOutOfRange);
  EXPECT_EQ(codec->SelectSupportedFormat(0), kVOk);
  EXPECT_EQ(codec->SelectSupportedFormat(1), kVErrOutOfRange);
  EXPECT_EQ(codec->GetCodecName(nullptr, nullptr), kVErrNullPointer);
  n = 99;
  EXPECT_EQ(codec->GetOutputPath(nullptr, &n), kVOk);
  EXPECT_EQ(n, 0u) << "no path yet";
  EXPECT_EQ(codec->SetOutputPath(nullptr), kVErrNullPointer);
  EXPECT_EQ(codec->SetOutputPath(u"/tmp/clip.flv"), kVOk);
  VWChar path[32] = {};
  EXPECT_EQ(codec->GetOutputPath(path, &n), kVOk);
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(std::u16string(path), u"/tmp/clip.flv");
  EXPECT_EQ(codec->GetCodecFlags(0, 0, &n), kVOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(codec->GetCodecFlags(0, 0, nullptr), kVErrNullPointer);
  EXPECT_EQ(codec->GetCodecID(nullptr), kVErrNullPointer);
  for (VResult r :
       {codec->Reserved7(), codec->Reserved9(), codec->BeginPass(1), codec->EndPass(1, 0, 0), codec->Reserved16(),
        codec->Reserved17(), codec->Reserved18(), codec->SetContainerFormat(kFormatFLV), codec->PreparePass(1),
        codec->Reserved5(), codec->SetPacketCallback(nullptr, nullptr)})
    EXPECT_EQ(r, kVOk);
  for (VResult r : {codec->GetTimeline(nullptr), codec->PassHostValue(nullptr), codec->Reserved23(),
                    codec->Reserved24(), codec->Reserved27(), codec->Reserved28(), codec->Reserved29()})
    EXPECT_EQ(r, kVWarnNotSupported);
  EXPECT_EQ(codec->ApplySettings(nullptr), kVErrNullPointer);
  EXPECT_EQ(codec->Release(), 0u);
}

TEST_F(CodecInfo, InputPropertiesByKindAndIndex) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  const struct {
    uint32_t kind, index;
    VResult result;
  } cases[] = {{1, 0, kVOk}, {0, 0, kVOk}, {1, 1, kVErrOutOfRange}, {2, 0, kVErrOutOfRange}};
  IVInputProperties* first = nullptr;
  for (const auto& c : cases) {
    IVInputProperties* in = nullptr;
    EXPECT_EQ(codec->GetInputProperties(c.kind, c.index, &in), c.result);
    EXPECT_EQ(in != nullptr, c.result == kVOk);
    if (in && first) {
      EXPECT_NE(in, first) << "video and audio have their own objects";
    }
    if (in && !first)
      first = in;
    else if (in)
      in->Release();
  }
  EXPECT_EQ(codec->GetInputProperties(1, 0, nullptr), kVErrNullPointer);
  codec->Release();
  // The host may keep the input properties beyond the codec.
  uint32_t w = 0, h = 0;
  EXPECT_EQ(first->GetFrameSize(&w, &h), kVOk);
  EXPECT_EQ(first->Release(), 0u);
}

TEST_F(CodecInfo, AudioCapabilitiesFollowBitRateAndChannels) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  const struct {
    int32_t kbps;
    bool mono;
    uint32_t layout, channels, rate;
  } cases[] = {
      {256, false, 3, 2, 44100}, {48, true, 4, 1, 22050}, {48, false, 3, 2, 22050}, {32, false, 3, 2, 11025},
      {16, true, 4, 1, 11025},   {64, true, 4, 1, 44100}, {80, false, 3, 2, 44100}, {64, false, 3, 2, 22050},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Select(vault, kPropIdAudioBitrate, uint32_t(c.kbps)), kVOk);
    ASSERT_EQ(Select(vault, kPropIdAudioChannels, c.mono ? 3 : 0), kVOk);
    uint32_t data[2] = {0, 0}, size = 0;
    EXPECT_EQ(codec->GetCapability(8, nullptr, data, &size, nullptr, nullptr), kVOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(data[0], 1u);
    EXPECT_EQ(data[1], c.layout);
    EXPECT_EQ(codec->GetCapability(16, nullptr, data, &size, nullptr, nullptr), kVOk);
    EXPECT_EQ(data[1], c.rate) << c.kbps << (c.mono ? " mono" : " stereo");
    EXPECT_EQ(codec->GetCapability(32, nullptr, data, &size, nullptr, nullptr), kVOk);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[0], c.channels);
    AudioOutputProperties record;
    std::memset(&record, 0xAB, sizeof record);
    record.size = sizeof record;
    EXPECT_EQ(codec->GetAudioOutputProperties(&record), kVOk);
    EXPECT_EQ(record.channelLayout, c.layout);
    EXPECT_EQ(record.field16, 1u);
    EXPECT_EQ(record.sampleSizeCode, 64u);
    EXPECT_EQ(record.entrySampleRate, c.rate);
    EXPECT_EQ(record.field56, 1);
    EXPECT_EQ(record.bitRate, c.kbps * 1000.0);
    EXPECT_EQ(record.bitRateValid, 1);
    EXPECT_EQ(record.sampleRate, 0xABABABABu) << "fields the object does not fill stay";
  }
  vault->Release();
  codec->Release();
}

TEST_F(CodecInfo, FixedCapabilitiesAndTheAlphaAnswer) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  const struct {
    uint32_t type, size, value;
    VResult result;
  } cases[] = {{1, 4, 1, kVOk},           {4, 4, 64, kVOk},
               {64, 4, 0x40000000, kVOk}, {1024, 4, 0, kVOk},
               {32, 4, 2, kVOk},  // a video object answers stereo
               {0x8000, 1, 0, kVOk},      {3, 0xdead, 0xdead, kVWarnNotSupported}};
  for (const auto& c : cases) {
    uint32_t data = 0xdead, size = 0xdead;
    EXPECT_EQ(codec->GetCapability(c.type, nullptr, &data, &size, nullptr, nullptr), c.result) << c.type;
    EXPECT_EQ(size, c.size) << c.type;
    if (c.type != 0x8000) {
      EXPECT_EQ(data, c.value) << c.type;
    }
  }
  uint32_t pair[2] = {0, 0}, size = 0;
  EXPECT_EQ(codec->GetCapability(16, nullptr, pair, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(pair[1], 11025u) << "no audio bit rate: 0 kbit/s";
  size = 0xdead;
  EXPECT_EQ(codec->GetCapability(8193, nullptr, nullptr, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(size, 0xdeadu) << "without a buffer nothing is written";
  EXPECT_EQ(codec->GetCapability(8193, nullptr, pair, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(codec->GetCapability(1, nullptr, nullptr, nullptr, nullptr, nullptr), kVErrNullPointer);

  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  for (bool alpha : {false, true}) {
    ASSERT_EQ(SetBool(vault, kPropIdEncodeAlphaChannel, alpha), kVOk);
    uint32_t data = 0, a = 0, b = 0;
    EXPECT_EQ(codec->GetCapability(2048, nullptr, &data, &size, &a, &b), kVOk);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data, 0x780080u);
    EXPECT_EQ(a, alpha ? 0x80000u : 0x200000u);
    EXPECT_EQ(b, 4u);
  }
  vault->Release();
  codec->Release();
}

TEST_F(CodecInfo, VideoOutputRecord) {
  const struct {
    uint32_t frameRateId;
    float frameRate, sourceRate;
    uint32_t num, den;
  } cases[] = {
      {kFrameRateIdNTSC, kFramesPerSecondNTSC, 0, 30000, 1001}, {kFrameRateIdSameAsSource, 0, 0, 30000, 1000},
      {kFrameRateIdSameAsSource, 0, 25.0f, 25000, 1000},        {kFrameRateId12_5, 12.5f, 0, 12500, 1000},
      {kFrameRateIdCustom, 1e9f, 0, 0xffffffffu, 1000},  // saturates, never wraps
  };
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  for (const auto& c : cases) {
    {
      VideoCodecStateLock lock;
      VideoCodecState& s = lock.State();
      s.frameRateId = c.frameRateId;
      s.frameRate = c.frameRate;
      s.sourceFrameRate = c.sourceRate;
      s.width = 640;
      s.height = 360;
      s.bitrateKbps = 750.5;
      s.bitrateType = 0;
    }
    VideoOutputProperties record;
    std::memset(&record, 0xAB, sizeof record);
    record.size = sizeof record;
    ASSERT_EQ(codec->GetVideoOutputProperties(&record), kVOk);
    EXPECT_EQ(record.frameRateNumerator, c.num);
    EXPECT_EQ(record.frameRateDenominator, c.den);
    EXPECT_EQ(record.field4, 0u);
    EXPECT_EQ(record.field8, 1u);
    EXPECT_EQ(record.field12, 1u);
    EXPECT_EQ(record.width, 640u);
    EXPECT_EQ(record.height, 360u);
    EXPECT_EQ(record.rowBytes, 2560u);
    EXPECT_EQ(record.pixelFormat, 128u);
    EXPECT_EQ(record.bitRate, 750500.0);
    EXPECT_EQ(record.variableBitRate, 1u);
    EXPECT_EQ(record.field88, 0);
    EXPECT_EQ(record.bitRateValid, 1);
    EXPECT_EQ(record.field32[0], 0xABABABABu);
  }
  codec->Release();
}

// The record's declared size bounds what is written: a short record is
// left alone, and no field goes past the size the caller declared.
TEST_F(CodecInfo, OutputRecordsStayInsideTheDeclaredSize) {
  CFLVCodecInfo* video = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  CFLVCodecInfo* audio = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  for (uint32_t declared : {63u, 64u, 88u}) {
    std::vector<uint8_t> bytes(128, 0xAB);
    std::memcpy(bytes.data(), &declared, 4);
    ASSERT_EQ(video->GetVideoOutputProperties(reinterpret_cast<VideoOutputProperties*>(bytes.data())), kVOk);
    for (size_t i = std::max<size_t>(declared, 4); i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], 0xAB) << "video, declared " << declared << ", byte " << i;
    if (declared == 63) {
      EXPECT_EQ(bytes[16], 0xAB) << "a short record is untouched";
    } else {
      EXPECT_NE(bytes[16], 0xAB);
    }
    std::fill(bytes.begin() + 4, bytes.end(), 0xAB);
    ASSERT_EQ(audio->GetAudioOutputProperties(reinterpret_cast<AudioOutputProperties*>(bytes.data())), kVOk);
    for (size_t i = std::max<size_t>(declared, 4); i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], 0xAB) << "audio, declared " << declared << ", byte " << i;
  }
  EXPECT_EQ(video->GetVideoOutputProperties(nullptr), kVErrNullPointer);
  EXPECT_EQ(audio->GetAudioOutputProperties(nullptr), kVErrNullPointer);
  video->Release();
  audio->Release();
}

TEST_F(CodecInfo, SourceHintsWithPixelAspect) {
  const struct {
    uint32_t w, h, num, den;
    bool offerSize;
    uint32_t expectW, expectH;
  } cases[] = {
      {720, 480, 1, 1, true, 720, 480},   {720, 576, 16, 15, true, 768, 576},
      {701, 480, 1, 1, true, 702, 480},    // made even
      {720, 480, 10, 11, true, 655, 480},  // 654.5 rounds to 655, then even: 656
      {720, 480, 3, 0, true, 720, 480},    // a zero denominator leaves the width
  };
  for (const auto& c : cases) {
    ResetState();
    hints.SetFrameSize(c.w, c.h);
    hints.SetPixelAspectRatio(c.num, c.den);
    CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
    const VideoCodecState s = State();
    uint32_t expectW = c.expectW + (c.expectW & 1);
    EXPECT_EQ(s.sourceWidth, expectW) << c.w << " " << c.num << "/" << c.den;
    EXPECT_EQ(s.sourceHeight, c.expectH);
    EXPECT_EQ(s.pixelAspectNum, c.num);
    EXPECT_EQ(s.pixelAspectDen, c.den);
    codec->Release();
  }
  // Without a frame-size answer, a width kept from before is not widened
  // a second time.
  ResetState();
  hints.SetFrameSize(720, 576);
  hints.SetPixelAspectRatio(16, 15);
  NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr)->Release();
  hints.OfferFrameSize(false);
  NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr)->Release();
  EXPECT_EQ(State().sourceWidth, 768u);
  EXPECT_TRUE(services.Outstanding().empty());
}

TEST_F(CodecInfo, SinglePassClientOffersOnePass) {
  for (const char16_t* client : {u"Brisk Test Host", u"Cinder Studio 9"}) {
    traskcore::Configuration::SetClientName(client);
    CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
    IVPropertyVault* vault = nullptr;
    codec->GetPropertyVault(&vault);
    const bool single = std::u16string(client).find(u"Cinder Studio") != std::u16string::npos;
    EXPECT_EQ(settings_test::Entries(vault, kPropIdEncodingPass), single ? "1:One" : "1:One,2:Two");
    EXPECT_EQ(State().twoPassOffered, single ? 0 : 1);
    vault->Release();
    codec->Release();
  }
}

TEST_F(CodecInfo, HostCallbackIsKeptWithReferences) {
  settings_test::CountingHost host;
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  EXPECT_EQ(codec->SetHostCallback(&host), kVOk);
  EXPECT_EQ(host.refs, 3u) << "the object and its rule context each hold one";
  StreamContext* got = nullptr;
  EXPECT_EQ(codec->GetHostCallback(&got), kVOk);
  EXPECT_EQ(got, &host);
  got->Release();
  EXPECT_EQ(codec->GetHostCallback(nullptr), kVErrNullPointer);
  codec->Release();
  EXPECT_EQ(host.refs, 1u);
}

// The video tree of another codec index lacks the VP6 tuning values and the
// VBR and two-pass entries; a tree built with resizing off locks the size.
TEST_F(CodecInfo, TreeVariants) {
  CFLVCodecInfo* other = NewCodec(kCodecTypeVideo, 0, nullptr);
  IVPropertyVault* vault = nullptr;
  other->GetPropertyVault(&vault);
  uint32_t count = 0;
  vault->GetPropertyCount(&count);
  EXPECT_EQ(count, 18u) << "three groups and fifteen properties, none of VP6";
  EXPECT_EQ(settings_test::ValueText(vault, kPropIdQuality), "missing");
  EXPECT_EQ(settings_test::Entries(vault, kPropIdBitrateType), "1:CBR");
  EXPECT_EQ(settings_test::Entries(vault, kPropIdEncodingPass), "1:One");
  EXPECT_EQ(settings_test::Flags(vault, kPropIdEncodeAlphaChannel), 13u);
  vault->Release();
  other->Release();

  {
    VideoCodecStateLock lock;
    lock.State().resize = 0;
  }
  CFLVCodecInfo* locked = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  locked->GetPropertyVault(&vault);
  EXPECT_EQ(settings_test::Flags(vault, kPropIdFrameWidth), 13u);
  EXPECT_EQ(settings_test::Flags(vault, kPropIdFrameHeight), 13u);
  // Rebuilding replaces every property object.
  IVProperty* before = Find(vault, kPropIdFrameWidth);
  EXPECT_EQ(locked->BuildVideoProperties(0), kVOk);
  IVProperty* after = Find(vault, kPropIdFrameWidth);
  EXPECT_NE(before, after);
  before->Release();
  after->Release();
  vault->Release();
  locked->Release();
}

}  // namespace
