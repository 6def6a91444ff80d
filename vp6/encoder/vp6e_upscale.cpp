// The picture upscaler of the VP6 ratios (1:2, 3:5, 4:5), the plain band
// scalers and the selectors of the band-scaler slots.  The writer never
// enlarges a picture; the decoder side does.
#include "vp6/encoder/vp6e_upscale.h"

#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

// Enlarges a YUV picture into the middle of a larger destination picture, or copies it there
// unscaled in mode 2. Two selectors fill the shared slots with plain or MMX scalers, and
// vp6_upscale_frame reaches the enlarging scalers through these slots. A plane is built band by
// band in a work area: source rows are widened first, then the missing rows are blended in place,
// then the part inside the output is copied out. Luma is scaled before chroma, using the same work
// buffers, and a zero fill of the luma border comes last.
VP6Slot<VP6ScaleRowFn> vp6_scale_h_1_2, vp6_scale_h_3_5, vp6_scale_h_4_5;
VP6Slot<VP6ScaleBandFn> vp6_scale_v_1_2, vp6_scale_copy, vp6_scale_v_3_5_blend, vp6_scale_v_3_5, vp6_scale_v_4_5_blend,
    vp6_scale_v_4_5;

namespace {

// The weights of each call add up to 256, so the result cannot exceed (256 * 255 + 128) >> 8 = 255
// and the cast loses nothing. Example: mix(102, 10, 154, 20) = (1020 + 3080 + 128) >> 8 = 16.
inline uint8_t mix(int32_t wa, int32_t a, int32_t wb, int32_t b) { return uint8_t((wa * a + wb * b + 128) >> 8); }

// Output row k lies at source position 0.6 k, so rows 1 to 4 fall at 0.6, 1.2, 1.8 and 2.4; the
// weights are those fractions in 256ths (154 is about 0.6, 51 about 0.2).
template <bool Last>
void v_3_5(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) {
    // All three source rows are read before any write, because rows 1 and 2 are overwritten by the
    // results.
    const int32_t a = r[x], b = r[p + x], c = r[2 * p + x];
    r[p + x] = mix(102, a, 154, b);
    r[2 * p + x] = mix(205, b, 51, c);
    r[3 * p + x] = mix(51, b, 205, c);
    // Position 2.4 lies between c and the next band's first row. With Last set, row 5 is never
    // read, so it may hold stale data.
    r[4 * p + x] = Last ? uint8_t(c) : mix(154, c, 102, r[5 * p + x]);
  }
}

// The same scheme with a step of 0.8: rows 1 to 4 fall at 0.8, 1.6, 2.4 and 3.2. Rows 1 to 3 are
// both source and destination, hence the copies in a to d.
template <bool Last>
void v_4_5(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) {
    const int32_t a = r[x], b = r[p + x], c = r[2 * p + x], d = r[3 * p + x];
    r[p + x] = mix(51, a, 205, b);
    r[2 * p + x] = mix(102, b, 154, c);
    r[3 * p + x] = mix(154, c, 102, d);
    r[4 * p + x] = Last ? uint8_t(d) : mix(205, d, 51, r[5 * p + x]);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain forms

void vp6_scale_h_1_2_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  // Writes 2 * w samples; 10, 20 becomes 10, 15, 20, 20.
  for (uint32_t i = 0; i < w; ++i) {
    const int32_t a = s[i];
    d[2 * i] = uint8_t(a);
    d[2 * i + 1] = i + 1 < w ? uint8_t((a + s[i + 1] + 1) >> 1) : uint8_t(a);
  }
}

void vp6_scale_h_3_5_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  // Only whole groups produce output. With w = 7 two groups give 10 samples, and the seventh
  // source sample serves only as right neighbour of the second group. row_output must count the
  // same way.
  for (uint32_t g = 0; g + 3 <= w; g += 3, d += 5) {
    const int32_t a = s[g], b = s[g + 1], c = s[g + 2];
    d[0] = uint8_t(a);
    d[1] = mix(102, a, 154, b);
    d[2] = mix(205, b, 51, c);
    d[3] = mix(51, b, 205, c);
    d[4] = g + 3 < w ? mix(154, c, 102, s[g + 3]) : uint8_t(c);
  }
}

