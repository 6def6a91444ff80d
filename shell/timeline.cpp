/*
 * Keeps deep copies of the host's markers in one vector under one lock. AddMarker builds a record
 * outside the lock and appends it once complete; from then on the vector owns the record's
 * pointers, and RemoveMarker and the destructor free them through FreeMarker. GetMarker lays a
 * marker out in the host's own buffer with its time as stored. CopyMarker and GetSelected instead
 * hand out records that still point into the timeline's copies, with the time passed through
 * ToFrames, which changes nothing until SetFrameRate has given a positive rate.
 */
#include "shell/timeline.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/foundation/strings.h"
#include "settings/marker_params.h"
#include "shell/host_time.h"

using Quarry::StringUtils::VWLen;

namespace {

// A measured copy of a host text, or kVErrOutOfRange when it is too long.
VResult CopyText(const VWChar* text, uint32_t units, std::unique_ptr<VWChar[]>& out) {
  // Checked before the allocation and the copy, so an overlong text is never read and units + 1
  // cannot wrap.
  if (units > kMaxMarkerTextUnits) return kVErrOutOfRange;
  out.reset(new VWChar[units + 1]);
  std::memcpy(out.get(), text, units * sizeof(VWChar));
  out[units] = 0;
  return kVOk;
}

// The length of a NUL-terminated host text, looking no further than one unit
// past the limit.
uint32_t BoundedLength(const VWChar* text) {
  // An overlong text gives kMaxMarkerTextUnits + 1, that is 65536, which CopyText then refuses; it
  // is not cut short. A null text counts as 0.
  uint32_t n = 0;
  if (text)
    while (n <= kMaxMarkerTextUnits && text[n]) ++n;
  return n;
}

}  // namespace

bool SizedTextBuffer::Make(uint16_t size) {
  Release();
  // A size of 0 still allocates one byte, so after success Data() is non-null even when Size() is
  // 0.
  data_ = new (std::nothrow) uint8_t[size > 0 ? size : 1];
  if (!data_) return false;
  size_ = size;
  return true;
}

void SizedTextBuffer::Release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

CFLVTimeline::CFLVTimeline(IVServicesManager* services) : services_(services) {
  if (services_) services_->AddRef();
}

CFLVTimeline::~CFLVTimeline() {
  // The guard ends with this body, before the members are destroyed, so lock_ is unlocked by the
  // time it goes away itself.
  ScopedLock guard(lock_);
  for (TimelineMarker& m : markers_) FreeMarker(m.marker);
  markers_.clear();
  if (services_) services_->Release();
}

VResult CFLVTimeline::QueryInterface(const _VGUID& iid, void** out) {
  return QuerySingleInterface<IVTimeline>(this, IID_IVTimeline, iid, out);
}

// refs_ starts at 1, so the creator already holds a reference and calls AddRef only for further
// ones.
uint32_t CFLVTimeline::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVTimeline::Release() { return LockedRelease(lock_, refs_, this); }

void CFLVTimeline::FreeMarker(HostMarker& marker) {
  delete[] marker.name;
  marker.name = nullptr;
  HostMarkerFreeOwned(marker);
}

