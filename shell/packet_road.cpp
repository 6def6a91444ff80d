/*
 * Turns encoded sound, picture and metadata packets into FLV tags or F4V container samples, and
 * works out the decode times FLV needs for H.264. AddSample picks the output by the mux state and
 * the road by kind, codec and flag; its FLV pictures carry the given time and a composition time
 * of 0. AVCDecodeOrder takes over such packets and rewrites both values once enough pictures are
 * held, delaying the sound equally. Packets travel as raw pointers, so each step either hands a
 * packet on or destroys it.
 */
#include "shell/packet_road.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "f4v/avc_config.h"
#include "settings/encoder_settings.h"
#include "shell/multiplexer.h"

using Quarry::NalUnit;
using Quarry::WriteU32BE;

FLVPacket* CreateFLVAudioTag(int32_t audioCodec, const void* payload, int32_t size,
                             int32_t timestamp, int32_t sampleRate, uint8_t mono, uint8_t copy) {
  if (size < 0) return nullptr;
  FLVPacketPtr p(FLVPacket::Create());
  if (!p) return nullptr;
  uint32_t sound = 0x22;
  if (audioCodec == kAudioCodecAAC)
    sound = 0xAE;
  else if (sampleRate == 11025)
    sound = 0x26;
  else if (sampleRate == 22050)
    sound = 0x2A;
  else if (sampleRate == 44100)
    sound = 0x2E;
  p->type = kFLVTagAudio;
  // Bit 0 is clear in each base value, so the addition only sets the channel bit: AAC in two
  // channels gives 0xAF.
  p->flags = sound + (mono ? 0 : 1);
  p->timestamp = timestamp;
  if (copy) {
    if (!p->SetPayload(payload, size)) return nullptr;
  } else {
    // The packet now points into the caller's buffer, which must stay valid as long as the packet
    // uses it.
    p->BorrowPayload(static_cast<uint8_t*>(const_cast<void*>(payload)));
    p->size = size;
  }
  return p.release();
}

VResult AnnexBToAVCPicture(const uint8_t* data, uint32_t length, std::vector<uint8_t>* body,
                           bool* key) {
  *key = false;
  if (!data || length > kMaxHostPacketBytes) return kVErrBadData;
  std::vector<NalUnit> units;
  try {
    Quarry::SplitAnnexB(data, length, false, &units);
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  }
  if (units.empty()) return kVErrBadData;
  // Four bytes of tag header, then a 4-byte length per unit: units of 10 and 20 bytes give 4 + 14
  // + 24 = 42.
  size_t total = 4;
  bool endOfSequenceOnly = true;
  for (const NalUnit& u : units) {
    total += 4 + size_t(u.size);
    if (u.Type() == Quarry::kNalIdrSlice) *key = true;
    if (u.Type() != Quarry::kNalEndOfSequence) endOfSequenceOnly = false;
  }
  // Every 3-byte start code grows by one byte: the body can outgrow what
  // came in.
  if (total > kMaxHostPacketBytes) return kVErrBadData;
  try {
    body->assign(total, 0);
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  }
  uint8_t* out = body->data();
  out[0] = endOfSequenceOnly ? 2 : 1;  // composition time (bytes 1 to 3) stays 0
  size_t at = 4;
  for (const NalUnit& u : units) {
    WriteU32BE(out + at, u.size);
    std::memcpy(out + at + 4, u.data, u.size);
    at += 4 + size_t(u.size);
  }
  return kVOk;
}

void SetAVCCompositionTime(FLVPacket* packet, int32_t milliseconds) {
  if (!packet || !packet->payload || packet->size < 4) return;
  // Masking keeps the low 24 bits in two's complement, so 40 is stored as 00 00 28 and -1 as FF FF
  // FF.
  const uint32_t v = uint32_t(milliseconds) & 0xFFFFFF;
  packet->payload[1] = uint8_t(v >> 16);
  packet->payload[2] = uint8_t(v >> 8);
  packet->payload[3] = uint8_t(v);
}

// ---- decode order ----

void AVCDecodeOrder::Add(FLVPacket* packet, uint64_t presentation, std::vector<Picture>* ready) {
  // The packet is owned from the call on, so it is destroyed here when it cannot be queued.
  try {
    held_.push_back({packet, presentation});
  } catch (...) {
    FLVPacket::Destroy(packet);
    throw;
  }
  times_.insert(presentation);
  while (held_.size() > window_) EmitOne(false, ready);
}

