// One FLV tag in memory.  The record and its payload are separate heap blocks;
// the payload is either owned (freed with the packet) or borrowed (it must
// outlive the packet).
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int32_t kFLVTagAudio = 8;
inline constexpr int32_t kFLVTagVideo = 9;
inline constexpr int32_t kFLVTagScript = 18;

// Codec ids of the low nibble of a video tag's flags byte.
inline constexpr uint32_t kFLVCodecSpark = 2;
inline constexpr uint32_t kFLVCodecScreen = 3;
inline constexpr uint32_t kFLVCodecVP6 = 4;
inline constexpr uint32_t kFLVCodecVP6Alpha = 5;
inline constexpr uint32_t kFLVCodecAVC = 7;
inline constexpr uint32_t kFLVKeyFrame = 0x10;
inline constexpr uint32_t kFLVInterFrame = 0x20;

struct FLVPacket {
  int32_t type = 0;       // 8 audio, 9 video, 18 script data
  int32_t timestamp = 0;  // milliseconds
  // Low byte: the first data byte of an audio or video tag (frame type and
  // codec id, or the sound byte); unused for script data.
  uint32_t flags = 0;
  int32_t size = 0;  // payload bytes
  int32_t width = 0;   // VP6 and AVC pictures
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

  void FreePayload();
  uint8_t* GetPayload() const { return payload; }
  // A new owned copy of size bytes; false (payload unchanged) when memory ran
  // out.
  bool CopyPayload(const void* bytes, int32_t count);
};

struct FLVPacketDeleter {
  void operator()(FLVPacket* p) const { FLVPacket::Destroy(p); }
};
using FLVPacketPtr = std::unique_ptr<FLVPacket, FLVPacketDeleter>;

// A script-data packet at the timestamp; the payload is copied into an owned
// block when copy is set, else borrowed.  Null when memory ran out.
FLVPacket* CreateFLVScriptTag(const void* payload, int32_t size, int32_t timestamp, bool copy);

// A video packet.  Codec kind 1 Spark, 2 screen video, 3 VP6 (VP6 with alpha
// when alpha is set), 4 AVC; other kinds get codec id 0.  Width and height
// are kept for VP6 and AVC.  Null when memory ran out.
FLVPacket* CreateFLVVideoTag(int32_t codecKind, bool key, const void* payload, int32_t size,
                             int32_t timestamp, int32_t width, int32_t height, bool alpha,
                             bool copy);

// The order of the queue: by timestamp; at one timestamp script data, then
// audio, then video; packets of one kind at one timestamp keep their arrival
// order (sequence).
bool FLVPacketOrderLess(const FLVPacket* a, const FLVPacket* b);
