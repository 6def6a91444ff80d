// The picture upscaler of the VP6 ratios (1:2, 3:5, 4:5) and its band-scaler
// slots.  The writer never enlarges a picture; the decoder side does.
#include <cstring>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/dsp/vp6_slot.h"
#include "vp6/encoder/vp6e_internal.h"

using VP6ScaleRowFn = void(const uint8_t* src, uint8_t* dst, uint32_t src_width);
using VP6ScaleBandFn = void(uint8_t* rows, uint32_t pitch, uint32_t width);

VP6Slot<VP6ScaleRowFn> vp6_scale_h_1_2, vp6_scale_h_3_5, vp6_scale_h_4_5;
VP6Slot<VP6ScaleBandFn> vp6_scale_v_1_2, vp6_scale_copy, vp6_scale_v_3_5_blend, vp6_scale_v_3_5,
    vp6_scale_v_4_5_blend, vp6_scale_v_4_5;

namespace {

inline uint8_t mix(int32_t wa, int32_t a, int32_t wb, int32_t b) { return uint8_t((wa * a + wb * b + 128) >> 8); }

void scale_h_1_2_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (uint32_t i = 0; i < w; ++i) {
    const int32_t a = s[i], b = i + 1 < w ? s[i + 1] : s[i];
    d[2 * i] = uint8_t(a);
    d[2 * i + 1] = i + 1 < w ? uint8_t((a + b + 1) >> 1) : uint8_t(a);
  }
}

void scale_h_3_5_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (uint32_t g = 0; g + 3 <= w; g += 3, d += 5) {
    const int32_t a = s[g], b = s[g + 1], c = s[g + 2];
    d[0] = uint8_t(a);
    d[1] = mix(102, a, 154, b);
    d[2] = mix(205, b, 51, c);
    d[3] = mix(51, b, 205, c);
    d[4] = g + 3 < w ? mix(154, c, 102, s[g + 3]) : uint8_t(c);
  }
}

void scale_h_4_5_c(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (uint32_t g = 0; g + 4 <= w; g += 4, d += 5) {
    const int32_t a = s[g], b = s[g + 1], c = s[g + 2], dd = s[g + 3];
    d[0] = uint8_t(a);
    d[1] = mix(51, a, 205, b);
    d[2] = mix(102, b, 154, c);
    d[3] = mix(154, c, 102, dd);
    d[4] = g + 4 < w ? mix(205, dd, 51, s[g + 4]) : uint8_t(dd);
  }
}

void scale_v_1_2_c(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) r[p + x] = uint8_t((r[x] + r[2 * p + x] + 1) >> 1);
}

void scale_copy_c(uint8_t* r, uint32_t p, uint32_t w) { std::memcpy(r + p, r, w); }

template <bool Last>
void scale_v_3_5_c(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) {
    const int32_t a = r[x], b = r[p + x], c = r[2 * p + x];
    r[p + x] = mix(102, a, 154, b);
    r[2 * p + x] = mix(205, b, 51, c);
    r[3 * p + x] = mix(51, b, 205, c);
    r[4 * p + x] = Last ? uint8_t(c) : mix(154, c, 102, r[5 * p + x]);
  }
}

template <bool Last>
void scale_v_4_5_c(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x) {
    const int32_t a = r[x], b = r[p + x], c = r[2 * p + x], d = r[3 * p + x];
    r[p + x] = mix(51, a, 205, b);
    r[2 * p + x] = mix(102, b, 154, c);
    r[3 * p + x] = mix(154, c, 102, d);
    r[4 * p + x] = Last ? uint8_t(d) : mix(205, d, 51, r[5 * p + x]);
  }
}

struct Kind {
  int32_t src, dst;  // samples per group
};

bool kind_of(uint32_t num, uint32_t den, Kind* k) {
  switch (num * 10 / den) {
    case 8: *k = {4, 5}; return true;
    case 6: *k = {3, 5}; return true;
    case 5: *k = {1, 2}; return true;
    case 10: *k = {4, 4}; return true;
    default: return false;
  }
}

void scale_row(const Kind& k, const uint8_t* src, uint8_t* dst, uint32_t width) {
  if (k.dst == k.src)
    std::memcpy(dst, src, width);
  else if (k.src == 1)
    vp6_scale_h_1_2(src, dst, width);
  else if (k.src == 3)
    vp6_scale_h_3_5(src, dst, width);
  else
    vp6_scale_h_4_5(src, dst, width);
}

void scale_band(const Kind& k, uint8_t* rows, uint32_t pitch, uint32_t width, bool last) {
  if (k.dst == k.src) return;
  if (k.src == 1)
    (last ? vp6_scale_copy : vp6_scale_v_1_2)(rows, pitch, width);
  else if (k.src == 3)
    (last ? vp6_scale_v_3_5 : vp6_scale_v_3_5_blend)(rows, pitch, width);
  else
    (last ? vp6_scale_v_4_5 : vp6_scale_v_4_5_blend)(rows, pitch, width);
}