void vp6_scale_h_4_5_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  // A trailing partial group gives no samples of its own: w = 9 yields 10 samples, the last of
  // them mixing in s[8].
  for (uint32_t g = 0; g + 4 <= w; g += 4, d += 5) {
    const int32_t a = s[g], b = s[g + 1], c = s[g + 2], dd = s[g + 3];
    d[0] = uint8_t(a);
    d[1] = mix(51, a, 205, b);
    d[2] = mix(102, b, 154, c);
    d[3] = mix(154, c, 102, dd);
    d[4] = g + 4 < w ? mix(205, dd, 51, s[g + 4]) : uint8_t(dd);
  }
}

// Row 0 is already the first output row and row 2 is the next band's first row, so only row 1 is
// written.
void vp6_scale_v_1_2_c(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) r[p + x] = uint8_t((r[x] + r[2 * p + x] + 1) >> 1);
}

// Rows must not overlap, so p has to be at least w.
void vp6_scale_copy_c(uint8_t* r, uint32_t p, uint32_t w) { std::memcpy(r + p, r, w); }
void vp6_scale_v_3_5_blend_c(uint8_t* r, uint32_t p, uint32_t w) { v_3_5<false>(r, p, w); }
void vp6_scale_v_3_5_c(uint8_t* r, uint32_t p, uint32_t w) { v_3_5<true>(r, p, w); }
void vp6_scale_v_4_5_blend_c(uint8_t* r, uint32_t p, uint32_t w) { v_4_5<false>(r, p, w); }
void vp6_scale_v_4_5_c(uint8_t* r, uint32_t p, uint32_t w) { v_4_5<true>(r, p, w); }

void vp6_scale_h_1_1(const uint8_t* s, uint8_t* d, uint32_t w) { std::memcpy(d, s, w); }
// With equal sizes the loaded rows already are the output rows, so there is nothing to do.
void vp6_scale_v_1_1(uint8_t*, uint32_t, uint32_t) {}

// ---------------------------------------------------------------------------
// Selectors

void vp6e_select_scalers_c() {
  vp6_scale_h_1_2.set(vp6_scale_h_1_2_c);
  vp6_scale_h_3_5.set(vp6_scale_h_3_5_c);
  vp6_scale_h_4_5.set(vp6_scale_h_4_5_c);
  vp6_scale_v_1_2.set(vp6_scale_v_1_2_c);
  vp6_scale_copy.set(vp6_scale_copy_c);
  vp6_scale_v_3_5_blend.set(vp6_scale_v_3_5_blend_c);
  vp6_scale_v_3_5.set(vp6_scale_v_3_5_c);
  vp6_scale_v_4_5_blend.set(vp6_scale_v_4_5_blend_c);
  vp6_scale_v_4_5.set(vp6_scale_v_4_5_c);
}

void vp6e_select_scalers_mmx() {
  vp6_scale_h_1_2.set(vp6_scale_h_1_2_mmx);
  vp6_scale_h_3_5.set(vp6_scale_h_3_5_mmx);
  vp6_scale_h_4_5.set(vp6_scale_h_4_5_mmx);
  vp6_scale_v_1_2.set(vp6_scale_v_1_2_mmx);
  vp6_scale_copy.set(vp6_scale_copy_mmx);
  vp6_scale_v_3_5_blend.set(vp6_scale_v_3_5_blend_mmx);
  vp6_scale_v_3_5.set(vp6_scale_v_3_5_mmx);
  vp6_scale_v_4_5_blend.set(vp6_scale_v_4_5_blend_mmx);
  vp6_scale_v_4_5.set(vp6_scale_v_4_5_mmx);
}

void vp6e_select_scalers() {
  int32_t mmx = 0, sse = 0, sse2 = 0;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  if (mmx)
    vp6e_select_scalers_mmx();
  else
    vp6e_select_scalers_c();
}

// ---------------------------------------------------------------------------
// The upscaler

