// One F4V file: "ftyp", "moov", "free", "mdat", in that order, with up to
// three tracks (video, audio, timed metadata).  The whole "moov", sample
// tables included, is written before the first media byte at a size
// reserved from the declared duration; samples are appended to "mdat" as
// they arrive; at the end every table is written again where it stands.
//
// Calling order (the multiplexer's):
//   CFLVF4VContainer c;
//   c.CreateBoxes();
//   c.SetWriteStream(stream);
//   c.SetTrackParameters(audio, video, 1, duration90k, 90000);
//   c.audioDelay = delayMs * 90;
//   c.AddVideoTrack(3, videoProps, duration90k, 90000);
//   c.AddAudioTrack(1, audioProps, duration90k, 90000);
//   c.AddMetadataTrack(duration90k, 90000, cuePointCount);
//   c.AddSample(1, 3, avcC, n, 0, 0);      // decoder configurations first
//   c.AddSample(0, 1, asc, n, 0, 0);
//   c.WriteHeader();
//   c.AddSample(2, 0, onMetaData, n, 0, 0);
//   c.AddSample(1, 3, picture, n, 1, timeUs);  ...
//   c.Finalize();
//
// Every video and sound track carries an edit list ("edts" > "elst", between
// "tkhd" and "mdia"): the video's starts at the reorder delay that B-frames
// add to the composition offsets, the sound's after the encoder's priming
// samples (the sound record's encoder delay), so a reader starts both at
// the first picture and the first source sample.
//
// When more samples arrive than the tables reserved room for, Finalize
// turns the reserved "moov" into a "free" box and writes the complete
// "moov" after "mdat" (see docs/architecture.md); the file stays valid.
//
// The container takes no lock: its callers serialise every call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "f4v/avc_config.h"
#include "f4v/movie.h"
#include "sdk/host_records.h"
#include "sdk/vresult.h"

namespace Quarry {

class CWriteStream;

// Track kinds, codec kinds and packet kinds as the multiplexer passes them.
inline constexpr int32_t kF4VTrackAudio = 0;
inline constexpr int32_t kF4VTrackVideo = 1;
inline constexpr int32_t kF4VTrackMetadata = 2;
inline constexpr int32_t kF4VCodecVP6 = 1;
inline constexpr int32_t kF4VCodecH264 = 3;
inline constexpr int32_t kF4VCodecMP3 = 0;
inline constexpr int32_t kF4VCodecAAC = 1;
inline constexpr int32_t kF4VPacketConfig = 0;
inline constexpr int32_t kF4VPacketData = 1;

// Microseconds to units of timescale, rounded to the nearest unit, without
// overflow for any 64-bit time and 32-bit timescale.
uint64_t MicrosecondsToUnits(uint64_t microseconds, uint32_t timescale);

class CFLVF4VContainer {
 public:
  CFLVF4VContainer();
  CFLVF4VContainer(const CFLVF4VContainer&) = delete;
  CFLVF4VContainer& operator=(const CFLVF4VContainer&) = delete;
  virtual ~CFLVF4VContainer();

  VResult CreateBoxes();
  // 1 and nothing changes for a null stream, else 0.
  VResult SetWriteStream(CWriteStream* stream);
  VResult SetTrackParameters(uint8_t audio, uint8_t video, uint8_t metadata, double duration, uint32_t timescale);
  VResult AddVideoTrack(int32_t codecKind, const VideoOutputProperties& properties, double duration,
                        uint32_t timescale);
  VResult AddAudioTrack(int32_t codecKind, const AudioOutputProperties& properties, double duration,
                        uint32_t timescale);
  VResult AddMetadataTrack(double duration, uint32_t timescale, uint32_t cuePointCount);
  // Adds bytes zero bytes to the "free" box; before WriteHeader only.
  VResult ReserveFreeSpace(int32_t bytes);
  VResult ReserveFreeSpace(const void* data, int32_t bytes) {
    (void)data;
    return ReserveFreeSpace(bytes);
  }
  VResult WriteHeader();
  // One sample or decoder configuration; time in microseconds.
  VResult AddSample(int32_t trackKind, int32_t codecKind, const uint8_t* data, uint32_t length, int32_t packetKind,
                    uint64_t timeMicroseconds);
  VResult Finalize();

