/*
 * Lays integers out most significant byte first and passes them to the virtual Write, so a sink
 * has to supply that one primitive and a user flag. The stream sink zeroes errno before it opens,
 * writes or flushes and reads it when the call fails, so a stale code cannot be reported. Only
 * SetPosition changes position_; writing does not advance it. A stream opened from a path is
 * closed by the destructor, an adopted one is left open.
 */
#include "flvcore/destination.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/foundation/strings.h"

namespace FLVCore {

Status Destination::WriteU8(uint8_t value) { return Write(1, &value); }

Status Destination::WriteU16(uint16_t value) {
  const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
  return Write(2, b);
}

// 0x0012AB34 goes out as 12 AB 34.
Status Destination::WriteU24(uint32_t value) {
  const uint8_t b[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return Write(3, b);
}

Status Destination::WriteU32(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                        uint8_t(value)};
  return Write(4, b);
}

// Null counts as an empty string, and Write gets a valid pointer even then.
Status Destination::WriteString(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  return Write(static_cast<uint32_t>(n), text ? text : "");
}

Status Destination::SetPosition(int64_t position) {
  position_ = position;
  return kOk;
}

// Reads errno as it stands: the caller zeroes it before the operation and calls this before
// anything else can change it.
Status MapErrno(Status fallback) {
  switch (errno) {
    case 0:
      return kOk;
    case EPERM:
    case EACCES:
    case EROFS:
      return kPermissionDenied;
    case ENOENT:
      return kFileNotFound;
    case EBUSY:
      return kFileBusy;
    case ENOSPC:
      return kDiskFull;
    default:
      return fallback;
  }
}

uint16_t SwapBytes16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

// 0x11223344 becomes 0x11 | 0x2200 | 0x330000 | 0x44000000 = 0x44332211.
uint32_t SwapBytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
}

// A stream that failed without saying why still must not look like success.
static Status FailureStatus(Status fallback) {
  const Status s = MapErrno(fallback);
  return s == kOk ? fallback : s;
}

Status FILEDestination::Open(const char* path) {
  ownsFile_ = true;
  userFlag_ = 1;
  errno = 0;
  file_ = path ? std::fopen(path, "wb") : nullptr;
  if (file_) return kOk;
  return path ? FailureStatus(kCannotOpen) : kCannotOpen;
}

FILEDestination::FILEDestination(FILE* file, uint8_t userFlag)
    : file_(file), ownsFile_(false), userFlag_(userFlag) {}

FILEDestination::~FILEDestination() {
  if (ownsFile_ && file_) std::fclose(file_);
}

Status FILEDestination::Create(FILEDestination** out, const char* path) {
  if (!out) return kBadParameter;
  *out = nullptr;
  // The constructor is private, which rules out std::make_unique; the pointer deletes the sink
  // when Open fails.
  std::unique_ptr<FILEDestination> d(new FILEDestination());
  const Status s = d->Open(path);
  if (s == kOk) *out = d.release();
  return s;
}

Status FILEDestination::Create(FILEDestination** out, const std::u16string& path) {
  if (!out) return kBadParameter;
  *out = nullptr;
  std::unique_ptr<FILEDestination> d(new FILEDestination());
  const Status s = d->Open(Quarry::StringUtils::VUTF16ToPath(std::u16string_view(path)).c_str());
  if (s != kOk) return s;
  // Only this form sets the name; sinks from the other two return an empty GetName.
  d->name_ = path;
  *out = d.release();
  return kOk;
}

Status FILEDestination::Create(FILEDestination** out, FILE* file, uint8_t userFlag) {
  if (!out) return kBadParameter;
  *out = new FILEDestination(file, userFlag);
  return kOk;
}

Status FILEDestination::Write(uint32_t length, const void* bytes) {
  if (length == 0) return kOk;
  if (!file_ || !bytes) return kBadParameter;
  errno = 0;
  // With an item size of 1 the result counts bytes, so it compares directly with length.
  if (std::fwrite(bytes, 1, length, file_) == length) return kOk;
  return FailureStatus(kShortWrite);
}

Status FILEDestination::SetPosition(int64_t position) {
  if (file_) std::fseek(file_, static_cast<long>(position), SEEK_SET);
  position_ = position;
  return kOk;
}

Status FILEDestination::Finish() {
  if (!file_) return kOk;
  errno = 0;
  // The stream's error flag is sticky: ferror reports an earlier failed write even when this flush
  // succeeds.
  if (std::fflush(file_) == 0 && !std::ferror(file_)) return kOk;
  return FailureStatus(kShortWrite);
}

}  // namespace FLVCore
