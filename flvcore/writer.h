// FLVCore::Writer: the one object through which an FLV encode is driven.
//
// One encode (or one pass of two), in call order:
//
// clang-format off
//   FLVCore::Writer writer(progress);              // null for none; engine made, settings copied
//   writer.SetEncoderSettings(settings, FLVCore::kSettingsWithCuePoints);
//   writer.SetSource(&source);                     // an FLVCore::Source with its streams
//   writer.SetDestination(destination);            // not owned; a RookDestination or any sink
//   writer.SetVideoPacketCallback(cb, user);       // optional: every VP6/MP3 packet before queuing
//   writer.SetAudioPacketCallback(cb, user);
//   writer.Begin(&videoDescription, &audioDescription, pass);  // header, onMetaData, onCuePoint
//   writer.PushVideoFrame(&pixels, 0, rowBytes, &sampleParams); // BGRA, rows top first
//   writer.PushAudio(&samples, byteCount, 0, &sampleParams);    // interleaved 32-bit float
//   writer.WritePacket(packet, false);             // ready FLV packets (H.264/AAC), taken over
//   writer.End();                                  // flush MP3, write the queue, close the codec
// clang-format on
//
// Every call returns 0 or an FLV core status (flvcore/flv_status.h).  End
// returns non-zero when any byte of the file failed to reach the
// destination, so a 0 from End means the file is complete.  The writer has no
// lock: its caller serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flvcore/destination.h"
#include "flvcore/encoder.h"
#include "flvcore/flv_packet.h"
#include "flvcore/flv_status.h"
#include "flvcore/sample_params.h"
#include "flvcore/script_data.h"
#include "flvcore/source.h"
#include "sdk/host_records.h"
#include "settings/encoder_settings.h"

namespace FLVCore {

// Flags of SetEncoderSettings and GetEncoderSettings.
inline constexpr uint32_t kSettingsWithCuePoints = 2;

class Writer {
 public:
  // Made with its progress receiver (null for none); a writer made from
  // nothing cannot be had.
  Writer() = delete;
  explicit Writer(IProgress* progress);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Copies every field but the cue points; with kSettingsWithCuePoints the
  // cue points as well.
  Status SetEncoderSettings(const EncoderSettings& settings, uint32_t flags);
  // Null: 0 and no source.  kSourceHasNoStreams for a source without streams.
  Status SetSource(Source* source);
  Status SetDestination(Destination* destination);
  // A new record (owned by the caller: ReleaseEncoderSettings or delete)
  // holding the engine's settings.
  Status GetEncoderSettings(EncoderSettings** out, uint32_t flags) const;
  static Status ReleaseEncoderSettings(void* ignored, EncoderSettings** cell);
  void SetAudioDelay(int32_t ms);
  int32_t GetAudioDelay() const;
  Status SetVideoPacketCallback(PacketCallback callback, void* userData);
  Status SetAudioPacketCallback(PacketCallback callback, void* userData);

  // Registers the tracks, opens the codecs of this pass (audio only in the
  // last pass, though the MP3 encoder opens in every pass for its delay), and
  // when a destination is bound writes the FLV header and queues onMetaData
  // and one onCuePoint per cue point.  -50 without a source, for a pass
  // outside 1 to the pass count, or for an impossible frame size; -108 when
  // a codec cannot start; the MP3 kit's refusal; a destination status.
  Status Begin(const VideoSampleDescription* video, const AudioSampleDescription* audio,
               int32_t pass);
  // Describes the MP3 output in the host record; -50 for null or when no MP3
  // encoder is open.
  Status GetAudioFormat(AudioOutputProperties* record);
  Status AddCuePoints(CuePointTagSet& set);
  // The onMetaData body: its length into *length; with a buffer, also the
  // body, when *length (the room) holds it (else kRefused and the length).
  Status GetMetaData(uint8_t* buffer, uint32_t* length);
  // frame points at a record whose first field is the pixel pointer.  A
  // navigation cue point at this frame's time makes it a key frame; one
  // between the last frame and this one adds a key frame at the cue time.
  Status PushVideoFrame(const void* const* frame, uint32_t ignored, int32_t rowBytes,
                        const SampleParams* params);
  // audio points at a record whose first field is the sample pointer.  In a
  // pass without audio, or with AAC, the buffer is dropped (0).
  Status PushAudio(const void* const* audio, uint32_t byteCount, uint32_t ignored,
                   const SampleParams* params);
  // Takes the packet over (also on failure); with addStart the video start
  // time (the audio delay) is added to its timestamp.
  Status WritePacket(FLVPacket* packet, bool addStart);
  Status AddXMPData(const char* utf8);
  // Flushes the MP3 encoder, writes every queued packet, closes the video
  // codec, ends the source's session and finishes the destination; the first
  // failure is returned, and after a Begin that failed, that failure.  A
  // frame or audio buffer this encode refused is missing from the file, so
  // the first such refusal is returned as well.
  Status End();
  // The cue points End left out because they lay at or past the end of the
  // media (an input of unknown length), and that end in ms.
  const std::vector<CuePoint>& LeftOutCuePoints() const { return leftOutCues_; }
  // See Encoder::ShiftCuePoints (the writer's source gives onMetaData).
  Status ShiftCuePoints(int32_t ms) {
    return engine_ ? engine_->ShiftCuePoints(ms, source_) : kRefused;
  }
  uint64_t LeftOutCuePointsEndMs() const { return leftOutEndMs_; }

  // Offered operations.
  Status GetMetadataValue(const char* key, uint32_t* value) const;
  Status Restart();
  void GetPresetPrefix(std::u16string& name) const;
  bool ApplySettings(int64_t position, int64_t b, int64_t c);
  Status ApplySettings(void* ignored, uint8_t done);
  void SetFallbackFrameRate(int32_t fps) { fallbackFrameRate_ = fps; }
  int32_t GetFallbackFrameRate() const { return fallbackFrameRate_; }
  int32_t GetPosition() const { return position_; }
  Status SetPosition(void*, void*, void*, int32_t position) {
    position_ = position;
    return kOk;
  }
  bool DestinationBound() const { return engine_ && engine_->TagWriter().DestinationBound(); }

  Encoder* Engine() { return engine_.get(); }
  const Encoder* Engine() const { return engine_.get(); }
  Source* GetSource() const { return source_; }
  Destination* GetDestination() const { return destination_; }

 private:
  void Log(std::string_view line, int level) const;
  // Keeps the first failure of a push for End; returns s.
  Status NotePush(Status s);
  Status Start(const VideoSampleDescription* video, const AudioSampleDescription* audio,
               int32_t pass);

  Source* source_ = nullptr;
  bool sourceHasStreams_ = false;
  Destination* destination_ = nullptr;
  IProgress* progress_ = nullptr;
  int32_t fallbackFrameRate_ = 0;
  int32_t position_ = 0;
  Status beginStatus_ = kOk;  // of the last Begin
  Status pushStatus_ = kOk;   // the first push of this encode that failed
  std::unique_ptr<Encoder> engine_;
  std::vector<CuePoint> leftOutCues_;
  uint64_t leftOutEndMs_ = 0;
};

}  // namespace FLVCore
