// Block quantiser, MMX and SSE2 forms.
//
// Every AC magnitude (|x| + rounding) x reciprocal >> 16 is formed four or
// eight at a time from the replicated luma AC constants with an unsigned high
// multiply; the zero bins, whose thresholds depend on the run of zeros before
// each coefficient, are then applied in scan order.  The DC keeps its own
// constants and is quantised exactly as the plain form does.
#include <algorithm>

#include "vp6/dsp/quantize_scan.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

// The scan with the magnitudes formed for every natural position beforehand.
int32_t scan_with(const VP6QuantizerTables* t, const int16_t* coeffs, const uint16_t* mag,
                  int16_t* out, int32_t block) {
  const int32_t r = t->simd_rounding[0];
  const int32_t rc = uint16_t(t->simd_recip[0]);
  return vp6dsp::quantize_scan(t, coeffs, out, block, [=](int32_t x, int p) {
    // Only a table whose bin admits a value of the other sign needs the
    // formula taken literally.
    return x >= 0 ? int16_t(mag[p]) : int16_t(((int64_t(x) + r) * rc) >> 16);
  });
}

// The lowest AC zero bin any run gives a block of this plane (the least AC
// bin plus the least run boost), when it lies in 1..32768; 0 otherwise, and
// the full scan applies.  A coefficient whose magnitude stays below it is
// zero whatever the run before it.  Taken on 16-bit saturated lanes: a
// saturated minimum could only be too high, so it is refused.
int32_t lowest_bin_sse2(const VP6QuantizerTables* t, int32_t block) {
  const int pl = block >= 4 ? 1 : 0;
  const int32_t* zbin = t->zbin[pl];
  const int32_t* boost = t->zrun_boost[pl];
  auto pack = [](const int32_t* p) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
  };
  auto horizontal_min = [](__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return int32_t(int16_t(_mm_cvtsi128_si32(v)));
  };
  // AC bins 1..63: the block of positions 0..7 with the DC bin replaced by
  // bin 1, then positions 8..63.
  __m128i z = _mm_insert_epi16(pack(zbin), int16_t(std::max(std::min(zbin[1], 32767), -32768)), 0);
  __m128i b = pack(boost);
  for (int i = 8; i < 64; i += 8) {
    z = _mm_min_epi16(z, pack(zbin + i));
    b = _mm_min_epi16(b, pack(boost + i));
  }
  const int32_t lz = horizontal_min(z), lb = horizontal_min(b);
  if (lz == -32768 || lb == -32768) return 0;
  const int32_t lowest = lz + lb;
  return lowest >= 1 && lowest <= 32768 ? lowest : 0;
}

}  // namespace

namespace {

// Natural position -> scan position bits, a row of the block (one byte of a
// natural-order mask) at a time.
struct RowsInScan {
  uint64_t bits[8][256];
};

constexpr RowsInScan make_rows_in_scan() {
  RowsInScan r{};
  for (int row = 0; row < 8; ++row)
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 8; ++u)
        if (v >> u & 1) r.bits[row][v] |= uint64_t(1) << vp6dsp::kZigzagInverse[8 * row + u];
  return r;
}

constexpr RowsInScan kRowsInScan = make_rows_in_scan();