namespace {

// Samples per group of one direction: r source samples become R.
struct Kind {
  int32_t src, dst;
};

// Recognises a ratio by its first decimal digit, cut off, so unreduced forms such as 6/10 match
// 3/5 and near ones match too: 5/9 gives 50 / 9 = 5 and is treated as 1:2. The 64-bit product
// keeps num * 10 from wrapping.
bool kind_of(uint32_t num, uint32_t den, Kind* k) {
  if (den == 0) return false;
  switch (uint64_t(num) * 10 / den) {
    case 8:
      *k = {4, 5};
      return true;
    case 6:
      *k = {3, 5};
      return true;
    case 5:
      *k = {1, 2};
      return true;
    // Equal sizes still travel in bands, here four rows at a time.
    case 10:
      *k = {4, 4};
      return true;
    default:
      return false;
  }
}

constexpr uint32_t round_up(uint32_t n, uint32_t g) { return (n + g - 1) / g * g; }

// The samples the row scaler of a kind leaves for w source samples.
uint32_t row_output(const Kind& k, uint32_t w) {
  if (k.src == k.dst) return w;
  if (k.src == 1) return 2 * w;
  return w / uint32_t(k.src) * uint32_t(k.dst);
}

// The 1:1 test must come first: its src of 4 would otherwise fall through to the 4:5 form.
void scale_row(const Kind& k, const uint8_t* src, uint8_t* dst, uint32_t width) {
  if (k.dst == k.src)
    vp6_scale_h_1_1(src, dst, width);
  else if (k.src == 1)
    vp6_scale_h_1_2(src, dst, width);
  else if (k.src == 3)
    vp6_scale_h_3_5(src, dst, width);
  else
    vp6_scale_h_4_5(src, dst, width);
}

// The last flag selects the forms that do not read row R, which the caller leaves unloaded for the
// final band.
void scale_band(const Kind& k, uint8_t* rows, uint32_t pitch, uint32_t width, bool last) {
  if (k.dst == k.src)
    vp6_scale_v_1_1(rows, pitch, width);
  else if (k.src == 1)
    (last ? vp6_scale_copy : vp6_scale_v_1_2)(rows, pitch, width);
  else if (k.src == 3)
    (last ? vp6_scale_v_3_5 : vp6_scale_v_3_5_blend)(rows, pitch, width);
  else
    (last ? vp6_scale_v_4_5 : vp6_scale_v_4_5_blend)(rows, pitch, width);
}

// Bands are built in a work area and only their part inside the output is
// copied out: the band forms write whole bands and (in the MMX set) whole
// groups of eight samples, which would otherwise land beyond the output
// picture, past its last row or past the end of its buffer.
struct BandWork {
  uint8_t* row = nullptr;   // the source row, its last sample repeated up to the group end
  uint8_t* band = nullptr;  // R + 1 rows of `pitch` bytes
  uint32_t pitch = 0;

  bool allocate(uint32_t sw, const Kind& hk, const Kind& vk) {
    const uint32_t out = row_output(hk, sw);
    // The MMX 1:2 row form writes 16 bytes per started group of eight, which can exceed the
    // nominal output. For sw = 9 that is 32 bytes against 18, giving a pitch of 48.
    const uint32_t widest = round_up(out > 2 * round_up(sw, 8) ? out : 2 * round_up(sw, 8), 8);
    pitch = round_up(widest + 16, 16);
    row = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(16, round_up(sw, 8) + 16));
    band = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(16, size_t(pitch) * size_t(vk.dst + 1)));
    // Band forms that work in groups of eight also read past the width, so those bytes are given a
    // value.
    if (band) std::memset(band, 0, size_t(pitch) * size_t(vk.dst + 1));
    return row && band;
  }
  ~BandWork() {
    vp6e_mem_free(row);
    vp6e_mem_free(band);
  }
};

// out_h decides how many bands are built, while copy_w and copy_h only clip what is stored; copy_w
// may be zero or negative.
struct PlaneGeometry {
  const uint8_t* src;
  int32_t src_stride, sw, sh;  // source plane and the part of it that is read
  uint8_t* dst;                // the output's origin in the destination plane
  int32_t dst_stride;
  int32_t out_h;           // output rows (bands cover them)
  int32_t copy_w, copy_h;  // the part of the output inside the destination picture
};

