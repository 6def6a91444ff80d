/*
 * Cuts UTF-16 paths into folder, name and extension as plain text, and turns them into bytes with
 * VUTF16ToPath just before a system call. The name helpers share NameStart and ExtensionDot, so
 * they agree on where a name begins and what its extension is. CFileSpec holds a path and opens it
 * as a CReadStream, which then owns the descriptor and keeps its own position. The presets folder
 * is process-wide state behind a mutex, while the random engine exists once per thread and needs
 * no lock.
 */
#include "platform/foundation/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>

#include "platform/foundation/strings.h"

namespace Quarry {

using StringUtils::VPathToUTF16;
using StringUtils::VUTF16ToPath;

namespace PathUtilities {

namespace {

// Position of the first character of the file name part.
size_t NameStart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

// Position of the extension's dot, or npos.
size_t ExtensionDot(const std::u16string& path) {
  const size_t start = NameStart(path);
  const size_t dot = path.find_last_of(u'.');
  // The dot must lie past the first character of the name. In "/a.d/b" the last dot is at 2 and
  // the name starts at 5, so the dot belongs to the folder; in ".profile" both are at 0.
  if (dot == std::u16string::npos || dot <= start) return std::u16string::npos;
  return dot;
}

std::mt19937_64& Random() {
  static thread_local std::mt19937_64 engine([] {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device() ^
           uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }());
  return engine;
}

}  // namespace

std::u16string RookGetFileExtension(const std::u16string& path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
}

std::u16string RemoveExtension(const std::u16string& path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::u16string::npos ? path : path.substr(0, dot);
}

std::u16string RookGetFileTitle(const std::u16string& path) {
  const std::u16string bare = RemoveExtension(path);
  return bare.substr(NameStart(bare));
}

// Empty input comes out as "/", the root, so a caller that means the working folder must test for
// empty first, as GetAutoFileName does.
std::u16string AddTrailingslash(const std::u16string& path) {
  std::u16string out = path;
  while (out.size() > 1 && out.back() == u'/') out.pop_back();
  if (out.empty() || out.back() != u'/') out.push_back(u'/');
  return out;
}

std::u16string RookGetFullFolderPath(const std::u16string& path) {
  std::u16string folder = path.substr(0, NameStart(path));
  if (folder.empty() || folder[0] != u'/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return AddTrailingslash(folder);
    // With the working folder /home, "clips/a.mov" gives "/home/" + "clips/". This is text work:
    // "." and ".." parts and links stay as they are.
    folder = AddTrailingslash(VPathToUTF16(cwd)) + folder;
  }
  return AddTrailingslash(folder);
}

std::u16string RookGetTempFolder() {
  const char* env = std::getenv("TMPDIR");
  struct stat st {};
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
    return AddTrailingslash(VPathToUTF16(env));
  return u"/tmp/";
}

std::u16string GetAutoFileName(const std::u16string& folder, const std::u16string& prefix,
                               const std::u16string& extension) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::u16string base = folder.empty() ? std::u16string() : AddTrailingslash(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string unique;
    uint64_t bits = Random()();
    // 36^10 is about 3.7e15, well below 2^64, so one draw has enough bits for all ten digits.
    for (int i = 0; i < 10; ++i, bits /= 36) unique.push_back(char16_t(kDigits[bits % 36]));
    const std::u16string name = base + prefix + unique + extension;
    const int fd =
        ::open(VUTF16ToPath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Another draw helps only when the name is taken; a missing folder or a denied permission
    // would fail the same way again.
    if (errno != EEXIST) break;
  }
  return std::u16string();
}

std::u16string RookGetTempFileName() {
  return GetAutoFileName(RookGetTempFolder(), u"brisk_", u".tmp");
}

}  // namespace PathUtilities

namespace Folder {
uint64_t GetFreeSpaceOnDisk(const std::u16string& path) {
  struct statvfs st {};
  if (::statvfs(VUTF16ToPath(path).c_str(), &st) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes; both are widened first so that the product is taken
  // in 64 bits.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}
}  // namespace Folder

namespace FileUtils {
std::FILE* OpenAsCFile(const std::u16string& path, const char* mode) {
  if (!mode) return nullptr;
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m.push_back(*p);
  return std::fopen(VUTF16ToPath(path).c_str(), m.c_str());
}
int CloseCFile(std::FILE* file) { return file ? std::fclose(file) : 0; }
}  // namespace FileUtils

CReadStream::CReadStream(int fd, uint32_t size, int32_t byteOrder)
    : fd_(fd), size_(size), byteOrder_(byteOrder) {}

CReadStream::~CReadStream() {
  if (fd_ >= 0) ::close(fd_);
}

VResult CReadStream::Read(uint32_t count, void* buffer) {
  if (!buffer && count) return kVErrNullPointer;
  auto* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // pread may deliver fewer bytes than asked, hence the loop. A result of 0 is the end of the
    // file and counts as a failure below.
    const ssize_t n = ::pread(fd_, p + done, count - done, off_t(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kVErrFileRead;
    done += uint32_t(n);
  }
  // Moved only after a full read: a failed call leaves the position where it was, though the
  // buffer may be partly filled.
  position_ += done;
  return kVOk;
}

CFileSpec::CFileSpec(std::u16string path) : path_(std::move(path)) {}

bool CFileSpec::Exists() const {
  struct stat st {};
  return !path_.empty() && ::stat(VUTF16ToPath(path_).c_str(), &st) == 0;
}

VResult CFileSpec::DeleteTheFile() const {
  if (path_.empty()) return kVErrNullPointer;
  if (::unlink(VUTF16ToPath(path_).c_str()) == 0 || errno == ENOENT) return kVOk;
  return kVErrFileOpen;
}

CReadStream* CFileSpec::OpenReadStream(int32_t byteOrder) const {
  const int fd = ::open(VUTF16ToPath(path_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Asked of the open descriptor, not of the path, so type and size belong to the very file that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const uint64_t size = uint64_t(st.st_size);
  // The cap touches the reported size alone; position_ has 64 bits, so Read can go on past it.
  return new CReadStream(fd, size > 0xffffffffu ? 0xffffffffu : uint32_t(size), byteOrder);
}

}  // namespace Quarry

namespace Rook::Paths {
namespace {
std::mutex gPresetsMutex;
std::u16string gPresetsFolder = u"/usr/share/brisk/presets/";
}  // namespace

std::u16string SystemPresetsFolder() {
  std::lock_guard<std::mutex> lock(gPresetsMutex);
  // The copy is made while the lock is held; a returned reference would be read without it.
  return gPresetsFolder;
}

void SetSystemPresetsFolder(const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(gPresetsMutex);
  gPresetsFolder = Quarry::PathUtilities::AddTrailingslash(folder);
}
}  // namespace Rook::Paths
