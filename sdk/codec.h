// Codec descriptions, their input properties, the host encoders' extra
// interfaces and the preset manager.
#pragma once

#include "sdk/host_records.h"
#include "sdk/ivunknown.h"
#include "sdk/properties.h"

// Named only, because the interfaces below pass these types by pointer. Code that calls through an
// IVTimeline or StreamContext pointer must include the definition itself.
class IVTimeline;
// Defined further down, but IVCodecInfo::ApplySettings needs the name first.
class HostPreset;
class StreamContext;
namespace Quarry {
// Has to stay inside Quarry: the same name at global scope would be a different type, and the
// preset methods below would not accept the real stream.
class CWriteStream;
}

// A packet from an encoder: (payload, size, flags, time, user data).  The
// FLV core's packets carry milliseconds, the host encoders' microseconds.
using VPacketCallback = void(VCALL*)(const uint8_t* payload, uint32_t size, uint32_t flags,
                                     uint64_t time, void* user);

// VGuid runs at compile time, so a bad digit or misplaced hyphen stops the build. A wrong but
// well-formed digit compiles, and QueryInterface then misses the interface.
inline constexpr _VGUID IID_IVInputProperties = VGuid("5981E09E-0B23-40FD-B757-F192BBC93195");
inline constexpr _VGUID IID_IVInputProperties2 = VGuid("ECFEEFB0-D473-47C2-8E90-D92D5E571B65");

// What a codec expects of its input, in slot order.
class IVInputProperties : public IVUnknown {
 public:
  // Vtable slot 3, since IVUnknown takes 0 to 2. The methods run on without a gap to
  // GetInputOption in slot 32, so a new one in between would shift all that follow.
  virtual VResult VCALL GetInputFlag(int32_t* flag) = 0;
  virtual VResult VCALL SetFrameSize(uint32_t width, uint32_t height) = 0;
  virtual VResult VCALL GetFrameSize(uint32_t* width, uint32_t* height) = 0;
  virtual VResult VCALL SetPixelFormat(uint32_t format) = 0;
  virtual VResult VCALL GetPixelFormat(uint32_t* format) = 0;
  // A float only approximates NTSC rates: 30000/1001 becomes about 29.97003. VideoOutputProperties
  // keeps numerator and denominator apart, so take an exact rate from there.
  virtual VResult VCALL SetFrameRate(float framesPerSecond) = 0;
  virtual VResult VCALL GetFrameRate(float* framesPerSecond) = 0;
  virtual VResult VCALL SetVideoOption(int32_t value) = 0;
  virtual VResult VCALL GetVideoOption(int32_t* value) = 0;
  // HostTime goes by value and its kind says which union member counts, so set both. A frame at 25
  // per second is kind 0 with milliseconds 40, or kind 1 with ticks 400000.
  virtual VResult VCALL SetVideoDuration(HostTime duration) = 0;
  virtual VResult VCALL GetVideoDuration(HostTime* duration) = 0;
  virtual VResult VCALL SetVideoSwitch(uint8_t value) = 0;
  virtual VResult VCALL GetVideoSwitch(uint8_t* value) = 0;
  virtual VResult VCALL SetChannelLayout(uint32_t layout) = 0;
  virtual VResult VCALL GetChannelLayout(uint32_t* layout) = 0;
  virtual VResult VCALL SetAudioCount(int32_t count) = 0;
  virtual VResult VCALL GetAudioCount(int32_t* count) = 0;
  virtual VResult VCALL SetBitsPerSample(uint32_t bits) = 0;
  virtual VResult VCALL GetBitsPerSample(uint32_t* bits) = 0;
  virtual VResult VCALL SetSampleRate(uint32_t rate) = 0;
  virtual VResult VCALL GetSampleRate(uint32_t* rate) = 0;
  virtual VResult VCALL SetAudioOptionA(int32_t value) = 0;
  virtual VResult VCALL GetAudioOptionA(int32_t* value) = 0;
  virtual VResult VCALL SetAudioOptionB(int32_t value) = 0;
  virtual VResult VCALL GetAudioOptionB(int32_t* value) = 0;
  virtual VResult VCALL SetAudioDuration(HostTime duration) = 0;
  virtual VResult VCALL GetAudioDuration(HostTime* duration) = 0;
  virtual VResult VCALL SetAudioOptionC(int32_t value) = 0;
  virtual VResult VCALL GetAudioOptionC(int32_t* value) = 0;
  virtual VResult VCALL GetInputOption(int32_t* value) = 0;

