#include "platform/foundation/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/foundation/strings.h"

namespace brisk {

namespace {

namespace StringUtils = Quarry::StringUtils;

constexpr size_t kBufferBytes = size_t(1) << 18;

std::string SystemText(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder resolved, the name kept: where a regular output lands.
std::string CanonicalTarget(const std::string& path) {
  char resolved[PATH_MAX];
  const std::string folder = FolderOf(path);
  if (!realpath(folder.c_str(), resolved)) return path;
  std::string out = resolved;
  if (out != "/") out += '/';
  return out + NameOf(path);
}

bool IsInput(const FileIdentity& id, const std::vector<FileIdentity>& inputs) {
  for (const FileIdentity& in : inputs)
    if (id.SameAs(in)) return true;
  return false;
}

// The longest file name the folder's file system takes.
size_t NameMax(const std::string& folder) {
  const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? size_t(max) : size_t(NAME_MAX);
}

// A name in the target's folder that nothing else uses, created with
// O_EXCL so it is ours alone; the mode follows the umask like any new file.
// ".NAME.brisk-XXXXXXXX.EXT", with NAME cut (at a character's start) so
// that the whole fits where the target's name fits.
int CreateTemporary(const std::string& target, const std::string& extension, std::string* name,
                    int* error) {
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  const std::string folder = FolderOf(target);
  const std::string tail = "." + extension;
  const size_t added = std::strlen("..brisk-") + 8 + tail.size();
  const size_t max = NameMax(folder);
  std::string prefix = NameOf(target);
  if (prefix.size() + added > max) {
    size_t keep = max > added ? max - added : 0;
    while (keep > 0 && (static_cast<unsigned char>(prefix[keep]) & 0xC0) == 0x80) --keep;
    prefix.resize(keep);
  }
  const std::string stem = folder + "/." + prefix + ".brisk-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint32_t tag = (uint32_t(random()) ^ (uint32_t(getpid()) << 12)) + counter.fetch_add(1);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", tag);
    *name = stem + suffix + tail;
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      *error = errno;
      name->clear();
      return -1;
    }
  }
  *error = EEXIST;
  name->clear();
  return -1;
}

}  // namespace

FileIdentity FileIdentity::OfDescriptor(int fd) {
  FileIdentity id;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
  }
  return id;
}

FileIdentity FileIdentity::OfPath(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
  }
  return id;
}

const char* DescribeFileType(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

int OpenForReading(const std::string& path, bool mustSeek, bool allowStdin, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = StringUtils::VPathForDisplay((path == "-" ? std::string("standard input") : path) +
                                            ": " + why);
    return -1;
  };
  if (path.empty()) return fail("no file named");
  int fd = -1;
  if (path == "-" && allowStdin) {
    fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return fail(SystemText(errno));
  } else {
    // The type first, so that a FIFO a reader would block on is refused
    // before it is opened when it cannot be read twice.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail("cannot open: " + SystemText(errno));
    if (S_ISDIR(st.st_mode)) return fail("is a directory, not a file");
    if (mustSeek && !S_ISREG(st.st_mode))
      return fail(std::string("is ") + DescribeFileType(st.st_mode) +
                  ", which cannot be read twice (a regular file is needed)");
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open: " + SystemText(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return fail(SystemText(e));
  }
  if (S_ISDIR(st.st_mode) || (mustSeek && !S_ISREG(st.st_mode))) {
    close(fd);
    return fail(std::string("is ") + DescribeFileType(st.st_mode) +
                ", not a file that can be read twice");
  }
  return fd;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Fail(const std::string& action, int error) {
  if (error_.empty()) {
    errno_ = error;
    error_ = (path_ == "-" ? std::string("standard output") : path_) + ": " + action;
    if (error != 0) error_ += ": " + SystemText(error);
    error_ = StringUtils::VPathForDisplay(error_);
  }
  return false;
}

bool OutputFile::Open(const std::string& path, const Rules& rules) {
  Abandon();
  error_.clear();
  errno_ = 0;
  written_ = 0;
  what_ = rules.what;
  path_ = path;
  target_.clear();
  stream_ = replacing_ = finished_ = reserved_ = false;
  producerPath_.clear();
  if (path.empty()) return Fail("no " + what_ + " named", 0);

  if (path == "-") {
    if (!rules.allowStdout) return Fail("standard output is not offered for the " + what_, 0);
    if (IsInput(FileIdentity::OfDescriptor(1), rules.inputs))
      return Fail("the " + what_ + " is the same file as an input; refusing to write over it", 0);
    fd_ = 1;
    stream_ = true;
    ownsDescriptor_ = false;
    buffer_.reserve(kBufferBytes);
    return true;
  }

  struct stat st;
  std::string target = path;
  bool exists = stat(path.c_str(), &st) == 0;
  const int statError = exists ? 0 : errno;
  if (statError == ENAMETOOLONG) {
    const size_t length = NameOf(path).size(), max = NameMax(FolderOf(path));
    if (length > max)
      return Fail("the " + what_ + "'s name is " + std::to_string(length) +
                      " bytes long; its file system takes at most " + std::to_string(max),
                  0);
  }
  if (!exists && statError != ENOENT) return Fail("cannot write the " + what_, statError);
  if (exists) {
    struct stat link;
    // A link to a file: the file it names is replaced, the link stays.
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved)) target = resolved;
    }
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
    if (IsInput(id, rules.inputs))
      return Fail("the " + what_ + " is the same file as an input; refusing to write over it", 0);
    if (S_ISDIR(st.st_mode)) return Fail("the " + what_ + " is a directory", 0);
    if (!S_ISREG(st.st_mode)) {
      // A device, FIFO or socket is written as a stream: opened as it is,
      // never created, truncated, renamed or removed.  O_NONBLOCK makes a
      // FIFO without a reader fail at once (ENXIO) instead of waiting.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        if (errno == ENXIO && S_ISFIFO(st.st_mode))
          return Fail("the " + what_ + " is a FIFO that no process reads", 0);
        return Fail("cannot open " + std::string(DescribeFileType(st.st_mode)) + " for writing",
                    errno);
      }
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(fd);
        return Fail("cannot write the " + what_, e);
      }
      if (IsInput(FileIdentity::OfDescriptor(fd), rules.inputs)) {
        close(fd);
        return Fail("the " + what_ + " is the same file as an input; refusing to write over it", 0);
      }
      fd_ = fd;
      stream_ = true;
      ownsDescriptor_ = true;
      buffer_.reserve(kBufferBytes);
      return true;
    }
    // Renaming over a file would replace one that may not be written to.
    if (access(path.c_str(), W_OK) != 0) return Fail("cannot write the " + what_, errno);
    replacing_ = true;
    replacedMode_ = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
  }
  target_ = CanonicalTarget(target);
  int error = 0;
  const int fd = CreateTemporary(target_, rules.temporaryExtension, &temporary_, &error);
  if (fd < 0) {
    target_.clear();
    return Fail("cannot create a temporary file in " + FolderOf(target) + " for the " + what_,
                error);
  }
  // Keep the permissions of the file that will be replaced.
  if (replacing_) (void)fchmod(fd, replacedMode_);
  fd_ = fd;
  ownsDescriptor_ = true;
  buffer_.reserve(kBufferBytes);
  return true;
}

