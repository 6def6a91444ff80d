// Bringing the caller's picture into the source picture: a copy, or a band
// scaler when the sizes differ, then the temporal noise filter.
#include <algorithm>
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/dsp/vp6_slot.h"
#include "vp6/encoder/vp6e_internal.h"

using VP6PrefilterLineFn = void(VP6PrefilterState*, const uint8_t*, uint8_t*, int32_t, int32_t);
VP6Slot<VP6PrefilterLineFn> vp6_prefilter_line;

// ---------------------------------------------------------------------------
// Temporal pre-filter

int32_t vp6e_prefilter_alloc(VP6PrefilterState* s, int32_t samples) {
  vp6e_prefilter_free(s);
  if (samples <= 0) return 0;
  s->history_block = vp6e_mem_alloc(size_t(samples) * 7 + 32);
  s->reciprocal_block = vp6e_mem_alloc(1052);
  if (!s->history_block || !s->reciprocal_block) {
    vp6e_prefilter_free(s);
    return 0;
  }
  auto align32 = [](void* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
  };
  s->history = align32(s->history_block);
  s->reciprocal = reinterpret_cast<int32_t*>(align32(s->reciprocal_block));
  s->reciprocal[0] = 0;
  for (int i = 1; i < 255; ++i) s->reciprocal[i] = 65536 / i;
  s->samples = samples;
  // A new history holds nothing yet: the next frame starts it again.
  s->frames_seen = 0;
  vp6_prefilter_line.set(vp6e_temporal_filter_line);
  return 1;
}

void vp6e_prefilter_free(VP6PrefilterState* s) {
  if (!s) return;
  vp6e_mem_free(s->history_block);
  vp6e_mem_free(s->reciprocal_block);
  s->history_block = s->reciprocal_block = nullptr;
  s->history = nullptr;
  s->reciprocal = nullptr;
  s->samples = 0;
}

namespace {

inline int32_t filter_weight(int32_t c, int32_t h, int32_t shift) {
  const int32_t diff = c - h;
  const int32_t d = (diff * diff) >> shift;
  return 16 - (3 * d < 16 ? 3 * d : 16);
}

}  // namespace

void vp6e_temporal_filter_line(VP6PrefilterState* s, const uint8_t* src, uint8_t* dst, int32_t n, int32_t shift) {
  if (!s->history || n > s->samples) n = s->history ? s->samples : 0;
  if (shift < 1) shift = 1;
  if (shift > 31) shift = 31;
  uint8_t* h = s->history;
  if (s->frames_seen == 0) {
    for (int32_t i = 0; i < n; ++i) {
      std::memset(h + 7 * ptrdiff_t(i), src[i], 7);
      dst[i] = src[i];
    }
  } else {
    const int32_t slot = s->frames_seen % 7;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = src[i];
      uint8_t* hi = h + 7 * ptrdiff_t(i);
      hi[slot] = uint8_t(c);
      int32_t wsum = 0, tsum = 0;
      for (int k = 0; k < 7; ++k) {
        const int32_t w = filter_weight(c, hi[k], shift);
        wsum += w;
        tsum += w * hi[k];
      }
      dst[i] = uint8_t((s->reciprocal[wsum] * (wsum / 2 + tsum)) >> 16);
    }
  }
  ++s->frames_seen;
}

void vp6e_spatial_filter_plane(VP6PrefilterState* s, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t stride, int32_t shift) {
  if (!s || !s->reciprocal || width <= 0 || height <= 0) return;
  if (shift < 1) shift = 1;
  if (shift > 31) shift = 31;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* in = src + ptrdiff_t(r) * stride;
    uint8_t* out = dst + ptrdiff_t(r) * stride;
    if (r == 0 || r == height - 1 || width < 3) {
      std::memcpy(out, in, size_t(width));
      continue;
    }
    out[0] = in[0];
    out[width - 1] = in[width - 1];
    for (int32_t x = 1; x < width - 1; ++x) {
      const int32_t c = in[x];
      int32_t wsum = 0, tsum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int32_t h = in[x + ptrdiff_t(dy) * stride + dx];
          const int32_t w = filter_weight(c, h, shift);
          wsum += w;
          tsum += w * h;
        }
      out[x] = uint8_t((s->reciprocal[wsum] * (wsum / 2 + tsum)) >> 16);
    }
  }
}

// ---------------------------------------------------------------------------
// Line scalers.  Lengths count samples; the source length bounds every read,
// so a row's right neighbour is never fetched past its last sample.