void AVCDecodeOrder::AddSound(FLVPacket* packet, uint64_t time, std::vector<Picture>* ready) {
  if (delayKnown_) {
    EmitSound(packet, time, ready);
    return;
  }
  try {
    sound_.push_back({packet, time});
  } catch (...) {
    FLVPacket::Destroy(packet);
    throw;
  }
  // Settling here fixes the delay at its present value of 0; pictures that come later no longer
  // change it.
  if (sound_.size() > kMaxHeldSound) SettleDelay(ready);
}

// The pictures go first because the first one emitted may still have to find the delay. The last
// call matters when no picture was held: it releases the waiting sound with the delay as it
// stands.
void AVCDecodeOrder::Flush(std::vector<Picture>* ready) {
  while (!held_.empty()) EmitOne(true, ready);
  SettleDelay(ready);
}

void AVCDecodeOrder::SettleDelay(std::vector<Picture>* ready) {
  delayKnown_ = true;
  while (!sound_.empty()) {
    const Waiting s = sound_.front();
    // Removed before it is emitted, since EmitSound destroys the packet on failure and Clear would
    // otherwise destroy it again.
    sound_.pop_front();
    EmitSound(s.packet, s.presentation, ready);
  }
}

void AVCDecodeOrder::EmitSound(FLVPacket* packet, uint64_t time, std::vector<Picture>* ready) {
  const uint64_t moved = time + delay_;
  packet->timestamp = int32_t(uint32_t(moved / 1000));
  try {
    ready->push_back({packet, moved, moved});
  } catch (...) {
    FLVPacket::Destroy(packet);
    throw;
  }
}

void AVCDecodeOrder::Clear() {
  for (Waiting& h : held_) FLVPacket::Destroy(h.packet);
  held_.clear();
  for (Waiting& s : sound_) FLVPacket::Destroy(s.packet);
  sound_.clear();
  times_.clear();
  delayKnown_ = false;
  delay_ = 0;
  lastDecode_ = 0;
}

// Gives out the oldest held picture with the smallest unused presentation time as its decode time.
// Example in milliseconds, flushing pictures that arrive as 0, 120, 40, 80: sorted times are 0,
// 40, 80, 120, the largest lead is 80 - 40, so the delay is 40. The pictures get decode times 0,
// 40, 80, 120 and are shown at 40, 160, 80, 120, which makes the composition times 40, 120, 0, 0.
void AVCDecodeOrder::EmitOne(bool flushing, std::vector<Picture>* ready) {
  if (!delayKnown_) {
    // How far the k-th decode time runs ahead of the k-th presentation
    // time: over the first half of the window, where every earlier picture
    // has certainly arrived (all of it at the end of the stream).
    const size_t n = flushing ? held_.size() : std::max<size_t>(1, held_.size() / 2);
    auto t = times_.begin();
    for (size_t k = 0; k < n && t != times_.end(); ++k, ++t)
      if (*t > held_[k].presentation) delay_ = std::max(delay_, *t - held_[k].presentation);
    SettleDelay(ready);
  }
  const Waiting h = held_.front();
  held_.pop_front();
  uint64_t decode = *times_.begin();
  times_.erase(times_.begin());
  // A picture arriving with a time below one already given out would make decode times step back;
  // it repeats the last one instead.
  decode = std::max(decode, lastDecode_);
  lastDecode_ = decode;
  // Never earlier than the decode time, which keeps the composition time from going negative.
  const uint64_t presentation = std::max(h.presentation + delay_, decode);
  // Each time is rounded before subtracting, so tag time plus composition time is exactly the
  // shown millisecond: 40900 and 81100 microseconds give 40 + 41 = 81.
  const uint64_t decodeMs = decode / 1000;
  const uint64_t shownMs = presentation / 1000;
  h.packet->timestamp = int32_t(uint32_t(decodeMs));
  SetAVCCompositionTime(h.packet, int32_t(shownMs - decodeMs));
  ready->push_back({h.packet, presentation, decode});
}

// ---- the multiplexer's road ----