bool OutputFile::Reserve(const std::string& path, const Rules& rules) {
  if (!Open(path, rules)) return false;
  reserved_ = true;
  if (stream_) {
    producerPath_ = path == "-" ? "/dev/stdout" : path;
    return true;
  }
  producerPath_ = temporary_;
  close(fd_);
  fd_ = -1;
  ownsDescriptor_ = false;
  return true;
}

bool OutputFile::FlushBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return Fail("writing the " + what_ + " failed", errno);
    }
    if (n == 0) {
      buffer_.clear();
      return Fail("writing the " + what_ + " failed", EIO);
    }
    done += size_t(n);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return Fail("not open", 0);
  if (Failed()) return false;
  if (size == 0) return true;
  if (!data) return Fail("nothing to write", EINVAL);
  written_ += size;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const size_t room = kBufferBytes - buffer_.size();
    const size_t n = size < room ? size : room;
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    size -= n;
    if (buffer_.size() == kBufferBytes && !FlushBuffer()) return false;
  }
  return true;
}

void OutputFile::CloseDescriptor() {
  if (fd_ >= 0 && ownsDescriptor_) close(fd_);
  fd_ = -1;
  ownsDescriptor_ = false;
}

bool OutputFile::Finish() {
  if (finished_) return !Failed();
  if (reserved_ && !stream_) {
    // What the producer wrote reaches the disk before the name does.
    const int fd = open(temporary_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL)) {
      Fail("writing the " + what_ + " failed", errno);
      if (fd >= 0) close(fd);
      Abandon();
      return false;
    }
    close(fd);
    finished_ = true;
    return true;
  }
  if (fd_ < 0) return Fail("not open", 0);
  if (!Failed()) FlushBuffer();
  if (Failed()) {
    Abandon();
    return false;
  }
  // The bytes reach the disk before the name does, so a crash never leaves
  // a short file under the output's name.
  if (!stream_ && fsync(fd_) != 0 && errno != EINVAL) {
    Fail("writing the " + what_ + " failed", errno);
    Abandon();
    return false;
  }
  const bool owned = ownsDescriptor_;
  const int fd = fd_;
  fd_ = -1;
  ownsDescriptor_ = false;
  if (owned && close(fd) != 0 && errno != EINTR) {
    Fail("closing the " + what_ + " failed", errno);
    Abandon();
    return false;
  }
  finished_ = true;
  return true;
}

bool OutputFile::Commit() {
  if (!Finish()) return false;
  if (stream_ || temporary_.empty()) return true;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail("cannot put the " + what_ + " in place", errno);
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  CloseDescriptor();
  finished_ = reserved_ = false;
  producerPath_.clear();
  buffer_.clear();
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool OutputFile::SameFileAs(const OutputFile& other) const {
  if (target_.empty() || other.target_.empty()) return false;  // streams may share a device
  return target_ == other.target_ ||
         FileIdentity::OfPath(target_).SameAs(FileIdentity::OfPath(other.target_));
}

}  // namespace brisk
