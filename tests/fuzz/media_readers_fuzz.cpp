// The media readers our tools share (Y4M, WAV, raw BGRA) on arbitrary
// bytes, read as a regular file (a memfd): every input is read to its end
// or refused, never a crash, a hang or an allocation beyond the data.
// The first byte chooses the reader; for BGRA the next two give the size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/media/frames.h"
#include "host/media/wav.h"
#include "host/media/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int fd = memfd_create("media", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const uint8_t kind = data[0] % 3;
  size_t skip = kind == 2 ? 3 : 1;
  if (size < skip) skip = size;
  for (size_t done = skip; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<uint8_t> a, b, c;
  if (kind == 0) {
    brisk::Y4MReader r;
    if (r.Open(path, true)) {
      for (int i = 0; i < 64 && r.Next(a, b, c) > 0; ++i) {
        std::vector<uint8_t> bgra;
        brisk::Y4MToBgra(r.Info(), a, b, c, bgra);
      }
      r.Rewind();
    }
  } else if (kind == 1) {
    brisk::WavReader r;
    std::vector<float> samples;
    if (r.Open(path))
      for (int i = 0; i < 64 && r.Read(samples, 4096) > 0; ++i) {
      }
  } else if (size >= 3) {
    brisk::BgraReader r;
    if (r.Open(path, 1 + data[1] % 64, 1 + data[2] % 64, true))
      for (int i = 0; i < 64 && r.Next(a) > 0; ++i) {
      }
  }
  close(fd);
  return 0;
}
