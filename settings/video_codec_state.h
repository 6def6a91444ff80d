// The video codec settings that every video codec description of the
// process shares, and the record the property rules work with.
//
// The state is one process-wide record: values set through one codec object
// are seen by the next.  The host may call codec objects and the property
// mediator from several threads, so every reader and writer holds the
// state's lock (VideoCodecStateLock).  The lock is recursive: a rule sets a
// property, the mediator calls the change callback for it on the same
// thread, and that callback takes the lock again.  It is taken before any
// codec object's own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "sdk/properties.h"
#include "sdk/services.h"
#include "sdk/writer.h"
#include "settings/source_hints.h"

struct VideoCodecState {
  uint32_t width = 720;
  uint32_t height = 480;
  uint32_t maxWidth = kFrameWidthMax;
  uint32_t maxHeight = kFrameHeightMax;
  uint8_t setKeyFrameDistance = 0;
  uint32_t keyFrameDistance = 30;
  double bitrateKbps = 1600.0;
  uint8_t maintainAspectRatio = 1;
  uint8_t encodeAlpha = 0;
  uint32_t frameRateId = 0;
  float frameRate = 0.0f;
  uint8_t resize = 1;
  uint8_t resizeUnlocked = 1;
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  uint32_t pixelAspectNum = 1;
  uint32_t pixelAspectDen = 1;
  float sourceFrameRate = 0.0f;
  uint8_t simpleProfile = 0;
  double undershootPercent = 90.0;
  uint32_t quality = 1;  // 1 speed, 2 good, 3 best
  double minBitratePercent = 80.0;
  double maxBitratePercent = 120.0;
  double bitrateVariability = 80.0;
  double minBitrateKbps = 0.0;
  double maxBitrateKbps = 0.0;
  uint32_t bitrateType = 0;  // 1 CBR, 0 VBR
  uint32_t passCount = 1;
  uint32_t bitrateLevel = 0;  // 1 low, 2 medium, 3 high, 4 custom
  uint8_t twoPassOffered = 0;
};

// The process-wide state and its lock.  Hold the lock for every access.
VideoCodecState& SharedVideoCodecState();
std::recursive_mutex& VideoCodecStateMutex();

class VideoCodecStateLock {
 public:
  VideoCodecStateLock() : guard_(VideoCodecStateMutex()) {}
  VideoCodecState& State() { return SharedVideoCodecState(); }

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

// What the property rules and the change callback work with: counted
// references on the services manager, the codec's vault and the host
// callback, a client reference on the Lexon service, and the shared state.
class CodecPropertyContext {
 public:
  CodecPropertyContext() = default;
  CodecPropertyContext(const CodecPropertyContext&) = delete;
  CodecPropertyContext& operator=(const CodecPropertyContext&) = delete;
  ~CodecPropertyContext();

  void Attach(IVServicesManager* services, IVPropertyVault* vault, LexonService* lexon, VideoCodecState* state);
  // Replaces the host callback, with a reference of its own.
  void SetHostCallback(StreamContext* host);

  IVServicesManager* services = nullptr;
  IVPropertyVault* vault = nullptr;
  StreamContext* hostCallback = nullptr;
  LexonService* lexon = nullptr;
  VideoCodecState* state = nullptr;
};
