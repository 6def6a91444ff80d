// Path, folder and file utilities of the foundation library.  Paths are
// UTF-16 at this interface and cross to the operating system as UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace Quarry {

namespace PathUtilities {

// The extension after the last '.' of the file name, without the dot; empty
// when the name has none (a leading dot of a hidden file is no extension).
BRISK_PLATFORM_API std::u16string RookGetFileExtension(const std::u16string& path);
// The path without its extension and dot; unchanged when there is none.
BRISK_PLATFORM_API std::u16string RemoveExtension(const std::u16string& path);
// The file name without folder and extension.
BRISK_PLATFORM_API std::u16string RookGetFileTitle(const std::u16string& path);
// The absolute folder that holds path (relative paths are taken from the
// working folder), with a trailing '/'.
BRISK_PLATFORM_API std::u16string RookGetFullFolderPath(const std::u16string& path);
// path with exactly one trailing '/'.
BRISK_PLATFORM_API std::u16string AddTrailingslash(const std::u16string& path);
// The folder for temporary files ($TMPDIR when it names a folder, else
// /tmp), with a trailing '/'.
BRISK_PLATFORM_API std::u16string RookGetTempFolder();
// folder + prefix + a unique part + extension.  The file is created empty
// (exclusively, readable and writable by the user only) so that the name is
// reserved and no other process can plant a file under it; empty on
// failure.
BRISK_PLATFORM_API std::u16string GetAutoFileName(const std::u16string& folder,
                                                  const std::u16string& prefix,
                                                  const std::u16string& extension);
// A new empty temporary file in RookGetTempFolder(), created as above.
BRISK_PLATFORM_API std::u16string RookGetTempFileName();

}  // namespace PathUtilities

namespace Folder {
// Bytes available to the user on the file system that holds path; 0 when
// it cannot be read.
BRISK_PLATFORM_API uint64_t GetFreeSpaceOnDisk(const std::u16string& path);
}  // namespace Folder

namespace FileUtils {
// fopen with a mode string ("rt" reads as "r": there is no text mode here).
BRISK_PLATFORM_API std::FILE* OpenAsCFile(const std::u16string& path, const char* mode);
BRISK_PLATFORM_API int CloseCFile(std::FILE* file);
}  // namespace FileUtils

// Reads a whole file through a buffer-free interface.
class BRISK_PLATFORM_API CReadStream {
 public:
  virtual ~CReadStream();
  CReadStream(const CReadStream&) = delete;
  CReadStream& operator=(const CReadStream&) = delete;

  // Size of the file when the stream was opened (files above 4 GiB report
  // 0xffffffff).
  uint32_t GetSize() const { return size_; }
  // Reads exactly count bytes at the current position: kVErrFileRead when
  // fewer are there or the read fails.
  VResult Read(uint32_t count, void* buffer);
  uint64_t Position() const { return position_; }
  // The byte order the stream was opened with (for the reader of multi-byte
  // values; Read itself moves bytes).
  int32_t ByteOrder() const { return byteOrder_; }

 private:
  friend class CFileSpec;
  CReadStream(int fd, uint32_t size, int32_t byteOrder);
  int fd_;
  uint32_t size_;
  int32_t byteOrder_;
  uint64_t position_ = 0;
};

class BRISK_PLATFORM_API CFileSpec {
 public:
  explicit CFileSpec(std::u16string path);
  const std::u16string& Path() const { return path_; }

  // True for an existing file or folder.
  bool Exists() const;
  // 0 when the file is gone (also when it never existed); kVErrFileOpen
  // when it cannot be removed.
  VResult DeleteTheFile() const;
  // A new read stream over the file (delete it when done), or null.
  CReadStream* OpenReadStream(int32_t byteOrder) const;

 private:
  std::u16string path_;
};

}  // namespace Quarry

namespace Rook::Paths {
// The folder of the system presets, with a trailing '/'.  The host sets it;
// until then it is /usr/share/brisk/presets/.
BRISK_PLATFORM_API std::u16string SystemPresetsFolder();
BRISK_PLATFORM_API void SetSystemPresetsFolder(const std::u16string& folder);
}  // namespace Rook::Paths
