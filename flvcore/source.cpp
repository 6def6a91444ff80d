/*
 * Holds the description of one media input and connects its streams to the encoder. A derived
 * class fills the protected fields, and AttachToEncoder then registers the enabled streams with
 * two static callbacks and this object as their context. The encoder's requests come back through
 * those callbacks to the virtual track methods. The frame bitmap is a separate service:
 * CreateFrameBitmap makes it, GetFrameBuffer lends it out and ReleaseFrameBuffer withdraws it.
 */
#include "flvcore/source.h"

#include "flvcore/encoder.h"

namespace FLVCore {

Source::Source(const SourceLocation& location) : location_(location) {}

Source::~Source() { streams_.clear(); }

uint32_t Source::GetStreamCount() const { return static_cast<uint32_t>(streams_.size()); }

Status Source::GetStreamInfo(uint32_t index, StreamRecord* out) const {
  // Only the low 8 bits count, so index 256 reads stream 0.
  const uint8_t i = static_cast<uint8_t>(index);
  if (i >= streams_.size()) return kStreamIndexOutOfRange;
  if (!out) return kBadParameter;
  *out = streams_[i];
  return kOk;
}

Status Source::SetRange(uint64_t first, uint64_t second) {
  range_[0] = first;
  range_[1] = second;
  return kOk;
}

std::u16string& Source::GetPath(std::u16string& path) const {
  if (location_.kind == kLocationNone) return path;
  if (location_.kind == kLocationSourceFile) {
    // The scan is bounded by the array, so a path that fills all 1024 units needs no terminator.
    size_t n = 0;
    while (n < std::size(location_.path) && location_.path[n]) ++n;
    path.assign(location_.path, n);
  } else {
    path.clear();
  }
  return path;
}

// Lends a pointer that the source keeps. The status is kOk even when no bitmap is set, so the
// caller has to test *out for null.
Status Source::GetFrameBuffer(int64_t frameTime, FrameBitmap** out) {
  frameTime_ = frameTime;
  if (out) *out = frameBitmap_;
  return kOk;
}

Status Source::ReleaseFrameBuffer(int64_t, int64_t, int64_t) {
  frameTime_ = 0;
  // Only the pointer is dropped; the memory of ownBitmap_ stays until the next CreateFrameBitmap
  // or the end of the source.
  frameBitmap_ = nullptr;
  return kOk;
}

void Source::SetAudioFormat(int32_t sampleSize, double sampleRate, int32_t channels) {
  sampleSize_ = sampleSize;
  sampleRate_ = sampleRate;
  channels_ = channels;
}

void Source::SetFrameSize(int32_t height, int32_t width) {
  height_ = height;
  width_ = width;
}

// The base class has no samples or properties to give; a source that registers tracks must
// override both methods.
Status Source::GetTrackData(uint32_t, SampleParams*, void*) { return kBadParameter; }
Status Source::GetTrackProperty(uint32_t, uint32_t, void*) { return kBadParameter; }

Status Source::TrackDataThunk(Source* source, uint32_t trackId, SampleParams* params,
                              void* reserved) {
  // The call is virtual, so a plain function pointer still reaches the derived source's override.
  return source ? source->GetTrackData(trackId, params, reserved) : kBadParameter;
}

Status Source::TrackPropertyThunk(Source* source, uint32_t trackId, uint32_t selector,
                                  void* value) {
  return source ? source->GetTrackProperty(trackId, selector, value) : kBadParameter;
}

Status Source::AttachToEncoder(Encoder& engine) {
  Status status = kOk;
  auto valid = [&](int64_t index) { return index >= 0 && uint64_t(index) < streams_.size(); };
  // Both indexes are checked before any track is added, so a bad one leaves the engine unchanged.
  // A disabled stream's index is checked too; -1 means no such stream.
  if ((videoStreamIndex_ != -1 && !valid(videoStreamIndex_)) ||
      (audioStreamIndex_ != -1 && !valid(audioStreamIndex_)))
    return kStreamIndexOutOfRange;
  if (videoStreamIndex_ != -1 && videoEnabled_) {
    const auto& rec = streams_[size_t(videoStreamIndex_)];
    // The engine gets this as the callback context, so the source must outlive its tracks.
    status = engine.AddTrack(kMediaVideo, rec.trackValue, &videoTrackId_, &TrackPropertyThunk,
                             &TrackDataThunk, this);
  }
  if (audioStreamIndex_ != -1 && audioEnabled_) {
    const auto& rec = streams_[size_t(audioStreamIndex_)];
    status = engine.AddTrack(kMediaSound, rec.trackValue, &audioTrackId_, &TrackPropertyThunk,
                             &TrackDataThunk, this);
  }
  return status;
}

Status Source::CreateFrameBitmap(uint8_t** bits, int32_t* stride, int32_t bitsPerPixel) {
  if (!bits || !stride || bitsPerPixel <= 0 || width_ <= 0 || height_ <= 0) return kBadParameter;
  // Rounds the row up to 4 bytes: 101 pixels of 24 bits take 303 bytes and get a stride of 304.
  const int64_t rowBytes = (int64_t(bitsPerPixel / 8) * width_ + 3) & ~int64_t(3);
  const int64_t total = rowBytes * height_;
  // Depths below 8 bits give a row of 0 bytes and are refused here.
  if (rowBytes <= 0 || rowBytes > INT32_MAX || total > (int64_t(1) << 31)) return kBadParameter;
  try {
    // Filling the vector again may move its block, so a bits pointer from an earlier call must not
    // be used afterwards.
    ownBitmap_.bits.assign(size_t(total), 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  ownBitmap_.width = width_;
  ownBitmap_.height = height_;
  ownBitmap_.bitsPerPixel = bitsPerPixel;
  ownBitmap_.stride = int32_t(rowBytes);
  *stride = int32_t(rowBytes);
  *bits = ownBitmap_.bits.data();
  frameBitmap_ = &ownBitmap_;
  return kOk;
}

}  // namespace FLVCore
