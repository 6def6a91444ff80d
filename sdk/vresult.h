// Result codes of the host interfaces.  0 is success; the top four bits give
// the class (0xC failure, 0x4 a status that is not a failure), the next twelve
// a group and the low sixteen the code within the group.
#pragma once

#include "sdk/vtypes.h"

inline constexpr VResult kVOk = 0;

inline constexpr VResult kVErrOutOfMemory = 0xc0010001;
inline constexpr VResult kVErrException = 0xc0010005;
inline constexpr VResult kVErrVideoStream = 0xc0020002;
inline constexpr VResult kVErrAudioStream = 0xc0030002;
// A codec description asked to build its properties without a vault.
inline constexpr VResult kVWarnNoVault = 0x40020003;
inline constexpr VResult kVWarnMarkerTypeUnsupported = 0x40040001;
inline constexpr VResult kVErrCreateFailed = 0xc0050001;
inline constexpr VResult kVErrStartFailed = 0xc0050002;
inline constexpr VResult kVErrNotReady = 0xc0050003;
inline constexpr VResult kVWarnUnknownInfo = 0x40050004;
inline constexpr VResult kVWarnNotSupported = 0x40050005;
inline constexpr VResult kVErrBadStreamKind = 0xc0050006;
inline constexpr VResult kVWarnStreamExists = 0x40050009;
inline constexpr VResult kVWarnNoCodecObject = 0x4005000a;
inline constexpr VResult kVWarnSparkPreset = 0x40050019;
inline constexpr VResult kVErrPresetLoad = 0xc0060002;
inline constexpr VResult kVErrCodecIncompatible = 0xc0060005;
inline constexpr VResult kVErrNullPointer = 0xc0080001;
inline constexpr VResult kVErrOutOfRange = 0xc0080002;
inline constexpr VResult kVErrBadData = 0xc0080003;
inline constexpr VResult kVErrNoServices = 0xc0090001;
inline constexpr VResult kVErrNoErrorManager = 0xc0090003;
inline constexpr VResult kVErrDiskFull = 0xc00b0002;
inline constexpr VResult kVErrFileOpen = 0xc00c0001;
inline constexpr VResult kVErrFileRead = 0xc00c0002;
inline constexpr VResult kVErrNoStream = 0xc00c0003;
// Writing to a file failed for a reason other than a full disk (the write
// stream and file port report it; the plug-in passes it on).
inline constexpr VResult kVErrFileWrite = 0xc00c0004;
inline constexpr VResult kVErrPropertyType = 0xc00d0002;
inline constexpr VResult kVWarnNoInterface = 0x400d0001;
inline constexpr VResult kVWarnNotImplemented = 0x400d0004;
inline constexpr VResult kVErrPresetParse = 0xc0150002;
inline constexpr VResult kVWarnGeneric = 0x40000001;
inline constexpr VResult kVErrGeneric = 0xffffffff;

constexpr bool VFailed(VResult r) { return (r >> 28) == 0xC || r == kVErrGeneric; }
constexpr bool VSucceeded(VResult r) { return !VFailed(r); }