VResult CFLVMultiplexer::AddSample(uint32_t kind, const uint8_t* data, uint32_t length,
                                   int32_t flag, uint64_t time, FLVPacket** packet) {
  ScopedLock guard(lock_);
  const bool f4v = state_.muxType == kMuxTypeF4V;
  const uint32_t videoCodec = settings_ ? settings_->videoCodec : kVideoCodecVP6;
  const int32_t audioCodec = settings_ ? settings_->audioCodec : kAudioCodecMP3;
  if (length > 0 && !data) return kVErrNullPointer;
  if (length > kMaxHostPacketBytes) return kVErrBadData;
  try {
    if (kind == 0) {
      if (f4v)
        return container_.AddSample(Quarry::kF4VTrackAudio, audioCodec, data, length, flag, time);
      // kVOk here leaves *packet untouched, so a caller must set it to null beforehand to tell
      // whether a packet was made.
      if (audioCodec != kAudioCodecAAC || !packet || (flag != 0 && flag != 1)) return kVOk;
      std::vector<uint8_t> block(size_t(length) + 1);
      block[0] = uint8_t(flag);
      if (length) std::memcpy(block.data() + 1, data, length);
      *packet =
          CreateFLVAudioTag(kAudioCodecAAC, block.data(), int32_t(block.size()),
                            int32_t(uint32_t(time / 1000)), int32_t(audioDescription_.sampleRate),
                            audioDescription_.channelLayout == kHostChannelsMono, 1);
      return *packet ? kVOk : kVErrOutOfMemory;
    }
    // Flag 0 carries the parameter sets, which become a decoder configuration record; flag 1 below
    // carries a picture.
    if (kind == 1 && videoCodec == kVideoCodecH264 && flag == 0) {
      Quarry::AVCConfigRecord record;
      record.Init();
      // Sets that do not parse still give a (then incomplete) record.
      record.ParseParameterSets(data, int32_t(length));
      uint32_t n = 0;
      const uint8_t* bytes = record.Serialize(&n);
      if (f4v)
        return container_.AddSample(Quarry::kF4VTrackVideo, Quarry::kF4VCodecH264, bytes, n, 0,
                                    time);
      if (!packet) return kVOk;
      FLVPacketPtr p(FLVPacket::Create());
      if (!p) return kVErrOutOfMemory;
      std::vector<uint8_t> body(size_t(n) + 4, 0);  // AVC sequence header, composition time 0
      std::memcpy(body.data() + 4, bytes, n);
      if (!p->SetPayload(body.data(), int32_t(body.size()))) return kVErrOutOfMemory;
      p->type = kFLVTagVideo;
      p->flags = kFLVKeyFrame | kFLVCodecAVC;
      // The FLV sequence header is stamped 0 whatever time came in, while the F4V container
      // receives that time.
      p->timestamp = 0;
      p->width = int32_t(videoDescription_.width);
      p->height = int32_t(videoDescription_.height);
      *packet = p.release();
      return kVOk;
    }
    if (kind == 1 && videoCodec == kVideoCodecH264 && flag == 1) {
      std::vector<uint8_t> body;
      bool key = false;
      // Runs for F4V as well, where the body is dropped: it refuses data without a NAL unit before
      // the container sees it.
      const VResult r = AnnexBToAVCPicture(data, length, &body, &key);
      if (r != kVOk) return r;
      // The container turns every start code into a length itself; the
      // caller's buffer stays as it was.
      if (f4v)
        return container_.AddSample(Quarry::kF4VTrackVideo, Quarry::kF4VCodecH264, data, length, 1,
                                    time);
      if (!packet) return kVOk;
      FLVPacketPtr p(FLVPacket::Create());
      if (!p || !p->SetPayload(body.data(), int32_t(body.size()))) return kVErrOutOfMemory;
      p->type = kFLVTagVideo;
      p->flags = (key ? kFLVKeyFrame : kFLVInterFrame) | kFLVCodecAVC;
      // This is still the presentation time.
      p->timestamp = int32_t(uint32_t(time / 1000));
      p->width = int32_t(videoDescription_.width);
      p->height = int32_t(videoDescription_.height);
      *packet = p.release();
      return kVOk;
    }
    if (kind == 1 && videoCodec == kVideoCodecVP6 && flag == 1 && f4v) {
      std::vector<uint8_t> block(size_t(length) + 4);
      // The container gets a VP6 frame behind its big-endian length: 300 bytes are preceded by 00
      // 00 01 2C.
      WriteU32BE(block.data(), length);
      if (length) std::memcpy(block.data() + 4, data, length);
      return container_.AddSample(Quarry::kF4VTrackVideo, Quarry::kF4VCodecVP6, block.data(),
                                  uint32_t(block.size()), 1, time);
    }
    if (kind == 2 && f4v && length != 0)
      return container_.AddSample(Quarry::kF4VTrackMetadata, 0, data, length, flag, time);
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  }
  // Combinations with no branch above are accepted and ignored, such as metadata in FLV output.
  return kVOk;
}
