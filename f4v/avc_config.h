// The AVC decoder configuration record (the "avcC" payload and the FLV AVC
// sequence header) built from H.264 parameter sets in Annex B form, the
// unsigned Exp-Golomb reader, big-endian stores and the Annex B splitter.
//
//   AVCConfigRecord r;
//   r.Init();
//   if (r.ParseParameterSets(annexB, n) == kVOk) { uint32_t len; const uint8_t* rec = r.Serialize(&len); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/vtypes.h"

namespace Quarry {

// One NAL unit inside a caller's buffer: header byte first, no start code.
struct NalUnit {
  const uint8_t* data;
  uint32_t size;
  uint8_t Type() const { return size ? uint8_t(data[0] & 0x1F) : 0; }
};

// Splits Annex B data at its start codes (00 00 01, and 00 00 00 01, whose
// first zero ends the unit before it).  Bytes before the first start code
// are skipped, or taken as a unit when leadingUnit is set (for data whose
// first unit has had its start code replaced already).  Trailing zero bytes
// of a unit are not part of it; empty units are dropped.
void SplitAnnexB(const uint8_t* data, size_t size, bool leadingUnit, std::vector<NalUnit>* units);

// True when data starts with 00 00 01 or 00 00 00 01.
bool StartsWithStartCode(const uint8_t* data, size_t size);

// NAL unit types the writers look at.
inline constexpr uint8_t kNalSlice = 1;
inline constexpr uint8_t kNalIdrSlice = 5;
inline constexpr uint8_t kNalSps = 7;
inline constexpr uint8_t kNalPps = 8;
inline constexpr uint8_t kNalEndOfSequence = 10;
inline constexpr uint8_t kNalSpsExtension = 13;

// One unsigned Exp-Golomb code ue(v) at *bitPosition (bit 0 = the most
// significant bit of data[0]); the position moves past the code.  Reads at
// most eight bytes from data.  0 and no move for null arguments or for a
// code that does not end within those bytes.
uint32_t ReadExpGolomb(const uint8_t* data, int32_t* bitPosition);
// The same within size bytes; *ok (when given) becomes false and the
// position stays for a code that runs past them.
uint32_t ReadExpGolombBounded(const uint8_t* data, size_t size, int32_t* bitPosition, bool* ok);

void WriteU32BE(uint8_t* destination, uint32_t value);
void WriteU16BE(uint8_t* destination, uint16_t value);

// Checks an AVCDecoderConfigurationRecord: version 1 and every parameter set
// within the data.  kVOk or kVErrBadData.
VResult CheckAVCConfigRecord(const uint8_t* data, size_t size);

class AVCConfigRecord {
 public:
  AVCConfigRecord() { Init(); }
  AVCConfigRecord(const AVCConfigRecord&) = delete;
  AVCConfigRecord& operator=(const AVCConfigRecord&) = delete;
  ~AVCConfigRecord() = default;

  // Version 1, the reserved bits set, no parameter sets.
  void Init();
  // Collects the SPS, PPS and SPS extensions of Annex B data.  kVErrBadData
  // (nothing changes) for null data or fewer than 5 bytes.  Parameter sets
  // the record cannot carry (an SPS too short for its profile and level,
  // a set over 65,535 bytes, more than 31 SPS or 255 PPS or extensions) are
  // left out and the answer is kVErrBadData; the rest is kept.
  VResult ParseParameterSets(const uint8_t* data, int32_t length);
  // The serialised record, owned by this object until the next call or its
  // destruction; *outLength (when given) its length.
  const uint8_t* Serialize(uint32_t* outLength);

  uint8_t configurationVersion;
  uint8_t profile;
  uint8_t compatibility;
  uint8_t level;
  uint8_t lengthSizeByte;
  uint8_t spsCountByte;
  std::vector<std::vector<uint8_t>> spsList;
  uint8_t ppsCount;
  std::vector<std::vector<uint8_t>> ppsList;
  uint8_t chromaFormatByte;
  uint8_t lumaDepthByte;
  uint8_t chromaDepthByte;
  uint8_t spsExtCount;
  std::vector<std::vector<uint8_t>> spsExtList;
  std::vector<uint8_t> output;

 private:
  bool TakeSps(const NalUnit& unit);
};

// True for the profiles whose record carries the chroma and bit-depth part.
bool IsHighProfileForRecord(uint8_t profile);

}  // namespace Quarry