// Example for 3:5 with out_h = 12 and sh = 8: three bands are built. The last loads rows 6, 7 and
// 8, where 8 is clamped to 7, and of its output rows 10 to 14 only 10 and 11 are copied.
void upscale_plane(const PlaneGeometry& g, const Kind& hk, const Kind& vk, BandWork& work) {
  const int32_t r = vk.src, R = vk.dst;
  const int32_t bands = (g.out_h + R - 1) / R;
  const uint32_t sw = uint32_t(g.sw);
  const uint32_t width = row_output(hk, sw);
  const uint32_t padded = round_up(sw, 8) + 16;
  const auto load_row = [&](int32_t i, uint8_t* out) {
    // Row indexes past the source repeat its last row, as a final band may need more rows than sh.
    const uint8_t* s = g.src + ptrdiff_t(i < g.sh ? i : g.sh - 1) * g.src_stride;
    std::memcpy(work.row, s, sw);
    // Fills the tail so that row forms loading eight samples at a time see the edge sample and not
    // remains of an earlier row.
    std::memset(work.row + sw, s[sw - 1], padded - sw);
    scale_row(hk, work.row, out, sw);
  };
  for (int32_t band = 0; band < bands; ++band) {
    for (int32_t i = 0; i < r; ++i) load_row(band * r + i, work.band + ptrdiff_t(i) * work.pitch);
    const bool last = band == bands - 1;
    // The next band's first row goes to row R as blend partner. It is loaded again as row 0 of
    // that band.
    if (!last) load_row((band + 1) * r, work.band + ptrdiff_t(R) * work.pitch);
    scale_band(vk, work.band, work.pitch, width, last);
    const int32_t w = int32_t(width) < g.copy_w ? int32_t(width) : g.copy_w;
    // The test on w keeps a negative width from turning into a huge size_t.
    for (int32_t i = 0; i < R && band * R + i < g.copy_h; ++i)
      if (w > 0)
        std::memcpy(g.dst + ptrdiff_t(band * R + i) * g.dst_stride, work.band + ptrdiff_t(i) * work.pitch, size_t(w));
  }
}

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Requiring stride >= width also rejects negative strides, that is, pictures stored bottom-up.
bool plane_ok(const uint8_t* p, int32_t width, int32_t height, int32_t stride) {
  return p && width > 0 && height > 0 && stride >= width;
}

// Writes only the area the source covers; the border around it keeps its old content. A 160x128
// source in a 176x144 destination lands at offset 8, 8 in luma and 4, 4 in chroma.
void centre_copy(const VP6InputImage* src, VP6InputImage* dst) {
  const int32_t ro = (dst->y_height - src->y_height) / 2, co = (dst->y_width - src->y_width) / 2;
  if (ro < 0 || co < 0) return;
  for (int32_t y = 0; y < src->y_height; ++y)
    std::memcpy(dst->y + ptrdiff_t(y + ro) * dst->y_stride + co, src->y + ptrdiff_t(y) * src->y_stride,
                size_t(src->y_width));
  // Chroma at half the offsets, clipped to the destination's chroma planes.
  const int32_t cw = min32(src->uv_width, dst->uv_width - co / 2);
  for (int32_t y = 0; y < src->uv_height && y + ro / 2 < dst->uv_height && cw > 0; ++y) {
    std::memcpy(dst->u + ptrdiff_t(y + ro / 2) * dst->uv_stride + co / 2, src->u + ptrdiff_t(y) * src->uv_stride,
                size_t(cw));
    std::memcpy(dst->v + ptrdiff_t(y + ro / 2) * dst->uv_stride + co / 2, src->v + ptrdiff_t(y) * src->uv_stride,
                size_t(cw));
  }
}

// roundup(n, g) x den / num, g = 3 for a numerator of 3 and 8 otherwise,
// limited to `limit` (also when the product would not fit 64 bits).
int32_t padded_extent(int64_t n, uint32_t num, uint32_t den, int32_t limit) {
  const int64_t g = num == 3 ? 3 : 8;
  int64_t scaled = 0;
  if (__builtin_mul_overflow((n + g - 1) / g * g, int64_t(den), &scaled)) return limit;
  scaled /= num;
  return scaled < limit ? int32_t(scaled) : limit;
}

}  // namespace

