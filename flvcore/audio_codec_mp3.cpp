#include "flvcore/audio_codec_mp3.h"

#include "flvcore/mp3_frame.h"

FLVAudioCodecMP3::~FLVAudioCodecMP3() { Close(); }

void FLVAudioCodecMP3::Close() {
  if (handle_) mp3enc_close(handle_);
  handle_ = nullptr;
  flushed_ = false;
}

int16_t FLVAudioCodecMP3::Open(int32_t* delayMs, float sampleRate, int32_t channels,
                               uint32_t bitRate, bool mono) {
  if (handle_ && !flushed_) {
    if (delayMs) *delayMs = delay_;
    return 0;
  }
  Close();
  // NaN, negative and huge rates all become 0, which the kit refuses.
  const uint32_t rate = sampleRate >= 1.0f && sampleRate < 1.0e9f ? uint32_t(sampleRate) : 0u;
  const uint32_t capped = FLVCore::CapMp3Bitrate(sampleRate, bitRate);
  Mp3Encoder* h = nullptr;
  int32_t s = mp3enc_open(&h, rate, capped, channels, mono ? kMp3EncMono : 0u, 0);
  if (s != kMp3EncOk) return int16_t(s);
  int32_t block = 0;
  s = mp3enc_prepare(h, &block);
  if (s != kMp3EncOk) {
    mp3enc_close(h);
    return int16_t(s);
  }
  const Mp3EncInfo* info = mp3enc_get_info(h);
  handle_ = h;
  bitRate_ = uint32_t(info->bitRate);
  sampleRate_ = info->outputRate;
  channels_ = info->outputChannels;
  // A decoder gives the encoder's delay and then its own synthesis filter's
  // before the first input sample: the pictures wait for both (rounded to
  // the nearest millisecond), so sound and picture start together.
  const int64_t lag = int64_t(info->delaySamples) + kMp3DecoderDelaySamples;
  delay_ =
      info->outputRate > 0 ? int32_t((lag * 1000 + info->outputRate / 2) / info->outputRate) : 0;
  blockSize_ = block / 2;
  if (delayMs) *delayMs = delay_;
  return 0;
}

bool FLVAudioCodecMP3::Encode(const float* samples, uint64_t bytes, uint8_t* out, int32_t capacity,
                              uint64_t* consumed, int32_t* produced) {
  if (consumed) *consumed = 0;
  if (produced) *produced = 0;
  if (!handle_ || !out || !consumed || !produced) return false;
  const uint64_t floats = bytes / 4;
  int32_t n = floats > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(floats);
  if (bytes > 0 && n == 0) return true;  // less than one float: nothing to take
  const int32_t offered = n;
  int32_t aux = 0, written = 0;
  if (mp3enc_encode(handle_, samples, &n, &aux, capacity, out, &written) != kMp3EncOk ||
      written < 0)
    return false;
  if (offered == 0) flushed_ = true;
  *consumed = uint64_t(offered - n) * 4;
  *produced = written;
  return true;
}

FLVCore::Status FLVAudioCodecMP3::GetInfo(int32_t* delayMs, int32_t* sampleRate, int32_t* channels,
                                          uint32_t* bitRate, int32_t* blockSize) const {
  if (delayMs) *delayMs = delay_;
  if (sampleRate) *sampleRate = sampleRate_;
  if (channels) *channels = channels_;
  if (bitRate) *bitRate = bitRate_;
  if (blockSize) *blockSize = blockSize_;
  return FLVCore::kOk;
}
