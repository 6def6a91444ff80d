// The writer side of the host SDK: push writers, their streams, timeline,
// multiplexer and metadata objects.  Slot orders are fixed by the host.
#pragma once

#include "sdk/codec.h"
#include "sdk/host_records.h"
#include "sdk/ivunknown.h"
#include "sdk/properties.h"

// The interfaces refer to one another through pointers, so these declarations suffice and IVWriter
// can stand before the classes it hands out.
class IVMedia;
class IVMetaData;
class IVMultiplexer;
class IVTimeline;

// An iid is compared field by field with the one the other side asks for, so a changed digit makes
// QueryInterface refuse the interface without any compile error. An interface that derives from
// IVWriter2 still has an iid of its own.
inline constexpr _VGUID IID_IVPushWriter = VGuid("2119EE57-0EEA-470F-AE16-BF0590B403E2");
inline constexpr _VGUID IID_IVPushWriter2 = VGuid("EF63E410-4AC3-4FB1-8DCB-C9197139B86E");
inline constexpr _VGUID IID_IVPushWriter4 = VGuid("061B0DD6-D1A9-4B0C-8BF1-F2CBF73DA039");
inline constexpr _VGUID IID_IVWriter = VGuid("6DCDD2CA-746C-4AF7-B8B7-F38F230EBD95");
inline constexpr _VGUID IID_IVWriter2 = VGuid("17118C11-1CAD-45D4-8518-C5055ECF46E5");
inline constexpr _VGUID IID_IVWriter4 = VGuid("3DC6FC25-4A29-47E8-AD01-DDB9C6993F90");
inline constexpr _VGUID IID_IVOutputProperties = VGuid("9BAF9363-6F7E-4E2E-B462-DCD3A9A7CA2C");
inline constexpr _VGUID IID_IVTimeline = VGuid("8EF13C3D-7386-4B80-ABCB-BB48F7F1C9AF");
inline constexpr _VGUID IID_IVMultiplexer = VGuid("894054E7-3C1B-41A2-802C-815811654BBE");
inline constexpr _VGUID IID_IVMedia = VGuid("2CA11B19-5553-4486-9CE7-90D3CEEFD2E3");
inline constexpr _VGUID IID_IVMetaData = VGuid("3AA59420-CCE3-4BA4-98FE-92EEDEA05DB7");
inline constexpr _VGUID IID_StreamsChanged = VGuid("B15B48D2-3CED-4AE2-B64E-92AF90209864");

// Container formats of a writer.
inline constexpr uint32_t kFormatFLV = VFourCC("FLVN");
// VFourCC puts the first character in the top byte: "F4VN" gives 0x4634564E and "F4VR" gives
// 0x46345652, so the two F4V codes differ in the low byte alone.
inline constexpr uint32_t kFormatF4V = VFourCC("F4VN");
inline constexpr uint32_t kFormatF4VReview = VFourCC("F4VR");

// Stream kinds.
inline constexpr uint32_t kStreamAudio = 0;
// A kind is not a codec flag: CodecInfoService marks audio and video with 0x40 and 0x80, so the
// two sets of numbers must not be mixed.
inline constexpr uint32_t kStreamVideo = 1;

// The host object that follows a writer's streams.
class StreamContext : public IVUnknown {
 public:
  virtual VResult VCALL OnStreamListChanged() = 0;
  virtual VResult VCALL OnStreamKindChecked(uint32_t kind) = 0;
  // A codec's properties changed in a way the host should show.
  virtual VResult VCALL OnPropertiesChanged() = 0;

 protected:
  // Protected here and in the interfaces below: a holder cannot delete an object through the
  // interface pointer and has to give it up with Release, which leaves the end of the object to
  // its reference count.
  ~StreamContext() = default;
};

// The stream-list notification face of a stream context.
class StreamsChangedSink : public IVUnknown {
 public:
  virtual VResult VCALL Notify(uint32_t what) = 0;

 protected:
  ~StreamsChangedSink() = default;
};

