/*
 * Writes the nested boxes of an MP4-family file to a stream. The WriteContents methods here have
 * two uses: with a null stream they only return the payload length, with a real one they write
 * that many bytes, and both answers have to agree. Box::Write measures first, sets the size, then
 * writes header and contents; a box inside another takes the same path. Boxes that record their
 * position can be rewritten in place later, as the media data box does with its header after each
 * sample.
 */
#include "f4v/boxes.h"

#include <climits>
#include <cstring>
#include <exception>

#include "platform/foundation/system.h"
#include "platform/foundation/write_stream.h"

namespace Quarry {

namespace {

constexpr uint32_t kUuid = FourCC("uuid");

void Put32(CWriteStream* s, uint32_t v) { s->PutInt(int32_t(v)); }
void Put16(CWriteStream* s, uint16_t v) { s->PutShort(int16_t(v)); }
void Put64(CWriteStream* s, uint64_t v) {
  Put32(s, uint32_t(v >> 32));
  Put32(s, uint32_t(v));
}

// The fixed-point formats differ: 0x00010000 is 1.0 in 16.16, while the last entry, 0x40000000, is
// 1.0 in 2.30.
const uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

uint64_t WriteMatrix(CWriteStream* s) {
  if (s)
    for (uint32_t v : kUnityMatrix) Put32(s, v);
  return 36;
}

// Times and duration of the movie, track and media headers: u32 in
// version 0, u64 in version 1.
void PutTime(CWriteStream* s, uint8_t version, uint64_t v) {
  if (version == 1)
    Put64(s, v);
  else
    Put32(s, uint32_t(v));
}

// Writes neither a length nor a terminator; HandlerBox adds its own zero byte.
uint64_t WriteString(CWriteStream* s, const std::string& text) {
  if (s && !text.empty()) s->Write(uint32_t(text.size()), text.data());
  return text.size();
}

}  // namespace

uint64_t WriteZeros(CWriteStream* stream, uint64_t n) {
  if (stream) {
    static const uint8_t kZeros[4096] = {};
    for (uint64_t left = n; left > 0;) {
      const uint32_t step = left > sizeof kZeros ? uint32_t(sizeof kZeros) : uint32_t(left);
      stream->Write(step, kZeros);
      left -= step;
    }
  }
  return n;
}

// ---------------------------------------------------------------------------

Box::Box(uint32_t type, const uint8_t* user) : type(type) {
  if (type == kUuid) {
    if (user) std::memcpy(usertype, user, 16);
    size = 24;
  }
}

bool Box::IsUuid() const { return type == kUuid; }

// What a derived class adds to the plain header: 4 bytes for FullBox, 8 for SampleDescTypeBox. The
// subtraction mirrors Box::GetHeaderSize, so the two have to change together.
uint32_t Box::ExtraHeader() const { return GetHeaderSize() - (size == 1 ? 16u : 8u) - (IsUuid() ? 16u : 0u); }

uint32_t Box::GetHeaderSize() const { return (size == 1 ? 16u : 8u) + (IsUuid() ? 16u : 0u); }

void Box::SetSize(uint64_t payload) {
  // The extra header of the derived form (version and flags, or the sample
  // entry's reserved bytes) does not depend on the size form.
  const uint64_t extra = ExtraHeader() + (IsUuid() ? 16u : 0u);
  const uint64_t large = payload + 16 + extra;
  // The test uses the length with the 16-byte header, whichever form is chosen. A FullBox with 96
  // payload bytes gets size 96 + 8 + 4 = 108; size 1 marks the 64-bit form.
  if (large >= (uint64_t(1) << 32)) {
    size = 1;
    largesize = large;
  } else {
    size = uint32_t(payload + 8 + extra);
    largesize = 0;
  }
}

uint32_t Box::WriteHeader(CWriteStream* s) {
  if (s) {
    Put32(s, size);
    Put32(s, type);
    if (size == 1) Put64(s, largesize);
    if (IsUuid())
      for (uint8_t b : usertype) s->PutByte(b);
  }
  return (size == 1 ? 16u : 8u) + (IsUuid() ? 16u : 0u);
}

uint64_t Box::Write(CWriteStream* s) {
  const uint64_t payload = WriteContents(nullptr);
  SetSize(payload);
  if (!s) return GetHeaderSize() + payload;
  if (recordsPosition) {
    s->GetPosW(&position);
    written = true;
  }
  const uint64_t header = WriteHeader(s);
  return header + WriteContents(s);
}

// Neither measures nor sets the size again, so the contents have to be as long as when first
// written; a change of version, for one, would overwrite what follows. The stream position is put
// back for later writes.
uint64_t Box::RewriteInPlace(CWriteStream* s) {
  if (!s || !written) return 0;
  uint64_t here = 0;
  s->GetPosW(&here);
  s->SetPosW(position);
  const uint64_t n = WriteHeader(s) + WriteContents(s);
  s->SetPosW(here);
  return n;
}

FullBox::FullBox(uint32_t type, uint8_t version, uint32_t flags) : Box(type), version(version), flags(flags) {
  size = 12;
}

uint32_t FullBox::GetHeaderSize() const { return Box::GetHeaderSize() + 4; }

uint32_t FullBox::WriteHeader(CWriteStream* s) {
  const uint32_t n = Box::WriteHeader(s);
  if (s) {
    s->PutByte(version);
    s->PutByte(uint8_t(flags >> 16));
    s->PutByte(uint8_t(flags >> 8));
    s->PutByte(uint8_t(flags));
  }
  return n + 4;
}

SampleDescTypeBox::SampleDescTypeBox(uint32_t type) : Box(type) { size = 16; }

uint32_t SampleDescTypeBox::GetHeaderSize() const { return Box::GetHeaderSize() + 8; }

uint32_t SampleDescTypeBox::WriteHeader(CWriteStream* s) {
  const uint32_t n = Box::WriteHeader(s);
  if (s) {
    for (int i = 0; i < 6; ++i) s->PutByte(0);
    Put16(s, dataReferenceIndex);
  }
  return n + 8;
}

// The length field is four bytes even for small sizes, so Write can count on a five-byte header;
// it holds 28 bits. A size of 300 goes out as 80 80 82 2C.
uint32_t Descriptor::WriteHeader(CWriteStream* s) {
  if (s) {
    s->PutByte(tag);
    // The four-byte expandable form: 7 bits a byte, most significant group
    // first, the continuation bit on the first three.
    s->PutByte(uint8_t(0x80 | ((size >> 21) & 0x7F)));
    s->PutByte(uint8_t(0x80 | ((size >> 14) & 0x7F)));
    s->PutByte(uint8_t(0x80 | ((size >> 7) & 0x7F)));
    s->PutByte(uint8_t(size & 0x7F));
  }
  return 5;
}

uint64_t Descriptor::Write(CWriteStream* s) {
  const uint64_t payload = WriteContents(nullptr);
  SetSize(payload);
  if (!s) return 5 + payload;
  WriteHeader(s);
  return 5 + WriteContents(s);
}

// ---------------------------------------------------------------------------

uint64_t FileTypeBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put32(s, majorBrand);
    Put32(s, minorVersion);
    for (uint32_t b : compatibleBrands) Put32(s, b);
  }
  return 8 + 4 * uint64_t(compatibleBrands.size());
}