namespace {

// The linear line scaler in the integer width T its scales need: 32 bits
// while 256 x the destination scale and the sum of both scales fit them.
template <typename T>
void scale_line_linear(const uint8_t* src, int32_t src_step, T src_scale, uint32_t src_len, uint8_t* dst,
                       int32_t dst_step, T d, uint32_t dst_len) {
  const uint64_t last = src_len - 1;
  uint64_t j = 0;
  auto at = [&](uint64_t k) { return T(src[ptrdiff_t(k < last ? k : last) * src_step]); };
  T a = at(0), b = at(1), f = 0;
  for (uint32_t k = 0; k < dst_len; ++k) {
    dst[ptrdiff_t(k) * dst_step] = uint8_t(((d - f) * a + f * b + d / 2) / d);
    f += src_scale;
    if (f <= d) continue;
    // Past one or more source samples: one step, or (a source scale many
    // times the destination scale) all of them at once.
    const T steps = f <= 2 * d ? 1 : (f - 1) / d;
    j += steps;
    f -= steps * d;
    a = steps == 1 ? b : at(j);
    b = at(j + 1);
  }
}

}  // namespace

void vp6e_scale_line_linear(const uint8_t* src, int32_t src_step, uint32_t src_scale, uint32_t src_len, uint8_t* dst,
                            int32_t dst_step, uint32_t dst_scale, uint32_t dst_len) {
  if (dst_scale == 0 || src_len == 0) return;
  if (src_scale < (1u << 24) && dst_scale < (1u << 24))
    scale_line_linear<uint32_t>(src, src_step, src_scale, src_len, dst, dst_step, dst_scale, dst_len);
  else
    scale_line_linear<uint64_t>(src, src_step, src_scale, src_len, dst, dst_step, dst_scale, dst_len);
}

void vp6e_scale_line_half(const uint8_t* src, int32_t src_step, uint32_t, uint32_t src_len, uint8_t* dst,
                          int32_t dst_step, uint32_t, uint32_t dst_len) {
  if (src_len == 0) return;
  for (uint32_t k = 0; k < dst_len; ++k) {
    const uint32_t j = 2 * k < src_len ? 2 * k : src_len - 1;
    dst[ptrdiff_t(k) * dst_step] = src[ptrdiff_t(j) * src_step];
  }
}

void vp6e_scale_line_filter3(const uint8_t* src, int32_t src_step, uint32_t, uint32_t src_len, uint8_t* dst,
                             int32_t dst_step, uint32_t, uint32_t dst_len) {
  if (src_len == 0 || dst_len == 0) return;
  auto at = [&](uint32_t k) { return uint32_t(src[ptrdiff_t(k < src_len ? k : src_len - 1) * src_step]); };
  dst[0] = uint8_t(at(0));
  for (uint32_t k = 1; k < dst_len; ++k)
    dst[ptrdiff_t(k) * dst_step] = uint8_t((3 * at(2 * k - 2) + 10 * at(2 * k) + 3 * at(2 * k + 2) + 8) >> 4);
}

// ---------------------------------------------------------------------------
// Frame scaling

