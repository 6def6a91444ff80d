// Packed RGB and 4:2:2 pictures to planar YUV 4:2:0 (BT.601 limited range,
// 15 fraction bits).  Chroma is taken from 2 x 2 pixel groups; an odd last
// column or row pairs with itself, so every picture size is converted whole.
#include "vp6/encoder/vp6e.h"

namespace {

inline int32_t luma_of(int32_t r, int32_t g, int32_t b) { return (540672 + 8421 * r + 16515 * g + 3211 * b) >> 15; }
inline int32_t cb_of(int32_t r, int32_t g, int32_t b) { return (4210688 - 4849 * r - 9535 * g + 14385 * b) >> 15; }
inline int32_t cr_of(int32_t r, int32_t g, int32_t b) { return (4210688 + 14385 * r - 12058 * g - 2326 * b) >> 15; }

// The two source rows and the two luma rows of row pair r (an odd last row
// pairs with itself).
struct RowPair {
  const uint8_t* src[2];
  uint8_t* y[2];
  RowPair(const uint8_t* s, int32_t s_stride, uint8_t* yp, int32_t y_stride, int32_t r, int32_t height) {
    const int32_t r1 = r + 1 < height ? r + 1 : r;
    src[0] = s + ptrdiff_t(r) * s_stride;
    src[1] = s + ptrdiff_t(r1) * s_stride;
    y[0] = yp + ptrdiff_t(r) * y_stride;
    y[1] = yp + ptrdiff_t(r1) * y_stride;
  }
};

template <int Bytes>
void rgb_to_yv12(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                 int32_t src_stride, int32_t y_stride) {
  if (!src || !y || !u || !v || width <= 0 || height <= 0) return;
  const int32_t uv_stride = y_stride / 2;
  for (int32_t r = 0; r < height; r += 2) {
    const RowPair rows(src, src_stride, y, y_stride, r, height);
    const auto& row = rows.src;
    const auto& yrow = rows.y;
    uint8_t* urow = u + ptrdiff_t(r / 2) * uv_stride;
    uint8_t* vrow = v + ptrdiff_t(r / 2) * uv_stride;
    for (int32_t c = 0; c < width; c += 2) {
      const int32_t c1 = c + 1 < width ? c + 1 : c;
      int32_t sr = 0, sg = 0, sb = 0;
      for (int k = 0; k < 2; ++k)
        for (int32_t x : {c, c1}) {
          const uint8_t* p = row[k] + ptrdiff_t(x) * Bytes;
          const int32_t b = p[0], g = p[1], red = p[2];
          yrow[k][x] = uint8_t(luma_of(red, g, b));
          sr += red;
          sg += g;
          sb += b;
        }
      sr = (sr + 2) >> 2;
      sg = (sg + 2) >> 2;
      sb = (sb + 2) >> 2;
      urow[c / 2] = uint8_t(cb_of(sr, sg, sb));
      vrow[c / 2] = uint8_t(cr_of(sr, sg, sb));
    }
  }
}

// Packed 4:2:2 with the byte positions of Y0, U, Y1, V inside a pixel pair.
template <int Y0, int U, int Y1, int V>
void packed422_to_yv12(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                       int32_t src_stride, int32_t y_stride) {
  if (!src || !y || !u || !v || width <= 0 || height <= 0) return;
  const int32_t uv_stride = y_stride / 2;
  for (int32_t r = 0; r < height; r += 2) {
    const RowPair rows(src, src_stride, y, y_stride, r, height);
    const auto& row = rows.src;
    const auto& yrow = rows.y;
    for (int32_t c = 0; c < width; c += 2) {
      for (int k = 0; k < 2; ++k) {
        const uint8_t* p = row[k] + ptrdiff_t(c / 2) * 4;
        yrow[k][c] = p[Y0];
        if (c + 1 < width) yrow[k][c + 1] = p[Y1];
      }
      const uint8_t* a = row[0] + ptrdiff_t(c / 2) * 4;
      const uint8_t* b = row[1] + ptrdiff_t(c / 2) * 4;
      u[ptrdiff_t(r / 2) * uv_stride + c / 2] = uint8_t((a[U] + b[U]) >> 1);
      v[ptrdiff_t(r / 2) * uv_stride + c / 2] = uint8_t((a[V] + b[V]) >> 1);
    }
  }
}

}  // namespace

VP6ColorConvSlot vp6_rgb32_to_yv12{rgb_to_yv12<4>};
VP6ColorConvSlot vp6_rgb24_to_yv12{rgb_to_yv12<3>};
VP6ColorConvSlot vp6_uyvy_to_yv12{packed422_to_yv12<1, 0, 3, 2>};
VP6ColorConvSlot vp6_yuyv_to_yv12{packed422_to_yv12<0, 1, 2, 3>};
VP6ColorConvSlot vp6_yvyu_to_yv12{packed422_to_yv12<0, 3, 2, 1>};

int32_t vp6e_select_colorconv(int32_t cpu_type) {
  if (cpu_type == -1) cpu_type = vp6e_get_cpu_type();
  // The plain forms serve every processor type: they are table-free integer
  // code that the compiler vectorises, and give the results every form must.
  (void)cpu_type;
  const auto set = [](VP6ColorConvSlot& s, VP6ColorConvFn f) { s.fn.store(f, std::memory_order_relaxed); };
  set(vp6_rgb32_to_yv12, rgb_to_yv12<4>);
  set(vp6_rgb24_to_yv12, rgb_to_yv12<3>);
  set(vp6_uyvy_to_yv12, packed422_to_yv12<1, 0, 3, 2>);
  set(vp6_yuyv_to_yv12, packed422_to_yv12<0, 1, 2, 3>);
  set(vp6_yvyu_to_yv12, packed422_to_yv12<0, 3, 2, 1>);
  return 0;
}
