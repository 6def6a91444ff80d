// Shared pieces of the F4V suites: a file-backed write stream, clips
// encoded by the stand-in host's H.264 and AAC encoders, a driver that
// hands a clip to the container in the multiplexer's order, and the
// expected framemd5 lines of the source packets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "f4v/f4v_container.h"
#include "platform/foundation/file_port.h"
#include "platform/foundation/write_stream.h"
#include "sdk/host_records.h"

namespace f4v_test {

// Where a suite keeps its files: test-output/<suite>/name.
std::string OutputPath(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);

// A write stream over a new file (4096-byte buffer, big-endian), as the
// multiplexer makes it.
struct FileStream {
  explicit FileStream(const std::string& path);
  bool Ok() const { return port.IsOpen(); }
  Quarry::CFilePortEx port;
  std::unique_ptr<Quarry::CWriteStream> stream;
};

struct Packet {
  int32_t kind;  // 0 audio, 1 video
  std::vector<uint8_t> data;
  uint64_t time;  // microseconds
};

struct ClipSettings {
  uint32_t width = 320, height = 240;
  uint32_t fpsNum = 30, fpsDen = 1;
  uint32_t frames = 300;
  bool bFrames = false;
  bool audio = true;
  uint32_t channels = 2;
  uint32_t sampleRate = 44100;
  uint32_t keyFrameInterval = 60;
};

struct EncodedClip {
  ClipSettings settings;
  std::vector<uint8_t> videoConfig;  // Annex B SPS and PPS
  std::vector<uint8_t> audioConfig;  // AudioSpecificConfig
  std::vector<Packet> packets;       // delivery order, video and audio interleaved
  VideoOutputProperties video{};
  AudioOutputProperties audio{};
  size_t VideoCount() const;
  size_t AudioCount() const;
};

// Encodes a moving picture (and a tone) with the host encoders; every
// video frame is followed by the sound of its duration.
EncodedClip EncodeClip(const ClipSettings& settings);

struct MuxOptions {
  double declaredSeconds = -1;  // < 0: the clip's own length
  std::vector<uint32_t> cueTimesMs;
  bool writeMetadata = true;
};

struct MuxResult {
  VResult finalize = 0;
  bool moved = false;
  std::vector<VResult> sampleResults;  // non-zero results of AddSample
};

// Drives a container as the multiplexer does: track set-up, the two
// decoder configurations, the header, onMetaData at 0, every packet with
// its start code turned into a length, cue points before the first video
// packet at or after their time, Finalize.
MuxResult MuxClip(const EncodedClip& clip, const std::string& path, const MuxOptions& options = {});

// The NAL units of Annex B data (test's own splitter).
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& annexB);
// The sample as an ISO file carries it: each unit behind its 4-byte length.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& annexB);

// One line of ffmpeg's framemd5 (stream, dts, pts, duration, size, hash).
struct FrameLine {
  int64_t stream = 0, dts = 0, pts = 0, duration = 0, size = 0;
  std::string hash;
  bool operator==(const FrameLine&) const = default;
};
std::vector<FrameLine> ParseFrameMd5(const std::string& text);
std::string ToText(const FrameLine& l);

// What ffmpeg's "-c copy -f framemd5" must print for the clip's video (the
// units behind 4-byte lengths, decoding times from the sorted presentation
// times, composition offsets grown by the reorder delay, which the edit list
// takes off again: 90 kHz) and audio (raw frames of 1024 samples, from minus
// the encoder's priming samples, which the edit list skips).
std::vector<FrameLine> ExpectedVideo(const EncodedClip& clip);
std::vector<FrameLine> ExpectedAudio(const EncodedClip& clip);
// The encoder delay of the clip's sound, in its samples.
int64_t PrimingSamples(const EncodedClip& clip);
// ffmpeg's framemd5 of one stream of a file, unchanged packets ("0:v").
std::vector<FrameLine> FfmpegPackets(const std::string& path, const char* map);
// Line by line, with the index of the first difference.
void ExpectSameLines(const std::vector<FrameLine>& got, const std::vector<FrameLine>& want, const char* what);

// The byte blocks one after the other.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts);

// A small onMetaData / onCuePoint body in AMF0.
std::vector<uint8_t> ScriptBody(const std::string& name, double time);

}  // namespace f4v_test
