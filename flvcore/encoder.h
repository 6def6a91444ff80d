// The FLV engine of one encode: its settings, the video track and the audio
// track, the VP6 and MP3 codecs, and the tag writer every packet goes to.
// FLVCore::Writer owns it and is its only caller.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "flvcore/audio_codec_mp3.h"
#include "flvcore/destination.h"
#include "flvcore/flv_packet.h"
#include "flvcore/flv_status.h"
#include "flvcore/mp3_frame.h"
#include "flvcore/muxer.h"
#include "flvcore/sample_params.h"
#include "flvcore/script_data.h"
#include "flvcore/source.h"
#include "flvcore/video_codec_vp6.h"
#include "flvcore/video_stream.h"
#include "sdk/host_records.h"
#include "settings/encoder_settings.h"

namespace FLVCore {

struct AudioTrack {
  uint32_t mediaType = 0;  // "soun"
  uint32_t trackId = 0;
  int32_t timeScale = 0;
  TrackPropertyCallback propertyCallback = nullptr;
  TrackDataCallback dataCallback = nullptr;
  Source* reference = nullptr;
  int16_t channels = 0;
  int16_t sampleSize = 0;
  uint32_t sampleRate16 = 0;  // Hz x 65536 (saturated)
  double sampleRate = 0.0;    // Hz, as the source gave it
  int32_t position = 0;
  uint8_t endFlag = 0;
  SampleParams sample{};
  uint64_t remaining = 0;  // bytes of the current buffer not yet consumed
  const AudioSampleDescription* description = nullptr;

  Status Reset();
  Status RequestData(const void** data, uint64_t* bytes);
  void Consume(uint64_t n) { remaining = n < remaining ? remaining - n : 0; }
};

class Encoder {
 public:
  // Bytes of MP3 output one encoder call may write.
  static constexpr int32_t kMp3OutputCapacity = 8192;
  // How far the pictures run past the declared end of the sound, once all
  // of it was pushed, before the MP3 encoder gives out its last frames (a
  // host may still hand over a few samples its declaration rounded away).
  static constexpr int32_t kSoundEndGraceMs = 1000;

  Encoder();
  ~Encoder();
  // A new engine in *out (null first), for its caller to delete; -108 and
  // *out null when memory ran out (the engine's buffers included), -50 for a
  // null out.
  static Status Create(Encoder** out);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // -50 for a time scale or type of 0 or a null callback; -108 when the
  // video stream cannot be made; a second track of a kind is ignored (0).
  Status AddTrack(uint32_t type, uint32_t timeScale, uint32_t* trackId,
                  TrackPropertyCallback propertyCallback, TrackDataCallback dataCallback,
                  Source* reference);
  void SetVideoParams(int32_t width, int32_t height, double rate16, uint32_t flags, int32_t pass);
  void SetAudioParams(int32_t sampleSize, double sampleRate, int32_t channels);
  // -50 for an unsupported video codec, or when video is asked for without a
  // video track; the wrapper's status otherwise.
  Status OpenVideo(const VideoSampleDescription* description);
  // 0, -108, or the MP3 kit's refusal (non-zero).
  Status OpenAudio(const AudioSampleDescription* description);
  Status SetDestination(Destination* destination);

  // Reads the length each registered track declares (kTrackPropertyDuration
  // through its property callback); a track that answers nothing or 0 has
  // none.  The streams whose length is known end in the tag writer's queue
  // when they reach it, so they do not hold the other stream's packets.
  void TakeDeclaredLengths();
  Status EncodeVideoFrame(const uint8_t* pixels, int32_t rowBytes, bool forceKey,
                          int32_t timeOverride);
  // Feeds a buffer of float samples (count in bytes) through the MP3 encoder
  // and queues every whole frame.  (null, 0) flushes the encoder.  *more is
  // cleared once a flush is complete; a call with *more clear does nothing.
  // -108 when the encoder fails or stops taking input; kRefused for sound
  // past its declared length once the encoder gave out its last frames; the
  // first failed write otherwise.
  Status EncodeAudio(const float* samples, uint64_t bytes, uint8_t* more);
  Status EncodeAudioChunk(const float* samples, uint64_t bytes, uint8_t* more);
  Status Finish();
  Status QueueExternalPacket(FLVPacket* packet, bool addStart);
  Status GetAudioFormat(AudioOutputProperties* record) const;