// The order of the pure virtual methods is the order of the slots the host calls. IVPushWriter's
// own methods follow these, so a method inserted or moved here would also shift the slots there.
class IVWriter : public IVUnknown {
 public:
  virtual VResult VCALL GetFormatCount(uint32_t* count) = 0;
  virtual VResult VCALL GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL GetFormatFourCC(uint32_t index, uint32_t* fourcc) = 0;
  virtual VResult VCALL GetFileExtension(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // Takes an index, while the kFormat constants are codes. A caller that has a code first looks
  // for its index, from 0 up to GetFormatCount, with GetFormatFourCC.
  virtual VResult VCALL SetFormat(uint32_t index) = 0;
  virtual VResult VCALL GetFormat(uint32_t* index) = 0;
  virtual VResult VCALL SetPropertyNotifier(void* notifier, void* context) = 0;
  virtual VResult VCALL GetStreamCount(uint32_t* count) = 0;
  virtual VResult VCALL GetStreamName(uint32_t kind, VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL CreateMedia(uint32_t kind, IVMedia** media) = 0;
  virtual VResult VCALL GetMetaData(IVMetaData** metadata) = 0;
  virtual VResult VCALL GetMultiplexer(IVMultiplexer** multiplexer) = 0;
  virtual VResult VCALL AttachHostObject(IVUnknown* object) = 0;
  virtual VResult VCALL SetOutputPath(const VWChar* path) = 0;
  virtual VResult VCALL CreateProfileManager(IVProfileManager** manager) = 0;
  virtual VResult VCALL GetTimeline(IVTimeline** timeline) = 0;
  virtual VResult VCALL PassToVideoCodec(void* value) = 0;
  virtual VResult VCALL ApplyPreset(HostPreset* preset) = 0;
  virtual VResult VCALL GetPassCount(uint32_t kind, uint32_t* count) = 0;
  // The query argument is the host's pointer: code 0x400000 reads the 32-bit
  // pass number behind it, and the codes answered by a stream's codec hand it
  // on as it came.
  virtual VResult VCALL QueryCapability(uint32_t code, void* argument, void* buffer, uint32_t* size,
                                        void* secondValue, uint32_t* secondSize) = 0;
  // The multiplexer, media and metadata interfaces declare this same signature, so a class that
  // implemented two of them would answer both with a single override.
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;

 protected:
  ~IVWriter() = default;
};

class IVPushWriter : public IVWriter {
 public:
  virtual VResult VCALL BeginWrite(uint32_t pass) = 0;
  // kind 1 video, 0 audio; formatWord: for video the source row bytes.
  virtual VResult VCALL PushData(uint32_t kind, uint32_t index, void** data, uint32_t* byteCount,
                                 uint32_t* formatWord, HostTime* time, uint32_t last) = 0;
  virtual VResult VCALL EndWrite(uint32_t pass, uint32_t flags, uint32_t value) = 0;
  virtual VResult VCALL GetInputProperties(uint32_t kind, uint32_t index,
                                           IVInputProperties** properties) = 0;

 protected:
  ~IVPushWriter() = default;
};

// Derives from IVUnknown and not from IVWriter, so the two are unrelated types: a holder of one
// gets the other through QueryInterface, not through a static_cast. An object with both faces has
// two IVUnknown bases and must answer IID_IVUnknown with the same one each time.
class IVWriter2 : public IVUnknown {
 public:
  virtual VResult VCALL SetStreamContext(StreamContext* context) = 0;
  virtual VResult VCALL GetStreamContext(StreamContext** context) = 0;
  // The reserved methods hold their places in the method table: without these two, the host's call
  // of GetOutputFileCount would land on another method.
  virtual VResult VCALL Writer2ReservedA() = 0;
  virtual VResult VCALL Writer2ReservedB() = 0;
  virtual VResult VCALL GetOutputFileCount(uint32_t* count) = 0;
  virtual VResult VCALL GetOutputFileName(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL GetActualOutputPath(VWChar* buffer, uint32_t* length) = 0;

 protected:
  ~IVWriter2() = default;
};

// Extends IVWriter2, as IVPushWriter4 does. A class that implements both carries two copies of the
// IVWriter2 face, so a cast to IVWriter2 has to go through one of them by name, while one override
// of each shared method serves both.
class IVPushWriter2 : public IVWriter2 {
 public:
  // A signed 64-bit count, so an estimate of 5000000000 bytes fits, where uint32_t would end at
  // 4294967295.
  virtual VResult VCALL GetEstimatedDataSize(int64_t* bytes) = 0;
  virtual VResult VCALL GetEstimatedFileSize(int64_t* bytes) = 0;
  virtual VResult VCALL PushWriter2Reserved() = 0;

 protected:
  ~IVPushWriter2() = default;
};

class IVPushWriter4 : public IVWriter2 {
 public:
  virtual VResult VCALL FinishPass(uint32_t pass, uint32_t flags, uint32_t value) = 0;

 protected:
  ~IVPushWriter4() = default;
};

class IVWriter3 : public IVUnknown {
 public:
  virtual VResult VCALL Writer3Reserved() = 0;
  virtual VResult VCALL GetSummary(const char* category, VWChar* buffer, uint32_t* length) = 0;

 protected:
  ~IVWriter3() = default;
};

class IVWriter4 : public IVUnknown {
 public:
  virtual VResult VCALL WriteXMPMetadata(int32_t size) = 0;

 protected:
  ~IVWriter4() = default;
};

class IVOutputProperties : public IVUnknown {
 public:
  virtual VResult VCALL GetOutputCount(uint32_t* count) = 0;
  // The kind is the second argument and the first is unused; both are uint32_t, so the compiler
  // accepts them swapped. The answer is a single byte: a wider variable behind the pointer would
  // keep its other bytes.
  virtual VResult VCALL HasStream(uint32_t unused, uint32_t kind, uint8_t* has) = 0;
  // The record tells its own size, which the caller sets beforehand. CFLVCodecInfo fills records
  // of this type too and writes a field only where that size has room for it.
  virtual VResult VCALL GetVideoOutputProperties(uint32_t index, VideoOutputProperties* record) = 0;
  virtual VResult VCALL GetAudioOutputProperties(uint32_t index, AudioOutputProperties* record) = 0;
  virtual VResult VCALL OutputPropertiesReservedA() = 0;
  virtual VResult VCALL OutputPropertiesReservedB() = 0;

 protected:
  ~IVOutputProperties() = default;
};

class IVTimeline : public IVUnknown {
 public:
  virtual VResult VCALL AddMarker(const HostMarker* marker, const HostTime* time) = 0;
  virtual VResult VCALL GetMarkerCount(uint32_t* count) = 0;
  virtual VResult VCALL RemoveMarker(uint32_t index) = 0;
  // Null buffer: *size only (the bytes of the marker's flat copy).
  virtual VResult VCALL GetMarker(uint32_t index, void* buffer, uint32_t* size, HostTime* time) = 0;
  virtual VResult VCALL SupportsMarkerType(uint32_t type, uint32_t unused, uint8_t* supported) = 0;

 protected:
  ~IVTimeline() = default;
};

class IVMultiplexer : public IVUnknown {
 public:
  virtual VResult VCALL ReservedA() = 0;
  virtual VResult VCALL ReservedB() = 0;
  virtual VResult VCALL ReservedC() = 0;
  virtual VResult VCALL ReservedD() = 0;
  virtual VResult VCALL ReservedE() = 0;
  virtual VResult VCALL ReservedF() = 0;
  virtual VResult VCALL ReservedG() = 0;
  virtual VResult VCALL ReservedH() = 0;
  virtual VResult VCALL AddStream(IVMedia* stream) = 0;
  virtual VResult VCALL GetStreamCount(uint32_t* count) = 0;
  // Takes a stream kind, where GetStream takes a position: 0 means audio here but the first entry
  // there, whatever its kind. RemoveStream goes by kind too.
  virtual VResult VCALL GetStreamByKind(uint32_t kind, IVMedia** stream) = 0;
  virtual VResult VCALL GetStream(uint32_t index, IVMedia** stream) = 0;
  virtual VResult VCALL RemoveStream(uint32_t kind) = 0;
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;
  virtual VResult VCALL GetInfo(uint32_t type, uint32_t unused, void* buffer, uint32_t* size) = 0;

 protected:
  ~IVMultiplexer() = default;
};

class IVMedia : public IVUnknown {
 public:
  virtual VResult VCALL GetCodecCount(uint32_t* count) = 0;
  // record: the host's codec-name record (a pointer to byte 16 at byte 0,
  // a name count at byte 8, the UTF-16 name from byte 32).
  virtual VResult VCALL GetSelectedCodecName(void* record, void* required) = 0;
  virtual VResult VCALL GetCodec(uint32_t index, IVCodecInfo** codec) = 0;
  virtual VResult VCALL SelectCodec(IVCodecInfo* codec) = 0;
  virtual VResult VCALL GetSelectedCodec(IVCodecInfo** codec) = 0;
  virtual VResult VCALL GetStreamKind(uint32_t* kind) = 0;
  virtual VResult VCALL ReservedA() = 0;
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;

 protected:
  ~IVMedia() = default;
};

class IVMetaData : public IVUnknown {
 public:
  virtual VResult VCALL ReservedA() = 0;
  virtual VResult VCALL ReservedB(void* value) = 0;
  // An override has to repeat this parameter list exactly; with another list it would be a new
  // method, and the class would stay abstract.
  virtual VResult VCALL ReservedC(uint32_t a, uint32_t b, void* c, uint32_t d, uint32_t e, void* f,
                                  uint32_t g, void* h) = 0;
  virtual VResult VCALL ReservedD() = 0;
  virtual VResult VCALL ReservedE() = 0;
  virtual VResult VCALL ReservedF() = 0;
  virtual VResult VCALL GetInfo(uint32_t type, uint32_t unused, void* buffer, uint32_t* size) = 0;
  virtual VResult VCALL SetValue(uint32_t value) = 0;
  virtual VResult VCALL GetValue(uint32_t* value) = 0;
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;
  virtual VResult VCALL GetSecondPropertyVault(IVPropertyVault** vault) = 0;

 protected:
  ~IVMetaData() = default;
};
