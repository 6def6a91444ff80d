// The host's own codecs as a writer plug-in reaches them: "Quar Codec Info
// Service", its iterators and codec objects, and the H.264 and AAC encoding
// they do through the host's encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "host/encoder_engines.h"
#include "host/services.h"
#include "sdk/property_ids.h"
#include "sdk/ref_ptr.h"

namespace {

// Gathers what a codec delivers, with the times left out. The lock lets Take be called from
// whatever thread the encoder delivers on.
struct Packets {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> list;  // (flags, bytes)
  // Static, because the callback is a plain function pointer; the object itself comes back through
  // the user pointer given to SetPacketCallback.
  static void VCALL Take(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t, void* user) {
    auto* self = static_cast<Packets*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->list.push_back({flags, std::vector<uint8_t>(payload, payload + size)});
  }
  // Matches the flags exactly: 0 counts configurations and 1 counts encoded packets.
  size_t Count(uint32_t flags) {
    size_t n = 0;
    for (auto& p : list) n += p.first == flags;
    return n;
  }
};

// The codec objects of the service's codec of that index.
RefPtr<IVCodecInfo> CodecOf(host::HostServicesManager& services, uint32_t index) {
  void* raw = nullptr;
  EXPECT_EQ(services.AcquireService(kServiceCodecInfo, 0, &raw), kVOk);
  auto* info = static_cast<CodecInfoService*>(raw);
  RefPtr<IVCodecIterator> it;
  EXPECT_EQ(info->CreateCodecIterator(index, nullptr, &services, it.Out()), kVOk);
  uint32_t n = 0;
  it->GetCodecCount(&n);
  // An iterator covers just the one codec it was created for, so index 0 is good and index 1 is
  // already past the end.
  EXPECT_EQ(n, 1u);
  RefPtr<IVCodecInfo> codec;
  EXPECT_EQ(it->CreateCodecInfo(0, codec.Out()), kVOk);
  EXPECT_EQ(it->CreateCodecInfo(1, codec.Out()), kVErrOutOfRange);
  // Fetched again because the refused call above was given the same pointer to fill.
  it->CreateCodecInfo(0, codec.Out());
  // Pairs with AcquireService; without it the check of Outstanding in the listing test would fail.
  // The codec stays usable after the service is given back.
  services.ReleaseService(kServiceCodecInfo, 0);
  return codec;
}

TEST(HostCodecInfo, ListsTheH264AndAACCodecs) {
  host::HostServicesManager services;
  CodecInfoService* info = &services.codecInfo;
  ASSERT_EQ(info->GetCodecCount(), 2u);
  struct Want {
    uint32_t fourcc, flags;
    const char16_t* flvName;
  } want[] = {{VFourCC("AVCF"), kHostCodecVideo, u"H.264-FLV"}, {VFourCC("AACA"), kHostCodecAudio, u"AAC-FLV"}};
  for (uint32_t c = 0; c < 2; ++c) {
    uint32_t fourcc = 0, flags = 0, names = 0;
    EXPECT_EQ(info->GetCodecFourCC(c, &fourcc), kVOk);
    EXPECT_EQ(fourcc, want[c].fourcc);
    EXPECT_EQ(info->GetCodecFlags(c, &flags), kVOk);
    EXPECT_EQ(flags, want[c].flags);
    EXPECT_EQ(info->GetCodecNameCount(c, &names), kVOk);
    bool found = false;
    for (uint32_t n = 0; n < names; ++n) {
      const VWChar* name = nullptr;
      ASSERT_EQ(info->GetCodecName(c, n, &name), kVOk);
      // Builds a string so that the characters are compared and not the pointers. The FLV name may
      // stand anywhere among the codec's names.
      found |= std::u16string(name) == want[c].flvName;
    }
    EXPECT_TRUE(found);
  }
  const VWChar* name = nullptr;
  // The first index past the two codecs, then a name index past the end of a valid codec.
  EXPECT_EQ(info->GetCodecName(2, 0, &name), kVErrOutOfRange);
  EXPECT_EQ(info->GetCodecName(0, 9, &name), kVErrOutOfRange);

  RefPtr<IVCodecInfo> video = CodecOf(services, 0), audio = CodecOf(services, 1);
  uint32_t id = 0;
  video->GetCodecID(&id);
  EXPECT_EQ(id, host::kHostCodecIdH264);
  // Each codec answers only for the interface of its own kind, and a writer can tell the two apart
  // by asking.
  EXPECT_TRUE(QueryAs<IVFLVAdvancedVideoCodec>(video.Get(), IID_IVFLVAdvancedVideoCodec));
  EXPECT_FALSE(QueryAs<AdvancedAudioCodec>(video.Get(), IID_AdvancedAudioCodec));
  EXPECT_TRUE(QueryAs<AdvancedAudioCodec>(audio.Get(), IID_AdvancedAudioCodec));
  EXPECT_FALSE(QueryAs<IVFLVAdvancedVideoCodec>(audio.Get(), IID_IVFLVAdvancedVideoCodec));
  EXPECT_TRUE(QueryAs<IVCodecOutputProperties>(audio.Get(), IID_IVCodecOutputProperties));
  RefPtr<IVInputProperties> in;
  // The first argument is the kind of stream, 0 for sound and 1 for pictures; a video codec has no
  // input of kind 0.
  EXPECT_EQ(video->GetInputProperties(0, 0, in.Out()), kVErrOutOfRange);
  EXPECT_EQ(video->GetInputProperties(1, 0, in.Out()), kVOk);
  EXPECT_TRUE(QueryAs<IVInputProperties2>(in.Get(), IID_IVInputProperties2));
  // Checked while both codecs are still held: codec objects do not count as services in use.
  EXPECT_TRUE(services.Outstanding().empty());
}

TEST(HostCodecInfo, H264CodecEncodesPushedFrames) {
  host::HostServicesManager services;
  RefPtr<IVCodecInfo> codec = CodecOf(services, 0);
  RefPtr<IVInputProperties> in;
  ASSERT_EQ(codec->GetInputProperties(1, 0, in.Out()), kVOk);
  // The codec has no size or rate setter in use here; both go in through its input properties and
  // come out again in the output record below.
  in->SetFrameSize(64, 48);
  in->SetFrameRate(25.0f);
  auto adv = QueryAs<IVFLVAdvancedVideoCodec>(codec.Get(), IID_IVFLVAdvancedVideoCodec);
  Packets packets;
  ASSERT_EQ(adv->SetPacketCallback(&Packets::Take, &packets), kVOk);
  VideoOutputProperties vop{};
  // The record can be read before the pass begins, when a writer needs it for its headers.
  ASSERT_EQ(adv->GetVideoOutputProperties(&vop), kVOk);
  EXPECT_EQ(vop.width, 64u);
  EXPECT_EQ(vop.height, 48u);
  // The rate goes in as a float and comes out in thousandths: 25.0 is 25000/1000, not 25/1.
  EXPECT_EQ(vop.frameRateNumerator, 25000u);
  EXPECT_EQ(vop.frameRateDenominator, 1000u);
  EXPECT_EQ(vop.bitRate, 1500000.0);
  EXPECT_EQ(vop.bitRateValid, 1);

  ASSERT_EQ(codec->BeginPass(1), kVOk);
  ASSERT_EQ(adv->PreparePass(1), kVOk);
  // By the end of PreparePass the configuration has arrived, exactly once and ahead of any
  // picture.
  EXPECT_EQ(packets.Count(0), 1u);  // the parameter sets
  std::vector<uint8_t> frame(64 * 48 * 4);
  for (int i = 0; i < 10; ++i) {
    for (size_t p = 0; p < frame.size(); ++p) frame[p] = uint8_t(p * 7 + i * 13);
    // Buffers, sizes and row lengths are passed by address, one entry of each for a frame in a
    // single block.
    void* data = frame.data();
    uint32_t bytes = uint32_t(frame.size()), rowBytes = 64 * 4;
    HostTime t{};
    ASSERT_EQ(codec->EncodeSample(1, 0, &data, &bytes, &rowBytes, 0, t), kVOk);
  }
  ASSERT_EQ(codec->EndPass(1, 0, 0), kVOk);
  // Counted only after EndPass, as an encoder may hold pictures back until it is told that no more
  // will come.
  EXPECT_EQ(packets.Count(1), 10u);
  // Frames of the other kind are refused.
  void* data = frame.data();
  uint32_t bytes = 4;
  // The pass is over by now, but the wrong kind is what gets reported.
  EXPECT_EQ(codec->EncodeSample(0, 0, &data, &bytes, nullptr, 0, HostTime{}), kVErrBadStreamKind);
}

TEST(HostCodecInfo, AACCodecEncodesPushedSamples) {
  host::HostServicesManager services;
  RefPtr<IVCodecInfo> codec = CodecOf(services, 1);
  RefPtr<IVInputProperties> in;
  ASSERT_EQ(codec->GetInputProperties(0, 0, in.Out()), kVOk);
  in->SetSampleRate(44100);
  in->SetChannelLayout(kHostChannelsMono);
  auto adv = QueryAs<AdvancedAudioCodec>(codec.Get(), IID_AdvancedAudioCodec);
  Packets packets;
  ASSERT_EQ(adv->SetPacketCallback(&Packets::Take, &packets), kVOk);
  AudioOutputProperties aop{};
  ASSERT_EQ(adv->GetAudioOutputProperties(&aop), kVOk);
  EXPECT_EQ(aop.sampleRate, 44100u);
  EXPECT_EQ(aop.channelLayout, kHostChannelsMono);
  EXPECT_EQ(aop.bitRate, 128000.0);
  ASSERT_EQ(codec->BeginPass(1), kVOk);
  // Unlike the video codec, the audio codec delivers its configuration from BeginPass; there is no
  // PreparePass call.
  EXPECT_EQ(packets.Count(0), 1u);  // the AudioSpecificConfig
  std::vector<float> tone(44100);
  // A step of 0.0627 radians a sample is about 440 Hz at 44100 samples a second.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(float(i) * 0.0627f);
  void* data = tone.data();
  // The size is in bytes, not samples: 44100 mono floats are 176400. The whole second goes in with
  // one call, and sound has no row length.
  uint32_t bytes = uint32_t(tone.size() * sizeof(float));
  ASSERT_EQ(codec->EncodeSample(0, 0, &data, &bytes, nullptr, 0, HostTime{}), kVOk);
  ASSERT_EQ(codec->EndPass(1, 0, 0), kVOk);
  // 44100 / 1024 is 43.07, so 43 full frames is the least that can come out.
  EXPECT_GE(packets.Count(1), 43u);  // one second of 1024-sample frames
}

// A codec given no encoder refuses to start rather than pretending.
TEST(HostCodecInfo, CodecWithoutAnEngineRefusesToEncode) {
  host::HostServicesManager services;
  // Done before the codec is created, so the codec under test never has an encoder to fall back
  // on.
  services.codecInfo.SetEngines(nullptr, nullptr);
  RefPtr<IVCodecInfo> codec = CodecOf(services, 0);
  // Creating the codec still works; the missing encoder is reported by each call that would need
  // it, from here to EndPass.
  EXPECT_EQ(codec->BeginPass(1), kVErrNotReady);
  auto adv = QueryAs<IVFLVAdvancedVideoCodec>(codec.Get(), IID_IVFLVAdvancedVideoCodec);
  EXPECT_EQ(adv->PreparePass(1), kVErrNotReady);
  uint8_t pixel[4];
  void* data = pixel;
  uint32_t bytes = 4;
  EXPECT_EQ(codec->EncodeSample(1, 0, &data, &bytes, nullptr, 0, HostTime{}), kVErrNotReady);
  EXPECT_EQ(codec->EndPass(1, 0, 0), kVErrNotReady);
}

}  // namespace
