// MP3 to FLV through the whole engine (FLVCore::Writer: MP3 kit, frame
// cutter, queue, tag writer) against libmp3lame called directly on the same
// samples with the same settings.  The difference is the engine's overhead.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <cmath>
#include <vector>

#include "flvcore/writer.h"

namespace {

// Two benchmark bodies encode the same 20 seconds of stereo float samples, cut into the same
// chunks. One drives LAME by hand; the other pushes the chunks through a Writer that has a
// described source and a destination that only counts bytes. Each iteration sets up and closes its
// encoder, so that cost is in both times. Both report audio seconds per second, which makes them
// directly comparable.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBitRate = 128000;
constexpr double kSeconds = 20.0;
// The signal has 882000 sample frames, so it takes 216 pushes, the last with 1360 frames.
constexpr int kChunkFrames = 4096;  // sample frames per push, as a host pushes them

// Built on the first call and kept. Both benchmarks call it ahead of their timed loops, so making
// the signal is not measured.
const std::vector<float>& Samples() {
  static const std::vector<float> s = [] {
    std::vector<float> v(size_t(kRate * kSeconds) * kChannels);
    for (size_t i = 0; i < v.size() / kChannels; ++i) {
      const double t = double(i) / kRate;
      // The left channel sweeps: the phase 200t + 40t² means a frequency of 200 + 80t, from 200 Hz
      // to 1800 Hz at the end.
      v[i * 2] = float(0.4 * std::sin(2 * M_PI * (200 * t + 40 * t * t)));
      v[i * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 330 * t) + 0.05 * std::sin(2 * M_PI * 5000 * t));
    }
    return v;
  }();
  return s;
}

// Counts the bytes and keeps none, so the disk is not what is measured.
class NullDestination : public FLVCore::Destination {
 public:
  FLVCore::Status Write(uint32_t length, const void*) override {
    bytes += length;
    return FLVCore::kOk;
  }
  uint8_t GetUserFlag() const override { return 0; }
  uint64_t bytes = 0;
};

// Describes the input without holding samples: one audio stream, selected by index 0, and a
// duration in milliseconds. The samples themselves arrive through PushAudio.
class Source : public FLVCore::Source {
 public:
  Source() {
    FLVCore::StreamRecord r;
    r.kind = FLVCore::kStreamAudio;
    r.trackValue = 32;
    streams_.push_back(r);
    audioStreamIndex_ = 0;
    SetAudioFormat(32, kRate, kChannels);
    duration_ = uint64_t(kSeconds * 1000);
  }
};

void LameDirect(benchmark::State& state) {
  const auto& pcm = Samples();
  // LAME's worst case for one call is 1.25 times the samples per channel plus 7200 bytes, here
  // 12320. The flush uses the same buffer.
  std::vector<unsigned char> out(size_t(1.25 * kChunkFrames + 7200));
  uint64_t bytes = 0;
  for (auto _ : state) {
    lame_t g = lame_init();
    lame_set_in_samplerate(g, kRate);
    lame_set_out_samplerate(g, kRate);
    lame_set_num_channels(g, kChannels);
    lame_set_mode(g, JOINT_STEREO);
    // LAME takes kilobits per second, while the engine's setting is in bits per second.
    lame_set_brate(g, kBitRate / 1000);
    lame_set_VBR(g, vbr_off);
    lame_set_bWriteVbrTag(g, 0);
    // Must follow all the setters, since it fixes the encoder's configuration from them.
    lame_init_params(g);
    bytes = 0;
    // The position counts floats, not sample frames, so a full step is 8192.
    for (size_t at = 0; at < pcm.size(); at += size_t(kChunkFrames) * kChannels) {
      const int frames = int(std::min<size_t>(kChunkFrames, (pcm.size() - at) / kChannels));
      // A negative result is an error code and adds nothing to the count.
      const int n = lame_encode_buffer_interleaved_ieee_float(g, pcm.data() + at, frames, out.data(), int(out.size()));
      bytes += uint64_t(n > 0 ? n : 0);
    }
    bytes += uint64_t(lame_encode_flush(g, out.data(), int(out.size())));
    lame_close(g);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["mp3_bytes"] = double(bytes);
}

void EngineMp3Flv(benchmark::State& state) {
  const auto& pcm = Samples();
  uint64_t bytes = 0;
  for (auto _ : state) {
    FLVCore::Writer w{nullptr};
    EncoderSettings s;
    s.encodeAudio = true;
    s.audioDataRate = kBitRate;
    w.SetEncoderSettings(s, 0);
    Source src;
    w.SetSource(&src);
    NullDestination d;
    w.SetDestination(&d);
    if (w.Begin(nullptr, nullptr, 1) != FLVCore::kOk) {
      state.SkipWithError("Begin failed");
      return;
    }
    for (size_t at = 0; at < pcm.size(); at += size_t(kChunkFrames) * kChannels) {
      const size_t n = std::min<size_t>(size_t(kChunkFrames) * kChannels, pcm.size() - at);
      const float* p = pcm.data() + at;
      // Interleaved audio is a single plane, so the plane array is just the address of p. The size
      // is in bytes: a full chunk of 8192 floats is 32768.
      w.PushAudio(reinterpret_cast<const void* const*>(&p), uint32_t(n * 4), 0, nullptr);
    }
    // End is inside the timed loop, and the byte count is read after it, so whatever it writes is
    // included.
    if (w.End() != FLVCore::kOk) state.SkipWithError("End failed");
    bytes = d.bytes;
    benchmark::DoNotOptimize(bytes);
  }
  // The rate scales with the iterations: 20 seconds of audio encoded in 0.1 seconds each shows as
  // 200.
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["flv_bytes"] = double(bytes);
}

// Interleaved, so drifts of a shared machine touch both alike.
BENCHMARK(LameDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EngineMp3Flv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LameDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EngineMp3Flv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
