/*
 * Connects a HostCodec to the H.264 and AAC encoders. SettingsOf turns the codec's properties and
 * input into encoder settings, BeginPass builds and starts an encoder from them, Encode feeds it,
 * and EndPass drains and destroys it. Packets travel back through Forward, which gets the codec as
 * its user value. Encode and EndPass answer kVErrNotReady when no encoder exists.
 */
#include "host/encoder_engines.h"

#include <cmath>

#include "host/encoders/aac_encoder.h"
#include "host/encoders/h264_encoder.h"
#include "sdk/property_ids.h"

namespace host {

namespace {

// A failed lookup returns an empty pointer, whatever the call left in p.
RefPtr<IVProperty> Property(HostCodec& codec, uint32_t id) {
  RefPtr<IVProperty> p;
  if (codec.Vault()->GetPropertyById(id, p.Out()) != kVOk) p.Detach();
  return p;
}

// The fallback stands when the id yields no float property, since v starts with it.
double FloatOf(HostCodec& codec, uint32_t id, double fallback) {
  auto f = QueryAs<IVFloatProperty>(Property(codec, id).Get(), IID_FloatProperty);
  double v = fallback;
  if (f) f->GetDouble(&v);
  return v;
}

bool BoolOf(HostCodec& codec, uint32_t id) {
  auto b = QueryAs<IVBoolProperty>(Property(codec, id).Get(), IID_BoolProperty);
  uint8_t v = 0;
  if (b) b->GetBool(&v);
  return v != 0;
}

// Hands the encoder's packets to the writer's callback of the codec.
void VCALL Forward(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time, void* user) {
  static_cast<HostCodec*>(user)->DeliverPacket(payload, size, flags, time);
}

// A pass starts with a new encoder whose packets go to the codec's writer,
// and ends when the encoder has given out everything it holds.
template <class Encoder, class Settings>
VResult StartEncoder(HostCodec& codec, const Settings& settings, std::unique_ptr<Encoder>& encoder) {
  encoder.reset();
  const VResult r = Encoder::Create(settings, &encoder);
  if (r != kVOk) return r;
  // The callback has to be set before Start, because Start delivers the configuration packet and a
  // PacketOutput without a callback drops it. The codec is held as a raw pointer and must outlive
  // the encoder.
  encoder->SetPacketCallback(&Forward, &codec);
  return encoder->Start();
}

template <class Encoder>
VResult FinishEncoder(std::unique_ptr<Encoder>& encoder) {
  if (!encoder) return kVErrNotReady;
  const VResult r = encoder->Finish();
  // The encoder goes even when Finish fails, so more input needs a new BeginPass.
  encoder.reset();
  return r;
}

class H264Engine final : public HostEncoderEngine {
 public:
  VResult Describe(HostCodec& codec) override {
    H264EncoderSettings s = SettingsOf(codec);
    VideoOutputProperties& r = codec.VideoOutput();
    r = VideoOutputProperties{};
    r.size = sizeof r;
    r.frameRateNumerator = s.frameRateNumerator;
    r.frameRateDenominator = s.frameRateDenominator;
    r.width = s.width;
    r.height = s.height;
    r.bitRate = double(s.bitRate);
    r.bitRateValid = 1;
    return kVOk;
  }
  VResult BeginPass(HostCodec& codec, uint32_t) override { return StartEncoder(codec, SettingsOf(codec), encoder_); }
  VResult Encode(HostCodec&, void* const* data, uint32_t, uint32_t formatWord, uint32_t, const HostTime&) override {
    if (!encoder_) return kVErrNotReady;
    // data points to an array of buffers; the first holds the picture, and formatWord serves as
    // its row length in bytes.
    return encoder_->EncodeBGRA(static_cast<const uint8_t*>(*data), int(formatWord));
  }
  VResult EndPass(HostCodec&, uint32_t) override { return FinishEncoder(encoder_); }

