/*
 * Turns cue points, stream metadata and XMP text into AMF0 bodies and hands them to the
 * multiplexer as script tags. The builders fill an AMFWriter, and QueueScript checks the writer,
 * wraps its bytes in a tag and queues it. Cue times share audioDelay_ and cueShiftMs_, so a later
 * change of shift has to drop the queued tags and queue new ones before anything is written.
 * AddCuePoints is a separate path, which gathers bodies in a caller's set instead of the queue.
 */
#include "flvcore/script_data.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flvcore/encoder.h"

void CuePointTag::Release() {
  if (ownsBody) std::free(body);
  body = nullptr;
  ownsBody = 0;
}

// The new block is obtained before the old one is released, so a failure leaves the tag as it was.
// A negative n is refused. For n = 0 one byte is requested, because malloc(0) may return null and
// would look like a failure.
bool CuePointTag::Allocate(int32_t n) {
  if (n < 0) return false;
  auto* block = static_cast<uint8_t*>(std::malloc(n > 0 ? size_t(n) : 1));
  if (!block) return false;
  Release();
  body = block;
  ownsBody = 1;
  size = n;
  return true;
}

// Allocate frees an owned earlier body before the copy, so bytes must not point into this tag's
// own body.
bool CuePointTag::SetBody(const void* bytes, int32_t n) {
  if (!Allocate(n)) return false;
  if (n > 0) std::memcpy(body, bytes, size_t(n));
  return true;
}

void FreeCuePointTags(CuePointTagSet& set) {
  // The set's comparator reads time through the pointers, so no lookup or insert may come between
  // these deletes and clear(), which compares nothing.
  for (CuePointTag* t : set) t->Delete();
  set.clear();
}

