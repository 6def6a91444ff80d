// The FLV output sink over the host foundation library's write stream: the
// multiplexer creates one on the output path and hands it to the writer.
#pragma once

#include <string>

#include "flvcore/destination.h"

namespace Quarry {
class CWriteStream;
}

namespace FLVCore {

class RookDestination final : public Destination {
 public:
  ~RookDestination() override;

  // Opens the path for writing (created or truncated).  *out is null first;
  // user flag 0.  The port's own result when the path cannot be opened, and
  // *out stays null.
  static Status Create(RookDestination** out, std::u16string path);

  Status Write(uint32_t length, const void* bytes) override;
  uint8_t GetUserFlag() const override { return userFlag_; }
  // Moves the write stream; the recorded position stays 0.
  Status SetPosition(int64_t position) override;
  // Puts every buffered byte into the file; the stream's error state (its
  // failures are sticky, so an earlier failed write is reported here too).
  Status Finish() override;

 private:
  explicit RookDestination(uint8_t userFlag) : userFlag_(userFlag) {}
  Status Open(const std::u16string& path);

  Quarry::CWriteStream* stream_ = nullptr;
  bool ownsStream_ = true;
  uint8_t userFlag_ = 0;
};

}  // namespace FLVCore
