/*
 * Holds the sample tables in memory and serialises them with the sample descriptions. The AddEntry
 * methods append to a vector and call TakeRoom, so count_ follows the vector's size; the shared
 * WriteContents then writes the fixed fields, the subclass's entries and the "skip" box. The
 * WriteContents methods return the same length with or without a stream, so their byte constants
 * have to match the fields they put. Composition offsets and chunk runs keep an open group between
 * calls, which EmitPending or CloseRun must turn into entries before the tables are written for
 * the last time.
 */
#include "f4v/sample_tables.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/write_stream.h"

namespace Quarry {

namespace {
void Put32(CWriteStream* s, uint32_t v) { s->PutInt(int32_t(v)); }
}  // namespace

SampleTable::SampleTable(uint32_t type, uint32_t entryBytes, uint32_t fixedBytes)
    : FullBox(type, 0, 0), entryBytes_(entryBytes), fixedBytes_(fixedBytes) {
  recordsPosition = true;
}

// With 8-byte entries and 16 bytes of room, two entries bring the payload to 0 and the box keeps
// its length. A third leaves the payload and roomTaken_ alone, so the box grows by 8 bytes.
void SampleTable::TakeRoom() {
  ++count_;
  if (skip.payloadSize >= entryBytes_) {
    skip.SetPayloadSize(int64_t(skip.payloadSize - entryBytes_));
    roomTaken_ += entryBytes_;
  }
}

// Returns roomTaken_ rather than count_ * entryBytes_: entries added after the room ran out took
// nothing from it, and crediting them would enlarge the reservation.
void SampleTable::GiveBackRoom() {
  skip.SetPayloadSize(int64_t(skip.payloadSize + roomTaken_));
  roomTaken_ = 0;
  count_ = 0;
}

void SampleTable::WriteFixedFields(CWriteStream* s) { Put32(s, uint32_t(count_)); }

uint64_t SampleTable::WriteContents(CWriteStream* s) {
  if (s) {
    WriteFixedFields(s);
    WriteEntries(s);
  }
  // Computed from the count, not from what was written, so a null stream measures the table.
  return fixedBytes_ + count_ * entryBytes_ + skip.Write(s);
}

void TimeToSampleBox::AddEntry(uint32_t sampleCount, uint32_t sampleDelta) {
  entries.emplace_back(sampleCount, sampleDelta);
  TakeRoom();
}

void TimeToSampleBox::Clear() {
  entries.clear();
  GiveBackRoom();
}

void TimeToSampleBox::WriteEntries(CWriteStream* s) {
  for (const auto& [count, delta] : entries) {
    Put32(s, count);
    Put32(s, delta);
  }
}

void CompositionOffsetBox::AddEntry(uint32_t sampleCount, uint32_t sampleOffset) {
  entries.emplace_back(sampleCount, sampleOffset);
  TakeRoom();
}

// The open group goes too, otherwise an anchor from before the clear would surface in the rebuilt
// table.
void CompositionOffsetBox::Clear() {
  entries.clear();
  GiveBackRoom();
  anchorPending = bCount = anchorDelta = bDeltaSum = 0;
}

// Settles the open group. A P picture with delta 100 followed by two B pictures of 100 each gives
// (1, 300) and (2, 0); without B pictures it gives just (1, 100).
void CompositionOffsetBox::EmitPending() {
  if (anchorPending) {
    AddEntry(1, bDeltaSum + anchorDelta);
    if (bCount) AddEntry(bCount, 0);
  }
  anchorPending = bCount = anchorDelta = bDeltaSum = 0;
}

void CompositionOffsetBox::AddPicture(int32_t kind, uint32_t delta) {
  switch (kind) {
    case 2:
      bCount += 1;
      bDeltaSum += delta;
      break;
    case 1:
      // The previous anchor can be settled only now, because its offset depends on how many B
      // pictures followed it.
      EmitPending();
      anchorPending = 1;
      anchorDelta = delta;
      break;
    case 0:
      EmitPending();
      AddEntry(1, delta);
      break;
    default:
      break;
  }
}

uint64_t CompositionOffsetBox::Flush(CWriteStream* s) {
  // Has to come before the rewrite, or the last anchor and its B pictures would be absent from the
  // table.
  EmitPending();
  return RewriteInPlace(s);
}

void CompositionOffsetBox::WriteEntries(CWriteStream* s) {
  for (const auto& [count, offset] : entries) {
    Put32(s, count);
    Put32(s, offset);
  }
}

void SampleSizeBox::AddEntry(uint32_t size) {
  entries.push_back(size);
  TakeRoom();
}

// Puts 8 bytes, the fixedBytes this class gives its base; the other tables put only the 4-byte
// count.
void SampleSizeBox::WriteFixedFields(CWriteStream* s) {
  Put32(s, 0);  // sample_size: every sample has its own entry
  Put32(s, uint32_t(count_));
}

void SampleSizeBox::WriteEntries(CWriteStream* s) {
  for (uint32_t v : entries) Put32(s, v);
}

void SampleToChunkBox::AddEntry(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t descriptionIndex) {
  entries.push_back({firstChunk, samplesPerChunk, descriptionIndex});
  TakeRoom();
}

// An empty chunk gets no entry and uses up no number. Chunks of 5, 0 and 3 samples closed in turn
// give (1, 5, 1) and (2, 3, 1).
void SampleToChunkBox::CloseRun() {
  if (samplesInOpenChunk != 0) {
    AddEntry(nextChunkNumber, samplesInOpenChunk, 1);
    ++nextChunkNumber;
  }
  samplesInOpenChunk = 0;
}

void SampleToChunkBox::WriteEntries(CWriteStream* s) {
  for (const auto& e : entries)
    for (uint32_t v : e) Put32(s, v);
}

// The returned count is also the new chunk's number, as chunks are numbered from 1.
uint32_t ChunkLargeOffsetBox::AddEntry(uint64_t offset) {
  entries.push_back(offset);
  TakeRoom();
  return uint32_t(entries.size());
}

void ChunkLargeOffsetBox::WriteEntries(CWriteStream* s) {
  for (uint64_t v : entries) {
    Put32(s, uint32_t(v >> 32));
    Put32(s, uint32_t(v));
  }
}

void SyncSampleBox::AddEntry(uint32_t sampleNumber) {
  entries.push_back(sampleNumber);
  TakeRoom();
}

void SyncSampleBox::WriteEntries(CWriteStream* s) {
  for (uint32_t v : entries) Put32(s, v);
}

// ---------------------------------------------------------------------------

uint64_t AVCConfigurationBox::WriteContents(CWriteStream* s) {
  if (s && !data.empty()) s->Write(uint32_t(data.size()), data.data());
  return data.size();
}

// Null or empty input leaves a box without payload instead of keeping the earlier bytes.
void AVCConfigurationBox::SetData(const uint8_t* bytes, uint32_t length) {
  if (bytes && length)
    data.assign(bytes, bytes + length);
  else
    data.clear();
}

void VideoSampleDescBox::SetCompressorName(const std::string& name) {
  std::memset(compressorName, 0, sizeof compressorName);
  const size_t n = std::min(name.size(), sizeof compressorName);
  std::memcpy(compressorName, name.data(), n);
  compressorNameLength = uint8_t(n);
}

uint64_t VideoSampleDescBox::WriteContents(CWriteStream* s) {
  if (s) {
    s->PutShort(0);
    s->PutShort(0);
    for (int i = 0; i < 3; ++i) Put32(s, 0);
    s->PutShort(int16_t(width));
    s->PutShort(int16_t(height));
    // Horizontal, then vertical resolution: 72 pixels per inch in 16.16 fixed point.
    Put32(s, 0x00480000);
    Put32(s, 0x00480000);
    Put32(s, 0);
    s->PutShort(1);  // frame count
    s->PutByte(compressorNameLength);
    s->Write(31, compressorName);
    s->PutShort(0x0018);
    s->PutShort(-1);
  }
  // The 70 bytes are the fields above: 4 + 12 + 4 + 8 + 4 + 2 + 32 + 4. Change it together with
  // them.
  return 70 + (hasAvcC ? avcC.Write(s) : 0);
}

uint64_t AudioSampleDescBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put32(s, 0);
    Put32(s, 0);
    s->PutShort(int16_t(channelCount));
    s->PutShort(int16_t(sampleSize));
    s->PutShort(0);
    s->PutShort(0);
    Put32(s, sampleRate);
  }
  // Here the fixed fields take 8 + 4 + 4 + 4 = 20 bytes.
  return 20 + (hasEsds ? esds.Write(s) : 0);
}

uint64_t HintSampleDescBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put32(s, uint32_t(data.size()));
    if (!data.empty()) s->Write(uint32_t(data.size()), data.data());
  }
  return 4 + data.size();
}

// An unrecognised handler falls through to the video entry.
uint64_t SampleDescriptionBox::WriteContents(CWriteStream* s) {
  if (s) Put32(s, entryCount);
  uint64_t n = 4;
  if (handler == FourCC("hint"))
    n += hint.Write(s);
  else if (handler == FourCC("meta"))
    n += meta.Write(s);
  else if (handler == FourCC("soun"))
    n += audio.Write(s);
  else
    n += video.Write(s);
  return n;
}

// The two optional tables add to the length only when flagged, so changing a flag after "moov" is
// written changes the size of "stbl".
uint64_t SampleTableBox::WriteContents(CWriteStream* s) {
  uint64_t n = stsd.Write(s) + stts.Write(s) + stsc.Write(s) + stsz.Write(s) + co64.Write(s);
  if (hasCtts) n += ctts.Write(s);
  if (hasStss) n += stss.Write(s);
  return n;
}

}  // namespace Quarry