VResult CFLVTimeline::AddMarker(const HostMarker* marker, const HostTime* time) {
  if (!marker || !time) return kVErrNullPointer;
  // One refused bit is enough, whatever else is set: 0x21 passes, 0x22 is turned away because of
  // its 0x2.
  if (marker->typeFlags & kMarkerRefusedBits) return kVWarnMarkerTypeUnsupported;

  // Everything is copied aside first, so a refused or failed copy leaves the
  // list as it was.
  TimelineMarker stored{};
  stored.time = *time;
  stored.marker.typeFlags = marker->typeFlags;
  // Frees the partial copy on each early return and on an exception. It stands outside the try
  // block, so it still covers the bad_alloc path.
  struct Guard {
    HostMarker& m;
    bool keep = false;
    ~Guard() {
      if (!keep) FreeMarker(m);
    }
  } guard{stored.marker};
  try {
    std::unique_ptr<VWChar[]> copy;
    if (marker->name) {
      const uint32_t n = BoundedLength(marker->name);
      if (CopyText(marker->name, n, copy) != kVOk) return kVErrOutOfRange;
      stored.marker.name = copy.release();
    }
    // This text is measured by textLength, not by its terminator. The temporary copy adds the
    // terminator, since Assign is given a pointer without a length.
    if ((marker->typeFlags & kMarkerTextBits) && marker->textLength != 0 && marker->text) {
      if (CopyText(marker->text, marker->textLength, copy) != kVOk) return kVErrOutOfRange;
      OwnedUTF16String(stored.marker).Assign(copy.get());
    }
    if ((marker->typeFlags & kMarkerParamBits) && marker->paramCount != 0 && marker->params) {
      // Only the entries the host's array has room for are read.
      const uint32_t n = std::min(marker->paramCount, marker->paramCapacity);
      CuePointParamList list(stored.marker);
      list.Reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        const CuePointParam* p = marker->params[i];
        // Null entries are skipped, so the list can end up shorter than the n reserved. An entry
        // with a null name or value is still added, with that null.
        if (!p) continue;
        std::unique_ptr<VWChar[]> name, value;
        if (p->name && CopyText(p->name, BoundedLength(p->name), name) != kVOk)
          return kVErrOutOfRange;
        if (p->value && CopyText(p->value, BoundedLength(p->value), value) != kVOk)
          return kVErrOutOfRange;
        list.Add(name.get(), value.get());
      }
    }
    ScopedLock lock(lock_);
    // The record is copied with its raw pointers, which makes the vector their owner. keep may be
    // set only afterwards: if push_back throws, the guard must still free them.
    markers_.push_back(stored);
    guard.keep = true;
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  }
  return kVOk;
}

VResult CFLVTimeline::GetMarkerCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  ScopedLock lock(lock_);
  *count = uint32_t(markers_.size());
  return kVOk;
}

VResult CFLVTimeline::RemoveMarker(uint32_t index) {
  ScopedLock lock(lock_);
  if (index >= markers_.size()) return kVErrOutOfRange;
  // Freed before the erase, which drops the record without releasing what it points to. Later
  // markers move down one index, so removing 1 of three turns marker 2 into marker 1.
  FreeMarker(markers_[index].marker);
  markers_.erase(markers_.begin() + index);
  return kVOk;
}

// *size is only written, never read: the host asks with a null buffer first, then passes one with
// that much room.
VResult CFLVTimeline::GetMarker(uint32_t index, void* buffer, uint32_t* size, HostTime* time) {
  if (!size) return kVErrNullPointer;
  ScopedLock lock(lock_);
  if (index >= markers_.size()) return kVErrOutOfRange;
  const TimelineMarker& m = markers_[index];
  const uint32_t nameUnits = m.marker.name ? VWLen(m.marker.name) : 0;
  const uint32_t textUnits = m.marker.textLength;
  // A missing text still counts one terminator. With the 80-byte record, a two-unit name and a
  // three-unit text this gives 80 + 8 + 6 = 94 bytes.
  uint32_t bytes = uint32_t(sizeof(HostMarker)) + 2 * (textUnits + 1);
  if (m.marker.name) bytes += 2 * (nameUnits + 1);
  *size = bytes;
  if (buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    HostMarker copy = m.marker;
    uint8_t* at = out + sizeof(HostMarker);
    if (m.marker.name) {
      std::memcpy(at, m.marker.name, 2 * (nameUnits + 1));
      copy.name = reinterpret_cast<VWChar*>(at);
      at += 2 * (nameUnits + 1);
    }
    if (m.marker.text) {
      std::memcpy(at, m.marker.text, 2 * (textUnits + 1));
      copy.text = reinterpret_cast<VWChar*>(at);
    } else {
      std::memset(at, 0, 2);
    }
    // The record goes in last, because its pointers are known only once the name and text have
    // their places.
    std::memcpy(out, &copy, sizeof copy);
  }
  if (time) *time = m.time;
  return kVOk;
}