void vp6_upscale_frame(const VP6InputImage* src, VP6InputImage* dst, int32_t out_w, int32_t out_h, int32_t mode,
                       uint32_t h_den, uint32_t h_num, uint32_t v_den, uint32_t v_num) {
  if (!src || !dst || out_w <= 0 || out_h <= 0) return;
  if (!plane_ok(dst->y, dst->y_width, dst->y_height, dst->y_stride)) return;
  // Mode 2 ignores the ratios and takes its size from the source picture, though out_w and out_h
  // must still be positive.
  if (mode == 2) {
    if (!plane_ok(src->y, src->y_width, src->y_height, src->y_stride) || !dst->u || !dst->v || !src->u || !src->v)
      return;
    centre_copy(src, dst);
    return;
  }
  if ((mode != 0 && mode != 1) || h_den == 0 || v_den == 0 || h_num == 0 || v_num == 0) return;
  // Keeps the centring offsets below from going negative.
  if (out_w > dst->y_width || out_h > dst->y_height) return;
  // Source samples needed, rounded up: out_w = 12 at 3:5 needs 8. The product of a positive int32
  // and a uint32, plus the rounding term, always fits in 64 signed bits.
  const int64_t sw64 = (int64_t(out_w) * h_num + h_den - 1) / h_den;
  const int64_t sh64 = (int64_t(out_h) * v_num + v_den - 1) / v_den;
  const int32_t ro = (dst->y_height - out_h) / 2, co = (dst->y_width - out_w) / 2;
  uint8_t* origin = dst->y + ptrdiff_t(ro) * dst->y_stride + co;
  Kind hk{}, vk{};
  const bool known = kind_of(h_num, h_den, &hk) && kind_of(v_num, v_den, &vk);
  // When the ratio is unknown or the source too small, scaling is skipped but the zero fill below
  // still runs.
  if (known && sw64 <= src->y_width && sh64 <= src->y_height &&
      plane_ok(src->y, src->y_width, src->y_height, src->y_stride)) {
    const int32_t sw = int32_t(sw64), sh = int32_t(sh64);
    // Sized for luma and reused for chroma, which is never wider than luma because (sw + 1) >> 1
    // <= sw.
    BandWork work;
    if (!work.allocate(uint32_t(sw), hk, vk)) return;
    upscale_plane({src->y, src->y_stride, sw, sh, origin, dst->y_stride, out_h, out_w, out_h}, hk, vk, work);
    // Chroma: half sizes rounded up; the source chroma rows are half the
    // luma stride apart.
    const int32_t cw = (sw + 1) >> 1, ch = (sh + 1) >> 1, cow = (out_w + 1) >> 1, coh = (out_h + 1) >> 1;
    const int32_t cstride = src->y_stride / 2;
    const bool chroma_ok = src->u && src->v && dst->u && dst->v && cw <= src->uv_width && ch <= src->uv_height &&
                           cstride <= src->uv_stride && dst->uv_stride >= dst->uv_width;
    // If the chroma checks fail, the luma already written stays and chroma is left untouched.
    if (chroma_ok) {
      const int32_t copy_w = min32(cow, dst->uv_width - co / 2), copy_h = min32(coh, dst->uv_height - ro / 2);
      uint8_t* uo = dst->u + ptrdiff_t(ro / 2) * dst->uv_stride + co / 2;
      uint8_t* vo = dst->v + ptrdiff_t(ro / 2) * dst->uv_stride + co / 2;
      upscale_plane({src->u, cstride, cw, ch, uo, dst->uv_stride, coh, copy_w, copy_h}, hk, vk, work);
      upscale_plane({src->v, cstride, cw, ch, vo, dst->uv_stride, coh, copy_w, copy_h}, hk, vk, work);
    }
  }
  // The zero fill right of and below the picture, up to the scaler's
  // rounding, inside the destination picture.
  const int32_t max_w = dst->y_width - co, max_h = dst->y_height - ro;
  // For out_w = 24 at 4:5, sw64 is 20 and the extent 30, so columns 24 to 29 are cleared. In a
  // destination 32 wide co is 4, and the limit of 28 stops the fill after column 27.
  const int32_t fill_w = padded_extent(sw64, h_num, h_den, max_w);
  const int32_t fill_h = padded_extent(sh64, v_num, v_den, max_h);
  // Rows inside the picture are cleared only right of out_w, so the scaled samples survive; rows
  // below it are cleared from the left edge. Only luma is filled.
  for (int32_t y = 0; y < fill_h; ++y) {
    uint8_t* row = origin + ptrdiff_t(y) * dst->y_stride;
    if (y >= out_h)
      std::memset(row, 0, size_t(fill_w));
    else if (fill_w > out_w)
      std::memset(row + out_w, 0, size_t(fill_w - out_w));
  }
}
