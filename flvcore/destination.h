// Byte sinks of the FLV core.  Every byte of an FLV file leaves the engine
// through one FLVCore::Destination; the integer and string writers make
// exactly one Write call each, so the bytes of one value reach the sink in
// one piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "flvcore/flv_status.h"

namespace FLVCore {

class Destination {
 public:
  Destination() = default;
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  virtual ~Destination() = default;

  virtual Status WriteU8(uint8_t value);
  virtual Status WriteU16(uint16_t value);
  // Bits 31-24 are dropped.
  virtual Status WriteU24(uint32_t value);
  virtual Status WriteU32(uint32_t value);
  // The bytes of a NUL-terminated string, without terminator or length.
  virtual Status WriteString(const char* text);
  virtual Status Write(uint32_t length, const void* bytes) = 0;
  virtual uint8_t GetUserFlag() const = 0;
  virtual Status SetPosition(int64_t position);
  virtual int64_t GetPosition() const { return position_; }
  const std::u16string& GetName() const { return name_; }

  // Pushes every byte taken so far into the file and reports whether all of
  // them arrived.  Writes of a buffering sink can succeed while the bytes are
  // still in memory, so an encode is complete only once this returns 0.
  virtual Status Finish() { return kOk; }

 protected:
  int64_t position_ = 0;
  std::u16string name_;
};

// A run of writes to one destination that stops at the first failure and
// keeps it, so a header or a tag is checked once, when it is complete.
// Nothing is written after a failure.
class SequentialWriter {
 public:
  explicit SequentialWriter(Destination& destination) : destination_(destination) {}

  SequentialWriter& U8(uint8_t value) {
    return Put([&] { return destination_.WriteU8(value); });
  }
  SequentialWriter& U24(uint32_t value) {
    return Put([&] { return destination_.WriteU24(value); });
  }
  SequentialWriter& U32(uint32_t value) {
    return Put([&] { return destination_.WriteU32(value); });
  }
  SequentialWriter& String(const char* text) {
    return Put([&] { return destination_.WriteString(text); });
  }
  SequentialWriter& Bytes(uint32_t length, const void* bytes) {
    return Put([&] { return destination_.Write(length, bytes); });
  }
  // The first failure, or 0 when every write arrived.
  Status Result() const { return status_; }

 private:
  template <typename WriteOne>
  SequentialWriter& Put(WriteOne write) {
    if (status_ == kOk) status_ = write();
    return *this;
  }

  Destination& destination_;
  Status status_ = kOk;
};

// Turns the run-time library's current errno into an FLV core status:
// 0 -> 0; EPERM, EACCES, EROFS -> permission denied; ENOENT -> not found;
// EBUSY -> busy; ENOSPC -> disk full; anything else (EFBIG from a file-size
// limit among them) -> fallback.
Status MapErrno(Status fallback);

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);

// A sink over a stream of the C run-time library.
class FILEDestination final : public Destination {
 public:
  // Adopts an open stream without any input or output; never closes it.
  FILEDestination(FILE* file, uint8_t userFlag);
  ~FILEDestination() override;

  // Factories: *out is null first; the new sink on success (0), else the
  // failure and *out stays null.  The path forms open the file ("wb"; owned,
  // user flag 1) and fail with the mapped errno status.
  static Status Create(FILEDestination** out, const char* path);
  static Status Create(FILEDestination** out, const std::u16string& path);
  static Status Create(FILEDestination** out, FILE* file, uint8_t userFlag);

  Status Write(uint32_t length, const void* bytes) override;
  uint8_t GetUserFlag() const override { return userFlag_; }
  Status SetPosition(int64_t position) override;
  // fflush; a failed flush gives the mapped errno status (short write when
  // unmapped).
  Status Finish() override;

 private:
  FILEDestination() = default;
  Status Open(const char* path);

  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  uint8_t userFlag_ = 0;
};

}  // namespace FLVCore
