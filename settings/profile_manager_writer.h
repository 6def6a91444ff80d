// What a preset manager needs of the push writer that created it.
//
// CFLVProfileManager is bound to one writer for its whole life (it holds a
// reference) and reaches the writer's codecs, multiplexer and properties
// only through this interface.  The push writer implements it beside its
// host interfaces; the operations with the same names and signatures as
// IVWriter's (AddRef, Release, GetFormatName, CreateMedia, GetMultiplexer,
// GetPropertyVault) are satisfied by the same members, so the writer only
// adds ConvertTime.  Tests drive the manager with a fake writer.
#pragma once

#include "sdk/host_records.h"
#include "sdk/writer.h"

class ProfileManagerWriter {
 public:
  virtual uint32_t VCALL AddRef() = 0;
  virtual uint32_t VCALL Release() = 0;
  // Format index 0 is "FLV".  Null buffer: *length only (units without the
  // terminator); kVErrOutOfRange above the last format.
  virtual VResult VCALL GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // A new media object (kind 0 audio, 1 video) for the writer's current
  // format, with one reference; its codec 0 is the plug-in's own codec.
  virtual VResult VCALL CreateMedia(uint32_t kind, IVMedia** media) = 0;
  // The writer's multiplexer with one added reference; its vault holds the
  // multiplexing type (property 250).
  virtual VResult VCALL GetMultiplexer(IVMultiplexer** multiplexer) = 0;
  // The writer's own property vault with one added reference.
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;
  // A host time in seconds times scale (scale 1000 gives milliseconds):
  // kind 0 milliseconds, 1 ticks of 100 ns, 2 hours/minutes/seconds/
  // milliseconds, 3 frames at the writer's source frame rate; any other
  // kind 0.
  virtual double ConvertTime(const HostTime& time, double scale) = 0;

 protected:
  ~ProfileManagerWriter() = default;
};