 protected:
  // Protected, so delete through this pointer does not compile and holders let go with Release.
  // Making it virtual would add two vtable entries under the Itanium C++ ABI and push
  // SetAspectRatio of the derived interface from slot 33 to 35.
  ~IVInputProperties() = default;
};

// The extension that adds the pixel aspect ratio and the host sample-size
// code; its slots follow those of IVInputProperties in the same vtable.
class IVInputProperties2 : public IVInputProperties {
 public:
  virtual VResult VCALL SetAspectRatio(uint32_t numerator, uint32_t denominator) = 0;
  virtual VResult VCALL GetAspectRatio(uint32_t* numerator, uint32_t* denominator) = 0;
  // Takes the host's code, not a number of bits; the bit count goes to SetBitsPerSample.
  virtual VResult VCALL SetAudioSampleSize(uint32_t code) = 0;
  virtual VResult VCALL GetAudioSampleSize(uint32_t* code) = 0;

 protected:
  ~IVInputProperties2() = default;
};

inline constexpr _VGUID IID_IVCodecInfo = VGuid("D689F0B4-5AB3-48A8-AC75-3A27F8185F0C");
// Separate from the base id because only objects that answer to it have slots 27 to 29. Query for
// it rather than casting an IVCodecInfo pointer.
inline constexpr _VGUID IID_IVCodecInfo2 = VGuid("1F65A504-CAAF-4CF6-BC18-52433DB515FB");

// One codec: its names, properties, input properties and, for the host's
// encoders, the pass and sample operations.  Slot order is fixed.
class IVCodecInfo : public IVUnknown {
 public:
  virtual VResult VCALL GetSupportedFormatCount(uint32_t* count) = 0;
  // Length counts the terminator.
  virtual VResult VCALL GetSupportedFormatName(uint32_t index, VWChar* buffer,
                                               uint32_t* length) = 0;
  virtual VResult VCALL SelectSupportedFormat(uint32_t index) = 0;
  // Length without the terminator.
  virtual VResult VCALL GetCodecName(VWChar* buffer, uint32_t* length) = 0;
  // Holds a place in the vtable; the number in the name is its slot, counting QueryInterface as 0.
  // The four methods above take 3 to 6, so this is 7. Without it GetCodecID would move from 8 to 7
  // and callers built for the fixed order would reach the wrong method.
  virtual VResult VCALL Reserved7() = 0;
  // 1 the own VP6, 0 the own MP3, a FourCC for a host codec.
  virtual VResult VCALL GetCodecID(uint32_t* id) = 0;
  virtual VResult VCALL Reserved9() = 0;
  virtual VResult VCALL GetCodecFlags(uint32_t a, uint32_t b, uint32_t* flags) = 0;
  // Hands out the base interface. For the aspect ratio or sample-size code, query the result for
  // IID_IVInputProperties2 and expect kVWarnNoInterface from an object without it.
  virtual VResult VCALL GetInputProperties(uint32_t kind, uint32_t index,
                                           IVInputProperties** properties) = 0;
  virtual VResult VCALL GetPropertyVault(IVPropertyVault** vault) = 0;
  virtual VResult VCALL BeginPass(uint32_t pass) = 0;
  virtual VResult VCALL EndPass(uint32_t pass, uint32_t flags, uint32_t value) = 0;
  // A host encoder takes one frame (kind 1) or audio buffer (kind 0).
  virtual VResult VCALL EncodeSample(uint32_t kind, uint32_t index, void** data,
                                     uint32_t* byteCount, uint32_t* formatWord, uint32_t last,
                                     HostTime time) = 0;
  virtual VResult VCALL Reserved16() = 0;
  virtual VResult VCALL Reserved17() = 0;
  virtual VResult VCALL Reserved18() = 0;
  virtual VResult VCALL GetTimeline(IVTimeline** timeline) = 0;
  virtual VResult VCALL PassHostValue(void* value) = 0;
  virtual VResult VCALL SetOutputPath(const VWChar* path) = 0;
  virtual VResult VCALL GetOutputPath(VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL Reserved23() = 0;
  virtual VResult VCALL Reserved24() = 0;
  virtual VResult VCALL ApplySettings(HostPreset* preset) = 0;
  // (capability code, query argument, buffer or null, out size, second
  // value or null, second size or null).  The query argument is the pointer
  // the host gave the writer's capability query, handed on unchanged.
  virtual VResult VCALL GetCapability(uint32_t type, void* argument, void* data, uint32_t* size,
                                      void* secondValue, uint32_t* secondSize) = 0;

 protected:
  ~IVCodecInfo() = default;
};

class IVCodecInfo2 : public IVCodecInfo {
 public:
  // Continues straight after GetCapability, slot 26. A method appended to IVCodecInfo would
  // therefore displace these three.
  virtual VResult VCALL Reserved27() = 0;
  virtual VResult VCALL Reserved28() = 0;
  virtual VResult VCALL Reserved29() = 0;

