// The file rules of our command-line tools (brisk-vp6-rd, brisk-encode), in
// one place so that every tool keeps them alike:
//
// - A failed run never destroys a file.  A regular output is written to a
//   temporary name in its own folder and renamed over the output only when
//   the run succeeded; until then an earlier file of that name stays as it
//   was, and a failure removes the temporary file and nothing else.  The
//   temporary name fits wherever the output's name fits: a long name is cut
//   in it (the random part keeps it unique).  An output name longer than
//   its file system takes is refused with a message that says so.
// - Nothing is unlinked that the run did not create.
// - An output that is the same file as one of the run's inputs (same device
//   and inode, whatever the names) is refused before anything is written.
// - A device, a FIFO or standard output ("-" where a tool offers it) is
//   written as a stream, without a temporary name or a rename.  A FIFO that
//   no process reads is refused at once instead of blocking the run.
// - Inputs are checked for what they are before they are read: a directory
//   is refused, and a reader that must read twice gets a regular file or a
//   clear refusal.
//
// Every failure is kept as a message that names the file (its bytes that
// are not UTF-8 shown as \xFF) and carries the system's own error text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform_api.h"

namespace brisk {

// Device and inode of a file: two names are one file exactly when both match.
struct BRISK_PLATFORM_API FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;

  static FileIdentity OfDescriptor(int fd);
  // Follows symbolic links; unknown when nothing is there.
  static FileIdentity OfPath(const std::string& path);
  bool SameAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// "a regular file", "a directory", "a FIFO", "a character device", ... for
// messages.
BRISK_PLATFORM_API const char* DescribeFileType(mode_t mode);

// Opens a file for reading after checking what it is.  Directories are
// refused; with mustSeek, so is everything but a regular file (a pipe cannot
// be read twice).  "-" is standard input (a duplicate of descriptor 0) when
// allowStdin is set.  Returns the descriptor (close-on-exec), or -1 with
// *error set ("PATH: why").
BRISK_PLATFORM_API int OpenForReading(const std::string& path, bool mustSeek, bool allowStdin,
                                      std::string* error);

// One output of a run.  Open, Write any number of times, then Commit; a run
// that fails calls Abandon (or lets the destructor do it).
class BRISK_PLATFORM_API OutputFile {
 public:
  struct Rules {
    // The file is what messages call it ("output", "frame log").
    std::string what = "output";
    // "-" means standard output.
    bool allowStdout = false;
    // The run's inputs: an output that is one of them is refused.
    std::vector<FileIdentity> inputs;
    // The temporary name's extension, for a producer that picks its format
    // by the name it writes (the plug-in does).
    std::string temporaryExtension = "tmp";
  };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with Error() set when the output is refused or cannot be opened;
  // nothing on disk has changed then.
  bool Open(const std::string& path, const Rules& rules);
  // For a producer that opens and writes the file itself (the plug-in writes
  // the path a host gives it): the checks of Open, then ProducerPath() is
  // where the producer writes: the temporary name of a regular output
  // (created empty, closed again), or the stream itself ("/dev/stdout" for
  // "-"; a FIFO stays open here meanwhile, so its reader does not see the
  // end before the producer opens it).  Commit syncs the temporary file and
  // renames it; Abandon removes it.  Write is not used then.
  bool Reserve(const std::string& path, const Rules& rules);
  const std::string& ProducerPath() const { return producerPath_; }
  // Buffered; false once any write has failed (the first failure is kept).
  bool Write(const void* data, size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Writes everything out and closes the file (a regular file is synced
  // first), without putting it in place yet: a run with several outputs
  // finishes them all before it commits any.  False with Error() set (and
  // the temporary file removed) when any step failed.
  bool Finish();
  // Finish when not yet done, then a regular file is renamed over its
  // target.  False with Error() set (and the temporary file removed) when
  // any step failed.
  bool Commit();
  // Drops what was written: removes the temporary file, never the target.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0 || finished_; }
  // Written as a stream (device, FIFO, standard output): no rename.
  bool IsStream() const { return stream_; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // The errno of the first failure (0 when none).
  int ErrorNumber() const { return errno_; }
  const std::string& Path() const { return path_; }
  // Where a regular output lands (links resolved; empty for streams).
  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }
  // Of what is being written (the temporary file, or the stream).
  FileIdentity Identity() const { return FileIdentity::OfDescriptor(fd_); }
  // True when both name one regular target or one open file.
  bool SameFileAs(const OutputFile& other) const;
  // Bytes handed to Write so far.
  uint64_t BytesWritten() const { return written_; }

 private:
  bool Fail(const std::string& action, int error);
  bool FlushBuffer();
  void CloseDescriptor();

  std::string what_;
  std::string path_, target_, temporary_;
  int fd_ = -1;
  bool stream_ = false;
  bool ownsDescriptor_ = false;
  bool replacing_ = false;
  bool finished_ = false;
  bool reserved_ = false;
  std::string producerPath_;
  mode_t replacedMode_ = 0;
  std::vector<char> buffer_;
  uint64_t written_ = 0;
  std::string error_;
  int errno_ = 0;
};

}  // namespace brisk
