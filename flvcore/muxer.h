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
  Muxer();
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  Status SetDestination(Destination* destination);
  Destination* GetDestination() const { return destination_; }
  bool DestinationBound() const { return destinationBound_; }

  // A new file begins: no streams yet, none ended, an empty queue and no
  // failure remembered.  Packets still queued are dropped.
  void BeginFile();

  void SetHasAudio(bool on) { hasAudio_ = on; }
  void SetHasVideo(bool on) { hasVideo_ = on; }
  bool HasAudio() const { return hasAudio_; }
  bool HasVideo() const { return hasVideo_; }

  // The 13 bytes of the FLV header; the flags reflect the streams opened so
  // far.
  Status WriteHeader();
  // One tag and its previous-tag size.  Timestamps of 2^24 ms and more carry
  // their high byte in the extended-timestamp byte.
  Status WriteAVTag(const FLVPacket& packet);
  Status WriteScriptTag(const FLVPacket& packet);
  Status WriteTag(const FLVPacket& packet);

  // Takes the packet over.  Without a destination it is dropped (0).  Every
  // packet is queued, equal timestamps included.  With release set and an
  // audio or video packet, the packets that can no longer be overtaken are
  // written: with both streams in the file, every packet up to the last
  // queued one of the other kind that is older than the new packet (each
  // stream comes in time order, so nothing older can follow); with one
  // stream, or once the other has ended, every packet older than the new
  // one.  Once a write failed, nothing more is written and every later call
  // returns that failure.  The file's timestamps never go back: a packet
  // older than a tag already written (XMP handed over during the encode, or
  // a packet of a stream taken as ended that comes after all) takes that
  // tag's time.
  Status QueuePacket(FLVPacketPtr packet, bool release);
  // The stream of that kind (kFLVTagAudio or kFLVTagVideo) has ended: it no
  // longer holds the other stream's packets, and what it held back is
  // written up to the other's newest packet (all of it when no other stream
  // runs).  A packet of it that still comes makes it run again.
  Status EndStream(int32_t type);
  bool StreamEnded(int32_t type) const;
  // The newest timestamp queued of a kind; INT32_MIN before any.
  int32_t NewestTimestamp(int32_t type) const;
  // Takes one queued script packet of that timestamp (the first queued that
  // starts with the given body prefix, when one is given) out of the queue
  // unwritten; false when none waits there.
  bool DropQueuedScript(int32_t timestamp, const uint8_t* prefix = nullptr, int32_t prefixSize = 0);
  // Whether a tag of this file went out (the header does not count).
  bool WroteTags() const { return lastWritten_ != INT32_MIN; }
  // Writes every queued packet in order; the first failure is returned (and
  // sticks).
  Status Flush();
  size_t QueuedCount() const { return queue_.size(); }
  // The most packets the queue held at once in this file.
  size_t PeakQueuedCount() const { return peak_; }
  // Audio and video packets of this file that came older than a tag already
  // written and took its time.
  uint64_t LatePackets() const { return late_; }
  Status WriteStatus() const { return writeStatus_; }

 private:
  using Queue = std::set<FLVPacket*, bool (*)(const FLVPacket*, const FLVPacket*)>;

  Status WriteFront();
  // Writes the front while it is older than t (and no write failed).
  void WriteOlderThan(int64_t t);
  // Keeps the first failure in writeStatus_; returns s.
  Status Remember(Status s);

  bool hasAudio_ = false;
  bool hasVideo_ = false;
  Destination* destination_ = nullptr;
  bool destinationBound_ = false;
  Queue queue_;
  uint64_t nextSequence_ = 0;
  // Newest timestamp queued per kind (audio, video); INT32_MIN before any.
  int32_t newestAudio_;
  int32_t newestVideo_;
  bool audioEnded_ = false;
  bool videoEnded_ = false;
  // Timestamp of the last tag written; INT32_MIN before any.
  int32_t lastWritten_ = INT32_MIN;
  size_t peak_ = 0;
  uint64_t late_ = 0;
  Status writeStatus_ = kOk;
};

}  // namespace FLVCore