 private:
  static H264EncoderSettings SettingsOf(HostCodec& codec) {
    H264EncoderSettings s;
    codec.Input()->GetFrameSize(&s.width, &s.height);
    float fps = 0;
    codec.Input()->GetFrameRate(&fps);
    // 29.97 becomes exactly 30000/1001, while 30 lies outside the tolerance and becomes
    // 30000/1000. Other rates keep three decimals: 23.976 gives 23976/1000. Zero or less leaves
    // the struct's default rate.
    if (std::fabs(fps - 29.97f) < 0.02f) {
      s.frameRateNumerator = 30000;
      s.frameRateDenominator = 1001;
    } else if (fps > 0) {
      s.frameRateNumerator = uint32_t(std::lround(fps * 1000.0));
      s.frameRateDenominator = 1000;
    }
    // The property counts kilobits: 1500 gives 1500000 bits per second.
    s.bitRate = uint32_t(FloatOf(codec, kPropIdVideoBitrate, 1500.0) * 1000.0);
    s.bFrames = BoolOf(codec, kHostPropIdBFrames);
    if (BoolOf(codec, kPropIdSetKeyFrameDistance)) {
      auto l = QueryAs<IVLongProperty>(Property(codec, kPropIdKeyframeDistance).Get(), IID_LongProperty);
      int32_t frames = 0;
      // Without a positive distance the default interval of 60 frames stays.
      if (l && l->GetLong(&frames) == kVOk && frames > 0) s.keyFrameInterval = uint32_t(frames);
    }
    return s;
  }
  std::unique_ptr<H264Encoder> encoder_;
};

class AACEngine final : public HostEncoderEngine {
 public:
  VResult Describe(HostCodec& codec) override {
    // A probe encoder is opened because the frame size and priming delay are known only after
    // libavcodec has set it up; it is discarded without a pass.
    std::unique_ptr<AacEncoder> probe;
    VResult r = AacEncoder::Create(SettingsOf(codec), &probe);
    if (r != kVOk) return r;
    return probe->GetAudioOutputProperties(&codec.AudioOutput());
  }
  VResult BeginPass(HostCodec& codec, uint32_t) override {
    settings_ = SettingsOf(codec);
    return StartEncoder(codec, settings_, encoder_);
  }
  VResult Encode(HostCodec&, void* const* data, uint32_t byteCount, uint32_t, uint32_t, const HostTime&) override {
    if (!encoder_) return kVErrNotReady;
    // A frame is one sample for each channel: 8192 stereo bytes / (4 * 2) = 1024 frames.
    const size_t frames = byteCount / (sizeof(float) * settings_.channels);
    return encoder_->EncodeInterleaved(static_cast<const float*>(*data), frames);
  }
  VResult EndPass(HostCodec&, uint32_t) override { return FinishEncoder(encoder_); }

 private:
  static AacEncoderSettings SettingsOf(HostCodec& codec) {
    AacEncoderSettings s;
    codec.Input()->GetSampleRate(&s.sampleRate);
    uint32_t layout = kHostChannelsStereo;
    codec.Input()->GetChannelLayout(&layout);
    // Any layout other than mono is encoded as stereo.
    s.channels = layout == kHostChannelsMono ? 1 : 2;
    auto rate = QueryAs<IVEnumLongProperty>(Property(codec, kPropIdAudioBitrate).Get(), IID_EnumLongProperty);
    int32_t kbps = 128;
    if (rate) rate->GetSelectedValue(&kbps);
    s.bitRate = uint32_t(kbps) * 1000;
    return s;
  }
  AacEncoderSettings settings_;
  std::unique_ptr<AacEncoder> encoder_;
};

}  // namespace

std::unique_ptr<HostEncoderEngine> MakeH264Engine() { return std::make_unique<H264Engine>(); }
std::unique_ptr<HostEncoderEngine> MakeAACEngine() { return std::make_unique<AACEngine>(); }

}  // namespace host