namespace {

using LineScaler = void (*)(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*, int32_t, uint32_t, uint32_t);

struct Plane {
  const uint8_t* src;
  int32_t src_w, src_h, src_stride;
  uint8_t* dst;
  int32_t dst_w, dst_h, dst_stride;  // the destination plane's full size
  int32_t out_w, out_h;              // the scaled size inside it
};

// Edge replication past the last scaled column and row.
void replicate_edges(const Plane& p) {
  const int32_t out_w = p.out_w, rows_done = p.out_h < p.dst_h ? p.out_h : p.dst_h;
  if (out_w < p.dst_w)
    for (int32_t r = 0; r < rows_done; ++r) {
      uint8_t* row = p.dst + ptrdiff_t(r) * p.dst_stride;
      std::memset(row + out_w, row[out_w - 1], size_t(p.dst_w - out_w));
    }
  for (int32_t r = rows_done; r < p.dst_h; ++r)
    std::memcpy(p.dst + ptrdiff_t(r) * p.dst_stride, p.dst + ptrdiff_t(rows_done - 1) * p.dst_stride, size_t(p.dst_w));
}

// Two horizontally scaled source rows weighed as the linear line scaler
// weighs two samples: f / d of the way from a to b.
template <typename T>
void blend_rows(const uint8_t* a, const uint8_t* b, T f, T d, uint8_t* out, int32_t w) {
  for (int32_t x = 0; x < w; ++x) out[x] = uint8_t(((d - f) * a[x] + f * b[x] + d / 2) / d);
}

// The scaled rows of a ratio whose bands would not divide it (2/3, 1/17, the
// slight enlargements up to the next multiple of 16): bands of whole rows on
// both sides would restart every band at a whole source row and drift from
// the ratio, stretching the picture and losing its bottom rows.  Each scaled
// row k is taken at its own source position k x v_den / v_num down the whole
// plane instead, as the linear line scaler would take it along one long
// column.  The filtering scaler of 1/2 always divides its bands.
template <typename RowScaler>
void scale_rows_at_positions(const Plane& p, uint8_t* scratch, uint32_t v_den, uint32_t v_num, int32_t rows,
                             const RowScaler& hscale) {
  const int32_t s = p.dst_stride, last = p.src_h - 1;
  uint8_t* held[2] = {scratch, scratch + s};  // source rows top and top + 1, scaled
  int32_t top = -2;
  const uint64_t d = v_num;
  for (int32_t k = 0; k < rows; ++k) {
    const uint64_t at = uint64_t(uint32_t(k)) * v_den;
    const uint64_t f = at % d;
    const int32_t r0 = int32_t(std::min<uint64_t>(at / d, uint64_t(last))), r1 = std::min(r0 + 1, last);
    if (r0 != top) {
      if (r0 == top + 1)
        std::swap(held[0], held[1]);
      else
        hscale(r0, held[0]);
      hscale(r1, held[1]);
      top = r0;
    }
    uint8_t* out = p.dst + ptrdiff_t(k) * s;
    if (f == 0 || r0 == r1)
      std::memcpy(out, held[0], size_t(p.out_w));
    else if (d < (1u << 24))
      blend_rows<uint32_t>(held[0], held[1], uint32_t(f), uint32_t(d), out, p.out_w);
    else
      blend_rows<uint64_t>(held[0], held[1], f, d, out, p.out_w);
  }
}

// The scaled rows in bands of n source rows and m scaled rows, a ratio of
// whole rows on both sides (1/2, 3/5, 4/5): a band's first scaled row lies
// exactly on its first source row.
template <typename RowScaler>
void scale_in_bands(const Plane& p, uint8_t* scratch, int32_t n, int32_t m, uint32_t v_den, uint32_t v_num,
                    LineScaler vs, const RowScaler& hscale) {
  const int32_t s = p.dst_stride;
  hscale(0, scratch);
  const int32_t bands = (p.out_h + m - 1) / m;
  for (int32_t k = 0; k < bands; ++k) {
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t row = k * n + i;
      if (row < p.src_h)
        hscale(row, scratch + ptrdiff_t(i) * s);
      else
        std::memcpy(scratch + ptrdiff_t(i) * s, scratch + ptrdiff_t(i - 1) * s, size_t(s));
    }
    // Rows beyond the plane's height are not written: the last band stops at
    // the plane's end instead of spilling into the next plane.
    int32_t rows = m;
    if (k * m + rows > p.dst_h) rows = p.dst_h - k * m;
    if (rows > 0)
      for (int32_t x = 0; x < p.out_w; ++x)
        vs(scratch + x, s, v_den, uint32_t(n + 1), p.dst + ptrdiff_t(k * m) * s + x, s, v_num, uint32_t(rows));
    std::memcpy(scratch, scratch + ptrdiff_t(n) * s, size_t(s));
  }
}

void scale_plane(const Plane& p, uint8_t* scratch, int32_t band_code, uint32_t h_den, uint32_t h_num, uint32_t v_den,
                 uint32_t v_num, LineScaler hs, LineScaler vs) {
  const int32_t out_w = p.out_w, out_h = p.out_h;
  if (out_w <= 0 || out_h <= 0 || p.src_w <= 0 || p.src_h <= 0) return;
  // At 1:1 the linear scaler reproduces its input: a row copy does the same.
  const bool copy_rows = h_num == h_den && out_w <= p.src_w;
  auto hscale = [&](int32_t row, uint8_t* out) {
    const uint8_t* in = p.src + ptrdiff_t(row) * p.src_stride;
    if (copy_rows)
      std::memcpy(out, in, size_t(out_w));
    else
      hs(in, 1, h_den, uint32_t(p.src_w), out, 1, h_num, uint32_t(out_w));
  };
  if (p.src_h == out_h) {
    for (int32_t r = 0; r < out_h; ++r) hscale(r, p.dst + ptrdiff_t(r) * p.dst_stride);
  } else {
    const int32_t b = (band_code & 0xFF) - 1;
    int32_t n, m;
    if (out_h > p.src_h) {
      m = b;
      n = b * p.src_h / out_h;
    } else {
      n = b;
      m = int32_t(uint64_t(v_num) * uint32_t(b) / v_den);
    }
    if (n < 1) n = 1;
    if (m < 1) m = 1;
    if (uint64_t(uint32_t(n)) * v_num == uint64_t(uint32_t(m)) * v_den)
      scale_in_bands(p, scratch, n, m, v_den, v_num, vs, hscale);
    else
      scale_rows_at_positions(p, scratch, v_den, v_num, out_h < p.dst_h ? out_h : p.dst_h, hscale);
  }
  replicate_edges(p);
}

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

