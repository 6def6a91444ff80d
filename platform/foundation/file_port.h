// A file of the operating system opened for the host's streams.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace Quarry {

class BRISK_PLATFORM_API CFilePortEx {
 public:
  // Access modes.
  static constexpr int32_t kAccessRead = 0;       // existing file, read only
  static constexpr int32_t kAccessWrite = 1;      // created or truncated, write only
  static constexpr int32_t kAccessReadWrite = 2;  // created when missing, kept otherwise
  // Flags.
  static constexpr int32_t kFlagExclusive = 1;  // creating fails when the file exists

  CFilePortEx(int32_t accessMode, int32_t flags);
  CFilePortEx(const CFilePortEx&) = delete;
  CFilePortEx& operator=(const CFilePortEx&) = delete;
  virtual ~CFilePortEx();  // closes the file

  // 0 when the file is open; kVErrFileOpen otherwise (LastErrno tells why);
  // kVErrNullPointer for a null path; kVErrBadData when already open or for
  // an unknown access mode.
  VResult Open(const char16_t* path);
  VResult Open(const char* utf8Path);
  VResult Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to count bytes at offset; *got is what was read (0 at the end).
  VResult ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got);
  // Writes all count bytes at offset: kVErrDiskFull when the disk or quota
  // is full, kVErrFileWrite for any other failure.  A pipe takes the bytes
  // that continue what was written; an offset elsewhere fails there.
  VResult WriteAt(uint64_t offset, const void* data, size_t count);
  VResult GetSize(uint64_t* size) const;
  VResult Truncate(uint64_t size);

  int LastErrno() const { return lastErrno_; }
  const std::string& Path() const { return path_; }

 private:
  int32_t access_;
  int32_t flags_;
  int fd_ = -1;
  int lastErrno_ = 0;
  // The end of what was written in order: a pipe or a terminal takes writes
  // only there, so WriteAt at that offset goes on with plain writes.
  uint64_t sequentialEnd_ = 0;
  std::string path_;
};

}  // namespace Quarry
