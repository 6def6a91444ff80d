/*
 * Runs an encode from track registration to the final flush. Pictures go through the video codec,
 * float PCM goes through the MP3 encoder into mp3Output_ and is cut into frames, and both kinds of
 * packet reach the muxer through QueueOwn; packets encoded elsewhere enter by QueueExternalPacket.
 * Lengths declared by the tracks let one stream be ended early while the other goes on. The video
 * track must be added before its parameters are set or its codec opened, and audio parameters must
 * be set before OpenAudio, which reads them.
 */
#include "flvcore/encoder.h"

#include <cmath>
#include <cstring>
#include <new>

namespace FLVCore {

Status AudioTrack::Reset() {
  position = 0;
  remaining = 0;
  endFlag = 0;
  return kOk;
}

// Until the current block is used up, repeated calls return the same data pointer with whatever
// count remains. After the end flag is set they succeed with null and 0 bytes.
Status AudioTrack::RequestData(const void** data, uint64_t* bytes) {
  if (endFlag) {
    if (data) *data = nullptr;
    if (bytes) *bytes = 0;
    return kOk;
  }
  if (remaining == 0) {
    // The record is cleared before it is refilled, so the data pointer, size and sample time that
    // carry over are saved first.
    const SampleParams last = sample;
    sample = SampleParams{};
    sample.recordSize = sizeof(SampleParams);
    sample.trackId = trackId;
    sample.timeScale = uint32_t(timeScale);
    sample.time = position;
    sample.reserved1 = 8192;
    sample.data = last.data;
    sample.size = last.size;
    sample.sampleTime = last.sampleTime;
    if (description) {
      channels = description->channels;
      sampleSize = description->sampleSize;
      sampleRate16 = description->sampleRate;
      // The description holds the rate as 16.16 fixed point: 2890137600 / 65536 = 44100 Hz.
      sampleRate = double(description->sampleRate) / 65536.0;
    }
    position = last.sampleTime;
    remaining = last.size;
  }
  if (data) *data = sample.data;
  if (bytes) *bytes = remaining;
  return kOk;
}

Encoder::Encoder() { vp6e_global_init(); }

Status Encoder::Create(Encoder** out) {
  if (!out) return kBadParameter;
  *out = nullptr;
  try {
    *out = new Encoder();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

// The codec is destroyed before the global shutdown, which balances the constructor's
// vp6e_global_init.
Encoder::~Encoder() {
  if (video_) video_->FreeBuffers();
  videoCodec_.reset();
  vp6e_global_shutdown();
}

// Holds at most one video and one sound track, numbered in order of arrival: the first gets id 1,
// the second 2. A further track, or one of another type, returns kOk and leaves *trackId
// untouched. The time scale is limited to INT32_MAX because the tracks store it signed.
Status Encoder::AddTrack(uint32_t type, uint32_t timeScale, uint32_t* trackId,
                         TrackPropertyCallback propertyCallback, TrackDataCallback dataCallback,
                         Source* reference) {
  if (timeScale == 0 || type == 0 || !propertyCallback || !dataCallback || !trackId ||
      timeScale > uint32_t(INT32_MAX))
    return kBadParameter;
  if (type == kMediaVideo && !video_) {
    video_.reset(new (std::nothrow) VideoStream());
    if (!video_) return kOutOfMemory;
    video_->trackId = audioTrackCount_ + 1;
    video_->propertyCallback = propertyCallback;
    video_->dataCallback = dataCallback;
    video_->reference = reference;
    video_->timeScale = int32_t(timeScale);
    *trackId = uint32_t(video_->trackId);
    return kOk;
  }
  if (type == kMediaSound && audioTrackCount_ == 0) {
    audio_.mediaType = type;
    audio_.trackId = video_ ? 2 : 1;
    audio_.timeScale = int32_t(timeScale);
    audio_.propertyCallback = propertyCallback;
    audio_.dataCallback = dataCallback;
    audio_.reference = reference;
    audioTrackCount_ = 1;
    *trackId = audio_.trackId;
    return kOk;
  }
  return kOk;
}

// rate16 is frames per second times 65536, so 25 fps is 1638400. The limits below change the
// track's own settings; settings_ stays as the host set it.
void Encoder::SetVideoParams(int32_t width, int32_t height, double rate16, uint32_t flags,
                             int32_t pass) {
  if (!video_) return;
  // A negative, NaN or out-of-range source rate says nothing usable: it is
  // taken as an unknown rate (0), like a source that gives none.
  if (!(rate16 >= 0.0 && rate16 < kMaxSourceRate16)) rate16 = 0.0;
  EncoderSettings& vs = video_->settings;
  EncoderSettings::AssignScalars(vs, settings_);
  vs.cuePoints.clear();
  const uint32_t r = uint32_t(rate16);
  // The output frame rate never exceeds the source's.
  if (vs.frameRate == 0)
    vs.frameRate = r;
  else if (r != 0 && vs.frameRate > r)
    vs.frameRate = r;
  if (vs.keyFrameDistance == 0) {
    vs.keyFrameDistance = 120;
    if (vs.frameRate != 0) {
      // The default is two seconds of frames, rounded down: 29.97 fps gives 59.94, so 59. At 0.4
      // fps the result would be 0 and is raised to 1; with an unknown rate the 120 stays.
      vs.keyFrameDistance = int32_t(double(float(vs.frameRate) / 65536.0f) * 2.0);
      if (vs.keyFrameDistance == 0) vs.keyFrameDistance = 1;
    }
  }
  video_->width = width;
  video_->height = height;
  video_->sourceRate = rate16;
  video_->pass = pass;
  video_->videoFlags = flags;
  // Assumes four bytes per pixel without padding, until EncodeVideoFrame is given pixels with
  // their own row size.
  video_->rowBytes = width * 4;
}

void Encoder::SetAudioParams(int32_t sampleSize, double sampleRate, int32_t channels) {
  audio_.sampleSize = int16_t(sampleSize);
  audio_.channels = int16_t(channels);
  audio_.sampleRate = sampleRate;
  const double r16 = sampleRate * 65536.0;
  // Rates from 65536 Hz up do not fit 16.16 and become 0 here, as NaN and negative ones do: 48000
  // gives 3145728000, while 96000 would need 6291456000. The double in sampleRate keeps the value
  // as given.
  audio_.sampleRate16 = r16 > 0 && r16 < 4294967296.0 ? uint32_t(r16) : 0u;
}

// For H.264 this succeeds without creating a codec, so callers must still test videoCodec_ before
// using it. An existing codec object is reused.
Status Encoder::OpenVideo(const VideoSampleDescription* description) {
  if (!video_) return kBadParameter;  // video asked for, but the source has no video track
  if (!videoCodec_) {
    const uint32_t codec = video_->settings.videoCodec;
    if (codec == kVideoCodecVP6) {
      videoCodec_.reset(new (std::nothrow) FLVVideoCodecVP6());
      if (!videoCodec_) return kOutOfMemory;
    } else if (codec != kVideoCodecH264) {
      return kBadParameter;
    }
  }
  muxer_.SetHasVideo(true);
  if (videoCodec_) {
    videoCodec_->SetDescription(description);
    return videoCodec_->Open(*video_);
  }
  return kOk;
}

Status Encoder::OpenAudio(const AudioSampleDescription* description) {
  audio_.description = description;
  const bool present = audioTrackCount_ > 0 && audioOn_;
  if (settings_.audioCodec == kAudioCodecAAC) {
    // No encoder is opened for AAC, so the pictures start at the delay already held in
    // audioDelay_.
    if (video_) video_->startTime = audioDelay_;
    muxer_.SetHasAudio(present);
    return kOk;
  }
  try {
    mp3Output_.assign(kMp3OutputCapacity, 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  audio_.remaining = 0;
  audio_.Reset();
  int32_t delay = 0;
  // An encoder that is open and not yet flushed is kept, so opening again for a second pass only
  // fetches the delay.
  const int16_t s = mp3_.Open(&delay, float(audio_.sampleRate), audio_.channels,
                              settings_.audioDataRate, settings_.mono);
  if (s != 0) return Status(s);
  audioDelay_ = delay;
  // Pictures are shifted by the sound's delay. If the encoder reports 576 samples at 44100 Hz, the
  // lag is 576 + 529 = 1105 samples, or 25 ms.
  if (video_) video_->startTime = delay;
  muxer_.SetHasAudio(present);
  return kOk;
}

// Clears the state of one file; tracks, settings and the audio delay survive. The declared lengths
// are zeroed too, so TakeDeclaredLengths has to come after this call.
void Encoder::BeginFile() {
  muxer_.BeginFile();
  mp3Cutter_.Reset();
  declaredVideoMs_ = 0.0;
  declaredSampleFrames_ = 0;
  // Negative means no frame yet, since 0 is a valid time for the first one.
  firstFrameMs_ = -1.0;
  sampleFramesIn_ = 0;
  soundEnded_ = false;
  cueShiftMs_ = 0;
}

// A length of 0 means undeclared and turns off the early end of that stream. It stays 0 when the
// callback is missing or fails, or when it gives a time scale of 0.
void Encoder::TakeDeclaredLengths() {
  declaredVideoMs_ = 0.0;
  declaredSampleFrames_ = 0;
  auto ask = [](TrackPropertyCallback callback, Source* source, uint32_t trackId,
                TrackDuration* out) {
    *out = TrackDuration{};
    return callback && callback(source, trackId, kTrackPropertyDuration, out) == kOk &&
           out->timeScale != 0;
  };
  TrackDuration d;
  if (video_ && ask(video_->propertyCallback, video_->reference, uint32_t(video_->trackId), &d))
    declaredVideoMs_ = double(d.value) * 1000.0 / double(d.timeScale);
  if (audioTrackCount_ > 0 && audio_.sampleRate > 0 &&
      ask(audio_.propertyCallback, audio_.reference, audio_.trackId, &d))
    declaredSampleFrames_ =
        int64_t(double(d.value) * audio_.sampleRate / double(d.timeScale) + 0.5);
}

// Needs video_ to be set; EncodeVideoFrame, its caller, has checked that. With 10 s declared at 25
// fps, the frame at 9920 ms gives 9920 + 60 = 9980 and video goes on; the one at 9960 gives 10020
// and ends it.
Status Encoder::EndVideoAtItsLength(double frameMs) {
  if (declaredVideoMs_ <= 0 || muxer_.StreamEnded(kFLVTagVideo)) return kOk;
  const double duration = double(video_->sample.frameDuration) * 1000.0 / video_->timeScale;
  // The last frame starts a frame before the end; half a frame more takes
  // in the rounding of the host's times.  The length counts from the first
  // frame, so a host whose times start late ends no earlier than it should.
  if (frameMs - firstFrameMs_ + 1.5 * duration < declaredVideoMs_) return kOk;
  return muxer_.EndStream(kFLVTagVideo);
}

// Called after new sound and after each queued picture, because either can complete the condition:
// all declared sound is in and the pictures have passed its end by the grace time.
Status Encoder::EndSoundPastItsLength() {
  if (soundEnded_ || declaredSampleFrames_ <= 0 || sampleFramesIn_ < declaredSampleFrames_)
    return kOk;
  if (!audioOn_ || settings_.audioCodec != kAudioCodecMP3 || !mp3_.IsOpen() || mp3Output_.empty())
    return kOk;
  // Pictures that have ended wait for nothing: the last frames can come at
  // the end of the pass.
  if (!muxer_.HasVideo() || muxer_.StreamEnded(kFLVTagVideo)) return kOk;
  // The end of the sound pushed so far, never before the declared one: a
  // host that hands over more sound than it declared, with the pictures,
  // keeps its sound running.
  const double end =
      double(audioDelay_) +
      double(std::max(declaredSampleFrames_, sampleFramesIn_)) * 1000.0 / audio_.sampleRate;
  if (double(muxer_.NewestTimestamp(kFLVTagVideo)) < end + kSoundEndGraceMs) return kOk;
  // The MP3 encoder holds the sound's last frames until it is flushed;
  // every picture after the sound's end would wait for them.
  soundEnded_ = true;
  // EncodeAudio returns at once when this is 0. The nested call cannot come back here, as a flush
  // skips the length check at its end.
  uint8_t more = 1;
  const Status flushed = EncodeAudio(nullptr, 0, &more);
  const Status ended = muxer_.EndStream(kFLVTagAudio);
  // The stream is ended even if the flush failed, and the flush's failure is the one reported.
  return flushed != kOk ? flushed : ended;
}

Status Encoder::SetDestination(Destination* destination) {
  return muxer_.SetDestination(destination);
}

// The callback runs first because the muxer then takes ownership, after which the packet must not
// be touched here.
Status Encoder::QueueOwn(FLVPacket* packet, PacketCallback cb, void* user) {
  if (cb) cb(packet->payload, packet->size, 1, int64_t(packet->timestamp), user);
  return muxer_.QueuePacket(FLVPacketPtr(packet), true);
}

// Null pixels mean the picture already set on the track. After a packet is queued the remaining
// steps run even if queuing failed, and the first failure is returned.
Status Encoder::EncodeVideoFrame(const uint8_t* pixels, int32_t rowBytes, bool forceKey,
                                 int32_t timeOverride) {
  if (!video_ || !videoCodec_) return kBadParameter;
  if (pixels) {
    video_->pixels = pixels;
    video_->rowBytes = rowBytes;
  }
  // Taken before the frame time advances below: 3003 units at a scale of 30000 are 100.1 ms.
  const double frameMs = double(video_->frameTime) * 1000.0 / video_->timeScale;
  if (firstFrameMs_ < 0) firstFrameMs_ = frameMs;
  FLVPacket* packet = nullptr;
  Status status = videoCodec_->Encode(*video_, &packet, forceKey, timeOverride);
  if (status != kOk) return status;
  const bool queued = packet != nullptr;
  if (packet) status = QueueOwn(packet, videoCallback_, videoUser_);
  muxer_.SetHasVideo(true);
  ++video_->framesSeen;
  ++video_->framesEncoded;
  // A forced key frame with its own time is an additional picture, so it neither advances the
  // frame time nor counts as reaching the declared end. With a time override of 0 it is an
  // ordinary frame.
  const bool extraKey = forceKey && timeOverride != 0;
  if (!extraKey && video_->sample.frameDuration != 0) {
    video_->frameTime += int32_t(video_->sample.frameDuration);
    // The record's own time was this frame's: the next counts on from the
    // frame time.
    video_->sample.timeScale = 0;
  }
  if (!extraKey) {
    const Status s = EndVideoAtItsLength(frameMs);
    if (status == kOk) status = s;
  }
  // The codec can succeed without giving a packet; the sound's end is checked only when a picture
  // has reached the muxer.
  if (queued) {
    const Status s = EndSoundPastItsLength();
    if (status == kOk) status = s;
  }
  return status;
}

Status Encoder::EncodeVideo(bool forceKey, int32_t timeOverride) {
  if (!video_) return kBadParameter;
  if (!videoCodec_) {
    const Status s = OpenVideo(nullptr);
    if (s != kOk) return s;
    // OpenVideo also succeeds for H.264, where there is no codec to encode with.
    if (!videoCodec_) return kBadParameter;
  }
  const int32_t t = video_->CurrentTimeMs();
  // Drops pictures while the average output rate is above the target. At 15 fps and 1000 ms, 16
  // frames encoded give 16 > 15 and the picture is skipped; with 15 it is encoded. Forced key
  // frames are exempt, and a time of 0 counts as rate 0, so the first picture passes.
  const double achieved = t != 0 ? double(video_->framesEncoded) * 1000.0 / t : 0.0;
  if (!forceKey && settings_.frameRate != 0 &&
      achieved > double(video_->settings.frameRate) / 65536.0) {
    ++video_->framesSeen;
    if (video_->sample.frameDuration != 0) {
      // A dropped picture still takes up its time, or the following ones would be stamped too
      // early.
      video_->frameTime += int32_t(video_->sample.frameDuration);
      video_->sample.timeScale = 0;
    }
    return kOk;
  }
  return EncodeVideoFrame(nullptr, video_->rowBytes, forceKey, timeOverride);
}

Status Encoder::RequestVideoData() {
  if (!video_) return kBadParameter;
  video_->sample = SampleParams{};
  video_->sample.recordSize = sizeof(SampleParams);
  video_->sample.trackId = uint32_t(video_->trackId);
  video_->sample.timeScale = uint32_t(video_->timeScale);
  video_->sample.time = video_->frameTime;
  video_->sample.frameDuration = 1;
  return kBadParameter;
}

// The first Next hands over the new bytes, and the calls with null and 0 draw out further frames.
// The loop goes on after a failed queue call, so the cutter is emptied, and the first failure is
// kept.
Status Encoder::CutMp3(int32_t produced) {
  Status status = kOk;
  FLVPacket* p = mp3Cutter_.Next(mp3Output_.data(), produced);
  while (p) {
    // A cut frame puts audio in the file, whatever the streams opened.
    muxer_.SetHasAudio(true);
    const Status s = QueueOwn(p, audioCallback_, audioUser_);
    if (status == kOk) status = s;
    p = mp3Cutter_.Next(nullptr, 0);
  }
  // Next also returns null when it fails, so the end of the loop alone does not prove success.
  if (status == kOk && mp3Cutter_.Failed()) status = kOutOfMemory;
  return status;
}

// Makes a single encoder call, where EncodeAudio loops until its input is used up. The caller
// offers what was not consumed again, and flushes with 0 bytes until *more becomes 0. Sound passed
// here is not added to sampleFramesIn_.
Status Encoder::EncodeAudioChunk(const float* samples, uint64_t bytes, uint8_t* more) {
  if (!more || !*more) return kOk;
  if (!mp3_.IsOpen() || mp3Output_.empty() || (bytes > 0 && !samples)) return kBadParameter;
  uint64_t consumed = 0;
  int32_t produced = 0;
  if (!mp3_.Encode(samples, bytes, mp3Output_.data(), kMp3OutputCapacity, &consumed, &produced))
    return kOutOfMemory;
  if (bytes == 0 && produced == 0) {
    *more = 0;
    return kOk;
  }
  audio_.Consume(consumed);
  return produced > 0 ? CutMp3(produced) : kOk;
}

Status Encoder::EncodeAudio(const float* samples, uint64_t bytes, uint8_t* more) {
  if (!more || !*more) return kOk;
  if (!mp3_.IsOpen() || mp3Output_.empty() || (bytes > 0 && !samples)) return kBadParameter;
  // Once the sound has been ended early its encoder is flushed, so later samples are turned away;
  // a further flush is still allowed.
  if (bytes > 0 && soundEnded_) return kRefused;
  audio_.remaining = bytes;
  Status status = kOk;
  const uint64_t frameBytes = uint64_t(audio_.channels > 0 ? audio_.channels : 1) * 4;
  constexpr int kMaxFlushCalls = 64;
  int flushCalls = 0;
  for (;;) {
    uint64_t consumed = 0;
    int32_t produced = 0;
    if (!mp3_.Encode(samples, audio_.remaining, mp3Output_.data(), kMp3OutputCapacity, &consumed,
                     &produced))
      return kOutOfMemory;
    if (bytes == 0 && produced == 0) {
      *more = 0;  // the flush is complete
      break;
    }
    // Without this check the unsigned subtraction below would wrap to a huge remainder.
    if (consumed > audio_.remaining) return kOutOfMemory;
    audio_.remaining -= consumed;
    if (produced > 0) {
      const Status s = CutMp3(produced);
      if (status == kOk) status = s;
    }
    if (bytes == 0) {
      // A flush writes a few frames, then nothing; one that never ends has
      // failed.
      if (++flushCalls > kMaxFlushCalls) return kOutOfMemory;
      continue;
    }
    if (audio_.remaining == 0) break;
    if (consumed == 0) {
      // Less than one sample frame left is dropped; an encoder that takes
      // nothing from a whole frame has failed and would spin.
      if (audio_.remaining < frameBytes) break;
      return kOutOfMemory;
    }
    // The encoder reports whole floats, so the byte count divides evenly by 4.
    samples += consumed / 4;
  }
  if (bytes > 0) {
    // Counts whole sample frames only: 1027 bytes of stereo are 128 frames of 8 bytes, and the 3
    // left over were dropped by the loop.
    sampleFramesIn_ += int64_t(bytes / frameBytes);
    const Status s = EndSoundPastItsLength();
    if (status == kOk) status = s;
  }
  return status;
}

// The buffers are released whatever the flush returned. Swapping with an empty vector frees the
// MP3 buffer's memory, which clear() would keep; EncodeAudio then refuses calls until OpenAudio
// allocates it again. The MP3 encoder stays open, so GetAudioFormat still works.
Status Encoder::Finish() {
  const Status s = muxer_.Flush();
  if (settings_.audioCodec != kAudioCodecAAC) std::vector<uint8_t>().swap(mp3Output_);
  if (video_) video_->FreeBuffers();
  if (videoCodec_) videoCodec_->Close();
  return s;
}

// Takes ownership of the packet, also when queuing fails.
Status Encoder::QueueExternalPacket(FLVPacket* packet, bool addStart) {
  if (!packet) return kNoPacket;
  FLVPacketPtr p(packet);
  // Moves the packet by the sound's delay: with a start time of 25 ms, a packet stamped 0 goes to
  // 25.
  if (addStart && video_) p->timestamp += video_->startTime;
  // Both flags are read before the move below, which leaves p empty.
  const bool release = p->type == kFLVTagAudio || p->type == kFLVTagVideo;
  const bool video = p->type == kFLVTagVideo;
  Status status = muxer_.QueuePacket(std::move(p), release);
  if (video) {
    const Status s = EndSoundPastItsLength();
    if (status == kOk) status = s;
  }
  return status;
}

// Reports what the encoder puts out, which can differ from the rate and channels set for the
// input. Needs an open MP3 encoder.
Status Encoder::GetAudioFormat(AudioOutputProperties* record) const {
  if (!record) return kBadParameter;
  if (!mp3_.IsOpen()) return kBadParameter;
  int32_t delay = 0, rate = 0, channels = 0, block = 0;
  uint32_t bitRate = 0;
  mp3_.GetInfo(&delay, &rate, &channels, &bitRate, &block);
  record->sampleRate = uint32_t(rate);
  record->entrySampleRate = uint32_t(rate);
  record->samplesPerFrame = uint32_t(block);
  record->channelLayout = channels == 2 ? kHostChannelsStereo : kHostChannelsMono;
  record->bitRate = double(bitRate);
  // Zeroed as a whole, so the parts of the delay field that are not set below hold 0.
  std::memset(&record->encoderDelay, 0, sizeof(record->encoderDelay));
  record->encoderDelay.kind = kHostTimeMilliseconds;
  record->encoderDelay.value.milliseconds = uint32_t(delay);
  record->bitRateValid = 1;
  return kOk;
}

// With neither stream present nothing is written. A null source keeps the video parameters set
// earlier.
Status Encoder::Refresh(const Source* source) {
  if (videoCodec_) videoCodec_->ResetLastTimestamp();
  const bool videoPresent = video_ && settings_.encodeVideo;
  const bool audioPresent = audioTrackCount_ > 0 && settings_.encodeAudio;
  if (!videoPresent && !audioPresent) return kOk;
  if (videoPresent && source)
    SetVideoParams(source->GetWidth(), source->GetHeight(), source->GetFrameRate() * 65536.0,
                   source->GetVideoFlags(), 1);
  muxer_.SetHasVideo(videoPresent);
  return WriteCuePoints(audioDelay_);
}

}  // namespace FLVCore
