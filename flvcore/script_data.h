// The script-data side of the FLV core: cue points as AMF0 and the pending
// onCuePoint bodies the push writer keeps for its multiplexer.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "flvcore/amf.h"
#include "settings/encoder_settings.h"

// One pending onCuePoint body (the payload of an onCuePoint script tag).
struct CuePointTag {
  int32_t kind = 0;  // the cue point's type: non-zero navigation, 0 event
  int32_t time = 0;  // ms, low 32 bits of the cue time
  int32_t size = 0;
  uint8_t ownsBody = 0;
  uint8_t* body = nullptr;

  CuePointTag() = default;
  ~CuePointTag() { Release(); }
  CuePointTag(const CuePointTag&) = delete;
  CuePointTag& operator=(const CuePointTag&) = delete;

  // Frees an owned body and clears the pointer (a borrowed one is left
  // alone); the size stays.
  void Release();
  // Release, then the record itself: for tags made with new, as the pending
  // sets hold them.
  void Delete() { delete this; }
  uint8_t* GetBody() const { return body; }
  int32_t GetSize() const { return size; }

  // A new owned body block of n bytes, size = n; an owned earlier body is
  // freed.  False (nothing changed) when memory ran out.
  bool Allocate(int32_t n);
  // An owned copy of n bytes; size = n.
  bool SetBody(const void* bytes, int32_t n);
};

// Orders pending tags by time only (signed); tags of one time keep the order
// they were added in, and every one of them is kept.
struct FLVPacketTimeLess {
  bool operator()(const CuePointTag* a, const CuePointTag* b) const { return a->time < b->time; }
};
using CuePointTagSet = std::multiset<CuePointTag*, FLVPacketTimeLess>;

// Deletes every tag of the set and empties it.
void FreeCuePointTags(CuePointTagSet& set);

namespace FLVCore {

// One cue point as AMF0: with marker, the name as an AMF0 string value (else
// just its form-2 string, as a property key); then an ECMA array of "name",
// "time" (timeMs / 1000), "type" ("navigation" or "event") and, with
// parameters, "parameters" (an ECMA array of the pairs in order).  The
// writer fails for a parameter name longer than 65535 bytes, which AMF0
// cannot carry as a key.
void WriteCuePointAMF(const CuePoint& cue, std::string_view name, AMFWriter& writer,
                      bool withMarker, uint64_t timeMs);

// The onXMPData body: "onXMPData", then an ECMA array holding "liveXML".
void WriteXMPDataAMF(std::string_view xmp, AMFWriter& writer);

}  // namespace FLVCore