  // Audio delay in movie timescale units; the multiplexer writes it right
  // after SetTrackParameters.  Only the audio reservation uses it.
  int32_t audioDelay = 0;

  // Read access for tests and tools.
  MovieBox* Movie() const { return movie_.get(); }
  FileTypeBox* FileType() const { return fileType_.get(); }
  SkipBox* FreeBox() const { return freeBox_.get(); }
  MediaDataBox* MediaData() const { return mediaData_.get(); }
  bool HeaderWritten() const { return headerWritten_; }
  // True when the last Finalize had to write "moov" after "mdat".
  bool MovedMovieToEnd() const { return movedMovie_; }
  uint32_t ChunkEstimate() const { return chunkEstimate_; }

  static constexpr uint32_t kChunkBufferSize = 10000;

 private:
  VResult AddVideoSample(int32_t codecKind, const uint8_t* data, uint32_t length, uint64_t time);
  VResult AddAudioSample(const uint8_t* data, uint32_t length);
  VResult AddMetadataSample(const uint8_t* data, uint32_t length, uint64_t time);
  VResult TakeVideoConfig(const uint8_t* data, uint32_t length);
  VResult TakeAudioConfig(const uint8_t* data, uint32_t length);
  SampleTableBox* TablesOf(int32_t track);
  // After an "mdat" write that started a chunk: its offset, and the end of
  // the run of the track that wrote before.
  void ChunkRule(SampleTableBox& tables, int32_t previousTrack, uint8_t newChunk);
  // Writes audio bytes holding samples frames into "mdat".
  void WriteAudioRun(const uint8_t* data, uint32_t length, uint32_t samples);
  // Writes the audio chunk buffer into "mdat".
  void WriteAudioBuffer();
  void SetChunkReservations(bool video, bool audio);
  void BuildVideoTiming();
  void BuildMetadataTiming();
  void UpdateDurations();
  uint64_t WriteTablesInPlace();
  void MoveMovieToEnd();
  void Reset();
  VResult StreamError() const;

  std::unique_ptr<FileTypeBox> fileType_;
  std::unique_ptr<MovieBox> movie_;
  std::unique_ptr<SkipBox> freeBox_;
  std::unique_ptr<MediaDataBox> mediaData_;

  uint32_t videoTimescale_ = 0;
  uint32_t frameDuration_ = 0;
  int32_t videoCodec_ = kF4VCodecH264;
  int32_t audioCodec_ = kF4VCodecAAC;
  uint32_t audioSampleRate_ = 0;
  uint32_t samplesPerFrame_ = 0;
  uint32_t audioSampleCount_ = 0;
  uint32_t metadataSampleCount_ = 0;
  uint8_t videoPresent_ = 0, audioPresent_ = 0, metadataPresent_ = 0;
  uint64_t chunkStart_ = 0;
  std::vector<uint8_t> chunkBuffer_;
  uint32_t bufferedBytes_ = 0, bufferedSamples_ = 0;
  uint32_t chunkEstimate_ = 0;
  uint32_t videoSampleNumber_ = 0;
  double duration_ = 0;
  uint32_t movieTimescale_ = 0;
  uint32_t metadataTimescale_ = 0;
  uint64_t metadataDeclared_ = 0;  // declared duration of the metadata track, its units
  uint64_t videoDuration_ = 0;     // media units, from the samples
  uint64_t videoShift_ = 0;        // reorder delay the composition offsets add, media units
  uint32_t audioPriming_ = 0;      // encoder delay, samples at the head of the sound track
  uint64_t metadataDuration_ = 0;
  CWriteStream* stream_ = nullptr;

  // Presentation times (media units) of the video samples and times of the
  // metadata samples, in arrival order: their timing tables are made from
  // them at the end.
  std::vector<uint64_t> videoTimes_;
  std::vector<uint64_t> metadataTimes_;
  std::vector<NalUnit> units_;  // scratch of AddVideoSample

  uint64_t movieLengthWritten_ = 0;
  bool headerWritten_ = false;
  bool finalized_ = false;
  bool movedMovie_ = false;
  bool videoConfigMissing_ = false;  // samples written without "avcC" in the header
  bool audioConfigMissing_ = false;
};

}  // namespace Quarry
