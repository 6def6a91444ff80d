/*
 * Merges audio, video and script packets into one FLV byte stream in time order. QueuePacket puts
 * each packet into a sorted set that owns it, and a new audio or video packet, EndStream or Flush
 * moves packets from the front of the set to the destination through WriteFront. The first failure
 * sticks in writeStatus_ and stops that movement until BeginFile. BeginFile clears the stream
 * flags, so they have to be set after it and before WriteHeader, which stores them in the file.
 */
#include "flvcore/muxer.h"

#include <cstring>

#include <algorithm>
#include <climits>

namespace FLVCore {

Muxer::Muxer() : queue_(&FLVPacketOrderLess), newestAudio_(INT32_MIN), newestVideo_(INT32_MIN) {}

Muxer::~Muxer() {
  for (FLVPacket* p : queue_) FLVPacket::Destroy(p);
}

// The destination stays bound, and nextSequence_ runs on, since only the relative order of the
// numbers matters.
void Muxer::BeginFile() {
  for (FLVPacket* p : queue_) FLVPacket::Destroy(p);
  queue_.clear();
  hasAudio_ = hasVideo_ = false;
  audioEnded_ = videoEnded_ = false;
  newestAudio_ = newestVideo_ = lastWritten_ = INT32_MIN;
  peak_ = 0;
  late_ = 0;
  writeStatus_ = kOk;
}

Status Muxer::SetDestination(Destination* destination) {
  destination_ = destination;
  // Stays true when the destination is later set to null.
  if (destination) destinationBound_ = true;
  return kOk;
}

Status Muxer::WriteHeader() {
  if (!destination_) return kOk;
  SequentialWriter w(*destination_);
  w.String("FLV")
      .U8(kFLVVersion)
      .U8(uint8_t((hasAudio_ ? kFLVHeaderHasAudio : 0) | (hasVideo_ ? kFLVHeaderHasVideo : 0)))
      .U32(kFLVHeaderSize)
      .U32(0);  // the previous-tag size before the first tag
  return Remember(w.Result());
}

// Tag header: type, data size, timestamp in 24 bits plus its high byte in the
// extended-timestamp byte, stream id 0.
static void WriteTagHeader(SequentialWriter& w, int32_t type, uint32_t dataSize,
                           int32_t timestamp) {
  // A time of 2^24 ms leaves 0 in the 24-bit field and writes 0x01000000 after it: the first byte
  // extends the timestamp, the other three are the stream id.
  const uint32_t t = static_cast<uint32_t>(timestamp);
  w.U8(uint8_t(type)).U24(dataSize).U24(t & 0xFFFFFFu).U32((t >> 24) << 24);
}

Status Muxer::WriteAVTag(const FLVPacket& packet) {
  if (!destination_) return kOk;
  if (packet.size < 0 || (packet.size > 0 && !packet.payload)) return kBadParameter;
  const uint32_t codec = packet.flags & kFLVCodecMask;
  const bool vp6 =
      packet.type == kFLVTagVideo && (codec == kFLVCodecVP6 || codec == kFLVCodecVP6Alpha);
  // The data counts the flags byte and, for VP6, the overhang byte besides the payload. It is
  // checked before the first write, so an oversized packet leaves no partial tag.
  const uint32_t dataSize = uint32_t(packet.size) + 1 + (vp6 ? 1 : 0);
  if (dataSize > kFLVMaxDataSize) return kBadParameter;
  SequentialWriter w(*destination_);
  WriteTagHeader(w, packet.type, dataSize, packet.timestamp);
  w.U8(uint8_t(packet.flags));
  if (vp6) {
    // How far the coded picture overhangs the shown one, in pixels.
    const uint32_t dx = uint32_t((16 - packet.width % 16) % 16);
    // The outer modulo turns 16 into 0 for sizes that are already multiples of 16. For 1916 x
    // 1080, dx is 4 and dy is 8, giving the byte 0x48.
    const uint32_t dy = uint32_t((16 - packet.height % 16) % 16);
    w.U8(uint8_t((dx << 4) | dy));
  }
  w.Bytes(uint32_t(packet.size), packet.payload).U32(kFLVTagHeaderSize + dataSize);
  return w.Result();
}

Status Muxer::WriteScriptTag(const FLVPacket& packet) {
  if (!destination_) return kOk;
  if (packet.size < 0 || uint32_t(packet.size) > kFLVMaxDataSize ||
      (packet.size > 0 && !packet.payload))
    return kBadParameter;
  SequentialWriter w(*destination_);
  WriteTagHeader(w, kFLVTagScript, uint32_t(packet.size), packet.timestamp);
  w.Bytes(uint32_t(packet.size), packet.payload).U32(kFLVTagHeaderSize + uint32_t(packet.size));
  return w.Result();
}

Status Muxer::WriteTag(const FLVPacket& packet) {
  return packet.type == kFLVTagScript ? WriteScriptTag(packet) : WriteAVTag(packet);
}

// The queue must not be empty. The packet leaves the queue and is destroyed even when its write
// fails, so a failed tag is not tried again.
Status Muxer::WriteFront() {
  FLVPacket* p = *queue_.begin();
  queue_.erase(queue_.begin());
  const Status s = WriteTag(*p);
  lastWritten_ = p->timestamp;
  FLVPacket::Destroy(p);
  return Remember(s);
}

Status Muxer::Remember(Status s) {
  if (s != kOk && writeStatus_ == kOk) writeStatus_ = s;
  return s;
}

void Muxer::WriteOlderThan(int64_t t) {
  while (writeStatus_ == kOk && !queue_.empty() && (*queue_.begin())->timestamp < t) WriteFront();
}

Status Muxer::QueuePacket(FLVPacketPtr packet, bool release) {
  if (!packet) return kNoPacket;
  if (!destination_) return kOk;
  FLVPacket* p = packet.release();
  const bool audio = p->type == kFLVTagAudio, video = p->type == kFLVTagVideo;
  // With 500 written last, a packet stamped 480 goes out as 500. Script packets are moved too but
  // not counted as late.
  if (p->timestamp < lastWritten_) {
    p->timestamp = lastWritten_;
    if (audio || video) ++late_;
  }
  // Timestamp and sequence must be final before the insert: changing what a std::set sorts by
  // afterwards would corrupt its order.
  p->sequence = nextSequence_++;
  queue_.insert(p);
  peak_ = std::max(peak_, queue_.size());
  const int32_t T = p->timestamp;
  if (audio) {
    newestAudio_ = std::max(newestAudio_, T);
    audioEnded_ = false;
  }
  if (video) {
    newestVideo_ = std::max(newestVideo_, T);
    videoEnded_ = false;
  }
  if (!release || !(audio || video) || writeStatus_ != kOk) return writeStatus_;

  const bool otherEnded = audio ? videoEnded_ : audioEnded_;
  if (!hasAudio_ || !hasVideo_ || otherEnded) {
    WriteOlderThan(T);
    return writeStatus_;
  }
  // Both streams: everything up to and including the last queued packet of
  // the other kind that is older than T.  The other stream's next packet is
  // no older than that one, and this stream's no older than T.
  const int32_t other = audio ? kFLVTagVideo : kFLVTagAudio;
  FLVPacket* lastOther = nullptr;
  for (FLVPacket* q : queue_) {
    // The queue is in time order, so nothing behind this packet can be older than T.
    if (q->timestamp >= T) break;
    if (q->type == other) lastOther = q;
  }
  if (lastOther) {
    bool wasLast = false;
    while (!wasLast && writeStatus_ == kOk && !queue_.empty()) {
      // Compared before the write, because WriteFront destroys the packet. With audio at 0, 23 and
      // 46 and video at 0 and 40, a release by audio 46 writes everything through video 40 and
      // keeps audio 46.
      wasLast = *queue_.begin() == lastOther;
      WriteFront();
    }
  }
  return writeStatus_;
}

Status Muxer::EndStream(int32_t type) {
  if (type != kFLVTagAudio && type != kFLVTagVideo) return kBadParameter;
  const bool audio = type == kFLVTagAudio;
  (audio ? audioEnded_ : videoEnded_) = true;
  if (writeStatus_ != kOk) return writeStatus_;
  // The other stream's newest packet releases now what it would have
  // released had this stream ended before it came.
  const bool otherRuns = audio ? hasVideo_ && !videoEnded_ : hasAudio_ && !audioEnded_;
  // INT64_MAX lies above every 32-bit timestamp, so the whole queue goes out. If the other stream
  // runs but has queued nothing yet, its newest time is INT32_MIN and nothing is written.
  WriteOlderThan(otherRuns ? int64_t(audio ? newestVideo_ : newestAudio_) : INT64_MAX);
  return writeStatus_;
}

bool Muxer::StreamEnded(int32_t type) const {
  return type == kFLVTagAudio ? audioEnded_ : type == kFLVTagVideo && videoEnded_;
}

int32_t Muxer::NewestTimestamp(int32_t type) const {
  return type == kFLVTagAudio ? newestAudio_ : type == kFLVTagVideo ? newestVideo_ : INT32_MIN;
}

bool Muxer::DropQueuedScript(int32_t timestamp, const uint8_t* prefix, int32_t prefixSize) {
  for (auto it = queue_.begin(); it != queue_.end() && (*it)->timestamp <= timestamp; ++it) {
    FLVPacket* q = *it;
    if (q->type != kFLVTagScript || q->timestamp != timestamp) continue;
    // The size is compared first, so a body shorter than the prefix is passed over and memcmp
    // stays within the payload.
    if (prefix && (q->size < prefixSize || !q->payload ||
                   std::memcmp(q->payload, prefix, size_t(prefixSize)) != 0))
      continue;
    queue_.erase(it);
    FLVPacket::Destroy(q);
    return true;
  }
  return false;
}

Status Muxer::Flush() {
  while (writeStatus_ == kOk && !queue_.empty()) WriteFront();
  return writeStatus_;
}

}  // namespace FLVCore