VResult CFLVTimeline::SupportsMarkerType(uint32_t type, uint32_t, uint8_t* supported) {
  if (!supported) return kVErrNullPointer;
  // Takes one type value at a time: a combination such as 0x21 matches no case and gives
  // kVErrBadData.
  switch (type) {
    case 0x1:
    case 0x20:
    case 0x40:
      *supported = 1;
      return kVOk;
    case 0x2:
    case 0x4:
    case 0x8:
    case 0x10:
    case 0x100:
      *supported = 0;
      return kVOk;
    default:
      return kVErrBadData;
  }
}

void CFLVTimeline::SetFrameRate(double framesPerSecond) {
  ScopedLock lock(lock_);
  frameRate_ = framesPerSecond;
}

void CFLVTimeline::ToFrames(HostTime& time, bool round) const {
  // Written as a negated comparison so that a NaN rate also leaves the time as it is.
  if (!(frameRate_ > 0.0) || time.kind == kHostTimeFrames) return;
  double frames;
  switch (time.kind) {
    case kHostTimeMilliseconds:
      frames = time.value.milliseconds / 1000.0 * frameRate_;
      break;
    case kHostTimeTicks:
      frames = double(time.value.ticks) / 10000000.0 * frameRate_;
      break;
    case kHostTimeClock: {
      const auto& c = time.value.clock;
      if (round) {
        // The whole time in milliseconds, in 32-bit arithmetic as the copy
        // has always made it.
        const uint32_t ms = ((c.hours * 60 + c.minutes) * 60 + c.seconds) * 1000 + c.milliseconds;
        frames = ms / 1000.0 * frameRate_;
      } else {
        frames = (c.hours * 3600.0 + c.minutes * 60.0 + c.seconds + c.milliseconds / 1000.0) *
                 frameRate_;
      }
      break;
    }
    default:
      return;
  }
  time.kind = kHostTimeFrames;
  // For example, 1500 ms at 29.97 frames per second is 44.955 frames: 45 when rounded, 44 when
  // truncated.
  time.value.frames = TruncateToU32(round ? frames + 0.5 : frames);
}

VResult CFLVTimeline::CopyMarker(uint32_t index, HostMarker* marker, HostTime* time) {
  if (!marker || !time) return kVErrNullPointer;
  ScopedLock lock(lock_);
  if (index >= markers_.size()) return kVErrOutOfRange;
  *marker = markers_[index].marker;
  *time = markers_[index].time;
  // Converts the caller's copy only; the stored time keeps its own kind, so a later change of rate
  // works from the original.
  ToFrames(*time, true);
  return kVOk;
}

uint32_t CFLVTimeline::CountCuePointMarkers() {
  ScopedLock lock(lock_);
  uint32_t n = 0;
  for (const TimelineMarker& m : markers_) n += (m.marker.typeFlags & kMarkerTextBits) != 0;
  return n;
}

uint32_t CFLVTimeline::CountBit8Markers() {
  ScopedLock lock(lock_);
  uint32_t n = 0;
  for (const TimelineMarker& m : markers_) n += (m.marker.typeFlags & 0x8) != 0;
  return n;
}

// n counts only the markers that match bits. With three markers of which one matches, n = 0 finds
// it, n = 1 gives kVErrBadData and n = 3 gives kVErrOutOfRange.
VResult CFLVTimeline::GetSelected(uint32_t bits, uint32_t n, HostMarker* marker, HostTime* time) {
  if (!marker || !time) return kVErrNullPointer;
  ScopedLock lock(lock_);
  if (n >= markers_.size()) return kVErrOutOfRange;
  uint32_t seen = 0;
  for (const TimelineMarker& m : markers_) {
    if (!(m.marker.typeFlags & bits)) continue;
    if (seen++ == n) {
      *marker = m.marker;
      *time = m.time;
      ToFrames(*time, false);
      return kVOk;
    }
  }
  return kVErrBadData;
}

VResult CFLVTimeline::GetCuePointMarker(uint32_t n, HostMarker* marker, HostTime* time) {
  return GetSelected(kMarkerTextBits, n, marker, time);
}

VResult CFLVTimeline::GetBit8Marker(uint32_t n, HostMarker* marker, HostTime* time) {
  return GetSelected(0x8, n, marker, time);
}
