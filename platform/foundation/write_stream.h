// Buffered write stream over a file port.  Integers go out in the stream's
// byte order (big-endian for every container the plug-in writes).  The first
// failure is kept: every later operation answers it and writes nothing, so a
// caller that checks only the final Flush still learns of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/file_port.h"
#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace Quarry {

class BRISK_PLATFORM_API CWriteStream {
 public:
  static constexpr int32_t kBigEndian = 0;
  static constexpr int32_t kLittleEndian = 1;

  // port: an open port (the stream writes through it).  bufferSize: bytes
  // kept before they go to the file (0 writes through).  startOffset: file
  // offset of position 0 of the stream.  ownsPort: non-zero hands the port
  // to the stream, which deletes it with itself.
  CWriteStream(CFilePortEx* port, int32_t byteOrder, uint32_t bufferSize, uint64_t startOffset,
               int32_t ownsPort);
  CWriteStream(const CWriteStream&) = delete;
  CWriteStream& operator=(const CWriteStream&) = delete;
  // Writes out what is buffered (a failure there is lost: call Flush first
  // to learn it), then deletes the port when the stream owns it.
  virtual ~CWriteStream();

  VResult PutByte(uint8_t value);
  VResult PutShort(int16_t value);
  VResult PutInt(int32_t value);
  VResult PutInt64(int64_t value);  // high word first in big-endian order
  VResult Write(uint32_t length, const void* data);

  // toFile non-zero: every buffered byte goes to the file.  0 writes
  // nothing.  Either way the answer is the stream's error state (0 when every
  // write so far reached, or will reach, the file).
  VResult Flush(uint8_t toFile);

  // Absolute position of the next write.
  VResult GetPosW(uint64_t* position) const;
  // Later writes go to that position (overwriting); seeking back to the end
  // continues appending.  Buffered bytes are written out first.
  VResult SetPosW(uint64_t position);

  // Users of a stream may register and drop their use; neither destroys
  // the stream, which belongs to whoever created it.
  uint32_t AddRef();
  uint32_t Release();

  VResult Error() const { return error_; }
  CFilePortEx* Port() const { return port_; }

 private:
  VResult PutBytes(const uint8_t* bytes, size_t n);
  VResult FlushBuffer();

  CFilePortEx* port_;
  bool bigEndian_;
  bool ownsPort_;
  uint64_t startOffset_;
  std::vector<uint8_t> buffer_;
  size_t capacity_;
  uint64_t bufferPos_ = 0;  // stream position of buffer_[0]
  VResult error_ = kVOk;
  uint32_t users_ = 0;
};

}  // namespace Quarry
