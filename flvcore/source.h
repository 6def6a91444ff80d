// What the FLV core learns of its input: the media source (its streams, frame
// size and rate, audio format, duration) and the optional progress observer.
// The push writer derives its Source part from FLVCore::Source, fills it at
// the start of an encode and overrides the session and track operations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "flvcore/flv_status.h"
#include "flvcore/sample_params.h"

namespace FLVCore {

class Encoder;
class Source;

// The track callbacks the engine keeps with each registered track.
using TrackDataCallback = int32_t (*)(Source* source, uint32_t trackId, SampleParams* params,
                                      void* reserved);
using TrackPropertyCallback = int32_t (*)(Source* source, uint32_t trackId, uint32_t selector,
                                          void* value);

inline constexpr uint32_t kLocationNone = 0;
inline constexpr uint32_t kLocationSourceFile = 9;  // the path is the source file's

struct SourceLocation {
  uint32_t kind = kLocationNone;
  char16_t path[1024] = {};
};

// The track property that answers a track's declared length: the length
// in units of the time scale, a word 0, and the time scale.  A length of 0
// is not declared (a pipe).
inline constexpr uint32_t kTrackPropertyDuration = 0x64757261;  // "dura"
struct TrackDuration {
  uint32_t value = 0;
  uint32_t reserved = 0;
  uint32_t timeScale = 0;
};
static_assert(sizeof(TrackDuration) == 12);

inline constexpr uint32_t kStreamAudio = 0;
inline constexpr uint32_t kStreamVideo = 1;

struct StreamRecord {
  uint32_t kind = kStreamAudio;  // kStreamVideo or kStreamAudio
  uint32_t trackValue = 0;       // video: time scale; audio: bits per sample
  uint8_t format[32] = {};       // the push writer's format words, returned unchanged
};
static_assert(sizeof(StreamRecord) == 40);

// The frame bitmap a source may hand out: plain memory, rows top-down.
struct FrameBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t stride = 0;  // bytes, a multiple of 4
  std::vector<uint8_t> bits;
};

class Source {
 public:
  explicit Source(const SourceLocation& location = SourceLocation());
  virtual ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  virtual uint32_t GetStreamCount() const;
  // The index is taken as an unsigned 8-bit value; past the count:
  // kStreamIndexOutOfRange and out untouched.
  virtual Status GetStreamInfo(uint32_t index, StreamRecord* out) const;
  virtual Status ReservedA() { return kOk; }
  virtual Status ReservedB() { return kOk; }
  virtual Status SetRange(uint64_t first, uint64_t second);
  virtual Status BeginSession() { return kOk; }
  virtual Status ReservedC() { return kOk; }
  virtual Status ReservedD() { return kOk; }
  virtual Status EndSession() { return kOk; }
  virtual Status ReservedE() { return kOk; }
  virtual uint64_t GetDuration() const { return duration_; }  // milliseconds
  // kLocationNone: path unchanged; kLocationSourceFile: the location's path;
  // other kinds: empty.
  virtual std::u16string& GetPath(std::u16string& path) const;
  virtual Status GetFrameBuffer(int64_t frameTime, FrameBitmap** out);
  virtual Status ReservedF() { return kOk; }
  virtual Status ReleaseFrameBuffer(int64_t a, int64_t b, int64_t c);
  virtual int32_t GetWidth() const { return width_; }
  virtual int32_t GetHeight() const { return height_; }
  virtual double GetFrameRate() const { return frameRate_; }
  virtual uint32_t GetVideoFlags() const { return videoFlags_; }
  virtual uint32_t GetAuxValue() const { return auxValue_; }
  virtual int32_t GetSampleSize() const { return sampleSize_; }
  virtual double GetSampleRate() const { return sampleRate_; }
  virtual int32_t GetChannels() const { return channels_; }
  virtual void SetAudioFormat(int32_t sampleSize, double sampleRate, int32_t channels);
  virtual void SetFrameSize(int32_t height, int32_t width);  // height first
  virtual void SetFrameRate(double rate) { frameRate_ = rate; }
  virtual void SetVideoFlags(uint32_t flags) { videoFlags_ = flags; }
  virtual void SetAuxValue(uint32_t value) { auxValue_ = value; }
  // Never enables a kind without a stream index.
  virtual void EnableVideo(uint8_t on) { videoEnabled_ = on != 0 && videoStreamIndex_ != -1; }
  virtual void EnableAudio(uint8_t on) { audioEnabled_ = on != 0 && audioStreamIndex_ != -1; }
  virtual Status GetTrackData(uint32_t trackId, SampleParams* params, void* reserved);
  virtual Status GetTrackProperty(uint32_t trackId, uint32_t selector, void* value);