void vp6e_scale_frame(const VP6InputImage* src, VP6InputImage* dst, uint8_t* scratch, int32_t band_code, uint32_t h_den,
                      uint32_t h_num, uint32_t v_den, uint32_t v_num) {
  if (!src || !dst || !scratch || h_den == 0 || h_num == 0 || v_den == 0 || v_num == 0) return;
  const LineScaler hs = (h_den == 2 && h_num == 1) ? vp6e_scale_line_half : vp6e_scale_line_linear;
  const LineScaler vs = (v_den == 2 && v_num == 1) ? vp6e_scale_line_filter3 : vp6e_scale_line_linear;
  // In 64 bits: the terms of a ratio may take any positive 32-bit value.
  const int32_t out_w =
      int32_t(std::min<uint64_t>((h_den - 1 + uint64_t(uint32_t(src->y_width)) * h_num) / h_den, dst->y_width));
  const int32_t out_h =
      int32_t(std::min<uint64_t>((v_den - 1 + uint64_t(uint32_t(src->y_height)) * v_num) / v_den, dst->y_height));
  const Plane y{src->y,       src->y_width,  src->y_height, src->y_stride, dst->y,
                dst->y_width, dst->y_height, dst->y_stride, out_w,         out_h};
  scale_plane(y, scratch, band_code, h_den, h_num, v_den, v_num, hs, vs);
  const int32_t cw = min32((out_w + 1) / 2, dst->uv_width), ch = min32((out_h + 1) / 2, dst->uv_height);
  const Plane u{
      src->u, src->uv_width, src->uv_height, src->uv_stride, dst->u, dst->uv_width, dst->uv_height, dst->uv_stride, cw,
      ch};
  scale_plane(u, scratch, band_code, h_den, h_num, v_den, v_num, hs, vs);
  Plane v = u;
  v.src = src->v;
  v.dst = dst->v;
  scale_plane(v, scratch, band_code, h_den, h_num, v_den, v_num, hs, vs);
}

// ---------------------------------------------------------------------------
// Loading

void vp6e_load_input_frame(VP6EncoderInstance* e, int32_t reset) {
  const VP6InputImage& in = e->input;
  VP6InputImage& s = e->source;
  const size_t wh = size_t(e->coded_width) * size_t(e->coded_height);
  s.y = e->source_buffer;
  s.u = e->source_buffer + wh;
  s.v = e->source_buffer + wh * 5 / 4;
  if (s.y_width == in.y_width && s.y_height == in.y_height) {
    for (int32_t r = 0; r < in.y_height; ++r)
      std::memcpy(s.y + ptrdiff_t(r) * s.y_stride, in.y + ptrdiff_t(r) * in.y_stride, size_t(in.y_width));
    for (int32_t r = 0; r < in.uv_height && r < s.uv_height; ++r) {
      std::memcpy(s.u + ptrdiff_t(r) * s.uv_stride, in.u + ptrdiff_t(r) * in.uv_stride, size_t(s.uv_width));
      std::memcpy(s.v + ptrdiff_t(r) * s.uv_stride, in.v + ptrdiff_t(r) * in.uv_stride, size_t(s.uv_width));
    }
  } else {
    const int32_t band_code = 2 * s.y_height == in.y_height ? 9 : 11;
    vp6e_scale_frame(&in, &s, e->scale_scratch, band_code, e->scale_h_den, e->scale_h_num, e->scale_v_den,
                     e->scale_v_num);
  }
  if (e->cfg.prefilter_level != 0 && e->prefilter.history) {
    if (reset) e->prefilter.frames_seen = 0;
    const int32_t samples = int32_t(wh * 3 / 2);
    vp6_prefilter_line(&e->prefilter, e->source_buffer, e->source_buffer, samples, e->cfg.prefilter_level);
  }
}
