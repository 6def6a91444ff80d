// The sample table ("stbl"): the sample description and the six tables
// that time and locate the samples.  Each table is written once inside
// "moov" at a reserved size and again at the end: it ends with a "skip" box
// whose zero payload is the reserved room not yet taken, and every entry
// added takes its bytes from that room, so the box keeps its length while it
// holds at most the reserved number of entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "f4v/boxes.h"
#include "f4v/descriptors.h"

namespace Quarry {

// Shared part of the six tables: the reserved room and the entry size.
class SampleTable : public FullBox {
 public:
  SampleTable(uint32_t type, uint32_t entryBytes, uint32_t fixedBytes);
  // Sets the room to n entries (before "moov" is written).
  void ReserveEntries(uint32_t n) { skip.SetPayloadSize(int64_t(n) * entryBytes_); }
  uint64_t WriteContents(CWriteStream* stream) override;

  uint64_t EntryCount() const { return count_; }
  uint32_t EntryBytes() const { return entryBytes_; }
  FreeSpaceBox skip;

 protected:
  ~SampleTable() = default;
  // One entry more: its bytes come out of the room while there is any.
  void TakeRoom();
  // Drops every entry and gives their bytes back to the room.
  void GiveBackRoom();
  virtual void WriteEntries(CWriteStream* stream) = 0;
  virtual void WriteFixedFields(CWriteStream* stream);

  uint64_t count_ = 0;

 private:
  uint64_t roomTaken_ = 0;  // bytes the entries took out of the room
  uint32_t entryBytes_;
  uint32_t fixedBytes_;
};

class TimeToSampleBox final : public SampleTable {
 public:
  TimeToSampleBox() : SampleTable(FourCC("stts"), 8, 4) {}
  void AddEntry(uint32_t sampleCount, uint32_t sampleDelta);
  void Clear();
  std::vector<std::pair<uint32_t, uint32_t>> entries;

 private:
  void WriteEntries(CWriteStream* stream) override;
};

class CompositionOffsetBox final : public SampleTable {
 public:
  CompositionOffsetBox() : SampleTable(FourCC("ctts"), 8, 4) {}
  void AddEntry(uint32_t sampleCount, uint32_t sampleOffset);
  void Clear();
  // Pictures in decoding order: kind 0 IDR, 1 P, 2 B, with their "stts"
  // delta.  A P picture's offset is its delta plus the deltas of the B
  // pictures after it; an IDR picture's its own delta; B pictures 0.
  void AddPicture(int32_t kind, uint32_t delta);
  // Emits the pending anchor and B run, then rewrites the box in place.
  uint64_t Flush(CWriteStream* stream);
  void EmitPending();

  std::vector<std::pair<uint32_t, uint32_t>> entries;
  uint32_t anchorPending = 0, bCount = 0, anchorDelta = 0, bDeltaSum = 0;

 private:
  void WriteEntries(CWriteStream* stream) override;
};

class SampleSizeBox final : public SampleTable {
 public:
  SampleSizeBox() : SampleTable(FourCC("stsz"), 4, 8) {}
  void AddEntry(uint32_t size);
  std::vector<uint32_t> entries;

 private:
  void WriteFixedFields(CWriteStream* stream) override;
  void WriteEntries(CWriteStream* stream) override;
};

class SampleToChunkBox final : public SampleTable {
 public:
  SampleToChunkBox() : SampleTable(FourCC("stsc"), 12, 4) {}
  void AddEntry(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t sampleDescriptionIndex);
  // Closes the open chunk: one entry when it holds samples.
  void CloseRun();
  std::vector<std::array<uint32_t, 3>> entries;
  uint32_t samplesInOpenChunk = 0;
  uint32_t nextChunkNumber = 1;

 private:
  void WriteEntries(CWriteStream* stream) override;
};

class ChunkLargeOffsetBox final : public SampleTable {
 public:
  ChunkLargeOffsetBox() : SampleTable(FourCC("co64"), 8, 4) {}
  // Returns the number of entries after the addition.
  uint32_t AddEntry(uint64_t offset);
  std::vector<uint64_t> entries;

 private:
  void WriteEntries(CWriteStream* stream) override;
};

class SyncSampleBox final : public SampleTable {
 public:
  SyncSampleBox() : SampleTable(FourCC("stss"), 4, 4) {}
  void AddEntry(uint32_t sampleNumber);
  std::vector<uint32_t> entries;

 private:
  void WriteEntries(CWriteStream* stream) override;
};

// ---------------------------------------------------------------------------
// Sample entries.

class AVCConfigurationBox final : public Box {
 public:
  AVCConfigurationBox() : Box(FourCC("avcC")) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  void SetData(const uint8_t* bytes, uint32_t length);
  std::vector<uint8_t> data;
};

class VideoSampleDescBox final : public SampleDescTypeBox {
 public:
  VideoSampleDescBox() : SampleDescTypeBox(FourCC("avc1")) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  // Copies at most 32 bytes; names of up to 31 bytes are written whole.
  void SetCompressorName(const std::string& name);

  uint16_t width = 0, height = 0;
  uint8_t compressorName[32] = {};
  uint8_t compressorNameLength = 0;
  uint8_t hasAvcC = 0;
  AVCConfigurationBox avcC;
};

class AudioSampleDescBox final : public SampleDescTypeBox {
 public:
  AudioSampleDescBox() : SampleDescTypeBox(FourCC("mp4a")) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  uint16_t channelCount = 2;
  uint16_t sampleSize = 16;
  uint32_t sampleRate = 0;  // 16.16
  uint8_t hasEsds = 0;
  ESDSBox esds;
};

class HintSampleDescBox final : public SampleDescTypeBox {
 public:
  HintSampleDescBox() : SampleDescTypeBox(FourCC("hint")) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  std::vector<uint8_t> data;
};

class MetaSampleDescBox final : public SampleDescTypeBox {
 public:
  MetaSampleDescBox() : SampleDescTypeBox(FourCC("amf0")) {}
  uint64_t WriteContents(CWriteStream*) override { return 0; }
};

class SampleDescriptionBox final : public FullBox {
 public:
  SampleDescriptionBox() : FullBox(FourCC("stsd"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  uint32_t handler = FourCC("vide");  // "soun", "meta", "hint" or the video entry
  uint32_t entryCount = 1;
  VideoSampleDescBox video;
  AudioSampleDescBox audio;
  HintSampleDescBox hint;
  MetaSampleDescBox meta;
};

class SampleTableBox final : public Box {
 public:
  SampleTableBox() : Box(FourCC("stbl")) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  SampleDescriptionBox stsd;
  TimeToSampleBox stts;
  CompositionOffsetBox ctts;
  SampleSizeBox stsz;
  SampleToChunkBox stsc;
  ChunkLargeOffsetBox co64;
  SyncSampleBox stss;
  uint8_t hasCtts = 0;
  uint8_t hasStss = 0;
};

}  // namespace Quarry
