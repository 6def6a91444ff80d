// The ISO base media box family: every box knows its type, measures its
// payload by writing it to a null stream, sets its size field, writes its
// header and payload, and can write itself again where it was first written.
//
//   FileTypeBox ftyp;                 // a concrete box
//   uint64_t n = ftyp.Write(nullptr); // measure: the whole length, nothing written
//   ftyp.Write(stream);               // write at the stream's position
//
// Container boxes hold every child they may write by value; selectors and
// flags decide what is written.  No box has a virtual destructor: owners
// destroy boxes through their concrete types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quarry {

class CWriteStream;

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// Writes n zero bytes (nothing with a null stream); returns n.
uint64_t WriteZeros(CWriteStream* stream, uint64_t n);

// ---------------------------------------------------------------------------
// Bases.

class Box {
 public:
  explicit Box(uint32_t type, const uint8_t* usertype = nullptr);
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  virtual uint32_t GetHeaderSize() const;
  virtual void SetSize(uint64_t payload);
  // Writes the header when stream is not null; the header length either way.
  virtual uint32_t WriteHeader(CWriteStream* stream);
  // Writes the payload when stream is not null; the payload length either way.
  virtual uint64_t WriteContents(CWriteStream* stream) = 0;
  // Measures, sets the size fields, records the position (boxes that are
  // rewritten later) and writes header and payload.  With a null stream only
  // the whole length is returned, the size fields being set.
  virtual uint64_t Write(CWriteStream* stream);
  // Writes the box again at its recorded position, as it is now, and returns
  // to where writing stood.  The size fields are not recomputed: only boxes
  // whose length has not changed since Write may be rewritten.
  virtual uint64_t RewriteInPlace(CWriteStream* stream);

  // The whole length as the box would be written now.
  uint64_t Length() { return Write(nullptr); }

  uint32_t type;
  uint32_t size = 8;
  uint64_t largesize = 0;
  uint8_t usertype[16] = {};
  // Set for the boxes that are rewritten in place; position is taken by
  // Write just before the header, and written tells that it was.
  bool recordsPosition = false;
  bool written = false;
  uint64_t position = 0;

 protected:
  ~Box() = default;
  // Header length of the 64-bit and the 32-bit size forms.
  uint32_t ExtraHeader() const;
  bool IsUuid() const;
};

class FullBox : public Box {
 public:
  FullBox(uint32_t type, uint8_t version, uint32_t flags);
  uint32_t GetHeaderSize() const override;
  uint32_t WriteHeader(CWriteStream* stream) override;

  uint8_t version;
  uint32_t flags;  // the low 24 bits are written

 protected:
  ~FullBox() = default;
};

// A sample entry: box header, six reserved bytes, data reference index.
class SampleDescTypeBox : public Box {
 public:
  explicit SampleDescTypeBox(uint32_t type);
  uint32_t GetHeaderSize() const override;
  uint32_t WriteHeader(CWriteStream* stream) override;

  uint16_t dataReferenceIndex = 0;

 protected:
  ~SampleDescTypeBox() = default;
};

// An MPEG-4 descriptor: tag, four-byte expandable length, payload.
class Descriptor {
 public:
  explicit Descriptor(uint8_t tag) : tag(tag) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  virtual uint32_t GetHeaderSize() const { return 5; }
  virtual void SetSize(uint64_t payload) { size = uint32_t(payload); }
  virtual uint32_t WriteHeader(CWriteStream* stream);
  virtual uint64_t WriteContents(CWriteStream* stream) = 0;
  virtual uint64_t Write(CWriteStream* stream);

  uint8_t tag;
  uint32_t size = 5;

 protected:
  ~Descriptor() = default;
};

// ---------------------------------------------------------------------------
// Top-level boxes, movie, track and media boxes.

class FileTypeBox final : public Box {
 public:
  FileTypeBox() : Box(FourCC("ftyp")) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  void AddCompatibleBrand(uint32_t brand) { compatibleBrands.push_back(brand); }

  uint32_t majorBrand = 0;
  uint32_t minorVersion = 0;
  std::vector<uint32_t> compatibleBrands;
};

// Seconds from 1904-01-01 00:00:00 (the ISO epoch) to now; 0 when the clock
// cannot be read.
uint64_t IsoCreationTime();
// Seconds from the ISO epoch to that civil date and time (Gregorian).
uint64_t IsoSecondsFromCivil(int year, int month, int day, int hour, int minute, int second);

class MovieHeaderBox final : public FullBox {
 public:
  MovieHeaderBox(uint8_t version, uint32_t flags);
  uint64_t WriteContents(CWriteStream* stream) override;
  void SetDuration(double d) { duration = uint64_t(d); }

  uint64_t creationTime, modificationTime;
  uint32_t timescale = 0;
  uint64_t duration = 0;
  uint32_t nextTrackId = 4;
};

class TrackHeaderBox final : public FullBox {
 public:
  TrackHeaderBox(uint8_t version, uint32_t flags);
  uint64_t WriteContents(CWriteStream* stream) override;

  uint64_t creationTime, modificationTime;
  uint32_t trackId = 0;
  uint64_t duration = 0;
  uint16_t volume = 0x0100;
  uint32_t width = 0, height = 0;  // whole pixels; written as 16.16
};

