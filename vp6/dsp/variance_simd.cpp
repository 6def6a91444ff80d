// Variance and energy kernels, MMX and SSE2 forms, and the SSE2
// reconstruction-error measure.  Sums of pixels or differences stay in 16-bit
// lanes (at most 8 x 255 per lane), squares go through 32-bit multiply-add
// lanes, so nothing is lost against the plain forms.
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

// The sum may be negative; squaring removes the sign before the conversion to unsigned. With 32
// pixels of 0 and 32 of 2, sum is 64 and squares is 128, giving 8192 - 4096 = 4096, which is 64 *
// 64 times a variance of 1.
inline uint32_t variance_of(int32_t sum, uint32_t squares) {
  return (squares << 6) - uint32_t(sum * sum);
}

// Accumulates the eight values of one row (two halves of four lanes).
struct MmxMoments {
  // Each lane receives two values per row, sixteen per block, so it stays within 4080 either way.
  // The totals start at zero only on construction, so every block needs a new object.
  __m64 sum = _mm_setzero_si64();
  __m64 squares = _mm_setzero_si64();
  void add(__m64 lo, __m64 hi) {
    sum = addw(sum, addw(lo, hi));
    // The multiply-add squares four lanes and adds neighbouring pairs, up to 130050 per pair,
    // which is why this total needs 32-bit lanes.
    squares = _mm_add_pi32(squares, _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi)));
  }
  uint32_t result() const { return variance_of(hsum_s16(sum), hsum_u32(squares)); }
};

// Same scheme with eight lanes, so a whole row goes in at once and each lane sums only eight
// values.
struct Sse2Moments {
  __m128i sum = _mm_setzero_si128();
  __m128i squares = _mm_setzero_si128();
  void add(__m128i v) {
    sum = addw(sum, v);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(v, v));
  }
  uint32_t result() const { return variance_of(hsum_s16(sum), hsum_u32(squares)); }
};

// Reference row: ref1 itself, or the truncating average of ref1 and ref2.
inline void mmx_ref_row(const uint8_t* r1, const uint8_t* r2, bool one, __m64& lo, __m64& hi) {
  // Widening comes before the addition, so 255 + 254 = 509 keeps its ninth bit and halves to 254.
  // A rounding byte average would give 255 and differ from the plain form.
  widen8(load64(r1), lo, hi);
  // With a single reference r2 is never read.
  if (one) return;
  __m64 lo2, hi2;
  widen8(load64(r2), lo2, hi2);
  lo = srli<1>(addw(lo, lo2));
  hi = srli<1>(addw(hi, hi2));
}

}  // namespace

uint32_t vp6_variance8x8_mmx(const uint8_t* src, int32_t stride) {
  MmxMoments m;
  for (int r = 0; r < 8; ++r, src += stride) {
    __m64 lo, hi;
    widen8(load64(src), lo, hi);
    m.add(lo, hi);
  }
  const uint32_t v = m.result();
  // MMX registers share storage with the x87 registers, so the state is released once the result
  // is in an ordinary integer; otherwise later x87 arithmetic could fail.
  _mm_empty();
  return v;
}

uint32_t vp6_variance8x8_sse2(const uint8_t* src, int32_t stride) {
  Sse2Moments m;
  for (int r = 0; r < 8; ++r, src += stride) m.add(widen8x(src));
  return m.result();
}

uint32_t vp6_diff_variance8x8_mmx(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                  const uint8_t* ref2, int32_t ref_stride) {
  const bool one = ref1 == ref2;
  MmxMoments m;
  for (int r = 0; r < 8; ++r, src += src_stride, ref1 += ref_stride, ref2 += ref_stride) {
    __m64 slo, shi, rlo, rhi;
    widen8(load64(src), slo, shi);
    mmx_ref_row(ref1, ref2, one, rlo, rhi);
    m.add(subw(slo, rlo), subw(shi, rhi));
  }
  const uint32_t v = m.result();
  if (one) _mm_empty();
  return v;
}

