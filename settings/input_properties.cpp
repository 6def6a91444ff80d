#include "settings/input_properties.h"

#include "platform/foundation/system.h"
#include "settings/source_hints.h"

CFLVInputProperties::CFLVInputProperties(IVServicesManager* services) : services_(services) {
  videoDuration_.kind = kHostTimeFrames;
  audioDuration_.kind = kHostTimeFrames;
  ScopedLock guard(lock_);
  if (!services_) return;
  services_->AddRef();
  const SourceHints hints = QuerySourceHints(services_, false);
  if (hints.hasFrameSize && hints.width != 0 && hints.height != 0) {
    width_ = hints.width;
    height_ = hints.height;
  }
  if (hints.hasFrameRate && hints.framesPerSecond != 0.0f) frameRate_ = hints.framesPerSecond;
}

CFLVInputProperties::~CFLVInputProperties() {
  ScopedLock guard(lock_);
  if (services_) services_->Release();
}

VResult CFLVInputProperties::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (IsEqualVGUID(iid, IID_IVInputProperties) || IsEqualVGUID(iid, IID_IVInputProperties2) ||
      IsEqualVGUID(iid, IID_IVUnknown)) {
    *out = static_cast<IVInputProperties2*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

uint32_t CFLVInputProperties::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVInputProperties::Release() { return LockedRelease(lock_, refs_, this); }

template <class T>
VResult CFLVInputProperties::Get(const T& field, T* out) {
  if (!out) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *out = field;
  return kVOk;
}

template <class T>
VResult CFLVInputProperties::Set(T& field, const T& value) {
  ScopedLock guard(lock_);
  field = value;
  return kVOk;
}

VResult CFLVInputProperties::GetInputFlag(int32_t* flag) { return Get(inputFlag_, flag); }

VResult CFLVInputProperties::SetFrameSize(uint32_t width, uint32_t height) {
  ScopedLock guard(lock_);
  width_ = width;
  height_ = height;
  return kVOk;
}

VResult CFLVInputProperties::GetFrameSize(uint32_t* width, uint32_t* height) {
  if (!width || !height) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *width = width_;
  *height = height_;
  return kVOk;
}

VResult CFLVInputProperties::SetPixelFormat(uint32_t f) { return Set(pixelFormat_, f); }
VResult CFLVInputProperties::GetPixelFormat(uint32_t* f) { return Get(pixelFormat_, f); }
VResult CFLVInputProperties::SetFrameRate(float fps) { return Set(frameRate_, fps); }
VResult CFLVInputProperties::GetFrameRate(float* fps) { return Get(frameRate_, fps); }
VResult CFLVInputProperties::SetVideoOption(int32_t v) { return Set(videoOption_, v); }
VResult CFLVInputProperties::GetVideoOption(int32_t* v) { return Get(videoOption_, v); }
VResult CFLVInputProperties::SetVideoDuration(HostTime d) { return Set(videoDuration_, d); }
VResult CFLVInputProperties::GetVideoDuration(HostTime* d) { return Get(videoDuration_, d); }
VResult CFLVInputProperties::SetVideoSwitch(uint8_t v) { return Set(videoSwitch_, v); }
VResult CFLVInputProperties::GetVideoSwitch(uint8_t* v) { return Get(videoSwitch_, v); }
VResult CFLVInputProperties::SetChannelLayout(uint32_t l) { return Set(channelLayout_, l); }
VResult CFLVInputProperties::GetChannelLayout(uint32_t* l) { return Get(channelLayout_, l); }
VResult CFLVInputProperties::SetAudioCount(int32_t c) { return Set(audioCount_, c); }
VResult CFLVInputProperties::GetAudioCount(int32_t* c) { return Get(audioCount_, c); }

VResult CFLVInputProperties::SetBitsPerSample(uint32_t bits) {
  ScopedLock guard(lock_);
  bitsPerSample_ = bits;
  sampleSizeCode_ = Quarry::BitsPerSampleToRookAudioSampleSize(bits);
  return kVOk;
}
VResult CFLVInputProperties::GetBitsPerSample(uint32_t* bits) { return Get(bitsPerSample_, bits); }

VResult CFLVInputProperties::SetSampleRate(uint32_t r) { return Set(sampleRate_, r); }
VResult CFLVInputProperties::GetSampleRate(uint32_t* r) { return Get(sampleRate_, r); }
VResult CFLVInputProperties::SetAudioOptionA(int32_t v) { return Set(audioOptionA_, v); }
VResult CFLVInputProperties::GetAudioOptionA(int32_t* v) { return Get(audioOptionA_, v); }
VResult CFLVInputProperties::SetAudioOptionB(int32_t v) { return Set(audioOptionB_, v); }
VResult CFLVInputProperties::GetAudioOptionB(int32_t* v) { return Get(audioOptionB_, v); }
VResult CFLVInputProperties::SetAudioDuration(HostTime d) { return Set(audioDuration_, d); }
VResult CFLVInputProperties::GetAudioDuration(HostTime* d) { return Get(audioDuration_, d); }
VResult CFLVInputProperties::SetAudioOptionC(int32_t v) { return Set(audioOptionC_, v); }
VResult CFLVInputProperties::GetAudioOptionC(int32_t* v) { return Get(audioOptionC_, v); }
VResult CFLVInputProperties::GetInputOption(int32_t* v) { return Get(inputOption_, v); }

VResult CFLVInputProperties::SetAspectRatio(uint32_t numerator, uint32_t denominator) {
  ScopedLock guard(lock_);
  aspectNum_ = numerator;
  aspectDen_ = denominator;
  return kVOk;
}

VResult CFLVInputProperties::GetAspectRatio(uint32_t* numerator, uint32_t* denominator) {
  if (!numerator || !denominator) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *numerator = aspectNum_;
  *denominator = aspectDen_;
  return kVOk;
}

VResult CFLVInputProperties::SetAudioSampleSize(uint32_t code) {
  ScopedLock guard(lock_);
  sampleSizeCode_ = code;
  bitsPerSample_ = Quarry::RookAudioSampleSizeToBitsPerSample(code);
  return kVOk;
}
VResult CFLVInputProperties::GetAudioSampleSize(uint32_t* code) { return Get(sampleSizeCode_, code); }

VResult CFLVInputProperties::SetInputFlag(int32_t flag) { return Set(inputFlag_, flag); }
VResult CFLVInputProperties::SetInputOption(int32_t value) { return Set(inputOption_, value); }

VResult CFLVInputProperties::CopyFrom(IVInputProperties* source) {
  if (!source) return kVOk;
  int32_t i = 0;
  uint32_t a = 0, b = 0;
  uint8_t byte = 0;
  float f = 0;
  HostTime t{};
  if (source->GetInputFlag(&i) == kVOk) SetInputFlag(i);
  if (source->GetFrameSize(&a, &b) == kVOk) SetFrameSize(a, b);
  if (source->GetPixelFormat(&a) == kVOk) SetPixelFormat(a);
  if (source->GetFrameRate(&f) == kVOk) SetFrameRate(f);
  if (source->GetVideoOption(&i) == kVOk) SetVideoOption(i);
  if (source->GetVideoDuration(&t) == kVOk) SetVideoDuration(t);
  if (source->GetVideoSwitch(&byte) == kVOk) SetVideoSwitch(byte);
  if (source->GetChannelLayout(&a) == kVOk) SetChannelLayout(a);
  if (source->GetAudioCount(&i) == kVOk) SetAudioCount(i);
  if (source->GetBitsPerSample(&a) == kVOk) SetBitsPerSample(a);
  if (source->GetSampleRate(&a) == kVOk) SetSampleRate(a);
  if (source->GetAudioOptionA(&i) == kVOk) SetAudioOptionA(i);
  if (source->GetAudioOptionB(&i) == kVOk) SetAudioOptionB(i);
  if (source->GetAudioDuration(&t) == kVOk) SetAudioDuration(t);
  if (source->GetAudioOptionC(&i) == kVOk) SetAudioOptionC(i);
  const VResult r = source->GetInputOption(&i);
  if (r != kVOk) return r;
  return SetInputOption(i);
}
