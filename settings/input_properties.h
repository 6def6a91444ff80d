// What a codec receives as input: frame size, pixel format, frame rate and
// duration for video; channel layout, sample size, sample rate and duration
// for audio.  Each codec description owns one object for video and one for
// audio; the host sets the values and the push writer reads them.  The
// defaults of frame size and rate come from the host's hint service.
#pragma once

#include "sdk/codec.h"
#include "sdk/services.h"
#include "shell/locks.h"

class CFLVInputProperties final : public IVInputProperties2 {
 public:
  // Takes a reference on services (which may be null: the defaults then
  // stay without hints).
  explicit CFLVInputProperties(IVServicesManager* services);
  CFLVInputProperties(const CFLVInputProperties&) = delete;
  CFLVInputProperties& operator=(const CFLVInputProperties&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;

  VResult VCALL GetInputFlag(int32_t* flag) override;
  VResult VCALL SetFrameSize(uint32_t width, uint32_t height) override;
  VResult VCALL GetFrameSize(uint32_t* width, uint32_t* height) override;
  VResult VCALL SetPixelFormat(uint32_t format) override;
  VResult VCALL GetPixelFormat(uint32_t* format) override;
  VResult VCALL SetFrameRate(float framesPerSecond) override;
  VResult VCALL GetFrameRate(float* framesPerSecond) override;
  VResult VCALL SetVideoOption(int32_t value) override;
  VResult VCALL GetVideoOption(int32_t* value) override;
  VResult VCALL SetVideoDuration(HostTime duration) override;
  VResult VCALL GetVideoDuration(HostTime* duration) override;
  VResult VCALL SetVideoSwitch(uint8_t value) override;
  VResult VCALL GetVideoSwitch(uint8_t* value) override;
  VResult VCALL SetChannelLayout(uint32_t layout) override;
  VResult VCALL GetChannelLayout(uint32_t* layout) override;
  VResult VCALL SetAudioCount(int32_t count) override;
  VResult VCALL GetAudioCount(int32_t* count) override;
  VResult VCALL SetBitsPerSample(uint32_t bits) override;
  VResult VCALL GetBitsPerSample(uint32_t* bits) override;
  VResult VCALL SetSampleRate(uint32_t rate) override;
  VResult VCALL GetSampleRate(uint32_t* rate) override;
  VResult VCALL SetAudioOptionA(int32_t value) override;
  VResult VCALL GetAudioOptionA(int32_t* value) override;
  VResult VCALL SetAudioOptionB(int32_t value) override;
  VResult VCALL GetAudioOptionB(int32_t* value) override;
  VResult VCALL SetAudioDuration(HostTime duration) override;
  VResult VCALL GetAudioDuration(HostTime* duration) override;
  VResult VCALL SetAudioOptionC(int32_t value) override;
  VResult VCALL GetAudioOptionC(int32_t* value) override;
  VResult VCALL GetInputOption(int32_t* value) override;
  VResult VCALL SetAspectRatio(uint32_t numerator, uint32_t denominator) override;
  VResult VCALL GetAspectRatio(uint32_t* numerator, uint32_t* denominator) override;
  VResult VCALL SetAudioSampleSize(uint32_t code) override;
  VResult VCALL GetAudioSampleSize(uint32_t* code) override;

  VResult SetInputFlag(int32_t flag);
  VResult SetInputOption(int32_t value);

  // Copies every value that IVInputProperties can read from source (the
  // aspect ratio and the sample-size code excepted: the code follows bits
  // per sample).  A getter that fails is skipped; the result is that of the
  // input-option getter when it fails, else 0.  Null source: 0.
  VResult CopyFrom(IVInputProperties* source);

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVInputProperties();

  // Every value is read and written under the lock: the host may set
  // values on one thread while the push writer reads them on another.
  template <class T>
  VResult Get(const T& field, T* out);
  template <class T>
  VResult Set(T& field, const T& value);

  IVServicesManager* services_;
  uint32_t refs_ = 1;
  CriticalSection lock_;

  uint32_t width_ = 720, height_ = 480;
  uint32_t pixelFormat_ = 128;
  float frameRate_ = 30.0f;
  int32_t videoOption_ = 1;
  HostTime videoDuration_{};
  uint8_t videoSwitch_ = 1;
  uint32_t channelLayout_ = 3;
  uint32_t bitsPerSample_ = 16;
  uint32_t sampleRate_ = 32000;
  int32_t audioOptionA_ = 1, audioOptionB_ = 1;
  HostTime audioDuration_{};
  int32_t audioOptionC_ = 0;
  int32_t inputFlag_ = 1;
  int32_t audioCount_ = 2;
  int32_t inputOption_ = 0;
  uint32_t aspectNum_ = 1, aspectDen_ = 1;
  uint32_t sampleSizeCode_ = 2;
};
