// Status codes of the FLV core.  Every operation of the engine returns 0 for
// success or one of these values (in a signed 32-bit result); results of the
// destination and of the host write stream pass through unchanged.
#pragma once

#include <cstdint>

namespace FLVCore {

using Status = int32_t;

inline constexpr Status kOk = 0;
inline constexpr Status kNoPacket = static_cast<Status>(0xdead0001);  // no packet given
inline constexpr Status kStreamIndexOutOfRange = static_cast<Status>(0xdead0002);
inline constexpr Status kSourceHasNoStreams = static_cast<Status>(0xdead0005);
inline constexpr Status kNoListener = static_cast<Status>(0xdead0007);  // notification bus
inline constexpr Status kCancelled = static_cast<Status>(0xdead000b);
inline constexpr Status kUnbalancedRelease = static_cast<Status>(0xdead000e);
inline constexpr Status kFileBusy = static_cast<Status>(0xdead000f);
inline constexpr Status kPermissionDenied = static_cast<Status>(0xdead0010);  // or read-only
inline constexpr Status kCannotOpen = static_cast<Status>(0xdead0011);
inline constexpr Status kDiskFull = static_cast<Status>(0xdead0013);
inline constexpr Status kShortWrite = static_cast<Status>(0xdead0015);
inline constexpr Status kUnknownMetadataKey = static_cast<Status>(0xdead0016);
inline constexpr Status kFileNotFound = static_cast<Status>(0xdead0019);
// No engine, no length pointer, a packet the queue would not take, script
// data that cannot be built, or sound pushed past its declared length after
// the MP3 encoder gave out its last frames.
inline constexpr Status kRefused = static_cast<Status>(0xdead001a);

inline constexpr Status kBadParameter = -50;
inline constexpr Status kOutOfMemory = -108;  // also a codec failure
inline constexpr Status kJobCancelled = -128;

}  // namespace FLVCore