// The SSE2 quantiser for a known lowest bin in 1..32768.  Most coefficients
// lie below every zero bin: with one lowest bin for the block, a mask of
// those above it lets the scan visit only them, and only their magnitudes
// are formed (as the vector form forms them: the rounding added in 16 bits,
// the high half of the unsigned product).
inline uint64_t quantize_sparse_sse2(const VP6QuantizerTables* t, const int16_t* coeffs,
                                     int16_t* out, int32_t block, int32_t lowest) {
  // |x| >= lowest: x + lowest - 1 taken as an unsigned 16-bit value exceeds
  // 2 lowest - 2 exactly then (x up to 32767 does not wrap; x below -lowest
  // wraps to 32768 + lowest - 1 or more).  The excess, packed with signed
  // saturation, stays non-zero.
  const __m128i offset = _mm_set1_epi16(int16_t(lowest - 1)),
                span = _mm_set1_epi16(int16_t(2 * lowest - 2));
  alignas(8) uint8_t rows[8];
  for (int i = 0; i < 64; i += 16) {
    __m128i excess[2];
    for (int h = 0; h < 2; ++h)
      excess[h] = _mm_subs_epu16(addw(loadu128(coeffs + i + 8 * h), offset), span);
    const __m128i inside =
        _mm_cmpeq_epi8(_mm_packs_epi16(excess[0], excess[1]), _mm_setzero_si128());
    const uint32_t m = ~uint32_t(_mm_movemask_epi8(inside));
    rows[i / 8] = uint8_t(m);
    rows[i / 8 + 1] = uint8_t(m >> 8);
  }
  uint64_t in_scan = 0;
  for (int row = 0; row < 8; ++row) in_scan |= kRowsInScan.bits[row][rows[row]];
  const uint32_t r = uint16_t(t->simd_rounding[0]), rc = uint16_t(t->simd_recip[0]);
  return vp6dsp::quantize_scan_sparse(t, coeffs, out, block, in_scan,
                                      [=](uint32_t ax) { return (uint16_t(ax + r) * rc) >> 16; });
}

// The SSE2 quantiser for a lowest bin already known (0: none).
void quantize_sse2(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out, int32_t block,
                   int32_t lowest, uint64_t* nonzero) {
  if (lowest > 0) {
    const uint64_t levels = quantize_sparse_sse2(t, coeffs, out, block, lowest);
    if (nonzero) *nonzero = levels;
    return;
  }
  alignas(16) uint16_t mag[64];
  const __m128i rounding = loadu128(t->simd_rounding), recip = loadu128(t->simd_recip);
  for (int i = 0; i < 64; i += 8) {
    const __m128i x = loadu128(coeffs + i);
    const __m128i sign = srai<15>(x);
    const __m128i ax = subw(_mm_xor_si128(x, sign), sign);
    store128(mag + i, _mm_mulhi_epu16(addw(ax, rounding), recip));
  }
  scan_with(t, coeffs, mag, out, block);
  if (nonzero) *nonzero = vp6_nonzero_mask16(out);
}

}  // namespace

int32_t vp6_quantize_block_sse2(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                                int32_t block) {
  quantize_sse2(t, coeffs, out, block, lowest_bin_sse2(t, block), nullptr);
  return 64;
}

uint64_t vp6_quantize_block_mask_sse2(const VP6QuantizerTables* t, const int16_t* coeffs,
                                      int16_t* out, int32_t block, int32_t lowest) {
  if (lowest > 0) return quantize_sparse_sse2(t, coeffs, out, block, lowest);
  uint64_t nonzero;
  quantize_sse2(t, coeffs, out, block, 0, &nonzero);
  return nonzero;
}

uint64_t vp6_quantize_block_mask_mmx(const VP6QuantizerTables* t, const int16_t* coeffs,
                                     int16_t* out, int32_t block, int32_t) {
  vp6_quantize_block_mmx(t, coeffs, out, block);
  return vp6_nonzero_mask16(out);
}

int32_t vp6_quantize_block_mmx(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                               int32_t block) {
  alignas(16) uint16_t mag[64];
  const __m64 rounding = load64(t->simd_rounding), recip = load64(t->simd_recip);
  for (int i = 0; i < 64; i += 4) {
    const __m64 x = load64(coeffs + i);
    const __m64 sign = srai<15>(x);
    const __m64 ax = subw(_mm_xor_si64(x, sign), sign);
    store64(mag + i, _mm_mulhi_pu16(addw(ax, rounding), recip));
  }
  _mm_empty();
  return scan_with(t, coeffs, mag, out, block);
}
