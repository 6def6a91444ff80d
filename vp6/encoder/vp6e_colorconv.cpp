// Packed RGB and 4:2:2 pictures to planar YUV 4:2:0 (BT.601 limited range,
// 15 fraction bits): the plain forms, the slots and their selector.  Chroma
// is taken from 2 x 2 pixel groups; an odd last column or row pairs with
// itself, so every picture size is converted whole.
#include "vp6/encoder/vp6e_colorconv.h"

using namespace vp6e_colorconv;

// The fourth byte of a pixel is never read. Chroma rows lie y_stride / 2 apart, so the caller's u
// and v planes must be laid out that way.
void vp6_rgb32_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                         int32_t src_stride, int32_t y_stride) {
  // Starting at column 0 gives the plain code the whole row pair. White gives luma 235 and black
  // 16.
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride,
                    [&](const RowPair& p) { rgb_columns<4>(p, 0, width); });
}

void vp6_rgb24_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                         int32_t src_stride, int32_t y_stride) {
  // Pixels are 3 bytes apart; padding at the row end is skipped through src_stride.
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride,
                    [&](const RowPair& p) { rgb_columns<3>(p, 0, width); });
}

void vp6_uyvy_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride) {
  // The template arguments are the byte positions of Y0, U, Y1 and V, so U comes first in memory
  // here. Luma is copied; chroma is the truncated mean of two rows, 10 and 13 giving 11.
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride,
                    [&](const RowPair& p) { packed422_columns<1, 0, 3, 2>(p, 0, width); });
}

void vp6_yuyv_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride) {
  // An odd width still reads a whole 4-byte pair for its last column: width 5 needs 12 source
  // bytes per row.
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride,
                    [&](const RowPair& p) { packed422_columns<0, 1, 2, 3>(p, 0, width); });
}

void vp6_yvyu_to_yv12_c(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t src_stride, int32_t y_stride) {
  // Differs from YUYV only in having V at byte 1 and U at byte 3.
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride,
                    [&](const RowPair& p) { packed422_columns<0, 3, 2, 1>(p, 0, width); });
}

// The slots start on the plain forms, so they can be called before the selector has run.
VP6ColorConvSlot vp6_rgb32_to_yv12{vp6_rgb32_to_yv12_c};
VP6ColorConvSlot vp6_rgb24_to_yv12{vp6_rgb24_to_yv12_c};
VP6ColorConvSlot vp6_uyvy_to_yv12{vp6_uyvy_to_yv12_c};
VP6ColorConvSlot vp6_yuyv_to_yv12{vp6_yuyv_to_yv12_c};
VP6ColorConvSlot vp6_yvyu_to_yv12{vp6_yvyu_to_yv12_c};

namespace {

// The sets below are filled by position and all members share one type, so the compiler cannot
// catch two swapped entries.
struct ColorConvSet {
  VP6ColorConvFn rgb32, rgb24, uyvy, yuyv, yvyu;
};

constexpr ColorConvSet kPlain = {vp6_rgb32_to_yv12_c, vp6_rgb24_to_yv12_c, vp6_uyvy_to_yv12_c, vp6_yuyv_to_yv12_c,
                                 vp6_yvyu_to_yv12_c};
constexpr ColorConvSet kMmx = {vp6_rgb32_to_yv12_mmx, vp6_rgb24_to_yv12_mmx, vp6_uyvy_to_yv12_mmx, vp6_yuyv_to_yv12_mmx,
                               vp6_yvyu_to_yv12_mmx};
// The SSE integer instructions help the RGB converters only; the 4:2:2
// layouts keep their MMX forms.
constexpr ColorConvSet kSse = {vp6_rgb32_to_yv12_sse, vp6_rgb24_to_yv12_sse, vp6_uyvy_to_yv12_mmx, vp6_yuyv_to_yv12_mmx,
                               vp6_yvyu_to_yv12_mmx};

// A type not listed here gets the plain set, which needs no special instructions.
const ColorConvSet& set_for(int32_t cpu_type) {
  switch (cpu_type) {
    case VP6_CPU_INTEL_P5_MMX:
    case VP6_CPU_INTEL_MMX:
    case VP6_CPU_AMD_MMX:
    case VP6_CPU_AMD_K6:
      return kMmx;
    case VP6_CPU_SSE:
    case VP6_CPU_SSE2:
      return kSse;
    default:
      return kPlain;
  }
}

}  // namespace

int32_t vp6e_select_colorconv(int32_t cpu_type) {
  // Any value other than -1 is taken as given, so the caller must not name a type whose
  // instructions the machine lacks.
  if (cpu_type == -1) cpu_type = vp6e_get_cpu_type();
  const ColorConvSet& s = set_for(cpu_type);
  // Each store is atomic but the five are not one unit. A thread converting meanwhile may meet old
  // and new forms mixed, which is harmless because they give equal results.
  const auto set = [](VP6ColorConvSlot& slot, VP6ColorConvFn f) { slot.fn.store(f, std::memory_order_relaxed); };
  set(vp6_rgb32_to_yv12, s.rgb32);
  set(vp6_rgb24_to_yv12, s.rgb24);
  set(vp6_uyvy_to_yv12, s.uyvy);
  set(vp6_yuyv_to_yv12, s.yuyv);
  set(vp6_yvyu_to_yv12, s.yvyu);
  return 0;
}
