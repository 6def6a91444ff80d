/*
 * Drives one FLV encode by holding an engine together with a borrowed source, destination and
 * progress receiver, and forwarding work to that engine. Settings are copied in, so later edits to
 * the caller's own record have no effect until they are set again. Begin reads the source's
 * properties and opens the codecs, the push methods feed frames and samples to them, and End
 * drains and closes in a fixed order. Two statuses link these phases: the result of Begin and the
 * first failed push are kept until End reports them. The borrowed pointers must stay valid while
 * calls still use them.
 */
#include "flvcore/writer.h"

#include <cstring>
#include <new>

#include "flvcore/notify.h"
#include "platform/foundation/strings.h"

namespace FLVCore {

Writer::Writer(IProgress* progress) : progress_(progress) {
  // Without an engine every operation that needs one refuses (kRefused).
  Encoder* engine = nullptr;
  if (Encoder::Create(&engine) != kOk) return;
  engine_.reset(engine);
  // Seeds the engine from the shared current settings. Cue points are not part of this copy, so
  // they arrive only through SetEncoderSettings or AddCuePoints.
  EncoderSettings::AssignScalars(engine_->Settings(), CurrentSettings());
}

Writer::~Writer() = default;

Status Writer::NotePush(Status s) {
  // Later failures do not replace the first one, and a later success does not clear it; only the
  // next Begin does.
  if (pushStatus_ == kOk) pushStatus_ = s;
  return s;
}

void Writer::Log(std::string_view line, int level) const {
  if (progress_) progress_->Log(line, level);
}

Status Writer::SetEncoderSettings(const EncoderSettings& settings, uint32_t flags) {
  if (!engine_) return kRefused;
  EncoderSettings& mine = engine_->Settings();
  EncoderSettings::AssignScalars(mine, settings);
  // Without the flag the engine keeps whatever cue points it already had; with it the whole list
  // is replaced.
  if (flags & kSettingsWithCuePoints) mine.cuePoints = settings.cuePoints;
  return kOk;
}

Status Writer::SetSource(Source* source) {
  Log("Setting Source", kLogInfo);
  // Stored before the stream check, so a source without streams is reported to the caller but
  // stays set.
  source_ = source;
  if (!source) return kOk;
  sourceHasStreams_ = source->GetStreamCount() != 0;
  if (!sourceHasStreams_) {
    Log("Error: Source doesn't have any streams", kLogError);
    return kSourceHasNoStreams;
  }
  return kOk;
}

Status Writer::SetDestination(Destination* destination) {
  // Kept even when there is no engine to pass it to, because Restart reads the destination's name
  // from here.
  destination_ = destination;
  if (!engine_) return kRefused;
  return engine_->SetDestination(destination);
}

Status Writer::GetEncoderSettings(EncoderSettings** out, uint32_t flags) const {
  if (!out) return kBadParameter;
  *out = nullptr;
  if (!engine_) return kRefused;
  auto* copy = new (std::nothrow) EncoderSettings();
  if (!copy) return kOutOfMemory;
  // Copying the settings can allocate. On failure the half-filled record is deleted and the
  // caller's pointer stays null, so there is nothing to release.
  try {
    EncoderSettings::AssignScalars(*copy, engine_->Settings());
    if (flags & kSettingsWithCuePoints) copy->cuePoints = engine_->Settings().cuePoints;
  } catch (const std::bad_alloc&) {
    delete copy;
    return kOutOfMemory;
  }
  *out = copy;
  return kOk;
}

Status Writer::ReleaseEncoderSettings(void*, EncoderSettings** cell) {
  if (cell && *cell) {
    delete *cell;
    *cell = nullptr;
  }
  return kOk;
}

void Writer::SetAudioDelay(int32_t ms) {
  if (engine_) engine_->SetAudioDelay(ms);
}

int32_t Writer::GetAudioDelay() const { return engine_ ? engine_->GetAudioDelay() : 0; }

Status Writer::SetVideoPacketCallback(PacketCallback callback, void* userData) {
  if (!engine_) return kRefused;
  engine_->SetVideoPacketCallback(callback, userData);
  return kOk;
}

Status Writer::SetAudioPacketCallback(PacketCallback callback, void* userData) {
  if (!engine_) return kRefused;
  engine_->SetAudioPacketCallback(callback, userData);
  return kOk;
}

Status Writer::Begin(const VideoSampleDescription* video, const AudioSampleDescription* audio,
                     int32_t pass) {
  // A failed push of an earlier encode must not make the End of this one fail.
  pushStatus_ = kOk;
  beginStatus_ = Start(video, audio, pass);
  return beginStatus_;
}

Status Writer::Start(const VideoSampleDescription* video, const AudioSampleDescription* audio,
                     int32_t pass) {
  if (!engine_) return kRefused;
  if (!source_) return kBadParameter;
  Encoder& e = *engine_;
  const EncoderSettings& s = e.Settings();
  // A pass count below 1 is treated as 1 for the range check: a count of 0 accepts pass 1 only, a
  // count of 2 accepts passes 1 and 2.
  const int32_t passes = s.passCount < 1 ? 1 : s.passCount;
  if (pass < 1 || pass > passes) return kBadParameter;
  // Audio is encoded in the last pass only.
  e.SetAudioOn(s.encodeAudio && pass == s.passCount);
  e.BeginFile();
  // The delay of an earlier encode's audio must not shift a file without
  // audio: its video and cue points start at the source's own times.
  if (!s.encodeAudio) e.ClearAudioDelay();
  // The tracks are switched on or off before the source attaches to the engine, and its size and
  // rates are read only once its session has begun.
  source_->EnableVideo(s.encodeVideo);
  source_->EnableAudio(e.AudioOn());
  Status status = source_->AttachToEncoder(e);
  if (status != kOk) return status;
  source_->BeginSession();
  // The rate is handed over scaled by 65536, so 25 frames per second becomes 1638400.
  e.SetVideoParams(source_->GetWidth(), source_->GetHeight(), source_->GetFrameRate() * 65536.0,
                   source_->GetVideoFlags(), pass);
  e.SetAudioParams(source_->GetSampleSize(), source_->GetSampleRate(), source_->GetChannels());
  e.TakeDeclaredLengths();
  if (s.encodeVideo && (status = e.OpenVideo(video)) != kOk) return status;
  // Tests the setting and not AudioOn, so the encoder opens in a pass without audio too. It has to
  // come before the cue points are written below, since they are shifted by the audio delay.
  if (s.encodeAudio && (status = e.OpenAudio(audio)) != kOk) return status;
  // With no destination to write to, Begin still succeeds: the codecs are open, but no header,
  // metadata or cue points are produced.
  if (!e.TagWriter().DestinationBound() || !e.TagWriter().GetDestination()) return kOk;
  if ((status = e.TagWriter().WriteHeader()) != kOk) return status;
  if ((status = e.WriteMetaData(source_)) != kOk) return status;
  return e.WriteCuePoints(e.GetAudioDelay());
}

Status Writer::GetAudioFormat(AudioOutputProperties* record) {
  if (!record) return kBadParameter;
  if (!engine_) return kRefused;
  return engine_->GetAudioFormat(record);
}

Status Writer::AddCuePoints(CuePointTagSet& set) {
  if (!engine_) return kRefused;
  return engine_->AddCuePoints(set);
}

Status Writer::GetMetaData(uint8_t* buffer, uint32_t* length) {
  if (!length || !engine_) return kRefused;
  return engine_->BuildMetaData(source_, buffer, length);
}

Status Writer::PushVideoFrame(const void* const* frame, uint32_t, int32_t rowBytes,
                              const SampleParams* params) {
  if (!engine_) return kRefused;
  if (!frame || !*frame || !params) return NotePush(kBadParameter);
  Encoder& e = *engine_;
  VideoStream* v = e.Video();
  if (!v || !e.VideoCodec()) return NotePush(kBadParameter);
  v->sample = *params;
  // Must be set before CurrentTimeMs, which falls back on it when the record carries no time of
  // its own.
  v->frameTime = params->sampleTime;
  const int32_t T = e.VideoCodec()->NextTimestamp(v->CurrentTimeMs());
  bool forceKey = false;
  int32_t timeOverride = 0;
  const int32_t last = e.VideoCodec()->LastTimestamp();
  for (const CuePoint& cue : e.Settings().cuePoints) {
    if (cue.type != kCuePointNavigation) continue;
    // The sum is made in 64-bit unsigned arithmetic so that a negative delay wraps predictably: a
    // delay of -100 and a cue at 40 give a value that reads as -60 once cast back to signed.
    const uint64_t c = uint64_t(int64_t(e.GetAudioDelay())) + cue.time;
    if (c == uint64_t(int64_t(T))) {
      forceKey = true;
      break;
    }
    // The cue lies strictly between two frames. With the last stamp at 1000, this frame at 1040
    // and a cue at 1020, a key frame is made at 1020. The first match in list order ends the
    // search, so one push adds at most one extra frame.
    if (int64_t(c) > last && int64_t(c) < T) {
      forceKey = true;
      timeOverride = int32_t(c);
      break;
    }
  }
  const auto* pixels = static_cast<const uint8_t*>(*frame);
  Status s = e.EncodeVideoFrame(pixels, rowBytes, forceKey, timeOverride);
  // The same pixels are encoded again at the frame's own time, since the first call went to the
  // cue's time. A cue exactly on the frame leaves the override at 0 and needs one call only.
  if (s == kOk && forceKey && timeOverride != 0) s = e.EncodeVideoFrame(pixels, rowBytes, false, 0);
  return NotePush(s);
}

Status Writer::PushAudio(const void* const* audio, uint32_t byteCount, uint32_t,
                         const SampleParams* params) {
  if (!engine_) return kRefused;
  Encoder& e = *engine_;
  // Returned without NotePush, so audio dropped here does not turn the result of End into a
  // failure.
  if (!e.AudioOn() || e.Settings().audioCodec != kAudioCodecMP3) return kOk;
  // An empty buffer must not reach the encoder, because End uses a call with zero bytes to flush
  // it.
  if (byteCount == 0) return kOk;
  if (!audio || !*audio) return NotePush(kBadParameter);
  if (params) e.Audio().sample = *params;
  uint8_t more = 1;
  return NotePush(e.EncodeAudio(static_cast<const float*>(*audio), byteCount, &more));
}

Status Writer::WritePacket(FLVPacket* packet, bool addStart) {
  if (!engine_) {
    // Ownership passes to the writer even on refusal, so the packet is destroyed here and the
    // caller must not touch it again.
    FLVPacket::Destroy(packet);
    return kRefused;
  }
  if (!packet) return kNoPacket;
  return engine_->QueueExternalPacket(packet, addStart);
}

Status Writer::AddXMPData(const char* utf8) {
  if (!engine_) return kRefused;
  return engine_->AddXMPData(utf8);
}

Status Writer::End() {
  if (!engine_) return kRefused;
  Encoder& e = *engine_;
  // A start that failed left no complete file, whatever is written now; nor
  // did a frame or buffer that could not be encoded.
  Status status = beginStatus_ != kOk ? beginStatus_ : pushStatus_;
  if (e.AudioOn() && e.Settings().audioCodec == kAudioCodecMP3 && e.Mp3().IsOpen()) {
    uint8_t more = 1;
    const Status flushed = e.EncodeAudio(nullptr, 0, &more);
    if (status == kOk) status = flushed;
  }
  // Every packet of the media is queued now: no cue point may lengthen the
  // file or name a picture that never came.
  leftOutEndMs_ = 0;
  leftOutCues_ = e.LeaveOutCuePointsPastTheMedia(&leftOutEndMs_);
  const Status finish = e.Finish();
  if (status == kOk) status = finish;
  if (source_) source_->EndSession();
  // Bytes a buffering sink still holds count too: the file is complete only
  // when they are out.
  Destination* d = e.TagWriter().GetDestination();
  if (d) {
    // Comes after the engine's finish, which writes the queued packets into this destination.
    const Status flushed = d->Finish();
    if (status == kOk) status = flushed;
  }
  return status;
}

// Truncation toward zero; NaN and values below 0 give 0, values past the
// range the largest value.
static uint32_t SaturateToU32(double v) {
  if (!(v > 0)) return 0;
  // The bound is 2 to the power 32, tested before the cast because converting an out-of-range
  // double to an integer is undefined.
  return v < 4294967296.0 ? uint32_t(v) : 0xFFFFFFFFu;
}

Status Writer::GetMetadataValue(const char* key, uint32_t* value) const {
  if (!key || !value || !engine_) return kBadParameter;
  const EncoderSettings& s = engine_->Settings();
  // The 16.16 rate times a factor; the source's rate is scaled before it is
  // truncated.
  auto rate16 = [&](uint32_t factor) -> uint32_t {
    if (s.frameRate == 0xFFFFFFFFu) return (uint32_t(fallbackFrameRate_) << 16) * factor;
    if (s.frameRate != 0) return s.frameRate * factor;
    // Scaling first keeps the fraction: 29.97 frames per second with factor 2 gives 3928227, while
    // truncating first and then doubling would give 3928226.
    return source_ ? SaturateToU32(source_->GetFrameRate() * 65536.0 * factor) : 0u;
  };
  // Sizes are answered with 0. A key frame distance is returned in 16.16 form, so 48 frames give
  // 3145728; with no distance set, the answer is two seconds' worth of frames, 50 in 16.16 form at
  // 25 frames per second.
  if (!std::strcmp(key, "Height") || !std::strcmp(key, "Width")) {
    *value = 0;
  } else if (!std::strcmp(key, "Duration")) {
    *value = source_ ? uint32_t(source_->GetDuration()) : 0u;
  } else if (!std::strcmp(key, "FrameRate")) {
    *value = rate16(1);
  } else if (!std::strcmp(key, "KeyFrameInterval")) {
    *value = s.keyFrameDistance != 0 ? uint32_t(s.keyFrameDistance) << 16 : rate16(2);
  } else {
    return kUnknownMetadataKey;
  }
  return kOk;
}

Status Writer::Restart() {
  if (!engine_) return kRefused;
  if (!source_) return kBadParameter;
  Progress fallback(nullptr);
  IProgress* progress = progress_ ? progress_ : &fallback;
  const EncoderSettings& s = engine_->Settings();
  std::u16string sourcePath;
  source_->GetPath(sourcePath);
  SettingsMap job;
  auto utf8 = [](const std::u16string& t) { return Quarry::StringUtils::VUTF16ToUTF8(t); };
  job["sourcepath"] = utf8(sourcePath);
  job["destpath"] = destination_ ? utf8(destination_->GetName()) : std::string();
  job["videobitrate"] = std::to_string(s.videoDataRate);
  job["audiobitrate"] = std::to_string(s.audioDataRate);
  job["mono"] = std::to_string(s.mono ? 1 : 0);
  job["videocodec"] = std::to_string(s.videoCodec);
  progress->OnJobSettings(std::move(job));
  source_->EnableVideo(s.encodeVideo);
  source_->EnableAudio(s.encodeAudio);
  Status status = source_->AttachToEncoder(*engine_);
  source_->BeginSession();
  // Skipped when attaching failed, yet the session is begun and ended either way, so the two calls
  // stay paired.
  if (status == kOk) status = engine_->Refresh(source_);
  source_->EndSession();
  return status == kJobCancelled ? kCancelled : status;
}

void Writer::GetPresetPrefix(std::u16string& name) const {
  // The caller's string is left as it was when there is no engine or video is off.
  if (!engine_ || !engine_->Settings().encodeVideo) return;
  switch (engine_->Settings().videoCodec) {
    case 0:
      name = u"Glint 7 - ";
      break;
    case 1:
      name = u"Glint 8 - ";
      break;
    default:
      name = u"Glint 10 - ";
      break;
  }
}

bool Writer::ApplySettings(int64_t position, int64_t b, int64_t c) {
  position_ = int32_t(position);
  if (source_) source_->ReleaseFrameBuffer(position, b, c);
  // Copies in the opposite direction to the constructor: the engine's values become the shared
  // current settings, from which writers made later start.
  if (engine_) EncoderSettings::AssignScalars(CurrentSettings(), engine_->Settings());
  return true;
}

Status Writer::ApplySettings(void*, uint8_t done) {
  if (done && engine_) EncoderSettings::AssignScalars(CurrentSettings(), engine_->Settings());
  return kOk;
}

}  // namespace FLVCore
