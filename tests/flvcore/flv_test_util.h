// Shared pieces of the FLV core suites: a media source the tests describe
// directly, sample records, test signals and output paths.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flvcore/sample_params.h"
#include "flvcore/source.h"

namespace flvtest {

// Provides encoder inputs without any media file: a source whose streams a test declares, sample
// records filled in by hand, and chirps as interleaved floats. The source appends a stream record,
// remembers its index and then sets the matching format. Because the chirp is a function of time,
// a test can compute its reference at a different sample rate from the one it pushed.
class TestSource : public FLVCore::Source {
 public:
  void AddVideo(int32_t width, int32_t height, double fps, uint32_t timeScale) {
    FLVCore::StreamRecord r;
    r.kind = FLVCore::kStreamVideo;
    r.trackValue = timeScale;
    // Taken before the push, so the old size is the index of the new record.
    videoStreamIndex_ = int64_t(streams_.size());
    streams_.push_back(r);
    // The height goes first here, the reverse of this method's own parameters.
    SetFrameSize(height, width);
    SetFrameRate(fps);
    SetVideoFlags(0x80);
  }
  void AddAudio(double rate, int32_t channels) {
    FLVCore::StreamRecord r;
    r.kind = FLVCore::kStreamAudio;
    r.trackValue = 32;
    audioStreamIndex_ = int64_t(streams_.size());
    streams_.push_back(r);
    SetAudioFormat(32, rate, channels);
  }
  void SetDuration(uint64_t ms) { duration_ = ms; }
  int sessions = 0;
  FLVCore::Status BeginSession() override {
    ++sessions;
    return FLVCore::kOk;
  }
};

inline FLVCore::VideoSampleDescription VideoDescription(int16_t w, int16_t h, int16_t depth) {
  FLVCore::VideoSampleDescription d{};
  d.recordSize = sizeof(d);
  std::memcpy(d.format, "raw ", 4);
  d.width = w;
  d.height = h;
  d.horizontalResolution = d.verticalResolution = 0x480000;
  // Bytes of one unpadded frame: 320 x 240 at depth 24 gives 320 * 3 * 240 = 230400. The depth
  // should be a multiple of 8, as the division drops the rest.
  d.dataSize = uint32_t(w) * uint32_t(depth / 8) * uint32_t(h);
  d.depth = depth;
  d.colorTableId = -1;
  return d;
}

inline FLVCore::AudioSampleDescription AudioDescription(uint32_t rate, int16_t channels) {
  FLVCore::AudioSampleDescription d{};
  d.recordSize = sizeof(d);
  std::memcpy(d.format, "twos", 4);
  d.dataReferenceIndex = 1;
  d.version = 1;
  d.channels = channels;
  d.sampleSize = 32;
  // The rate sits in the upper 16 bits, so it must stay below 65536; 44100 and 48000 fit.
  d.sampleRate = rate << 16;
  return d;
}

inline FLVCore::SampleParams VideoParams(int32_t frameTime, uint32_t frameDuration, const void* data, uint32_t size) {
  FLVCore::SampleParams p{};
  p.recordSize = sizeof(p);
  p.sampleTime = frameTime;
  p.data = data;
  p.size = size;
  p.mediaType = FLVCore::kMediaVideo;
  p.flag = 1;
  p.sampleCount = 1;
  p.frameDuration = frameDuration;
  return p;
}

// A chirp (unambiguous to align), one per channel: the left rises from 200 to
// 2500 Hz, the right falls.
inline double ChirpAt(double t, double seconds, int channel) {
  const double f0 = channel == 0 ? 200.0 : 2500.0, f1 = channel == 0 ? 2500.0 : 200.0;
  // The phase is the integral of a frequency moving linearly from f0 to f1; halfway through, both
  // channels pass 1350 Hz.
  const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
  return 0.5 * std::sin(phase);
}

inline std::vector<float> Chirp(int rate, int channels, double seconds) {
  // A fractional last frame is dropped. For 44100 Hz, two channels and 1.5 s this is 66150 frames,
  // or 132300 floats.
  const size_t frames = size_t(rate * seconds);
  std::vector<float> s(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] = float(ChirpAt(double(i) / rate, seconds, c));
  return s;
}

inline std::string OutputPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

}  // namespace flvtest
