// One encode as a host runs it: frames and sound come from sources, go to
// a sink pass by pass, interleaved by time, with progress and a cancel flag
// checked at every frame.  The sink is the seam to the plug-in: PluginSink
// (plugin_sink.h) drives the push writer; tests put a recording sink in
// its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/encode/options.h"
#include "host/media/frames.h"
#include "host/media/wav.h"
#include "host/media/y4m.h"
#include "platform/foundation/output_file.h"

namespace brisk_encode {

// What the sink is told of the streams before the first pass: what a host
// sets in the codecs' input properties.
struct StreamDescription {
  int32_t width = 0, height = 0;   // of the frames pushed (after --size)
  int64_t fpsNum = 0, fpsDen = 1;  // of the frames pushed (after --frame-rate)
  bool alpha = false;              // the frames carry alpha (host pixel format 0x80000, else 128)
  int64_t frames = -1;             // frames to push, -1 when unknown (a pipe)
  bool audio = false;
  int32_t sampleRate = 0, channels = 0;
  int64_t sampleFrames = -1;  // -1 when unknown
  double Seconds() const { return frames >= 0 && fpsNum > 0 ? double(frames) * double(fpsDen) / double(fpsNum) : 0.0; }
};

// A sink's answer.  kind decides the exit code: an option or an input the
// codecs cannot take is refused before the first frame (64, 66), as is an
// output or temporary folder that cannot be written (73).
struct SinkStatus {
  enum Kind { kOk, kEncodeFailed, kOutputFailed, kUnavailable, kBadOption, kBadInput };
  Kind kind = kOk;
  std::string message;
  bool ok() const { return kind == kOk; }
  static SinkStatus Ok() { return {}; }
};

class EncodeSink {
 public:
  virtual ~EncodeSink() = default;
  // Once per encode: container, codecs and their settings, markers, cue
  // points and preset, the streams, and the path the plug-in writes
  // (outputPath: a temporary name of the tool's, or a stream).
  virtual SinkStatus Open(const EncodeOptions& options, const StreamDescription& streams,
                          const std::string& outputPath) = 0;
  virtual SinkStatus BeginPass(int32_t pass) = 0;
  // One BGRA frame (frame numbers from 0 in each pass; its time is
  // frame x fpsDen / fpsNum).
  virtual SinkStatus PushVideo(const uint8_t* bgra, int32_t rowBytes, int64_t frame) = 0;
  // Interleaved float samples from sample frame `first` on (last pass only).
  virtual SinkStatus PushAudio(const float* samples, int64_t frames, int64_t first) = 0;
  // The pass is over; last says whether the encode is (the plug-in then
  // removes its statistics files).
  virtual SinkStatus EndPass(int32_t pass, bool last) = 0;
  // The pass is abandoned (Ctrl-C, an input failure): the plug-in ends it
  // and removes the statistics files.
  virtual void Cancel(int32_t pass) = 0;
  // What the plug-in reported through the host's error service, in words.
  virtual std::vector<std::string> HostMessages() { return {}; }
};

// The frames of a run: Y4M, raw BGRA or the pattern, as BGRA at the output
// size and rate.
class VideoSource {
 public:
  // Opens the input of the options (identity of what was opened added to
  // *inputs); false with Error() set.
  bool Open(const EncodeOptions& options, std::vector<brisk::FileIdentity>* inputs);
  // The next output frame: 1, 0 at the end (or --duration), -1 with Error().
  int Next(std::vector<uint8_t>& bgra);
  bool Rewind();
  const std::string& Error() const { return error_; }
  int32_t Width() const { return outW_; }
  int32_t Height() const { return outH_; }
  int64_t FpsNum() const { return outNum_; }
  int64_t FpsDen() const { return outDen_; }
  bool Alpha() const { return alpha_; }
  // Output frames expected (from a file's frame count, --duration and a
  // preset's trim; the stream decides), -1 when unknown.
  int64_t FrameCount() const { return frames_; }

 private:
  int ReadSource(std::vector<uint8_t>& bgra, bool shown);
  int64_t SourceFrameFor(int64_t outFrame) const;