uint64_t IsoSecondsFromCivil(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 by the proleptic Gregorian calendar, then moved to
  // the 1904 epoch (24107 days earlier).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months count from March, which puts the leap day at the end of the year: March is 0, February
  // 11.
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 has y = 1969, era 4, yoe 369, doy 306 and doe 135080, so the sum is 584388 + 135080
  // - 719468 = 0.
  const int64_t days1970 = int64_t(era) * 146097 + doe - 719468;
  const int64_t days1904 = days1970 + 24107;
  const int64_t secs = days1904 * 86400 + hour * 3600 + minute * 60 + second;
  return secs > 0 ? uint64_t(secs) : 0;
}

uint64_t IsoCreationTime() {
  VDateTime t{1904, 1, 1, 0, 0, 0};
  try {
    TimeUtils::GetSystemTime(t);
  } catch (const std::exception&) {
    // The call may have filled part of t before it threw. This date is the epoch itself and gives
    // 0.
    t = VDateTime{1904, 1, 1, 0, 0, 0};
  }
  return IsoSecondsFromCivil(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// modificationTime copies creationTime rather than reading the clock twice, which needs
// creationTime declared first in the class.
MovieHeaderBox::MovieHeaderBox(uint8_t version, uint32_t flags)
    : FullBox(FourCC("mvhd"), version, flags), creationTime(IsoCreationTime()), modificationTime(creationTime) {}

uint64_t MovieHeaderBox::WriteContents(CWriteStream* s) {
  // Version 1 widens three fields by 4 bytes each: 96 + 12 = 108. Box::Write puts this number into
  // the size, so it has to match the writes below.
  const uint64_t n = version == 1 ? 108 : 96;
  if (!s) return n;
  PutTime(s, version, creationTime);
  PutTime(s, version, modificationTime);
  Put32(s, timescale);
  PutTime(s, version, duration);
  Put32(s, 0x00010000);  // rate 1.0
  Put16(s, 0x0100);      // volume 1.0
  Put16(s, 0);
  Put32(s, 0);
  Put32(s, 0);
  WriteMatrix(s);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  Put32(s, nextTrackId);
  return n;
}

TrackHeaderBox::TrackHeaderBox(uint8_t version, uint32_t flags)
    : FullBox(FourCC("tkhd"), version, flags), creationTime(IsoCreationTime()), modificationTime(creationTime) {}

uint64_t TrackHeaderBox::WriteContents(CWriteStream* s) {
  const uint64_t n = version == 1 ? 92 : 80;
  if (!s) return n;
  PutTime(s, version, creationTime);
  PutTime(s, version, modificationTime);
  Put32(s, trackId);
  Put32(s, 0);
  PutTime(s, version, duration);
  Put32(s, 0);
  Put32(s, 0);
  Put16(s, 0);  // layer
  Put16(s, 0);  // alternate group
  Put16(s, volume);
  Put16(s, 0);
  WriteMatrix(s);
  // 16.16 fixed point: a width of 1920 is stored as 0x07800000.
  Put32(s, width * 65536u);
  Put32(s, height * 65536u);
  return n;
}

uint64_t EditListBox::WriteContents(CWriteStream* s) {
  const uint64_t n = 4 + uint64_t(entries.size()) * (version == 1 ? 20 : 12);
  if (!s) return n;
  Put32(s, uint32_t(entries.size()));
  for (const Entry& e : entries) {
    if (version == 1) {
      Put64(s, e.segmentDuration);
      Put64(s, uint64_t(e.mediaTime));
    } else {
      Put32(s, uint32_t(e.segmentDuration));
      // A negative media time keeps its sign in 32 bits: -1 becomes 0xFFFFFFFF.
      Put32(s, uint32_t(int32_t(e.mediaTime)));
    }
    Put16(s, 1);  // media rate 1.0
    Put16(s, 0);
  }
  return n;
}

void EditListBox::SetOnly(uint64_t segmentDuration, int64_t mediaTime) {
  entries.assign(1, Entry{segmentDuration, mediaTime});
  // Version 0 is kept while both values fit: a duration of 0xFFFFFFFF still gives 0, one more
  // gives 1. The payload of the single entry then grows from 16 to 24 bytes.
  version = segmentDuration > 0xFFFFFFFFu || mediaTime > INT32_MAX || mediaTime < INT32_MIN ? 1 : 0;
}

MediaHeaderBox::MediaHeaderBox(uint8_t version, uint32_t flags)
    : FullBox(FourCC("mdhd"), version, flags), creationTime(IsoCreationTime()), modificationTime(creationTime) {
  // Makes Box::Write note the position, without which RewriteInPlace does nothing.
  recordsPosition = true;
}

uint64_t MediaHeaderBox::WriteContents(CWriteStream* s) {
  const uint64_t n = version == 1 ? 32 : 20;
  if (!s) return n;
  PutTime(s, version, creationTime);
  PutTime(s, version, modificationTime);
  Put32(s, timescale);
  PutTime(s, version, duration);
  Put16(s, language);
  Put16(s, 0);
  return n;
}

uint64_t HandlerBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put32(s, 0);
    Put32(s, handlerType);
    for (int i = 0; i < 3; ++i) Put32(s, 0);
    WriteString(s, name);
    s->PutByte(0);
  }
  // 4 + 4 + 12 bytes of fields and the terminating zero make 21.
  return 21 + uint64_t(name.size());
}

