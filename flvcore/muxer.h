// The FLV tag writer of one encode: the file header, a queue of packets in
// time order, and tags written once no later packet can overtake them.  The
// file is written strictly front to back.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "flvcore/destination.h"
#include "flvcore/flv_packet.h"
#include "flvcore/flv_status.h"

namespace FLVCore {

class Muxer {
 public:
  // With both streams in the file, a stream that has queued nothing for this
  // long behind the newest packet of the other is taken as ended, so the
  // queue stays bounded when one stream stops early.
  static constexpr int32_t kStreamEndWindowMs = 10000;

  Muxer();
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  Status SetDestination(Destination* destination);
  Destination* GetDestination() const { return destination_; }
  bool DestinationBound() const { return destinationBound_; }

  // A new file begins: no streams yet, an empty queue and no failure
  // remembered.  Packets still queued are dropped.
  void BeginFile();

  void SetHasAudio(bool on) { hasAudio_ = on; }
  void SetHasVideo(bool on) { hasVideo_ = on; }
  bool HasAudio() const { return hasAudio_; }
  bool HasVideo() const { return hasVideo_; }

  // The 13 bytes of the FLV header; the flags reflect the streams opened so
  // far.  Also empties the MP3 gather buffer.
  Status WriteHeader();
  // One tag and its previous-tag size.  Timestamps of 2^24 ms and more carry
  // their high byte in the extended-timestamp byte.
  Status WriteAVTag(const FLVPacket& packet);
  Status WriteScriptTag(const FLVPacket& packet);
  Status WriteTag(const FLVPacket& packet);

  // Takes the packet over.  Without a destination it is dropped (0).  Every
  // packet is queued, equal timestamps included.  With release set and an
  // audio or video packet, the packets that can no longer be overtaken are
  // written.  Once a write failed, nothing more is written and every later
  // call returns that failure.  A script packet older than a tag already
  // written (XMP handed over during the encode) takes that tag's time, so
  // the file's timestamps never go back.
  Status QueuePacket(FLVPacketPtr packet, bool release);
  // Writes every queued packet in order; the first failure is returned (and
  // sticks).
  Status Flush();
  size_t QueuedCount() const { return queue_.size(); }
  Status WriteStatus() const { return writeStatus_; }

 private:
  using Queue = std::set<FLVPacket*, bool (*)(const FLVPacket*, const FLVPacket*)>;

  Status WriteFront();
  // Keeps the first failure in writeStatus_; returns s.
  Status Remember(Status s);
  void TakePending();

  bool hasAudio_ = false;
  bool hasVideo_ = false;
  Destination* destination_ = nullptr;
  bool destinationBound_ = false;
  Queue queue_;
  uint64_t nextSequence_ = 0;
  // Newest timestamp queued per kind (audio, video); INT32_MIN before any.
  int32_t newestAudio_;
  int32_t newestVideo_;
  // Timestamp of the last tag written; INT32_MIN before any.
  int32_t lastWritten_ = INT32_MIN;
  Status writeStatus_ = kOk;
};

}  // namespace FLVCore
