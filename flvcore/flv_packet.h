// One FLV tag in memory.  The record and its payload are separate heap blocks;
// the payload is either owned (freed with the packet) or borrowed (it must
// outlive the packet).
#pragma once

#include <cstdint>
#include <memory>

// Tag types.
inline constexpr int32_t kFLVTagAudio = 8;
inline constexpr int32_t kFLVTagVideo = 9;
inline constexpr int32_t kFLVTagScript = 18;

// The file header: "FLV", the version, the stream flags, then the header's
// own size as a 32-bit number.
inline constexpr uint8_t kFLVVersion = 1;
inline constexpr uint8_t kFLVHeaderHasAudio = 0x04;
inline constexpr uint8_t kFLVHeaderHasVideo = 0x01;
inline constexpr uint32_t kFLVHeaderSize = 9;
// A tag header: type, data size (24 bits), timestamp (24 bits plus an
// extended byte), stream id (24 bits).  Each tag's previous-tag size counts it.
inline constexpr uint32_t kFLVTagHeaderSize = 11;
// The largest data size a tag header can carry.
inline constexpr uint32_t kFLVMaxDataSize = 0xFFFFFFu;

// Codec ids of the low nibble of a video tag's flags byte.
inline constexpr uint32_t kFLVCodecSpark = 2;
inline constexpr uint32_t kFLVCodecScreen = 3;
inline constexpr uint32_t kFLVCodecVP6 = 4;
inline constexpr uint32_t kFLVCodecVP6Alpha = 5;
inline constexpr uint32_t kFLVCodecAVC = 7;
inline constexpr uint32_t kFLVCodecMask = 0x0F;
inline constexpr uint32_t kFLVKeyFrame = 0x10;
inline constexpr uint32_t kFLVInterFrame = 0x20;

// The codec kinds CreateFLVVideoTag takes.
inline constexpr int32_t kFLVKindSpark = 1;
inline constexpr int32_t kFLVKindScreen = 2;
inline constexpr int32_t kFLVKindVP6 = 3;  // VP6 with alpha when alpha is set
inline constexpr int32_t kFLVKindAVC = 4;

struct FLVPacket {
  int32_t type = 0;       // a tag type: kFLVTagAudio, kFLVTagVideo or kFLVTagScript
  int32_t timestamp = 0;  // milliseconds
  // Low byte: the first data byte of an audio or video tag (frame type and
  // codec id, or the sound byte); unused for script data.
  uint32_t flags = 0;
  int32_t size = 0;   // payload bytes
  int32_t width = 0;  // VP6 and AVC pictures
  int32_t height = 0;
  uint8_t ownsPayload = 0;
  // Video and audio: the data after the flags byte; script data: the whole
  // tag body.
  uint8_t* payload = nullptr;
  // Arrival order in the muxer's queue; set by the queue.
  uint64_t sequence = 0;

  // A zero-filled record, or null when memory ran out.
  static FLVPacket* Create();
  // Frees an owned payload (a borrowed one is left alone) and the record.
  static void Destroy(FLVPacket* packet);

  // Frees an owned payload and clears the pointer (a borrowed one is left
  // alone).
  void FreePayload();
  uint8_t* GetPayload() const { return payload; }
  // The caller's block becomes the payload, borrowed: it must outlive the
  // packet.  An owned earlier payload is freed (unless it is this very block,
  // which the caller then takes back).  The size is the caller's to set.
  void BorrowPayload(uint8_t* block);
  // A new owned block of count bytes becomes the payload and is returned for
  // the caller to fill; an owned earlier payload is freed.  The size is the
  // caller's to set.  Null (payload unchanged) when memory ran out or count
  // is negative.
  uint8_t* AllocatePayload(int32_t count);
  // A new owned copy of count bytes (which may lie in the current payload)
  // becomes the payload, size = count.  False (payload unchanged) when memory
  // ran out or count is negative.
  bool SetPayload(const void* bytes, int32_t count);

 private:
  // The owned block becomes the payload; an owned earlier payload is freed.
  void AdoptPayload(uint8_t* block);
};

struct FLVPacketDeleter {
  void operator()(FLVPacket* p) const { FLVPacket::Destroy(p); }
};
using FLVPacketPtr = std::unique_ptr<FLVPacket, FLVPacketDeleter>;

// A script-data packet at the timestamp; the payload is copied into an owned
// block when copy is set, else borrowed.  Null when memory ran out.
FLVPacket* CreateFLVScriptTag(const void* payload, int32_t size, int32_t timestamp, bool copy);

// A video packet of one of the codec kinds above; other kinds get codec id
// 0.  Width and height
// are kept for VP6 and AVC.  Null when memory ran out.
FLVPacket* CreateFLVVideoTag(int32_t codecKind, bool key, const void* payload, int32_t size,
                             int32_t timestamp, int32_t width, int32_t height, bool alpha,
                             bool copy);

// The order of the queue: by timestamp; at one timestamp script data, then
// audio, then video; packets of one kind at one timestamp keep their arrival
// order (sequence).
bool FLVPacketOrderLess(const FLVPacket* a, const FLVPacket* b);
