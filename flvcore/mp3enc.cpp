/*
 * Turns float samples into MP3 bytes by driving one LAME handle through open, prepare, encode and
 * close. Open stores the requested setup, prepare lets LAME settle it and reads the real values
 * back into info, and encode sizes its input from them. The caller repeats encode with what *count
 * leaves over, then passes a count of 0 to drain the encoder; after that, samples are refused.
 */
#include "flvcore/mp3enc.h"

#include <lame/lame.h>

#include <new>

#include "flvcore/mp3_frame.h"

struct Mp3Encoder {
  lame_t lame = nullptr;
  bool prepared = false;
  bool flushed = false;
  Mp3EncInfo info;
  // Sample frames of input one call takes at most, for a capacity.
  int32_t ChunkFrames(int32_t capacity) const {
    // A call writes the frames its input completes, plus at most two that
    // were pending (look-ahead and the bit reservoir).
    const int64_t frames = capacity / info.maxFrameBytes - 2;
    // Capacity must hold at least three of the largest frames, or encode refuses the call.
    if (frames < 1) return 0;
    // At 128000 bit/s and 44100 Hz, maxFrameBytes is 418: a capacity of 8192 holds 19 frames, 17
    // after the reserve, so 48000 Hz input may give 17 * 1152 * 48000 / 44100 = 21315 sample
    // frames.
    return int32_t(frames * info.frameSize * int64_t(info.inputRate) / info.outputRate);
  }
};

// LAME's documented room for a flush.
static constexpr int32_t kFlushRoom = 7200;

int32_t mp3enc_open(Mp3Encoder** out, uint32_t inputRate, uint32_t bitRate, int32_t channels,
                    uint32_t flags, uint32_t /*reserved*/) {
  if (!out) return kMp3EncBadParameters;
  *out = nullptr;
  if (inputRate < 8000 || inputRate > 192000 || bitRate < 8000 || bitRate > 320000 ||
      (channels != 1 && channels != 2))
    return kMp3EncBadParameters;
  auto* e = new (std::nothrow) Mp3Encoder();
  if (!e) return kMp3EncOutOfMemory;
  e->lame = lame_init();
  if (!e->lame) {
    delete e;
    return kMp3EncOutOfMemory;
  }
  const bool mono = channels == 1 || (flags & kMp3EncMono);
  const uint32_t outRate = FLVCore::Mp3RateForBitrate(bitRate, mono);
  lame_set_in_samplerate(e->lame, int(inputRate));
  lame_set_out_samplerate(e->lame, int(outRate));
  // This is the input count; the mode set next decides the output, so two channels with MONO are
  // mixed down.
  lame_set_num_channels(e->lame, channels);
  lame_set_mode(e->lame, mono ? MONO : JOINT_STEREO);
  // LAME takes whole kbit/s: 127999 becomes 127. Prepare reads back the rate in use.
  lame_set_brate(e->lame, int(bitRate / 1000));
  lame_set_VBR(e->lame, vbr_off);
  lame_set_bWriteVbrTag(e->lame, 0);
  e->info.inputRate = int32_t(inputRate);
  e->info.outputRate = int32_t(outRate);
  e->info.channels = channels;
  e->info.outputChannels = mono ? 1 : 2;
  *out = e;
  return kMp3EncOk;
}

int32_t mp3enc_prepare(Mp3Encoder* e, int32_t* blockValue) {
  if (!e || !blockValue) return kMp3EncBadParameters;
  if (e->prepared) {
    *blockValue = e->info.frameSize * 2;
    return kMp3EncOk;
  }
  if (lame_init_params(e->lame) < 0) return kMp3EncBadParameters;
  Mp3EncInfo& i = e->info;
  i.outputRate = lame_get_out_samplerate(e->lame);
  i.bitRate = lame_get_brate(e->lame) * 1000;
  i.frameSize = lame_get_framesize(e->lame);
  i.delaySamples = lame_get_encoder_delay(e->lame);
  if (i.frameSize <= 0 || i.outputRate <= 0 || i.bitRate <= 0) return kMp3EncFailed;
  // Bytes per second times the frame's duration, rounded down, plus one for padding: 16000 * 1152
  // / 44100 gives 417, so 418.
  i.maxFrameBytes = int32_t((int64_t(i.bitRate) / 8 * i.frameSize) / i.outputRate + 1);
  // Set only after the checks, because ChunkFrames divides by maxFrameBytes and outputRate.
  e->prepared = true;
  *blockValue = i.frameSize * 2;
  return kMp3EncOk;
}

const Mp3EncInfo* mp3enc_get_info(const Mp3Encoder* e) { return e ? &e->info : nullptr; }

int32_t mp3enc_encode(Mp3Encoder* e, const float* samples, int32_t* count, int32_t* aux,
                      int32_t capacity, uint8_t* out, int32_t* written) {
  // Set before the checks so that a refused call also reports -1.
  if (written) *written = -1;
  if (aux) *aux = 0;
  if (!e || !count || !written || !out || capacity <= 0 || *count < 0 || (*count > 0 && !samples))
    return kMp3EncBadParameters;
  if (!e->prepared) return kMp3EncFailed;
  if (*count == 0) {
    if (e->flushed) {
      *written = 0;
      return kMp3EncOk;
    }
    if (capacity < kFlushRoom) return kMp3EncBadParameters;
    const int r = lame_encode_flush(e->lame, out, capacity);
    if (r < 0) return kMp3EncFailed;
    e->flushed = true;
    *written = r;
    return kMp3EncOk;
  }
  if (e->flushed) return kMp3EncFailed;
  const int32_t ch = e->info.channels;
  // Half a stereo pair is not taken: a count of 5 gives 2 frames and leaves 1.
  int32_t frames = *count / ch;
  const int32_t chunk = e->ChunkFrames(capacity);
  if (chunk <= 0) return kMp3EncBadParameters;
  if (frames > chunk) frames = chunk;
  if (frames == 0) {
    *written = 0;  // less than one sample frame: nothing can be taken
    return kMp3EncOk;
  }
  const int r =
      ch == 2 ? lame_encode_buffer_interleaved_ieee_float(e->lame, samples, frames, out, capacity)
              : lame_encode_buffer_ieee_float(e->lame, samples, nullptr, frames, out, capacity);
  if (r < 0) return kMp3EncFailed;
  *count -= frames * ch;
  if (aux) *aux = frames;
  *written = r;
  return kMp3EncOk;
}

void mp3enc_close(Mp3Encoder* e) {
  if (!e) return;
  if (e->lame) lame_close(e->lame);
  delete e;
}
