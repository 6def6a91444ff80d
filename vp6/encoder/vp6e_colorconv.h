// Every form of the five colour-converter slots of vp6e.h, named
// <slot>_<form>:
//   _c     plain C++, defines the result
//   _mmx   64-bit MMX registers
//   _sse   MMX registers with the SSE integer instructions (the RGB
//          converters only; the 4:2:2 layouts have no SSE form)
// Every form gives exactly the plain result, for every size: the SIMD forms
// convert whole steps of pixels (4 for MMX, 8 for SSE and the 4:2:2 forms)
// and hand the columns that do not fill a step to the plain code, so they
// never read or write beyond the picture.
//
// Callers normally go through the slots; vp6e_select_colorconv fills them.
// The forms are public for the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/encoder/vp6e.h"

void vp6_rgb32_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                         int32_t src_stride, int32_t y_stride);
void vp6_rgb32_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride);
void vp6_rgb32_to_yv12_sse(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride);
void vp6_rgb24_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                         int32_t src_stride, int32_t y_stride);
void vp6_rgb24_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride);
void vp6_rgb24_to_yv12_sse(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride);
void vp6_uyvy_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride);
void vp6_uyvy_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride);
void vp6_yuyv_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride);
void vp6_yuyv_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride);
void vp6_yvyu_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride);
void vp6_yvyu_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride);

// ---------------------------------------------------------------------------
// The row-pair walk and the plain column code that every form shares.

namespace vp6e_colorconv {

// BT.601 limited range with 15 fraction bits; the offsets carry the +0.5 that
// turns the final shift into rounding.
constexpr int32_t kYR = 8421, kYG = 16515, kYB = 3211, kYOffset = 540672;
constexpr int32_t kUR = -4849, kUG = -9535, kUB = 14385, kVR = 14385, kVG = -12058, kVB = -2326;
constexpr int32_t kUVOffset = 4210688;

inline int32_t luma_of(int32_t r, int32_t g, int32_t b) { return (kYOffset + kYR * r + kYG * g + kYB * b) >> 15; }
inline int32_t cb_of(int32_t r, int32_t g, int32_t b) { return (kUVOffset + kUR * r + kUG * g + kUB * b) >> 15; }
inline int32_t cr_of(int32_t r, int32_t g, int32_t b) { return (kUVOffset + kVR * r + kVG * g + kVB * b) >> 15; }

// The two source rows, the two luma rows and the chroma rows of one row pair
// (an odd last row pairs with itself).
struct RowPair {
  const uint8_t* src[2];
  uint8_t* y[2];
  uint8_t* u;
  uint8_t* v;
};

// Calls step(rows) for every row pair of the picture; nothing for null
// planes or a size that is not positive.
template <typename Step>
void for_each_row_pair(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                       int32_t src_stride, int32_t y_stride, Step step) {
  if (!src || !y || !u || !v || width <= 0 || height <= 0) return;
  const int32_t uv_stride = y_stride / 2;
  for (int32_t r = 0; r < height; r += 2) {
    const int32_t r1 = r + 1 < height ? r + 1 : r;
    RowPair p;
    p.src[0] = src + ptrdiff_t(r) * src_stride;
    p.src[1] = src + ptrdiff_t(r1) * src_stride;
    p.y[0] = y + ptrdiff_t(r) * y_stride;
    p.y[1] = y + ptrdiff_t(r1) * y_stride;
    p.u = u + ptrdiff_t(r / 2) * uv_stride;
    p.v = v + ptrdiff_t(r / 2) * uv_stride;
    step(p);
  }
}

// Columns c0 .. width - 1 of one row pair of packed RGB (B, G, R per pixel,
// Bytes apart); c0 is even.  An odd last column pairs with itself.
template <int Bytes>
void rgb_columns(const RowPair& p, int32_t c0, int32_t width) {
  for (int32_t c = c0; c < width; c += 2) {
    const int32_t c1 = c + 1 < width ? c + 1 : c;
    int32_t sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 2; ++k)
      for (int32_t x : {c, c1}) {
        const uint8_t* px = p.src[k] + ptrdiff_t(x) * Bytes;
        const int32_t b = px[0], g = px[1], red = px[2];
        p.y[k][x] = uint8_t(luma_of(red, g, b));
        sr += red;
        sg += g;
        sb += b;
      }
    sr = (sr + 2) >> 2;
    sg = (sg + 2) >> 2;
    sb = (sb + 2) >> 2;
    p.u[c / 2] = uint8_t(cb_of(sr, sg, sb));
    p.v[c / 2] = uint8_t(cr_of(sr, sg, sb));
  }
}

// Columns c0 .. width - 1 of one row pair of packed 4:2:2 with the byte
// positions of Y0, U, Y1 and V inside a 4-byte pixel pair; c0 is even.
template <int Y0, int U, int Y1, int V>
void packed422_columns(const RowPair& p, int32_t c0, int32_t width) {
  for (int32_t c = c0; c < width; c += 2) {
    const uint8_t* a = p.src[0] + ptrdiff_t(c / 2) * 4;
    const uint8_t* b = p.src[1] + ptrdiff_t(c / 2) * 4;
    p.y[0][c] = a[Y0];
    p.y[1][c] = b[Y0];
    if (c + 1 < width) {
      p.y[0][c + 1] = a[Y1];
      p.y[1][c + 1] = b[Y1];
    }
    p.u[c / 2] = uint8_t((a[U] + b[U]) >> 1);
    p.v[c / 2] = uint8_t((a[V] + b[V]) >> 1);
  }
}

}  // namespace vp6e_colorconv
