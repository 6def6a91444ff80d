// Our own walker of ISO base media files (MP4, F4V), written apart from the
// writer so that the tests check the boxes against the format itself.
//
//   brisk_test::IsoFile f = brisk_test::ReadIsoFile(path);
//   EXPECT_TRUE(f.errors.empty());                 // sizes, nesting, tables
//   f.TopLevelTypes();                             // {"ftyp", "moov", "free", "mdat"}
//   const brisk_test::IsoBox* stts = f.Find("moov/trak[0]/mdia/minf/stbl/stts");
//   brisk_test::IsoTrack t = brisk_test::ReadTrack(f, *f.Find("moov/trak[1]"));
//   t.samples[i].offset, t.samples[i].size           // from stsz, stsc, co64
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brisk_test {

std::string FourCCText(uint32_t type);

struct IsoBox {
  uint32_t type = 0;
  std::string Type() const { return FourCCText(type); }
  uint64_t offset = 0;      // of the header in the file
  uint64_t size = 0;        // whole length
  uint32_t headerSize = 0;  // 8, or 16 with a 64-bit size
  bool largeSize = false;
  std::vector<IsoBox> children;
  // Payload (the bytes after the header) within the file's bytes.
  uint64_t PayloadOffset() const { return offset + headerSize; }
  uint64_t PayloadSize() const { return size - headerSize; }
  const IsoBox* Child(const std::string& type, size_t index = 0) const;
  size_t CountOf(const std::string& type) const;
};

struct IsoFile {
  std::vector<uint8_t> bytes;
  std::vector<IsoBox> boxes;  // top level
  // Every deviation found: a size that runs past its parent or the file,
  // a size below the header, a table whose count runs past its box, a table
  // followed by anything but one "skip" box that fills the rest, an edit
  // list whose entries do not fill it, a track whose boxes stand out of
  // their order or twice (tkhd, edts, mdia).
  std::vector<std::string> errors;

  std::vector<std::string> TopLevelTypes() const;
  // Path of types with optional [index]: "moov/trak[1]/mdia/mdhd".
  const IsoBox* Find(const std::string& path) const;
  const uint8_t* Payload(const IsoBox& b) const { return bytes.data() + b.PayloadOffset(); }
  uint32_t U32(uint64_t at) const;
  uint16_t U16(uint64_t at) const;
  uint64_t U64(uint64_t at) const;
};

IsoFile ParseIso(std::vector<uint8_t> bytes);
IsoFile ReadIsoFile(const std::string& path);

struct IsoSample {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint64_t decodeTime = 0;        // from stts, media units
  int64_t compositionOffset = 0;  // from ctts
  bool sync = true;               // from stss (all when absent)
};

// One entry of a track's edit list ("edts" > "elst").
struct IsoEdit {
  uint64_t segmentDuration = 0;  // movie units
  int64_t mediaTime = 0;         // media units; -1 an empty edit
  uint32_t rate = 0;             // 16.16
  bool operator==(const IsoEdit&) const = default;
};

// One track read through its tables.
struct IsoTrack {
  uint32_t trackId = 0, tkhdFlags = 0;
  uint64_t tkhdDuration = 0;
  uint32_t width = 0, height = 0;  // whole pixels from tkhd
  uint32_t handler = 0;
  uint32_t timescale = 0;
  uint64_t mediaDuration = 0;
  uint16_t language = 0;
  std::string handlerName;
  uint32_t sampleEntry = 0;         // "avc1", "mp4a", "amf0"
  std::vector<uint8_t> avcC, esds;  // payloads of those boxes when present
  uint16_t channelCount = 0, sampleSize = 0;
  uint32_t sampleRate1616 = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stts, ctts;
  std::vector<uint32_t> stsz, stss;
  std::vector<std::array<uint32_t, 3>> stsc;
  std::vector<uint64_t> chunkOffsets;  // co64 or stco
  bool hasCtts = false, hasStss = false, hasEdits = false;
  std::vector<IsoEdit> edits;
  std::vector<IsoSample> samples;
  std::vector<std::string> errors;  // tables that disagree
};

IsoTrack ReadTrack(const IsoFile& file, const IsoBox& trak);
std::vector<IsoTrack> ReadTracks(const IsoFile& file);

}  // namespace brisk_test