uint64_t VideoMediaHeaderBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put16(s, graphicsMode);
    for (uint16_t c : opcolor) Put16(s, c);
  }
  return 8;
}

uint64_t SoundMediaHeaderBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put16(s, balance);
    Put16(s, 0);
  }
  return 4;
}

uint64_t HintMediaHeaderBox::WriteContents(CWriteStream* s) {
  if (s) {
    Put16(s, maxPduSize);
    Put16(s, avgPduSize);
    Put32(s, maxBitrate);
    Put32(s, avgBitrate);
    Put32(s, 0);
  }
  return 16;
}

uint64_t DataEntryUrlBox::WriteContents(CWriteStream* s) { return WriteString(s, location); }

uint64_t DataEntryUrnBox::WriteContents(CWriteStream* s) { return WriteString(s, name) + WriteString(s, location); }

uint64_t DataReferenceBox::WriteContents(CWriteStream* s) {
  if (s) Put32(s, entryCount);
  // The entry's own Write returns its header and payload, and with a null stream only measures
  // them. Any selector other than 2 takes url.
  return 4 + (entrySelector == 2 ? urn.Write(s) : url.Write(s));
}

MediaDataBox::MediaDataBox() : Box(FourCC("mdat")) {
  recordsPosition = true;
  size = 1;
  largesize = 16;
}