 protected:
  ~IVCodecInfo2() = default;
};

inline constexpr _VGUID IID_IVCodecOutputProperties = VGuid("9BAF9363-6F7E-4E2E-B462-DCD3A9A7CA2D");

class IVCodecOutputProperties : public IVUnknown {
 public:
  // Fills a record the caller provides, whose size field declares 96 bytes. Its bitRate is a
  // double in bits per second, so 400 kbit/s is 400000.0, and bitRateValid stands beside it as a
  // separate byte.
  virtual VResult VCALL GetVideoOutputProperties(VideoOutputProperties* record) = 0;
  // The record's channelLayout is a code, not a count: 3 means two channels and 4 means one. Map
  // it before computing buffer sizes.
  virtual VResult VCALL GetAudioOutputProperties(AudioOutputProperties* record) = 0;

 protected:
  ~IVCodecOutputProperties() = default;
};

inline constexpr _VGUID IID_IVFLVAdvancedVideoCodec = VGuid("1D6C63EC-F235-462D-A54B-A1684E33E3F5");

class IVFLVAdvancedVideoCodec : public IVUnknown {
 public:
  virtual VResult VCALL SetContainerFormat(uint32_t formatFourCC) = 0;
  virtual VResult VCALL PreparePass(uint32_t pass) = 0;
  virtual VResult VCALL Reserved5() = 0;
  // The user pointer comes back as the last argument of the callback, so what it points to must
  // live as long as packets can arrive. The time unit depends on the encoder: 40 ms arrives as 40
  // from the FLV core and as 40000 from a host encoder.
  virtual VResult VCALL SetPacketCallback(VPacketCallback callback, void* user) = 0;
  virtual VResult VCALL GetVideoOutputProperties(VideoOutputProperties* record) = 0;
  virtual VResult VCALL BuildVideoProperties(uint32_t refresh) = 0;
  virtual VResult VCALL SetHostCallback(StreamContext* host) = 0;
  virtual VResult VCALL GetHostCallback(StreamContext** host) = 0;
  virtual VResult VCALL RegisterCallbacks() = 0;
  virtual VResult VCALL UnregisterCallbacks() = 0;

 protected:
  ~IVFLVAdvancedVideoCodec() = default;
};

inline constexpr _VGUID IID_AdvancedAudioCodec = VGuid("026D50E3-612A-46D4-A527-41B95203A01F");

// Resembles IVFLVAdvancedVideoCodec but is not interchangeable with it: with no reserved method
// here, SetPacketCallback is slot 5 instead of 6, and the output properties are slot 6 instead of
// 7.
class AdvancedAudioCodec : public IVUnknown {
 public:
  virtual VResult VCALL SetContainerFormat(uint32_t formatFourCC) = 0;
  virtual VResult VCALL PreparePass(uint32_t pass) = 0;
  virtual VResult VCALL SetPacketCallback(VPacketCallback callback, void* user) = 0;
  virtual VResult VCALL GetAudioOutputProperties(AudioOutputProperties* record) = 0;

