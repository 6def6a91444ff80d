// The host's H.264 and AAC packets on their way into FLV tags: the tag
// records of an AAC frame and of an H.264 access unit, and the decode-time
// order an H.264 stream with B-frames needs in FLV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "flvcore/flv_packet.h"
#include "sdk/vresult.h"

// An FLV audio packet: the sound byte 0xAE for AAC (codec type 1), else by
// rate 0x26 (11025), 0x2A (22050), 0x2E (44100), 0x22; plus 1 for two
// channels.  The payload is copied (copy set) or borrowed.  Null when
// memory ran out or the size is negative.
FLVPacket* CreateFLVAudioTag(int32_t audioCodec, const void* payload, int32_t size,
                             int32_t timestamp, int32_t sampleRate, uint8_t mono, uint8_t copy);

// The largest H.264 access unit or decoder configuration the road takes.
// An FLV tag body carries at most 2^24 - 1 bytes; a picture of the largest
// frame the writer takes fits many times over.
inline constexpr uint32_t kMaxHostPacketBytes = 0xFFFFFF - 16;

// One H.264 access unit in Annex B form (every unit behind a 3- or 4-byte
// start code) as the body of an FLV AVC picture tag: AVC packet type (1, or
// 2 for an end of sequence alone), a composition time of 0, then every NAL
// unit behind its 4-byte big-endian length.  *key is set when any unit is
// an IDR slice.  kVErrBadData for data holding no NAL unit (too short, no
// start code) or a body past kMaxHostPacketBytes; kVErrOutOfMemory.
VResult AnnexBToAVCPicture(const uint8_t* data, uint32_t length, std::vector<uint8_t>* body,
                           bool* key);

// The composition time (24-bit signed, milliseconds) of an AVC picture
// tag's payload.
void SetAVCCompositionTime(FLVPacket* packet, int32_t milliseconds);

// Decode times for H.264 pictures that arrive in decode order with their
// presentation times (microseconds): FLV wants the tag time to be the decode
// time and the composition time to say when the picture is shown.  The
// decode times are the presentation times in ascending order; a window of
// pictures is held so that every picture shown before a held one has
// arrived.  With B-frames the presentation times move later by the reorder
// delay (found in the first window), so that no decode time comes after its
// picture's presentation time; without them nothing moves.  The sound of
// the file moves by the same delay, so picture and sound still start
// together and no stamp goes below 0: its packets wait until the delay is
// known.
class AVCDecodeOrder {
 public:
  struct Picture {
    FLVPacket* packet;
    uint64_t presentation;  // microseconds, shifted by the reorder delay
    uint64_t decode;        // microseconds
  };
  // Sound packets held while no picture tells the delay; past this many the
  // pictures are taken to have none (a file whose pictures do not come).
  static constexpr size_t kMaxHeldSound = 1024;

  explicit AVCDecodeOrder(size_t window = 16) : window_(window < 2 ? 2 : window) {}
  ~AVCDecodeOrder() { Clear(); }
  AVCDecodeOrder(const AVCDecodeOrder&) = delete;
  AVCDecodeOrder& operator=(const AVCDecodeOrder&) = delete;

  // Takes the packet over; the pictures whose decode time is settled now
  // are appended to ready (their packets are the caller's from then on),
  // timestamp and composition time set.
  void Add(FLVPacket* packet, uint64_t presentation, std::vector<Picture>* ready);
  // A sound packet at its time (microseconds), taken over like a picture:
  // given out with the pictures' reorder delay added to its timestamp, once
  // that is known (then at once; the sound waiting for it goes out ahead of
  // the pictures that settled it).  Its presentation and decode time are the
  // moved time.
  void AddSound(FLVPacket* packet, uint64_t time, std::vector<Picture>* ready);
  // Every held picture, in decode order, and the sound that waited.
  void Flush(std::vector<Picture>* ready);
  // Drops what is held (the packets are destroyed) and starts afresh.
  void Clear();
  size_t Held() const { return held_.size(); }
  size_t HeldSound() const { return sound_.size(); }
  uint64_t ReorderDelay() const { return delay_; }
  bool DelayKnown() const { return delayKnown_; }

 private:
  void EmitOne(bool flushing, std::vector<Picture>* ready);
  // The delay is settled: the sound that waited for it goes out.
  void SettleDelay(std::vector<Picture>* ready);
  void EmitSound(FLVPacket* packet, uint64_t time, std::vector<Picture>* ready);

  size_t window_;
  struct Waiting {
    FLVPacket* packet;
    uint64_t presentation;
  };
  std::deque<Waiting> held_;
  std::deque<Waiting> sound_;      // time in the presentation field
  std::multiset<uint64_t> times_;  // presentation times not yet given out as decode times
  bool delayKnown_ = false;
  uint64_t delay_ = 0;
  uint64_t lastDecode_ = 0;
};
