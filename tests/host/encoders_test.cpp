// The stand-in host's H.264 and AAC encoders: what they deliver through
// the output callback, the records they fill, and their answers to bad
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/encoders/aac_encoder.h"
#include "host/encoders/h264_encoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One call of the output callback. Flags are 0 for the configuration and 1 for an encoded packet;
// values from 256 up mark a piece with more to follow. The time is in microseconds.
struct Delivered {
  uint32_t flags;
  std::vector<uint8_t> data;
  uint64_t time;
};

// Copies the bytes, so the tests do not depend on the encoder's buffer after the call. The user
// pointer must be a vector of Delivered, since the cast cannot check it.
void VCALL Collect(const uint8_t* data, uint32_t size, uint32_t flags, uint64_t time, void* user) {
  static_cast<std::vector<Delivered>*>(user)->push_back({flags, std::vector<uint8_t>(data, data + size), time});
}

// Finds each 00 00 01 start code and keeps the low five bits of the byte after it, the NAL unit
// type: 0x67 gives 7. A four-byte start code is found once, by its last three bytes. The loop
// bound keeps that byte inside the data, and short data gives an empty list.
std::vector<uint8_t> NalTypes(const std::vector<uint8_t>& d) {
  std::vector<uint8_t> types;
  for (size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) types.push_back(d[i + 3] & 0x1F);
  return types;
}

// Takes one encoder from Create to Finish and returns all it delivered. With maxPiece 0 the
// packets come whole.
std::vector<Delivered> EncodeVideo(bool bFrames, uint32_t frames, uint32_t maxPiece = 0) {
  // This level holds for the whole process; it keeps libav's informational lines out of the test
  // output.
  av_log_set_level(AV_LOG_ERROR);
  host::H264EncoderSettings s;
  s.width = 64;
  s.height = 48;
  s.frameRateNumerator = 30000;
  s.frameRateDenominator = 1001;
  s.keyFrameInterval = 10;
  s.bFrames = bFrames;
  std::unique_ptr<host::H264Encoder> enc;
  EXPECT_EQ(host::H264Encoder::Create(s, &enc), kVOk);
  std::vector<Delivered> out;
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value. The
  // empty list makes the caller's size check fail instead.
  if (!enc) return out;
  // Set before Start so that no delivery is missed, the configuration included.
  enc->SetPacketCallback(&Collect, &out);
  enc->SetMaxPiece(maxPiece);
  EXPECT_EQ(enc->Start(), kVOk);
  std::vector<uint8_t> bgra(64 * 48 * 4);
  for (uint32_t n = 0; n < frames; ++n) {
    // Changes with position and frame number but is the same in every run, which lets two encodes
    // be compared byte for byte.
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t((i * 7 + n * 13) ^ (i >> 5));
    EXPECT_EQ(enc->EncodeBGRA(bgra.data(), 64 * 4), kVOk);
  }
  EXPECT_EQ(enc->Finish(), kVOk);
  EXPECT_EQ(enc->EncodeBGRA(bgra.data(), 64 * 4), kVErrNotReady);
  // Counts pictures only: the configuration is left out, and a packet sent in pieces counts once.
  EXPECT_EQ(enc->PacketsOut(), frames);
  return out;
}

