/*
 * Collects small writes in a memory buffer and passes them to the port in larger blocks. The
 * integer writers lay out their bytes in the stream's order and, like Write, go through PutBytes,
 * which calls FlushBuffer when the buffer has no room. The next write position is bufferPos_ plus
 * the bytes still buffered, and error_ gates every write to the port.
 */
#include "platform/foundation/write_stream.h"

#include <cstring>

namespace Quarry {

CWriteStream::CWriteStream(CFilePortEx* port, int32_t byteOrder, uint32_t bufferSize,
                           uint64_t startOffset, int32_t ownsPort)
    : port_(port),
      bigEndian_(byteOrder != kLittleEndian),
      ownsPort_(ownsPort != 0),
      startOffset_(startOffset),
      capacity_(bufferSize) {
  buffer_.reserve(capacity_);
  // With this error set from the start, PutBytes buffers nothing, so port_ is not used for writing
  // when it is null.
  if (!port_ || !port_->IsOpen()) error_ = kVErrNoStream;
}

CWriteStream::~CWriteStream() {
  // Must come before the delete, because the flush writes through the port.
  FlushBuffer();
  if (ownsPort_) delete port_;
}

VResult CWriteStream::FlushBuffer() {
  if (buffer_.empty()) return error_;
  if (error_ == kVOk)
    error_ = port_->WriteAt(startOffset_ + bufferPos_, buffer_.data(), buffer_.size());
  // The buffer is emptied and the position advanced even after a failed write; error_ alone
  // records the loss.
  bufferPos_ += buffer_.size();
  buffer_.clear();
  return error_;
}

VResult CWriteStream::PutBytes(const uint8_t* bytes, size_t n) {
  if (error_ != kVOk) return error_;
  if (n == 0) return kVOk;
  // With capacity 8 and 6 bytes held, 4 more flush the 6 and are then buffered. A block of 10 goes
  // straight to the port after the flush, which keeps the bytes in order.
  if (buffer_.size() + n > capacity_) {
    if (FlushBuffer() != kVOk) return error_;
    if (n > capacity_) {
      error_ = port_->WriteAt(startOffset_ + bufferPos_, bytes, n);
      if (error_ == kVOk) bufferPos_ += n;
      return error_;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + n);
  return kVOk;
}

VResult CWriteStream::PutByte(uint8_t value) { return PutBytes(&value, 1); }

VResult CWriteStream::PutShort(int16_t value) {
  const auto v = uint16_t(value);
  const uint8_t b[2] = {uint8_t(bigEndian_ ? v >> 8 : v), uint8_t(bigEndian_ ? v : v >> 8)};
  return PutBytes(b, 2);
}

VResult CWriteStream::PutInt(int32_t value) {
  const auto v = uint32_t(value);
  uint8_t b[4];
  // The loop takes the low byte first: for 0x01020304, 04 lands in b[3] in big-endian order and in
  // b[0] in little-endian order.
  for (int i = 0; i < 4; ++i) b[bigEndian_ ? 3 - i : i] = uint8_t(v >> (8 * i));
  return PutBytes(b, 4);
}

VResult CWriteStream::PutInt64(int64_t value) {
  const auto v = uint64_t(value);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[bigEndian_ ? 7 - i : i] = uint8_t(v >> (8 * i));
  return PutBytes(b, 8);
}

VResult CWriteStream::Write(uint32_t length, const void* data) {
  if (!data && length) return error_ != kVOk ? error_ : kVErrNullPointer;
  return PutBytes(static_cast<const uint8_t*>(data), length);
}

VResult CWriteStream::Flush(uint8_t toFile) {
  if (toFile) FlushBuffer();
  return error_;
}

VResult CWriteStream::GetPosW(uint64_t* position) const {
  if (!position) return kVErrNullPointer;
  *position = bufferPos_ + buffer_.size();
  return error_;
}

VResult CWriteStream::SetPosW(uint64_t position) {
  // The held bytes belong to the old position, so they must go out before bufferPos_ moves.
  if (FlushBuffer() != kVOk) return error_;
  bufferPos_ = position;
  return kVOk;
}

uint32_t CWriteStream::AddRef() { return ++users_; }

uint32_t CWriteStream::Release() {
  if (users_ > 0) --users_;
  return users_;
}

}  // namespace Quarry