// Enlarges one plane of sw x sh into the destination starting at dst.
void upscale_plane(const uint8_t* src, int32_t src_stride, int32_t sw, int32_t sh, uint8_t* dst,
                   int32_t dst_stride, int32_t out_h, const Kind& hk, const Kind& vk) {
  const int32_t r = vk.src, R = vk.dst;
  const int32_t bands = (out_h + R - 1) / R;
  auto src_row = [&](int32_t i) { return src + ptrdiff_t(i < sh ? i : sh - 1) * src_stride; };
  for (int32_t band = 0; band < bands; ++band) {
    uint8_t* base = dst + ptrdiff_t(band) * R * dst_stride;
    for (int32_t i = 0; i < r; ++i) scale_row(hk, src_row(band * r + i), base + ptrdiff_t(i) * dst_stride, uint32_t(sw));
    const bool last = band == bands - 1;
    if (!last) scale_row(hk, src_row((band + 1) * r), base + ptrdiff_t(R) * dst_stride, uint32_t(sw));
    const uint32_t width = uint32_t(hk.src == hk.dst ? sw : (sw * hk.dst + hk.src - 1) / hk.src);
    scale_band(vk, base, uint32_t(dst_stride), width, last);
  }
}

}  // namespace

void vp6e_select_scalers() {
  // The plain forms serve every processor: nothing on the encode road enlarges.
  vp6_scale_h_1_2.set(scale_h_1_2_c);
  vp6_scale_h_3_5.set(scale_h_3_5_c);
  vp6_scale_h_4_5.set(scale_h_4_5_c);
  vp6_scale_v_1_2.set(scale_v_1_2_c);
  vp6_scale_copy.set(scale_copy_c);
  vp6_scale_v_3_5_blend.set(scale_v_3_5_c<false>);
  vp6_scale_v_3_5.set(scale_v_3_5_c<true>);
  vp6_scale_v_4_5_blend.set(scale_v_4_5_c<false>);
  vp6_scale_v_4_5.set(scale_v_4_5_c<true>);
}

void vp6_upscale_frame(const VP6InputImage* src, VP6InputImage* dst, int32_t out_w, int32_t out_h, int32_t mode,
                       uint32_t h_den, uint32_t h_num, uint32_t v_den, uint32_t v_num) {
  if (!src || !dst || out_w <= 0 || out_h <= 0) return;
  if (mode == 2) {
    const int32_t ro = (dst->y_height - src->y_height) / 2, co = (dst->y_width - src->y_width) / 2;
    if (ro < 0 || co < 0) return;
    for (int32_t y = 0; y < src->y_height; ++y)
      std::memcpy(dst->y + ptrdiff_t(y + ro) * dst->y_stride + co, src->y + ptrdiff_t(y) * src->y_stride,
                  size_t(src->y_width));
    for (int32_t y = 0; y < src->uv_height && y + ro / 2 < dst->uv_height; ++y) {
      std::memcpy(dst->u + ptrdiff_t(y + ro / 2) * dst->uv_stride + co / 2, src->u + ptrdiff_t(y) * src->uv_stride,
                  size_t(src->uv_width));
      std::memcpy(dst->v + ptrdiff_t(y + ro / 2) * dst->uv_stride + co / 2, src->v + ptrdiff_t(y) * src->uv_stride,
                  size_t(src->uv_width));
    }
    return;
  }
  if ((mode != 0 && mode != 1) || h_den == 0 || v_den == 0 || h_num == 0 || v_num == 0) return;
  if (out_w > dst->y_width || out_h > dst->y_height) return;
  const int32_t sw = int32_t((uint32_t(out_w) * h_num + h_den - 1) / h_den);
  const int32_t sh = int32_t((uint32_t(out_h) * v_num + v_den - 1) / v_den);
  const int32_t ro = (dst->y_height - out_h) / 2, co = (dst->y_width - out_w) / 2;
  uint8_t* origin = dst->y + ptrdiff_t(ro) * dst->y_stride + co;
  Kind hk, vk;
  const bool scalable = kind_of(h_num, h_den, &hk) && kind_of(v_num, v_den, &vk) && sw <= src->y_width &&
                        sh <= src->y_height;
  if (scalable) {
    upscale_plane(src->y, src->y_stride, sw, sh, origin, dst->y_stride, out_h, hk, vk);
    const int32_t cw = (sw + 1) >> 1, chh = (sh + 1) >> 1, coh = (out_h + 1) >> 1;
    const int32_t cstride = src->y_stride / 2;
    uint8_t* uo = dst->u + ptrdiff_t(ro / 2) * dst->uv_stride + co / 2;
    uint8_t* vo = dst->v + ptrdiff_t(ro / 2) * dst->uv_stride + co / 2;
    upscale_plane(src->u, cstride, cw, chh, uo, dst->uv_stride, coh, hk, vk);
    upscale_plane(src->v, cstride, cw, chh, vo, dst->uv_stride, coh, hk, vk);
  }
  // The zero fill right of and below the picture, up to the scaler's rounding.
  const int32_t gw = h_num == 3 ? 3 : 8, gh = v_num == 3 ? 3 : 8;
  const int32_t pad_w = int32_t((uint32_t((sw + gw - 1) / gw * gw)) * h_den / h_num);
  const int32_t pad_h = int32_t((uint32_t((sh + gh - 1) / gh * gh)) * v_den / v_num);
  const int32_t max_w = dst->y_width - co, max_h = dst->y_height - ro;
  const int32_t fill_w = pad_w < max_w ? pad_w : max_w, fill_h = pad_h < max_h ? pad_h : max_h;
  for (int32_t y = 0; y < fill_h; ++y) {
    uint8_t* row = origin + ptrdiff_t(y) * dst->y_stride;
    if (y >= out_h)
      std::memset(row, 0, size_t(fill_w));
    else if (fill_w > out_w)
      std::memset(row + out_w, 0, size_t(fill_w - out_w));
  }
}
