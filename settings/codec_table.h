// The codecs the plug-in knows, by row: a video codec description with codec
// index i uses row i, an audio one row i + 4.  The iterator hands out VP6
// (row 1) and MP3 (row 4) only.
#pragma once

#include <cstdint>

#include "sdk/vtypes.h"
#include "settings/lexon_keys.h"

struct CodecTableEntry {
  uint32_t fourcc;
  const char* lexonKey;  // the display name
};

// clang-format off
inline constexpr CodecTableEntry kCodecTable[] = {
    {VFourCC("SVQS"), lexon::kCodecSpark},
    {VFourCC("VP60"), lexon::kCodecVP6},
    {VFourCC("H264"), lexon::kCodecH264},
    {VFourCC("UNC "), lexon::kCodecLossless},
    {VFourCC("MP3 "), lexon::kCodecMP3},
};
// clang-format on
inline constexpr uint32_t kCodecTableRows = sizeof(kCodecTable) / sizeof(kCodecTable[0]);
inline constexpr uint32_t kCodecTableAudioRow = 4;

// The row of a codec description, or kCodecTableRows when there is none.
constexpr uint32_t CodecTableRow(uint32_t type, uint32_t codecIndex) {
  const uint64_t row = type == 0 ? uint64_t(codecIndex) + kCodecTableAudioRow : codecIndex;
  return row < kCodecTableRows ? uint32_t(row) : kCodecTableRows;
}