namespace FLVCore {

void WriteCuePointAMF(const CuePoint& cue, std::string_view name, AMFWriter& w, bool withMarker,
                      uint64_t timeMs) {
  if (withMarker) w.PutU8(kAmfString);
  w.PutString(name, kAmfString);
  const int32_t array = w.BeginEcmaArray();
  // Counts name, time and type; with parameters the array announces 4 entries, and the nested
  // array carries its own count.
  uint32_t entries = 3;
  w.PutStringProperty("name", cue.name);
  w.PutNumberProperty("time", double(timeMs) / 1000.0);
  w.PutStringProperty("type", cue.type != 0 ? "navigation" : "event");
  if (!cue.params.empty()) {
    ++entries;
    w.PutKey("parameters");
    const int32_t params = w.BeginEcmaArray();
    for (const CuePointPair& pair : cue.params) w.PutStringProperty(pair.name, pair.value);
    w.EndEcmaArray(params, uint32_t(cue.params.size()));
  }
  w.EndEcmaArray(array, entries);
}

void WriteXMPDataAMF(std::string_view xmp, AMFWriter& w) {
  w.PutU8(kAmfString);
  w.PutString("onXMPData", kAmfString);
  const int32_t array = w.BeginEcmaArray();
  w.PutStringProperty("liveXML", xmp);
  w.EndEcmaArray(array, 1);
}

// Meant for a writer that has already failed: anything other than lack of memory becomes kRefused.
static Status BuildFailure(const AMFWriter& w) { return w.OutOfMemory() ? kOutOfMemory : kRefused; }

void Encoder::BuildMetaDataBody(const Source* source, AMFWriter& w) const {
  w.PutU8(kAmfString);
  w.PutString("onMetaData", kAmfString);
  const int32_t array = w.BeginEcmaArray();
  uint32_t entries = 0;
  auto number = [&](std::string_view key, double value) {
    w.PutNumberProperty(key, value);
    ++entries;
  };
  // Milliseconds become seconds, so 12500 gives 12.5; without a source the duration is written as
  // 0.
  number("duration", double(source ? source->GetDuration() : 0) / 1000.0);
  if (video_ && settings_.encodeVideo) {
    const EncoderSettings& vs = video_->settings;
    if (video_->width != 0 && video_->height != 0) {
      number("width", double(uint32_t(video_->width)));
      number("height", double(uint32_t(video_->height)));
    }
    number("videodatarate", double(vs.videoDataRate) / 1000.0);
    // The rate is 16.16 fixed point: 1638400 / 65536 gives 25. A rate of 0 leaves the property
    // out.
    if (vs.frameRate != 0) number("framerate", double(float(vs.frameRate) / 65536.0f));
    // 2 stands unless the codec is VP6 (4, or 5 with alpha) or H.264 (7). FLVVideoCodecVP6::Open
    // rewrites encodeAlpha to match what it really encodes, so metadata built before Open can name
    // the wrong one of 4 and 5.
    double codec = 2;
    if (vs.videoCodec == kVideoCodecVP6)
      codec = vs.encodeAlpha ? 5 : 4;
    else if (vs.videoCodec == kVideoCodecH264)
      codec = 7;
    number("videocodecid", codec);
  }
  if (audioTrackCount_ > 0 && audioOn_) {
    const bool mp3 = settings_.audioCodec != kAudioCodecAAC;
    // An open MP3 encoder reports the rate it really uses, which may differ from the one asked
    // for; otherwise the setting is written.
    const uint32_t rate = mp3 && mp3_.IsOpen() ? mp3_.Info()->bitRate : settings_.audioDataRate;
    number("audiodatarate", double(rate) / 1000.0);
    number("audiodelay", double(uint32_t(audioDelay_)) / 1000.0);
    number("audiocodecid", mp3 ? 2 : 10);
  }
  if (!settings_.cuePoints.empty()) {
    ++entries;
    w.PutKey("cuePoints");
    const int32_t list = w.BeginEcmaArray();
    uint32_t i = 0;
    for (const CuePoint& cue : settings_.cuePoints) {
      // Each cue is keyed by its index ("0", "1", ...) and written without a marker, since a
      // property key carries none. With a delay of 100 and a shift of 40, a cue at 2000 ms is
      // listed as 2.14 seconds.
      WriteCuePointAMF(cue, std::to_string(i), w, false,
                       cue.time + uint32_t(audioDelay_ + cueShiftMs_));
      ++i;
    }
    w.EndEcmaArray(list, i);
  }
  w.PutBooleanProperty("canSeekToEnd", true);
  ++entries;
  w.EndEcmaArray(array, entries);
}

// Works in two calls: with a null buffer it just reports the length, then the caller passes a
// buffer and its size in *length. A buffer that is too small gets kRefused and the needed length,
// and nothing is copied.
Status Encoder::BuildMetaData(const Source* source, uint8_t* buffer, uint32_t* length) const {
  AMFWriter w;
  BuildMetaDataBody(source, w);
  if (w.Failed()) return BuildFailure(w);

  const uint32_t n = uint32_t(w.Length());
  if (buffer) {
    // The room the caller has: the length it learnt from a first call.
    if (!length || *length < n) {
      if (length) *length = n;
      return kRefused;
    }
    std::memcpy(buffer, w.Data(), n);
  }
  if (length) *length = n;
  return kOk;
}

Status Encoder::QueueScript(const AMFWriter& body, int32_t timestamp) {
  // Checked before the destination, so a body that failed to build is reported even when there is
  // no output to queue it for.
  if (body.Failed()) return BuildFailure(body);
  // Refused here, while the file can still go on without it; in the queue it
  // would stop the file at the first release.
  if (body.Length() > int32_t(kFLVMaxDataSize)) return kRefused;
  if (!muxer_.DestinationBound()) return kOk;
  FLVPacketPtr p(CreateFLVScriptTag(body.Data(), body.Length(), timestamp, true));
  if (!p) return kOutOfMemory;
  return muxer_.QueuePacket(std::move(p), false);
}

Status Encoder::WriteMetaData(const Source* source) {
  AMFWriter w;
  BuildMetaDataBody(source, w);
  return QueueScript(w, 0);
}

// Stops at the first cue that fails; the tags queued before it stay in the queue.
Status Encoder::WriteCuePoints(int32_t offset) {
  for (const CuePoint& cue : settings_.cuePoints) {
    // The file's time axis runs offset ms behind the source's (the audio
    // delay shifts every video frame), and the tag, its "time" and the
    // cuePoints list of onMetaData all say the same time.
    const uint64_t t = CueTagTime(cue, offset);
    AMFWriter w;
    WriteCuePointAMF(cue, "onCuePoint", w, true, t);
    const Status s = QueueScript(w, int32_t(uint32_t(t)));
    if (s != kOk) return s;
  }
  return kOk;
}

std::vector<CuePoint> Encoder::LeaveOutCuePointsPastTheMedia(uint64_t* endMs) {
  std::vector<CuePoint> leftOut;
  const int32_t newestVideo = muxer_.NewestTimestamp(kFLVTagVideo);
  const int32_t newestAudio = muxer_.NewestTimestamp(kFLVTagAudio);
  // INT32_MIN marks a kind that has no packet yet. With neither kind there is no end to compare
  // with, so nothing is dropped and *endMs is left untouched.
  if (newestVideo == INT32_MIN && newestAudio == INT32_MIN) return leftOut;
  int64_t end = newestAudio;
  if (newestVideo != INT32_MIN) {
    // A stamp is the start of a frame, so the video ends one frame duration later. With a duration
    // of 1001 at scale 30000 this is (1001000 + 15000) / 30000 = 33 ms.
    int64_t frameMs = 0;
    if (video_ && video_->timeScale > 0)
      frameMs = (int64_t(video_->sample.frameDuration) * 1000 + video_->timeScale / 2) /
                video_->timeScale;
    end = std::max(end, int64_t(newestVideo) + frameMs);
  }
  const int64_t offset = int64_t(audioDelay_) + cueShiftMs_;
  // The end is given back on the source's time axis, without delay and shift, and never below 0.
  if (endMs) *endMs = uint64_t(std::max<int64_t>(end - offset, 0));
  for (const CuePoint& cue : settings_.cuePoints) {
    // Where WriteCuePoints put the tag.
    const int64_t t = int64_t(CueTagTime(cue, audioDelay_));
    // A cue exactly at the end counts as past the media. It is returned to the caller only if the
    // multiplexer reports that its tag was dropped from the queue.
    if (t < end) continue;
    if (muxer_.DropQueuedScript(int32_t(uint32_t(uint64_t(t))))) leftOut.push_back(cue);
  }
  return leftOut;
}

Status Encoder::ShiftCuePoints(int32_t ms, const Source* source) {
  if (ms <= 0) return kOk;
  if (!muxer_.DestinationBound()) return kOk;
  // Once tags have been written the old times can't be taken back, so the shift is refused.
  if (muxer_.WroteTags()) return kRefused;
  // onMetaData leads the queue at 0; its body opens with its name.
  static const uint8_t kMetaName[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
  // Matching the body's opening bytes (string marker 2, length 10, the name) keeps another script
  // tag at time 0, such as onXMPData, from being taken for the metadata.
  if (!muxer_.DropQueuedScript(0, kMetaName, int32_t(sizeof kMetaName))) return kRefused;
  for (const CuePoint& cue : settings_.cuePoints)
    muxer_.DropQueuedScript(int32_t(uint32_t(CueTagTime(cue, audioDelay_))));
  // Raised only after the old tags were looked up under their old times. Metadata is queued again
  // before the cue points so that it leads them.
  cueShiftMs_ += ms;
  const Status s = WriteMetaData(source);
  return s != kOk ? s : WriteCuePoints(audioDelay_);
}

// These tags carry the cue's own time, without delay or shift. The set owns each inserted tag, to
// be freed with FreeCuePointTags; after a failure the earlier ones are still in it.
Status Encoder::AddCuePoints(CuePointTagSet& set) {
  for (const CuePoint& cue : settings_.cuePoints) {
    AMFWriter w;
    WriteCuePointAMF(cue, "onCuePoint", w, true, cue.time);
    if (w.Failed()) return BuildFailure(w);
    auto* tag = new (std::nothrow) CuePointTag();
    if (!tag || !tag->SetBody(w.Data(), w.Length())) {
      if (tag) tag->Delete();
      return kOutOfMemory;
    }
    tag->kind = cue.type;
    tag->time = int32_t(uint32_t(cue.time));
    set.insert(tag);
  }
  return kOk;
}

Status Encoder::AddXMPData(const char* text) {
  if (!text) return kBadParameter;
  AMFWriter w;
  WriteXMPDataAMF(text, w);
  return QueueScript(w, 0);
}

}  // namespace FLVCore