// "elst": the edit list that maps a track's media time onto the movie's.
// Each entry presents segmentDuration movie units of the track, starting at
// mediaTime media units (-1: an empty edit, nothing shown), at a rate of 1.
// Version 0 writes 32-bit fields; version 1 (needed when a value does not
// fit them) 64-bit ones.  It records its position: its values are settled
// when the samples are all known.
class EditListBox final : public FullBox {
 public:
  EditListBox() : FullBox(FourCC("elst"), 0, 0) { recordsPosition = true; }
  uint64_t WriteContents(CWriteStream* stream) override;
  struct Entry {
    uint64_t segmentDuration = 0;
    int64_t mediaTime = 0;
  };
  // The one edit this writer uses; the version follows what it must hold.
  void SetOnly(uint64_t segmentDuration, int64_t mediaTime);
  std::vector<Entry> entries;
};

// "edts", the container of the edit list.
class EditBox final : public Box {
 public:
  EditBox() : Box(FourCC("edts")) {}
  uint64_t WriteContents(CWriteStream* stream) override { return elst.Write(stream); }
  EditListBox elst;
};

class MediaHeaderBox final : public FullBox {
 public:
  MediaHeaderBox(uint8_t version, uint32_t flags);
  uint64_t WriteContents(CWriteStream* stream) override;
  // Keeps the top bit; the low 15 bits hold the packed ISO-639-2/T code.
  void SetLanguage(uint16_t packed) { language = uint16_t((language & 0x8000) | (packed & 0x7FFF)); }

  uint64_t creationTime, modificationTime;
  uint32_t timescale = 0;
  uint64_t duration = 0;
  uint16_t language = 0;
};

class HandlerBox final : public FullBox {
 public:
  HandlerBox() : FullBox(FourCC("hdlr"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  uint32_t handlerType = 0;
  std::string name;  // written with one terminating zero byte
};

class VideoMediaHeaderBox final : public FullBox {
 public:
  VideoMediaHeaderBox() : FullBox(FourCC("vmhd"), 0, 1) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  uint16_t graphicsMode = 0;
  uint16_t opcolor[3] = {0, 0, 0};
};

class SoundMediaHeaderBox final : public FullBox {
 public:
  SoundMediaHeaderBox() : FullBox(FourCC("smhd"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  uint16_t balance = 0;
};

class HintMediaHeaderBox final : public FullBox {
 public:
  HintMediaHeaderBox() : FullBox(FourCC("hmhd"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  uint16_t maxPduSize = 0, avgPduSize = 0;
  uint32_t maxBitrate = 0, avgBitrate = 0;
};

class NullMediaHeaderBox final : public FullBox {
 public:
  NullMediaHeaderBox() : FullBox(FourCC("nmhd"), 0, 0) {}
  uint64_t WriteContents(CWriteStream*) override { return 0; }
};

class DataEntryUrlBox final : public FullBox {
 public:
  DataEntryUrlBox() : FullBox(FourCC("url "), 0, 1) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  std::string location;
};

class DataEntryUrnBox final : public FullBox {
 public:
  DataEntryUrnBox() : FullBox(FourCC("urn "), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  std::string name, location;
};

class DataReferenceBox final : public FullBox {
 public:
  DataReferenceBox() : FullBox(FourCC("dref"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  uint32_t entrySelector = 1;  // 2 writes the "urn " entry, anything else "url "
  uint32_t entryCount = 1;
  DataEntryUrlBox url;
  DataEntryUrnBox urn;
};

class DataInfoBox final : public Box {
 public:
  DataInfoBox() : Box(FourCC("dinf")) {}
  uint64_t WriteContents(CWriteStream* stream) override { return dref.Write(stream); }
  DataReferenceBox dref;
};

// "free" at the top level: 2048 zero bytes at construction.
class SkipBox final : public Box {
 public:
  SkipBox() : Box(FourCC("free")) {}
  uint64_t WriteContents(CWriteStream* stream) override { return WriteZeros(stream, payloadSize); }
  void SetPayloadSize(uint32_t n) { payloadSize = n; }
  uint32_t payloadSize = 2048;
};

// "skip" at the end of every sample table: the reserved space not yet taken.
class FreeSpaceBox final : public Box {
 public:
  FreeSpaceBox() : Box(FourCC("skip")) {}
  uint64_t WriteContents(CWriteStream* stream) override { return WriteZeros(stream, payloadSize); }
  void SetPayloadSize(int64_t n) {
    if (n >= 0) payloadSize = uint64_t(n);
  }
  uint64_t payloadSize = 0;
};

// The "mdat" header (always the 64-bit form) and the bookkeeping of the
// media bytes written after it.
class MediaDataBox final : public Box {
 public:
  MediaDataBox();
  void SetSize(uint64_t payload) override;
  uint64_t WriteContents(CWriteStream*) override { return 0; }
  // Rewrites the 16-byte header only.
  uint64_t RewriteInPlace(CWriteStream* stream) override;
  // Appends one piece of media data for track (1 video: the first four
  // bytes are replaced by the length of the rest); sets *newChunk to 1 when
  // the track differs from that of the previous write.  Returns length, or 0
  // for a null stream or data or an empty piece.
  uint64_t WriteSample(CWriteStream* stream, int32_t track, const uint8_t* data, uint32_t length, uint8_t* newChunk);
  // After bytes were appended at the end of "mdat" by the caller: grows the
  // box by n, rewrites its header and takes note of the track.
  void Appended(CWriteStream* stream, int32_t track, uint64_t n, uint8_t* newChunk);

  int32_t lastTrack = -1;
};

}  // namespace Quarry