uint32_t vp6_diff_variance8x8_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                   const uint8_t* ref2, int32_t ref_stride) {
  Sse2Moments m;
  // Averaging a row with itself returns the same row, so both branches agree for equal pointers;
  // this one merely saves the second load and the average.
  if (ref1 == ref2) {
    for (int r = 0; r < 8; ++r, src += src_stride, ref1 += ref_stride)
      m.add(subw(widen8x(src), widen8x(ref1)));
  } else {
    for (int r = 0; r < 8; ++r, src += src_stride, ref1 += ref_stride, ref2 += ref_stride)
      m.add(subw(widen8x(src), srli<1>(addw(widen8x(ref1), widen8x(ref2)))));
  }
  return m.result();
}

namespace {

// The gap is a compile-time constant, 1 or 2 here. Fourteen rows are used for both, so the lower
// row is at most 13 + 2 = 15 and stays inside the 16-row macroblock.
template <int gap>
uint32_t vdiff_mmx(const VP6MacroblockView* mb) {
  const uint8_t* p = mb->source + mb->block[0].src_offset;
  const int32_t s = mb->source_luma_stride;
  __m64 acc = _mm_setzero_si64();
  for (int r = 0; r < 14; ++r, p += s) {
    // An MMX register holds eight pixels, so each 16-pixel row takes two passes.
    for (int half = 0; half < 16; half += 8) {
      __m64 alo, ahi, blo, bhi;
      widen8(load64(p + half), alo, ahi);
      widen8(load64(p + gap * s + half), blo, bhi);
      const __m64 dlo = subw(alo, blo), dhi = subw(ahi, bhi);
      acc = _mm_add_pi32(acc, _mm_add_pi32(_mm_madd_pi16(dlo, dlo), _mm_madd_pi16(dhi, dhi)));
    }
  }
  const uint32_t v = hsum_u32(acc);
  _mm_empty();
  return v;
}

template <int gap>
uint32_t vdiff_sse2(const VP6MacroblockView* mb) {
  const uint8_t* p = mb->source + mb->block[0].src_offset;
  const int32_t s = mb->source_luma_stride;
  const __m128i z = _mm_setzero_si128();
  __m128i acc = z;
  for (int r = 0; r < 14; ++r, p += s) {
    const __m128i a = load128(p), b = load128(p + gap * s);
    // Interleaving with zero widens the bytes to 16 bits, columns 0..7 here and 8..15 below, so
    // the differences keep their sign.
    const __m128i dlo = subw(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    const __m128i dhi = subw(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi)));
  }
  return hsum_u32(acc);
}

}  // namespace

uint32_t vp6_mb_vdiff1_energy_mmx(const VP6MacroblockView* mb) { return vdiff_mmx<1>(mb); }
uint32_t vp6_mb_vdiff2_energy_mmx(const VP6MacroblockView* mb) { return vdiff_mmx<2>(mb); }
uint32_t vp6_mb_vdiff1_energy_sse2(const VP6MacroblockView* mb) { return vdiff_sse2<1>(mb); }
uint32_t vp6_mb_vdiff2_energy_sse2(const VP6MacroblockView* mb) { return vdiff_sse2<2>(mb); }

// Adds twice the square of the largest error to the sum of squares, so one concentrated error
// costs more than the same energy spread out. A single difference of 10 gives (100 + 200) * 64 =
// 19200; four differences of 5 give (100 + 50) * 64 = 9600.
uint32_t vp6_block_recon_error(const VP6MacroblockView* mb, int32_t block) {
  const VP6KernelBlock& b = mb->block[block];
  const uint8_t* src = mb->source + b.src_offset;
  const uint8_t* rec = mb->recon + b.recon_offset;
  const __m128i z = _mm_setzero_si128();
  __m128i squares = z, largest = z;
  for (int r = 0; r < 8; ++r, src += b.src_stride, rec += b.recon_stride) {
    const __m128i a = absdiff_u8(loadl64(src), loadl64(rec));
    // Keeps a separate maximum per column; the columns are merged after the loop.
    largest = _mm_max_epu8(largest, a);
    const __m128i w = _mm_unpacklo_epi8(a, z);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(w, w));
  }
  // Largest of the eight byte lanes.
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
  // Each fold halves the distance, 4, 2, then 1 byte, until byte 0 covers all eight columns.
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
  // The upper bytes still hold partial maxima, so they are masked off.
  const uint32_t m = uint32_t(_mm_cvtsi128_si32(largest)) & 0xFF;
  return (hsum_u32(squares) + 2 * m * m) << 6;
}