// Keeps the 64-bit form even for a small payload: the header stays 16 bytes long, so growth does
// not move the samples behind it.
void MediaDataBox::SetSize(uint64_t payload) {
  size = 1;
  largesize = payload + 16;
}

// Unlike Box's version this rewrites the header alone, since the samples already stand behind it.
uint64_t MediaDataBox::RewriteInPlace(CWriteStream* s) {
  if (!s || !written) return 0;
  uint64_t here = 0;
  s->GetPosW(&here);
  s->SetPosW(position);
  const uint64_t n = WriteHeader(s);
  s->SetPosW(here);
  return n;
}

void MediaDataBox::Appended(CWriteStream* s, int32_t track, uint64_t n, uint8_t* newChunk) {
  // The flag is only set here, so the caller has to clear it beforehand. The comparison has to
  // come before lastTrack is updated.
  if (track != lastTrack && newChunk) *newChunk = 1;
  largesize += n;
  // Keeps the size in the stream current after each sample; the restored position lets the next
  // sample follow on.
  RewriteInPlace(s);
  lastTrack = track;
}

uint64_t MediaDataBox::WriteSample(CWriteStream* s, int32_t track, const uint8_t* data, uint32_t length,
                                   uint8_t* newChunk) {
  if (!s || !data || length == 0) return 0;
  if (track == 1) {
    // Track 1 has its first four bytes replaced by the length of the rest: 1000 bytes go out as
    // the number 996 and 996 bytes of data, so the total stays 1000. Shorter data is refused
    // before anything is written.
    if (length < 4) return 0;
    Put32(s, length - 4);
    s->Write(length - 4, data + 4);
  } else {
    s->Write(length, data);
  }
  Appended(s, track, length, newChunk);
  return length;
}

}  // namespace Quarry
