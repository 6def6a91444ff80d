#include "platform/foundation/file_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/foundation/strings.h"

namespace Quarry {

CFilePortEx::CFilePortEx(int32_t accessMode, int32_t flags) : access_(accessMode), flags_(flags) {}

CFilePortEx::~CFilePortEx() { Close(); }

VResult CFilePortEx::Open(const char16_t* path) {
  if (!path) return kVErrNullPointer;
  return Open(StringUtils::VUTF16ToPath(path).c_str());
}

VResult CFilePortEx::Open(const char* utf8Path) {
  if (!utf8Path) return kVErrNullPointer;
  if (fd_ >= 0) return kVErrBadData;
  int oflags = O_CLOEXEC;
  switch (access_) {
    case kAccessRead:
      oflags |= O_RDONLY;
      break;
    case kAccessWrite:
      oflags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case kAccessReadWrite:
      oflags |= O_RDWR | O_CREAT;
      break;
    default:
      return kVErrBadData;
  }
  if ((flags_ & kFlagExclusive) && (oflags & O_CREAT)) oflags |= O_EXCL;
  if (*utf8Path == 0) {
    lastErrno_ = ENOENT;
    return kVErrFileOpen;
  }
  const int fd = ::open(utf8Path, oflags, 0666);
  if (fd < 0) {
    lastErrno_ = errno;
    return kVErrFileOpen;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    lastErrno_ = EISDIR;
    return kVErrFileOpen;
  }
  fd_ = fd;
  path_ = utf8Path;
  return kVOk;
}

VResult CFilePortEx::Close() {
  if (fd_ < 0) return kVOk;
  const int r = ::close(fd_);
  fd_ = -1;
  if (r != 0) {
    // A delayed write error (NFS, quota) can first show at close.
    lastErrno_ = errno;
    return (lastErrno_ == ENOSPC || lastErrno_ == EDQUOT) ? kVErrDiskFull : kVErrFileWrite;
  }
  return kVOk;
}

VResult CFilePortEx::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got) {
  if (!got || (!buffer && count)) return kVErrNullPointer;
  *got = 0;
  if (fd_ < 0) return kVErrFileRead;
  auto* p = static_cast<char*>(buffer);
  while (*got < count) {
    const ssize_t n = ::pread(fd_, p + *got, count - *got, off_t(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastErrno_ = errno;
      return kVErrFileRead;
    }
    if (n == 0) break;
    *got += uint32_t(n);
  }
  return kVOk;
}

VResult CFilePortEx::WriteAt(uint64_t offset, const void* data, size_t count) {
  if (!data && count) return kVErrNullPointer;
  if (fd_ < 0) return kVErrFileWrite;
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, p + done, count - done, off_t(offset + done));
    // A stream that cannot seek takes the bytes that continue it.
    if (n < 0 && errno == ESPIPE && offset + done == sequentialEnd_)
      n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastErrno_ = errno;
      return (errno == ENOSPC || errno == EDQUOT) ? kVErrDiskFull : kVErrFileWrite;
    }
    if (n == 0) {
      lastErrno_ = ENOSPC;
      return kVErrDiskFull;
    }
    done += size_t(n);
    if (offset + done > sequentialEnd_) sequentialEnd_ = offset + done;
  }
  return kVOk;
}

VResult CFilePortEx::GetSize(uint64_t* size) const {
  if (!size) return kVErrNullPointer;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return kVErrFileRead;
  *size = uint64_t(st.st_size);
  return kVOk;
}

VResult CFilePortEx::Truncate(uint64_t size) {
  if (fd_ < 0) return kVErrFileWrite;
  if (::ftruncate(fd_, off_t(size)) != 0) {
    lastErrno_ = errno;
    return (errno == ENOSPC || errno == EDQUOT) ? kVErrDiskFull : kVErrFileWrite;
  }
  return kVOk;
}

}  // namespace Quarry