  // Script data.
  Status BuildMetaData(const Source* source, uint8_t* buffer, uint32_t* length) const;
  Status WriteMetaData(const Source* source);
  Status WriteCuePoints(int32_t offset);
  // The cue points whose tags still wait in the queue at or past the end of
  // the media queued so far (the newest picture's time plus a frame, or the
  // newest sound's time, whichever is later) are taken out unwritten and
  // returned, with that end in *endMs (the source's time axis, as the cue
  // times).  Nothing when no media was queued.  An input of unknown length
  // can only be measured here, once its last frame is in.
  std::vector<CuePoint> LeaveOutCuePointsPastTheMedia(uint64_t* endMs);
  // The pictures of this file are shown ms later than their own times (the
  // reorder delay of B-frames, which the first pictures tell): onMetaData and
  // the cue tags, queued at the start, are queued again that much later, so
  // the cue points keep to the pictures.  Only while no tag went out (then
  // kRefused and nothing changes); a delay of 0 or less changes nothing.
  Status ShiftCuePoints(int32_t ms, const Source* source);
  Status AddCuePoints(CuePointTagSet& set);
  Status AddXMPData(const char* text);

  // Offered operations.
  Status EncodeVideo(bool forceKey, int32_t timeOverride);
  Status RequestVideoData();
  Status Refresh(const Source* source);

  EncoderSettings& Settings() { return settings_; }
  const EncoderSettings& Settings() const { return settings_; }
  VideoStream* Video() { return video_.get(); }
  const VideoStream* Video() const { return video_.get(); }
  AudioTrack& Audio() { return audio_; }
  int32_t AudioTrackCount() const { return audioTrackCount_; }
  // A new file: the tag writer, the MP3 cutter and the streams' lengths
  // start afresh.
  void BeginFile();
  Muxer& TagWriter() { return muxer_; }
  const Muxer& TagWriter() const { return muxer_; }
  FLVAudioCodecMP3& Mp3() { return mp3_; }
  const FLVAudioCodecMP3& Mp3() const { return mp3_; }
  IFLVVideoCodec* VideoCodec() { return videoCodec_.get(); }
  // Tests may put their own codec in place before OpenVideo.
  void SetVideoCodec(std::unique_ptr<IFLVVideoCodec> codec) { videoCodec_ = std::move(codec); }

  void SetAudioDelay(int32_t ms) { audioDelay_ = ms; }
  // No delay, and video timestamps without a start offset.
  void ClearAudioDelay() {
    audioDelay_ = 0;
    if (video_) video_->startTime = 0;
  }
  int32_t GetAudioDelay() const { return audioDelay_; }
  void SetAudioOn(bool on) { audioOn_ = on; }
  bool AudioOn() const { return audioOn_; }
  void SetVideoPacketCallback(PacketCallback cb, void* user) {
    videoCallback_ = cb;
    videoUser_ = user;
  }
  void SetAudioPacketCallback(PacketCallback cb, void* user) {
    audioCallback_ = cb;
    audioUser_ = user;
  }

 private:
  // Where a cue point's tag goes: its time on the file's axis, which runs
  // offset ms (the audio delay) and the cue shift behind the source's.  Every
  // writer and finder of the cue tags takes the time from here.
  uint64_t CueTagTime(const CuePoint& cue, int32_t offset) const {
    return cue.time + uint64_t(int64_t(offset) + cueShiftMs_);
  }
  Status QueueOwn(FLVPacket* packet, PacketCallback cb, void* user);
  // The video stream ends in the queue once a frame reaches its declared
  // length; the sound once all its declared samples were pushed and the
  // pictures ran kSoundEndGraceMs past the end of the sound pushed so far
  // (the MP3 encoder is flushed then).
  Status EndVideoAtItsLength(double frameMs);
  Status EndSoundPastItsLength();
  Status CutMp3(int32_t produced);
  Status QueueScript(const AMFWriter& body, int32_t timestamp);
  void BuildMetaDataBody(const Source* source, AMFWriter& w) const;

  std::unique_ptr<VideoStream> video_;
  int32_t audioTrackCount_ = 0;
  AudioTrack audio_;
  EncoderSettings settings_;
  std::unique_ptr<IFLVVideoCodec> videoCodec_;
  Muxer muxer_;
  Mp3FrameCutter mp3Cutter_;
  FLVAudioCodecMP3 mp3_;
  int32_t audioDelay_ = 0;
  // Milliseconds the cue points move beyond the audio delay (ShiftCuePoints).
  int32_t cueShiftMs_ = 0;
  bool audioOn_ = false;
  std::vector<uint8_t> mp3Output_;
  PacketCallback videoCallback_ = nullptr;
  void* videoUser_ = nullptr;
  PacketCallback audioCallback_ = nullptr;
  void* audioUser_ = nullptr;
  // What the host declared of each stream's length at the start (0: not
  // declared), and how far the input has come.
  double declaredVideoMs_ = 0.0;
  int64_t declaredSampleFrames_ = 0;
  double firstFrameMs_ = -1.0;  // the time of this file's first frame, -1 before it
  int64_t sampleFramesIn_ = 0;
  bool soundEnded_ = false;  // the MP3 encoder gave out its last frames
};

}  // namespace FLVCore
