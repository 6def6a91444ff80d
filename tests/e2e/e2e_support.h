// The end-to-end suite's host: a clip of BGRA frames and float audio, pushed
// into FLVCore::Writer in the order and with the records the push writer
// uses, and the outside readers' views of the files it writes.
//
//   e2e::Clip clip;                                 // 176x144, 30 fps, 2 s, 44.1 kHz stereo tone
//   e2e::PushHost host(clip, settings);             // settings as the codec readers give them
//   e2e::PassResult r = host.RunPass(1, path);      // one pass into a file
//   e2e::Planes d = e2e::DecodeVideo(path, "yuv420p", clip);  // ffmpeg's pictures
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flvcore/flv_status.h"
#include "flvcore/sample_params.h"
#include "flvcore/source.h"
#include "flvcore/writer.h"
#include "sdk/host_records.h"
#include "settings/encoder_settings.h"

namespace e2e {

using FLVCore::Status;

// What the host has to encode.
struct Clip {
  int32_t width = 176, height = 144;
  double fps = 30;
  int frames = 60;
  bool alpha = false;     // a 32-bit source with a moving alpha shape
  int audioRate = 44100;  // 0: no audio stream
  int channels = 2;
  int32_t rowBytes = 0;  // of the pushed frames; 0: width x 4

  double Seconds() const { return frames / fps; }
  uint64_t DurationMs() const { return uint64_t(Seconds() * 1000.0 + 0.5); }
  // The tone of each channel.
  static double ToneHz(int channel) { return channel == 0 ? 440.0 : 660.0; }
};

// Frame n of the clip, BGRA, rows top first, width x 4 bytes apart: a
// photograph from this machine panned by a few pixels a frame (a textured
// pattern when none is installed); with alpha, a disc that moves across an
// opaque field.
std::vector<uint8_t> ClipFrame(const Clip& clip, int n);
// The whole clip's audio, interleaved 32-bit float: a tone per channel.
std::vector<float> ClipAudio(const Clip& clip);

// A packet as a packet callback delivered it.
struct CallbackPacket {
  std::vector<uint8_t> payload;
  int32_t flags = 0;
  int64_t time = 0;
};

enum class Sink { Rook, File };

struct PassResult {
  Status destination = -1;  // creating the sink
  Status begin = -1;
  Status firstPushFailure = FLVCore::kOk;  // the first non-zero push result
  int framesPushed = 0;                    // frames the writer took with 0
  Status end = -1;
  int32_t audioDelay = 0;
  Status audioFormatStatus = -1;
  AudioOutputProperties audioFormat{};
  Status metaDataStatus = -1;
  std::vector<uint8_t> metaData;  // the onMetaData body the host asks for
  size_t pendingCueTags = 0;      // the bodies AddCuePoints handed over
  std::vector<CallbackPacket> video, audio;
};

// The push writer's side of an encode: one writer, one source part, the
// descriptions and sample records filled per pass as the push writer fills
// them, video and audio pushed interleaved as a host pushes them.
class PushHost {
 public:
  PushHost(Clip clip, EncoderSettings settings);
  ~PushHost();
  PushHost(const PushHost&) = delete;
  PushHost& operator=(const PushHost&) = delete;

  struct Options {
    Sink sink = Sink::Rook;
    std::string xmp;         // the host's XMP packet, when not empty
    int xmpAfterFrames = 0;  // handed over after this many frames (0: right after the start)
    int framesToPush = -1;   // < 0: the whole clip
    double audioAhead = 0;   // seconds of sound pushed ahead of the pictures
  };
  // One pass into path.
  PassResult RunPass(int32_t pass, const std::string& path, const Options& options);
  PassResult RunPass(int32_t pass, const std::string& path) { return RunPass(pass, path, Options()); }

  FLVCore::Writer& Writer() { return writer_; }
  const Clip& GetClip() const { return clip_; }
  EncoderSettings& Settings() { return settings_; }
  uint32_t TimeScale() const;

 private:
  class HostSource;
  Clip clip_;
  EncoderSettings settings_;
  FLVCore::Writer writer_{nullptr};
  std::unique_ptr<HostSource> source_;
  FLVCore::VideoSampleDescription videoDescription_{};
  FLVCore::AudioSampleDescription audioDescription_{};
};

// ffprobe's view of one stream ("v:0", "a:0"): key=value of -show_streams
// with -count_frames (nb_read_frames among them).  Empty when it failed.
std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& stream);

// Pictures as ffmpeg decodes them, one after another, in a planar format
// (yuv420p or yuva420p), every decoded frame kept (no rate conversion).
struct Planes {
  std::string errors;  // what ffmpeg printed; empty when it was silent
  size_t frameBytes = 0;
  std::vector<uint8_t> bytes;
  size_t FrameCount() const { return frameBytes ? bytes.size() / frameBytes : 0; }
  const uint8_t* Frame(size_t i) const { return bytes.data() + i * frameBytes; }
};
size_t PlanarFrameBytes(const Clip& clip, const std::string& pixFmt);
Planes DecodeVideo(const std::string& flvPath, const std::string& pixFmt, const Clip& clip);
// The clip's BGRA frames converted by ffmpeg into the same planar format
// (the raw frames are kept beside, at rawPath).
Planes ConvertSource(const Clip& clip, const std::string& rawPath, const std::string& pixFmt);

// Power of one frequency in a channel of interleaved samples (Goertzel),
// normalised so a full-scale sine gives about 0.25.
double TonePower(const std::vector<float>& samples, int channels, int channel, double rate, double hz);

std::string OutputPath(const std::string& name);

}  // namespace e2e
