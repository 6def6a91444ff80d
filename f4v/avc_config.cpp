/*
 * Builds an avcC record from H.264 parameter sets and checks finished ones. ParseParameterSets
 * splits the data into units that point into the caller's buffer, copies the parameter sets into
 * the lists and has TakeSps fill the profile, level and chroma fields; Serialize then lays out
 * those fields and lists. The counts are stored apart from the lists, so code that edits a list
 * directly has to update its count too. Parsing adds to what is there, and Init starts afresh.
 */
#include "f4v/avc_config.h"

#include <cstring>

#include "sdk/vresult.h"

namespace Quarry {

namespace {

// The record stores each set's length in 16 bits, and Serialize's cast to uint16_t relies on this
// limit.
constexpr size_t kMaxParameterSet = 65535;

// Index of the next 00 00 01 at or after from, or size.  The 01 bytes are
// found with memchr: they are rare in coded slices, so most of the data is
// passed over at memchr's speed.
size_t FindStartCode(const uint8_t* d, size_t size, size_t from) {
  // i is a candidate for the 01 byte, so starting at from + 2 keeps d[j - 2] at or after from. In
  // 00 00 00 01 the hit is at 3 and the result 1; the zero at 0 falls to the unit before, where
  // AddUnit strips it.
  for (size_t i = from + 2; i < size;) {
    const auto* one = static_cast<const uint8_t*>(std::memchr(d + i, 1, size - i));
    if (!one) break;
    const size_t j = size_t(one - d);
    if (d[j - 1] == 0 && d[j - 2] == 0) return j - 2;
    i = j + 1;
  }
  return size;
}

void AddUnit(const uint8_t* begin, const uint8_t* end, std::vector<NalUnit>* units) {
  while (end > begin && end[-1] == 0) --end;
  if (end > begin) units->push_back({begin, uint32_t(end - begin)});
}

}  // namespace

bool StartsWithStartCode(const uint8_t* d, size_t size) {
  if (!d) return false;
  if (size >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) return true;
  return size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

void SplitAnnexB(const uint8_t* d, size_t size, bool leadingUnit, std::vector<NalUnit>* units) {
  units->clear();
  if (!d || size == 0) return;
  size_t sc = FindStartCode(d, size, 0);
  // Without a start code sc equals size, so the whole buffer becomes one unit here and the loop
  // does not run.
  if (leadingUnit) AddUnit(d, d + sc, units);
  while (sc < size) {
    const size_t begin = sc + 3;
    const size_t next = FindStartCode(d, size, begin);
    AddUnit(d + begin, d + next, units);
    sc = next;
  }
}

// Counts the zeros before the first 1, then reads as many bits after it: 00101 has two zeros and
// the suffix 01, giving 3 + 1 = 4.
uint32_t ReadExpGolombBounded(const uint8_t* data, size_t size, int32_t* bitPosition, bool* ok) {
  if (ok) *ok = true;
  if (!data || !bitPosition || *bitPosition < 0) {
    if (ok) *ok = false;
    return 0;
  }
  const uint64_t bits = uint64_t(size) * 8;
  uint64_t p = uint64_t(*bitPosition);
  auto bit = [&](uint64_t at) { return (data[at >> 3] >> (7 - (at & 7))) & 1u; };
  uint32_t zeros = 0;
  while (p < bits && bit(p) == 0) {
    ++p;
    if (++zeros > 31) break;
  }
  if (zeros > 31 || p >= bits || p + 1 + zeros > bits) {
    if (ok) *ok = false;
    return 0;
  }
  ++p;  // the 1 that ends the prefix
  uint32_t v = 0;
  for (uint32_t i = 0; i < zeros; ++i) v = (v << 1) | bit(p++);
  *bitPosition = int32_t(p);
  return uint32_t((uint64_t(1) << zeros) - 1 + v);
}

// data needs eight readable bytes. With no ok flag, a failure returns 0 just as the one-bit code 1
// does; only the unmoved position tells them apart.
uint32_t ReadExpGolomb(const uint8_t* data, int32_t* bitPosition) {
  return ReadExpGolombBounded(data, 8, bitPosition, nullptr);
}

void WriteU32BE(uint8_t* d, uint32_t v) {
  if (!d) return;
  d[0] = uint8_t(v >> 24);
  d[1] = uint8_t(v >> 16);
  d[2] = uint8_t(v >> 8);
  d[3] = uint8_t(v);
}

void WriteU16BE(uint8_t* d, uint16_t v) {
  if (!d) return;
  d[0] = uint8_t(v >> 8);
  d[1] = uint8_t(v);
}

bool IsHighProfileForRecord(uint8_t profile) {
  return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

// Seven bytes is the least: five fixed ones and the two counts. Bytes after the last PPS are not
// looked at, so a record passes with or without the chroma part.
VResult CheckAVCConfigRecord(const uint8_t* d, size_t size) {
  if (!d || size < 7 || d[0] != 1) return kVErrBadData;
  size_t pos = 5;
  auto sets = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (pos + 2 > size) return false;
      const size_t n = size_t(d[pos]) << 8 | d[pos + 1];
      pos += 2;
      if (n == 0 || n > size - pos) return false;
      pos += n;
    }
    return true;
  };
  if (!sets(d[pos++] & 0x1F)) return kVErrBadData;
  if (pos >= size) return kVErrBadData;
  if (!sets(d[pos++])) return kVErrBadData;
  return kVOk;
}

// The reserved bits are the high ones; later steps add their values in the low bits, so two SPS
// turn 0xE0 into 0xE2.
void AVCConfigRecord::Init() {
  configurationVersion = 1;
  profile = compatibility = level = 0;
  lengthSizeByte = 0xFC;
  spsCountByte = 0xE0;
  ppsCount = 0;
  chromaFormatByte = 0xFC;
  lumaDepthByte = 0xF8;
  chromaDepthByte = 0xF8;
  spsExtCount = 0;
  spsList.clear();
  ppsList.clear();
  spsExtList.clear();
  output.clear();
}

bool AVCConfigRecord::TakeSps(const NalUnit& u) {
  if (u.size < 4) return false;  // profile, compatibility and level are bytes 1 to 3
  profile = u.data[1];
  compatibility = u.data[2];
  level = u.data[3];
  lengthSizeByte = 0xFF;
  if (IsHighProfileForRecord(profile)) {
    const uint8_t* rest = u.data + 4;
    const size_t restSize = u.size - 4;
    int32_t pos = 0;
    bool ok = true, step = true;
    ReadExpGolombBounded(rest, restSize, &pos, &step);  // seq_parameter_set_id
    ok &= step;
    const uint32_t chroma = ReadExpGolombBounded(rest, restSize, &pos, &step);
    ok &= step;
    // This one-bit flag is present only for 4:4:4; without the skip the depths would be read one
    // bit off.
    if (ok && chroma == 3) ++pos;  // separate_colour_plane_flag
    const uint32_t luma = ok ? ReadExpGolombBounded(rest, restSize, &pos, &step) : 0;
    ok &= step;
    const uint32_t chromaDepth = ok ? ReadExpGolombBounded(rest, restSize, &pos, &step) : 0;
    ok &= step;
    // These ranges keep the sums below within a byte and clear of the reserved bits: 0xFC + 3 and
    // 0xF8 + 7 are both 0xFF.
    if (!ok || chroma > 3 || luma > 7 || chromaDepth > 7) return false;
    chromaFormatByte = uint8_t(0xFC + chroma);
    lumaDepthByte = uint8_t(0xF8 + luma);
    chromaDepthByte = uint8_t(0xF8 + chromaDepth);
  }
  return true;
}

VResult AVCConfigRecord::ParseParameterSets(const uint8_t* data, int32_t length) {
  if (!data || length < 5) return kVErrBadData;
  std::vector<NalUnit> units;
  SplitAnnexB(data, size_t(length), false, &units);
  VResult result = kVOk;
  for (const NalUnit& u : units) {
    const uint8_t type = u.Type();
    if (type != kNalSps && type != kNalPps && type != kNalSpsExtension) continue;
    if (u.size > kMaxParameterSet) {
      result = kVErrBadData;
      continue;
    }
    std::vector<uint8_t> copy(u.data, u.data + u.size);
    if (type == kNalSps) {
      // 31 is the most the five-bit count holds. It is tested before TakeSps so that a refused
      // 32nd SPS does not change the profile fields.
      if (spsList.size() >= 31 || !TakeSps(u)) {
        result = kVErrBadData;
        continue;
      }
      spsList.push_back(std::move(copy));
    } else if (type == kNalPps) {
      if (ppsList.size() >= 255) {
        result = kVErrBadData;
        continue;
      }
      ppsList.push_back(std::move(copy));
    } else {
      if (spsExtList.size() >= 255) {
        result = kVErrBadData;
        continue;
      }
      spsExtList.push_back(std::move(copy));
    }
  }
  spsCountByte = uint8_t(0xE0 + spsList.size());
  ppsCount = uint8_t(ppsList.size());
  spsExtCount = uint8_t(spsExtList.size());
  return result;
}

// One 10-byte SPS and one 4-byte PPS of profile 66 give 6 + 12 + 1 + 6 = 25 bytes. The pointer
// refers to output, which Init clears as well.
const uint8_t* AVCConfigRecord::Serialize(uint32_t* outLength) {
  output.clear();
  output.push_back(configurationVersion);
  output.push_back(profile);
  output.push_back(compatibility);
  output.push_back(level);
  output.push_back(lengthSizeByte);
  output.push_back(spsCountByte);
  auto put = [&](const std::vector<uint8_t>& set) {
    uint8_t length[2];
    WriteU16BE(length, uint16_t(set.size()));
    output.insert(output.end(), length, length + 2);
    output.insert(output.end(), set.begin(), set.end());
  };
  for (const auto& s : spsList) put(s);
  output.push_back(ppsCount);
  for (const auto& p : ppsList) put(p);
  if (IsHighProfileForRecord(profile)) {
    output.push_back(chromaFormatByte);
    output.push_back(lumaDepthByte);
    output.push_back(chromaDepthByte);
    output.push_back(spsExtCount);
    for (const auto& e : spsExtList) put(e);
  }
  if (outLength) *outLength = uint32_t(output.size());
  return output.data();
}

}  // namespace Quarry
