// The MP3 encoder kit the FLV core calls through five operations, over
// libmp3lame: interleaved 32-bit float input, constant bit rate, no VBR tag,
// and an output rate that FLV's sound byte can label (44100, 22050 or 11025
// Hz, chosen from the bit rate); any other input rate is resampled.
#pragma once

#include <cstdint>

struct Mp3Encoder;

enum Mp3EncStatus : int32_t {
  kMp3EncOk = 0,
  kMp3EncOutOfMemory = 1,
  kMp3EncBadParameters = 2,  // refused: rate, bit rate, channels, or a null argument
  kMp3EncFailed = 3,         // the library failed, or the encoder is in the wrong state
};

// mp3enc_open flags.
inline constexpr uint32_t kMp3EncMono = 1;  // mix two input channels down to one

struct Mp3EncInfo {
  int32_t inputRate = 0;       // Hz
  int32_t outputRate = 0;      // Hz, the rate of the MP3 frames
  int32_t channels = 0;        // input channels (interleaved)
  int32_t outputChannels = 0;  // channels of the MP3 frames
  int32_t bitRate = 0;         // bit/s actually used
  int32_t frameSize = 0;       // samples per channel of one MP3 frame
  int32_t delaySamples = 0;    // encoder delay, in output samples
  int32_t maxFrameBytes = 0;   // the largest frame this configuration writes
};

// Input rates from 8000 to 192000 Hz, one or two channels, and bit rates from
// 8000 to 320000 bit/s are taken.  0 with a new handle in *out, or a non-zero
// status and *out null.
int32_t mp3enc_open(Mp3Encoder** out, uint32_t inputRate, uint32_t bitRate, int32_t channels,
                    uint32_t flags, uint32_t reserved);

// Readies the encoder; *blockValue = twice the samples per channel of one
// frame.
int32_t mp3enc_prepare(Mp3Encoder* encoder, int32_t* blockValue);

// Valid after a successful prepare (zeros before); null for a null handle.
const Mp3EncInfo* mp3enc_get_info(const Mp3Encoder* encoder);

// Encodes up to *count interleaved floats (whole sample frames only, and no
// more than keeps the output within capacity); *count comes back as the
// number left over.  *written = bytes put behind out (-1 on failure).  A count
// of 0 flushes the encoder once (capacity must be at least 7200 bytes); later
// flushes write nothing.  *aux = the sample frames taken.
int32_t mp3enc_encode(Mp3Encoder* encoder, const float* samples, int32_t* count, int32_t* aux,
                      int32_t capacity, uint8_t* out, int32_t* written);

void mp3enc_close(Mp3Encoder* encoder);