  EncodeOptions o_;
  brisk::Y4MReader y4m_;
  brisk::BgraReader bgraReader_;
  std::vector<uint8_t> y_, u_, v_, frame_, scaled_, cropped_;
  std::string error_;
  int32_t srcW_ = 0, srcH_ = 0, outW_ = 0, outH_ = 0;
  int64_t srcNum_ = 0, srcDen_ = 1, outNum_ = 0, outDen_ = 1;
  int64_t srcFrames_ = -1, frames_ = -1, limit_ = -1;
  int64_t srcRead_ = 0, outMade_ = 0;  // source frames read, output frames made
  bool alpha_ = false, haveFrame_ = false;
  // A preset's crop (the read frames' size and the kept rectangle's corner)
  // and trim (the source frames before it).
  int32_t fullW_ = 0, fullH_ = 0, cropX_ = 0, cropY_ = 0;
  int64_t skip_ = 0, skippedFrames_ = 0;
};

// The sound of a run: a WAV file, the pattern's tone, or none.
class AudioSource {
 public:
  bool Open(const EncodeOptions& options, std::vector<brisk::FileIdentity>* inputs);
  bool Present() const { return present_; }
  int32_t SampleRate() const { return rate_; }
  int32_t Channels() const { return channels_; }
  int64_t FrameCount() const { return frames_; }
  // Up to maxFrames sample frames: the count (0 at the end), -1 with Error().
  int64_t Read(std::vector<float>& out, int64_t maxFrames);
  const std::string& Error() const { return error_; }

 private:
  void MixToMonoFor(const EncodeOptions& options);
  void TrimFor(const EncodeOptions& options);

  bool present_ = false, tone_ = false, mix_ = false;
  int64_t skip_ = 0;       // sample frames still to leave out (a preset's trim)
  int64_t toneStart_ = 0;  // the tone's first sample frame
  brisk::WavReader wav_;
  int32_t rate_ = 0, channels_ = 0;
  int64_t frames_ = -1, read_ = 0;
  std::string error_;
};

// Reports the encode's progress (frames, speed, time left) to a terminal.
class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  virtual void Update(int32_t pass, int32_t passes, int64_t frames, int64_t total, double seconds) = 0;
  virtual void Finish() = 0;
};

// A progress bar on a stream when it is enabled (brisk-encode enables it
// when standard error is a terminal and -q is not given): at most ten
// redraws a second, one line rewritten with '\r'.
class TerminalProgress final : public ProgressReporter {
 public:
  TerminalProgress(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}
  void Update(int32_t pass, int32_t passes, int64_t frames, int64_t total, double seconds) override;
  void Finish() override;
  // The line Update draws (exposed for tests).
  static std::string Line(int32_t pass, int32_t passes, int64_t frames, int64_t total, double seconds);

 private:
  std::FILE* stream_;
  bool enabled_;
  double lastDraw_ = -1;
  bool drawn_ = false;
};

struct JobResult {
  int exitCode = kExitOk;
  std::string message;                          // why, when not 0
  int64_t framesPushed = 0, samplesPushed = 0;  // of the last pass
};

// Runs every pass of the encode through the sink.  cancel is checked at
// every frame (brisk-encode's Ctrl-C handler sets it).
class EncodeJob {
 public:
  EncodeJob(const EncodeOptions& options, VideoSource& video, AudioSource& audio, EncodeSink& sink,
            ProgressReporter& progress, const std::atomic<bool>& cancel)
      : o_(options), video_(video), audio_(audio), sink_(sink), progress_(progress), cancel_(cancel) {}
  // outputPath: where the plug-in writes (see EncodeSink::Open).
  JobResult Run(const std::string& outputPath);
  StreamDescription Streams() const;

 private:
  JobResult Fail(int code, const std::string& message) const;
  JobResult SinkFailure(const SinkStatus& s) const;
  // A failure as the run reports it: a cancel when a signal came first.
  JobResult Stopped(const JobResult& why) const;

  const EncodeOptions& o_;
  VideoSource& video_;
  AudioSource& audio_;
  EncodeSink& sink_;
  ProgressReporter& progress_;
  const std::atomic<bool>& cancel_;
};

// The whole tool behind main: options parsed, files checked, the job run
// through the sink the factory makes (the plug-in's, or none with --check),
// the output put in place on success.  Messages go to err.
using SinkFactory = std::function<std::unique_ptr<EncodeSink>(const EncodeOptions&, std::string* error, int* exitCode)>;
int RunEncodeTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const SinkFactory& makeSink,
                  const std::atomic<bool>& cancel);

}  // namespace brisk_encode