 protected:
  ~AdvancedAudioCodec() = default;
};

inline constexpr _VGUID IID_IVCodecIterator = VGuid("D26ECE35-11C5-42F6-97D9-930458FF21EC");

class IVCodecIterator : public IVUnknown {
 public:
  virtual VResult VCALL GetCategoryCount(uint32_t* count) = 0;
  virtual VResult VCALL GetCategoryName(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // Formats are counted per category, so a format is named by the pair of category and index.
  // Codecs have one flat index that needs no category.
  virtual VResult VCALL GetFormatCount(uint32_t category, uint32_t* count) = 0;
  virtual VResult VCALL GetFormatName(uint32_t category, uint32_t index, VWChar* buffer,
                                      uint32_t* length) = 0;
  // Gives the bound for CreateCodecInfo. Release each codec created while walking the list, or its
  // reference leaks.
  virtual VResult VCALL GetCodecCount(uint32_t* count) = 0;
  // 0 on success; the codec comes with one reference.
  virtual VResult VCALL CreateCodecInfo(uint32_t index, IVCodecInfo** codec) = 0;

 protected:
  ~IVCodecIterator() = default;
};

// A host preset applied to a writer and its codecs.
class HostPreset : public IVUnknown {
 public:
  // The codec id of the stream of that kind as decimal text.
  virtual VResult VCALL GetCodecIdText(uint32_t kind, VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL GetMultiplexerVault(IVPropertyVault** vault) = 0;
  // Returns the count itself, not a VResult as its neighbours do: 0 means no streams, not success.
  virtual uint32_t VCALL GetStreamCount() = 0;
  // Turns a stream position into the kind that GetCodecIdText and GetCodecVault expect. With two
  // streams, ask for positions 0 and 1 and pass on the kinds received, not the positions.
  virtual VResult VCALL GetStreamKind(uint32_t index, uint32_t* kind) = 0;
  virtual VResult VCALL GetCodecVault(uint32_t kind, IVPropertyVault** vault) = 0;

 protected:
  ~HostPreset() = default;
};

// The host's preset writer, from the preset reader library's
// VGetPresetReader.  Operations in declaration order.
class PresetReader : public IVUnknown {
 public:
  virtual VResult VCALL Begin() = 0;
  virtual VResult VCALL SetName(const VWChar* name) = 0;
  virtual VResult VCALL SetFormatName(const VWChar* name) = 0;
  virtual VResult VCALL SetVersion(const VWChar* version) = 0;
  virtual VResult VCALL SetWriterProperties(IVPropertyVault* vault) = 0;
  virtual VResult VCALL SetStreamCount(uint32_t count) = 0;
  virtual VResult VCALL SetStreamKind(uint32_t index, uint32_t kind) = 0;
  // Addressed by stream position, while SetCodecId and SetCodecProperties go by kind. If stream 0
  // has kind 1, its own properties use 0 and its codec's use 1.
  virtual VResult VCALL SetStreamProperties(uint32_t index, IVPropertyVault* vault) = 0;
  virtual VResult VCALL SetCodecId(uint32_t kind, const VWChar* id) = 0;
  virtual VResult VCALL SetCodecProperties(uint32_t kind, IVPropertyVault* vault) = 0;
  virtual VResult VCALL SetMultiplexerProperties(IVPropertyVault* vault) = 0;
  virtual VResult VCALL WritePreset(HostPreset* target) = 0;
  virtual VResult VCALL SetDeinterlace(uint8_t on) = 0;
  // rect: left, top, right, bottom.
  virtual VResult VCALL SetCrop(uint8_t enabled, const uint32_t* rect, uint8_t enabled2) = 0;

 protected:
  ~PresetReader() = default;
};

using VGetPresetReaderFn = VResult(VCALL*)(PresetReader** reader, void* services);

inline constexpr _VGUID IID_IVProfileManager = VGuid("8BE6F5AD-2B42-4D4D-AD0B-EDF268504FD5");
inline constexpr _VGUID IID_IVProfileManager1 = VGuid("5E54B373-7C81-41D2-9706-0F0D87D0594F");

class IVProfileManager : public IVUnknown {
 public:
  virtual VResult VCALL GetSystemPresetCount(uint32_t* count) = 0;
  virtual VResult VCALL GetSystemPresetName(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // Delivers the preset through a stream the caller supplies, so it needs no length query first,
  // unlike the name.
  virtual VResult VCALL GetSystemPresetData(uint32_t index, Quarry::CWriteStream* stream) = 0;
  virtual VResult VCALL GetPresetExtensionCount(uint32_t* count) = 0;
  virtual VResult VCALL GetPresetExtension(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // The target is a plain pointer, not an out parameter: the caller must already have a preset
  // object to load into.
  virtual VResult VCALL LoadPreset(const VWChar* path, HostPreset* target) = 0;

 protected:
  ~IVProfileManager() = default;
};

// Adds slots 9 to 13 after LoadPreset in slot 8. Ask for them with IID_IVProfileManager1, because
// an object may offer the base interface alone.
class IVProfileManager1 : public IVProfileManager {
 public:
  virtual VResult VCALL GetImportExtensionCount(uint32_t* count) = 0;
  virtual VResult VCALL GetImportExtension(uint32_t index, VWChar* buffer, uint32_t* length) = 0;
  // Each bound carries its own kind, so convert both to one unit before comparing: 2000 in
  // milliseconds and 20000000 in ticks are both two seconds.
  virtual VResult VCALL ImportCuePoints(const VWChar* path, IVTimeline* sink, const HostTime* start,
                                        const HostTime* end) = 0;
  // Takes the preset first and the destination second; WritePresetFile has them the other way
  // round and takes a path instead of a stream.
  virtual VResult VCALL SavePreset(HostPreset* preset, Quarry::CWriteStream* stream) = 0;
  virtual VResult VCALL WritePresetFile(const VWChar* path, HostPreset* preset) = 0;

 protected:
  ~IVProfileManager1() = default;
};