TEST(HostH264Encoder, ConfigurationThenOnePacketPerPictureInDecodingOrder) {
  for (bool bFrames : {false, true}) {
    SCOPED_TRACE(bFrames ? "B-frames" : "no B-frames");
    const auto out = EncodeVideo(bFrames, 30);
    ASSERT_EQ(out.size(), 31u);
    EXPECT_EQ(out[0].flags, 0u);
    EXPECT_EQ(out[0].time, 0u);
    // One sequence parameter set (7) and one picture parameter set (8), with no picture data among
    // them.
    EXPECT_EQ(NalTypes(out[0].data), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(std::vector<uint8_t>(out[0].data.begin(), out[0].data.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    std::vector<uint64_t> times;
    bool reordered = false;
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_EQ(out[i].flags, 1u);
      const auto types = NalTypes(out[i].data);
      EXPECT_FALSE(types.empty());
      if (i == 1) {
        EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());  // an IDR picture first
      }
      // Packets come in decoding order, so a B-frame follows a picture that is shown after it, and
      // the time steps back.
      if (!times.empty() && out[i].time < times.back()) reordered = true;
      times.push_back(out[i].time);
    }
    // Tests both ways: the time must step back with B-frames and must not without them.
    EXPECT_EQ(reordered, bFrames);
    std::sort(times.begin(), times.end());
    // Once sorted, the times must be those of pictures 0 to 29 with none missing or doubled.
    // Adding half the divisor rounds to the nearest microsecond: picture 1 is at 33366.67, so
    // 33367.
    for (size_t n = 0; n < times.size(); ++n) EXPECT_EQ(times[n], (n * 1001 * 1000000 + 15000) / 30000) << n;
  }
}

TEST(HostH264Encoder, LargePacketsComeInPieces) {
  const auto whole = EncodeVideo(false, 3);
  const auto pieces = EncodeVideo(false, 3, 100);
  std::vector<std::vector<uint8_t>> joined;
  std::vector<uint8_t> collecting;
  for (const auto& d : pieces) {
    collecting.insert(collecting.end(), d.data.begin(), d.data.end());
    // Every piece but the last of a packet is filled to the limit. The last has ordinary flags,
    // which is how a receiver knows the packet is complete.
    if (d.flags >= 256) {
      EXPECT_EQ(d.data.size(), 100u);
      continue;
    }
    joined.push_back(collecting);
    collecting.clear();
  }
  ASSERT_EQ(joined.size(), whole.size());
  // Makes sure something was really split; if every packet were under 100 bytes, the comparison
  // below would prove nothing.
  EXPECT_GT(pieces.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(joined[i], whole[i].data) << i;
}

TEST(HostH264Encoder, PropertiesAndBadSettings) {
  host::H264EncoderSettings s;
  std::unique_ptr<host::H264Encoder> enc;
  ASSERT_EQ(host::H264Encoder::Create(s, &enc), kVOk);
  VideoOutputProperties v{};
  ASSERT_EQ(enc->GetVideoOutputProperties(&v), kVOk);
  // The record was zeroed above, so this size was written by the encoder.
  EXPECT_EQ(v.size, 96u);
  EXPECT_EQ(v.frameRateNumerator, 30000u);
  EXPECT_EQ(v.frameRateDenominator, 1001u);
  EXPECT_EQ(v.width, 320u);
  EXPECT_EQ(v.height, 240u);
  EXPECT_EQ(v.bitRate, 800000.0);
  EXPECT_EQ(enc->GetVideoOutputProperties(nullptr), kVErrNullPointer);
  EXPECT_EQ(enc->EncodeI420(nullptr, nullptr), kVErrNullPointer);
  using Change = void (*)(host::H264EncoderSettings&);
  // Naming the pointer type converts the lambdas, each of a type of its own, to one type that fits
  // a list. The first case shows that an odd width is refused.
  for (Change bad : std::initializer_list<Change>{[](host::H264EncoderSettings& b) { b.width = 321; },
                                                  [](host::H264EncoderSettings& b) { b.height = 0; },
                                                  [](host::H264EncoderSettings& b) { b.frameRateDenominator = 0; },
                                                  [](host::H264EncoderSettings& b) { b.bitRate = 0; }}) {
    host::H264EncoderSettings b;
    bad(b);
    EXPECT_EQ(host::H264Encoder::Create(b, &enc), kVErrOutOfRange);
    // On the first round enc still holds the working encoder from above, so a failed Create must
    // clear the pointer and not leave the old object there.
    EXPECT_EQ(enc, nullptr);
  }
  EXPECT_EQ(host::H264Encoder::Create(s, nullptr), kVErrNullPointer);
}

TEST(HostAacEncoder, ConfigurationThenRawFramesOfItsFrameSize) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    host::AacEncoderSettings s;
    s.channels = channels;
    std::unique_ptr<host::AacEncoder> enc;
    ASSERT_EQ(host::AacEncoder::Create(s, &enc), kVOk);
    std::vector<Delivered> out;
    enc->SetPacketCallback(&Collect, &out);
    ASSERT_EQ(enc->Start(), kVOk);
    // One second in uneven buffers.
    std::vector<float> pcm;
    uint64_t sent = 0;
    // The sizes add up to 44100 and none is a multiple of 1024, so the encoder has to carry
    // samples over from one call to the next.
    for (size_t buffer : {100u, 3000u, 441u, 40559u}) {
      pcm.resize(buffer * channels);
      // The phase counts from the start of the sound, not of the buffer, so the sine runs on
      // without a jump. All channels get the same sample.
      for (size_t i = 0; i < buffer; ++i)
        for (uint32_t c = 0; c < channels; ++c)
          pcm[i * channels + c] = float(0.25 * std::sin(2 * M_PI * 440 * double(sent + i) / 44100));
      ASSERT_EQ(enc->EncodeInterleaved(pcm.data(), buffer), kVOk);
      sent += buffer;
    }
    ASSERT_EQ(sent, 44100u);
    ASSERT_EQ(enc->Finish(), kVOk);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].flags, 0u);
    // AudioSpecificConfig: AAC LC (2), 44.1 kHz (index 4), the channel
    // count (libavcodec may add its explicit no-SBR extension after them).
    ASSERT_GE(out[0].data.size(), 2u);
    // Five bits of object type, 00010, then the upper three of the four index bits 0100: together
    // 00010010, or 0x12.
    EXPECT_EQ(out[0].data[0], 0x12);
    // The last index bit goes on top and the channel count starts at bit 3: 0x08 for mono, 0x10
    // for stereo.
    EXPECT_EQ(out[0].data[1], uint8_t(0x00 | (4 & 1) << 7 | channels << 3));
    // Every input sample and the priming delay are covered by whole frames.
    const size_t frames = out.size() - 1;
    // The sound alone needs 44100 / 1024 = 43.07, so 44 frames; the delay is added to that.
    EXPECT_GE(frames * 1024, sent + enc->Delay());
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_EQ(out[i].flags, 1u);
      // The second frame starts at 1024 / 44100 seconds, rounded to 23220 microseconds.
      EXPECT_EQ(out[i].time, ((i - 1) * 1024 * 1000000 + 22050) / 44100) << i;
    }
    AudioOutputProperties a{};
    ASSERT_EQ(enc->GetAudioOutputProperties(&a), kVOk);
    EXPECT_EQ(a.size, 120u);
    EXPECT_EQ(a.sampleRate, 44100u);
    EXPECT_EQ(a.entrySampleRate, 44100u);
    EXPECT_EQ(a.samplesPerFrame, 1024u);
    EXPECT_EQ(a.channelLayout, channels == 1 ? kHostChannelsMono : kHostChannelsStereo);
    EXPECT_EQ(a.bitRate, 128000.0);
    EXPECT_EQ(a.encoderDelay.kind, uint32_t(kHostTimeTicks));
    // Ten million ticks a second, rounded down: a delay of 1024 samples would be 232199 ticks.
    EXPECT_EQ(a.encoderDelay.value.ticks, int64_t(enc->Delay()) * 10000000 / 44100);
  }
}

TEST(HostAacEncoder, BadSettings) {
  std::unique_ptr<host::AacEncoder> enc;
  host::AacEncoderSettings s;
  s.channels = 3;
  EXPECT_EQ(host::AacEncoder::Create(s, &enc), kVErrOutOfRange);
  s.channels = 2;
  s.sampleRate = 0;
  EXPECT_EQ(host::AacEncoder::Create(s, &enc), kVErrOutOfRange);
  s.sampleRate = 44100;
  ASSERT_EQ(host::AacEncoder::Create(s, &enc), kVOk);
  // Start has not been called yet, but the null pointer is what gets reported.
  EXPECT_EQ(enc->EncodeInterleaved(nullptr, 10), kVErrNullPointer);
  // Finish is accepted without a Start, and it is final: the encoder cannot be started afterwards.
  EXPECT_EQ(enc->Finish(), kVOk);
  EXPECT_EQ(enc->Start(), kVErrNotReady);
}

}  // namespace