  // Registers the enabled streams as tracks of the engine, video first;
  // the status of the last registration (0 when none).
  Status AttachToEncoder(Encoder& engine);

  // The callback pointers handed to the engine with the source as context.
  static Status TrackDataThunk(Source* source, uint32_t trackId, SampleParams* params,
                               void* reserved);
  static Status TrackPropertyThunk(Source* source, uint32_t trackId, uint32_t selector,
                                   void* value);

  // A plain memory bitmap of the frame size: the stride is the row bytes
  // rounded up to 4; it becomes the frame bitmap.  -50 for a size that is
  // not positive or too large, -108 when memory ran out.
  Status CreateFrameBitmap(uint8_t** bits, int32_t* stride, int32_t bitsPerPixel);

  bool VideoEnabled() const { return videoEnabled_; }
  bool AudioEnabled() const { return audioEnabled_; }
  int64_t VideoStreamIndex() const { return videoStreamIndex_; }
  int64_t AudioStreamIndex() const { return audioStreamIndex_; }
  uint32_t VideoTrackId() const { return videoTrackId_; }
  uint32_t AudioTrackId() const { return audioTrackId_; }

 protected:
  // Filled directly by the push writer at the start of an encode.
  SourceLocation location_;
  bool audioEnabled_ = true;
  bool videoEnabled_ = true;
  uint64_t duration_ = 0;
  int32_t height_ = 0;
  int32_t width_ = 0;
  double frameRate_ = 0.0;
  uint32_t videoFlags_ = 0;
  int32_t sampleSize_ = 0;
  int32_t channels_ = 0;
  double sampleRate_ = 0.0;
  uint32_t auxValue_ = 0;
  FrameBitmap* frameBitmap_ = nullptr;
  int64_t frameTime_ = 0;
  int64_t audioStreamIndex_ = -1;
  int64_t videoStreamIndex_ = -1;
  uint64_t range_[2] = {0, 0};
  uint32_t videoTrackId_ = 0;
  uint32_t audioTrackId_ = 0;
  std::vector<StreamRecord> streams_;

 private:
  FrameBitmap ownBitmap_;
};

// The engine's optional observer.  Log lines: level 5 information, 4 errors.
class IProgress {
 public:
  virtual void OnJobSettings(std::map<std::string, std::string> settings) = 0;
  virtual void ReservedA() = 0;
  virtual Status ReservedB() = 0;
  virtual void ReservedC() = 0;
  virtual void Log(std::string_view line, int level) = 0;
  virtual void ReservedD() = 0;

 protected:
  ~IProgress() = default;
};

inline constexpr int kLogInfo = 5;
inline constexpr int kLogError = 4;

// The observer that does nothing.
class Progress : public IProgress {
 public:
  explicit Progress(void* user = nullptr) : user_(user) {}
  void OnJobSettings(std::map<std::string, std::string>) override {}
  void ReservedA() override {}
  Status ReservedB() override { return kOk; }
  void ReservedC() override {}
  void Log(std::string_view, int) override {}
  void ReservedD() override {}
  virtual ~Progress() = default;

 private:
  [[maybe_unused]] void* user_;
};

}  // namespace FLVCore
