/*
 * Builds FLV tag records in memory and keeps each payload pointer in step with its ownership flag.
 * The two tag builders fill in the record, then pass it to WithPayload, which copies or borrows
 * the bytes, so a caller gets a finished packet or null. Copies go through SetPayload, which
 * allocates the new block before the old one is released. The comparison at the end ranks packets
 * by time, kind and arrival.
 */
#include "flvcore/flv_packet.h"

#include <cstdlib>
#include <cstring>
#include <new>

FLVPacket* FLVPacket::Create() { return new (std::nothrow) FLVPacket(); }

void FLVPacket::Destroy(FLVPacket* packet) {
  if (!packet) return;
  packet->FreePayload();
  delete packet;
}

void FLVPacket::FreePayload() {
  // An owned block has to come from malloc, because it is released with free; the record itself
  // pairs new with delete.
  if (ownsPayload && payload) std::free(payload);
  payload = nullptr;
  ownsPayload = 0;
}

namespace {

// A block of count bytes (one for none, so an empty payload is a block too).
uint8_t* NewPayloadBlock(int32_t count) {
  if (count < 0) return nullptr;
  return static_cast<uint8_t*>(std::malloc(count > 0 ? size_t(count) : 1));
}

}  // namespace

// The block must not be the current payload, which is freed first; both callers pass one they have
// just allocated.
void FLVPacket::AdoptPayload(uint8_t* block) {
  FreePayload();
  payload = block;
  ownsPayload = 1;
}

void FLVPacket::BorrowPayload(uint8_t* block) {
  if (block != payload) FreePayload();
  payload = block;
  ownsPayload = 0;
}

uint8_t* FLVPacket::AllocatePayload(int32_t count) {
  uint8_t* block = NewPayloadBlock(count);
  if (block) AdoptPayload(block);
  return block;
}

bool FLVPacket::SetPayload(const void* bytes, int32_t count) {
  uint8_t* block = NewPayloadBlock(count);
  if (!block) return false;
  // Copied before the old payload goes, which the bytes may be part of.
  if (count > 0) std::memcpy(block, bytes, size_t(count));
  AdoptPayload(block);
  size = count;
  return true;
}

// Takes over p: if the copy fails the record is destroyed here, so the builders can return the
// result as it is.
static FLVPacket* WithPayload(FLVPacket* p, const void* payload, int32_t size, bool copy) {
  if (!p) return nullptr;
  if (copy) {
    if (!p->SetPayload(payload, size)) {
      FLVPacket::Destroy(p);
      return nullptr;
    }
  } else {
    p->BorrowPayload(static_cast<uint8_t*>(const_cast<void*>(payload)));
    p->size = size;
  }
  return p;
}

FLVPacket* CreateFLVScriptTag(const void* payload, int32_t size, int32_t timestamp, bool copy) {
  FLVPacket* p = FLVPacket::Create();
  if (!p) return nullptr;
  p->type = kFLVTagScript;
  p->timestamp = timestamp;
  return WithPayload(p, payload, size, copy);
}

FLVPacket* CreateFLVVideoTag(int32_t codecKind, bool key, const void* payload, int32_t size,
                             int32_t timestamp, int32_t width, int32_t height, bool alpha,
                             bool copy) {
  uint32_t codec = 0;
  switch (codecKind) {
    case kFLVKindSpark:
      codec = kFLVCodecSpark;
      break;
    case kFLVKindScreen:
      codec = kFLVCodecScreen;
      break;
    case kFLVKindVP6:
      codec = alpha ? kFLVCodecVP6Alpha : kFLVCodecVP6;
      break;
    case kFLVKindAVC:
      codec = kFLVCodecAVC;
      break;
    default:
      break;
  }
  FLVPacket* p = FLVPacket::Create();
  if (!p) return nullptr;
  p->type = kFLVTagVideo;
  p->timestamp = timestamp;
  // A VP6 key frame with alpha gives 0x10 | 5 = 0x15, an AVC inter frame 0x20 | 7 = 0x27.
  p->flags = codec | (key ? kFLVKeyFrame : kFLVInterFrame);
  if (codecKind == kFLVKindVP6 || codecKind == kFLVKindAVC) {
    p->width = width;
    p->height = height;
  }
  return WithPayload(p, payload, size, copy);
}

// The tag type numbers cannot serve as the order: script data is 18 and would sort after audio (8)
// and video (9).
static int KindRank(int32_t type) {
  switch (type) {
    case kFLVTagScript:
      return 0;
    case kFLVTagAudio:
      return 1;
    case kFLVTagVideo:
      return 2;
    default:
      return 3;
  }
}

bool FLVPacketOrderLess(const FLVPacket* a, const FLVPacket* b) {
  if (a->timestamp != b->timestamp) return a->timestamp < b->timestamp;
  const int ra = KindRank(a->type), rb = KindRank(b->type);
  if (ra != rb) return ra < rb;
  // Strictly less, so a packet never sorts before itself, as standard sorting and ordered
  // containers require.
  return a->sequence < b->sequence;
}
