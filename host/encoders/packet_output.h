// How the host's encoders hand their packets out: through an output
// callback (payload, size, flags, time in microseconds, user value).
// Flags: 0 a decoder configuration, 1 coded data, and 256 and up one piece
// of a packet delivered in several pieces (the last piece carries flag 1).
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/codec.h"

namespace host {

inline constexpr uint32_t kPacketConfig = 0;
inline constexpr uint32_t kPacketData = 1;
inline constexpr uint32_t kPacketPiece = 256;

class PacketOutput {
 public:
  void Set(VPacketCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
  }
  // Packets larger than this go out in pieces; 0 never splits.
  void SetMaxPiece(uint32_t bytes) { maxPiece_ = bytes; }
  bool Connected() const { return callback_ != nullptr; }

  // One whole packet: flag kPacketConfig or kPacketData.
  void Deliver(const uint8_t* data, uint32_t size, uint32_t flags, uint64_t timeMicroseconds) const {
    if (!callback_) return;
    if (flags == kPacketData && maxPiece_ > 0 && size > maxPiece_) {
      uint32_t pos = 0;
      for (; size - pos > maxPiece_; pos += maxPiece_)
        callback_(data + pos, maxPiece_, kPacketPiece, timeMicroseconds, user_);
      callback_(data + pos, size - pos, kPacketData, timeMicroseconds, user_);
      return;
    }
    callback_(data, size, flags, timeMicroseconds, user_);
  }

 private:
  VPacketCallback callback_ = nullptr;
  void* user_ = nullptr;
  uint32_t maxPiece_ = 0;
};

// The receiving side: joins the pieces of a packet.  Add returns true, with
// the whole packet in *whole, for a configuration, a packet that came whole
// or the last piece.
class PacketJoiner {
 public:
  bool Add(const uint8_t* data, uint32_t size, uint32_t flags, std::vector<uint8_t>* whole) {
    if (data && size) pending_.insert(pending_.end(), data, data + size);
    if (flags >= kPacketPiece) return false;
    whole->swap(pending_);
    pending_.clear();
    return true;
  }

 private:
  std::vector<uint8_t> pending_;
};

}  // namespace host
