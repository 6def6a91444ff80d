// CFLVTimeline: the push writer's list of the host's timeline markers.  The
// host adds, reads and removes markers through IVTimeline; at the start of
// an encode the writer copies each one out and makes a cue point of it.  The
// timeline keeps its own copies of each marker's name, text and parameters
// and interprets a marker only through its type bits.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/services.h"
#include "sdk/writer.h"
#include "shell/locks.h"

// Type bits as the timeline reads them.
inline constexpr uint32_t kMarkerRefusedBits = 0x2 | 0x4 | 0x8;
inline constexpr uint32_t kMarkerTextBits = 0x1 | 0x20 | 0x40;
inline constexpr uint32_t kMarkerParamBits = 0x20 | 0x40;
inline constexpr uint32_t kMarkerNavigationBits = 0x1 | 0x40;

// The longest name, text, parameter name or value a marker may carry, in
// UTF-16 units.  It keeps a marker's flat copy far inside 32 bits.
inline constexpr uint32_t kMaxMarkerTextUnits = 65535;

// A block of up to 65535 bytes that records its size, for a text handed
// around with its length.
class SizedTextBuffer {
 public:
  SizedTextBuffer() = default;
  ~SizedTextBuffer() { Release(); }
  SizedTextBuffer(const SizedTextBuffer&) = delete;
  SizedTextBuffer& operator=(const SizedTextBuffer&) = delete;

  // A new block of size bytes (an earlier one is freed first); false, and
  // the buffer empty, when memory ran out.
  bool Make(uint16_t size);
  // Frees the block and clears the pointer and the size.
  void Release();
  uint8_t* Data() const { return data_; }
  uint16_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  uint16_t size_ = 0;
};

// A pointer that is null until it is set; it owns nothing.
template <class T>
class PointerHolder {
 public:
  T* Get() const { return pointer_; }
  void Set(T* pointer) { pointer_ = pointer; }

 private:
  T* pointer_ = nullptr;
};

class CFLVTimeline final : public IVTimeline {
 public:
  explicit CFLVTimeline(IVServicesManager* services);
  CFLVTimeline(const CFLVTimeline&) = delete;
  CFLVTimeline& operator=(const CFLVTimeline&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;

  // Null marker or time: kVErrNullPointer.  Type bit 2, 4 or 8:
  // kVWarnMarkerTypeUnsupported, nothing kept.  A text longer than
  // kMaxMarkerTextUnits: kVErrOutOfRange, nothing kept.
  VResult VCALL AddMarker(const HostMarker* marker, const HostTime* time) override;
  VResult VCALL GetMarkerCount(uint32_t* count) override;
  VResult VCALL RemoveMarker(uint32_t index) override;
  // *size = the bytes of the marker's flat copy: the 80-byte record, then
  // its name and its text, each NUL-terminated, the copy's pointers aimed at
  // them (its parameter pointer stays the timeline's own).
  VResult VCALL GetMarker(uint32_t index, void* buffer, uint32_t* size, HostTime* time) override;
  VResult VCALL SupportsMarkerType(uint32_t type, uint32_t unused, uint8_t* supported) override;

  // The stored record as it is (its pointers refer to the timeline's own
  // copies, valid until the marker is removed) and its time, turned into a
  // frame count (rounded half up) when a frame rate is set.
  VResult CopyMarker(uint32_t index, HostMarker* marker, HostTime* time);
  void SetFrameRate(double framesPerSecond);

  // The markers with type bit 1, 32 or 64, and those with bit 8 (which
  // AddMarker refuses, so there are none); their copies convert to frames
  // truncated rather than rounded.
  uint32_t CountCuePointMarkers();
  VResult GetCuePointMarker(uint32_t n, HostMarker* marker, HostTime* time);
  uint32_t CountBit8Markers();
  VResult GetBit8Marker(uint32_t n, HostMarker* marker, HostTime* time);

  // Held by a caller that walks the markers and reads their copies.
  CriticalSection& Lock() { return lock_; }

 private:
  struct TimelineMarker {
    HostMarker marker;
    HostTime time;
  };

  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVTimeline();
  static void FreeMarker(HostMarker& marker);
  VResult GetSelected(uint32_t bits, uint32_t n, HostMarker* marker, HostTime* time);
  // The time as a frame count at the set rate (kinds 0 to 2).
  void ToFrames(HostTime& time, bool round) const;

  IVServicesManager* services_;
  uint32_t refs_ = 1;
  std::vector<TimelineMarker> markers_;
  double frameRate_ = 0.0;
  CriticalSection lock_;
};
