// The band scalers of the picture upscaler (vp6_upscale_frame, declared in
// vp6e_internal.h): nine process-wide slots, their plain and MMX forms and
// the selectors that fill them.
//
// Row scalers take (source row, destination row, source width) and enlarge
// one row by 1:2, 3:5 or 4:5.  Band scalers take (rows, pitch, width) and fill
// the destination rows of one band in place, a..e being the source rows the
// band holds: 1:2 rows 0 and 2 hold a and the next band's first row b, row 1
// becomes their mean; 3:5 rows 0..2 hold a..c, row 5 the next band's first row
// d, rows 1..4 become the four in-between values; 4:5 rows 0..3 hold a..d, row
// 5 holds e.  The last band of a plane has no next row: its forms repeat the
// last source row instead.
//
// The MMX forms give the plain forms' values except that the 3:5 and 4:5
// forms round by adding 51 instead of 128 before the shift by 8.  The MMX
// band forms and the MMX 1:2 row form work on groups of eight samples and
// write whole groups: rows must have room (and, for the 1:2 row form, source
// samples readable) up to the next multiple of 8; the values they write past
// the width are unspecified.
#pragma once

#include <cstdint>

#include "vp6/dsp/vp6_slot.h"

using VP6ScaleRowFn = void(const uint8_t* src, uint8_t* dst, uint32_t src_width);
using VP6ScaleBandFn = void(uint8_t* rows, uint32_t pitch, uint32_t width);

extern VP6Slot<VP6ScaleRowFn> vp6_scale_h_1_2;         // out = a, (a + b + 1) >> 1; the last sample twice
extern VP6Slot<VP6ScaleRowFn> vp6_scale_h_3_5;         // groups of 3 samples into 5
extern VP6Slot<VP6ScaleRowFn> vp6_scale_h_4_5;         // groups of 4 samples into 5
extern VP6Slot<VP6ScaleBandFn> vp6_scale_v_1_2;        // middle band 1:2
extern VP6Slot<VP6ScaleBandFn> vp6_scale_copy;         // last band 1:2: row 1 = row 0
extern VP6Slot<VP6ScaleBandFn> vp6_scale_v_3_5_blend;  // middle band 3:5
extern VP6Slot<VP6ScaleBandFn> vp6_scale_v_3_5;        // last band 3:5: row 4 = c
extern VP6Slot<VP6ScaleBandFn> vp6_scale_v_4_5_blend;  // middle band 4:5
extern VP6Slot<VP6ScaleBandFn> vp6_scale_v_4_5;        // last band 4:5: row 4 = d

VP6ScaleRowFn vp6_scale_h_1_2_c, vp6_scale_h_1_2_mmx;
VP6ScaleRowFn vp6_scale_h_3_5_c, vp6_scale_h_3_5_mmx;
VP6ScaleRowFn vp6_scale_h_4_5_c, vp6_scale_h_4_5_mmx;
VP6ScaleBandFn vp6_scale_v_1_2_c, vp6_scale_v_1_2_mmx;
VP6ScaleBandFn vp6_scale_copy_c, vp6_scale_copy_mmx;
VP6ScaleBandFn vp6_scale_v_3_5_blend_c, vp6_scale_v_3_5_blend_mmx;
VP6ScaleBandFn vp6_scale_v_3_5_c, vp6_scale_v_3_5_mmx;
VP6ScaleBandFn vp6_scale_v_4_5_blend_c, vp6_scale_v_4_5_blend_mmx;
VP6ScaleBandFn vp6_scale_v_4_5_c, vp6_scale_v_4_5_mmx;

// The 1:1 kinds, called directly: the row copy (source width bytes) and the
// band form that leaves the band as it is.
VP6ScaleRowFn vp6_scale_h_1_1;
VP6ScaleBandFn vp6_scale_v_1_1;

// Fill all nine slots with the plain or the MMX set.  vp6e_select_scalers
// (vp6e_internal.h) installs the MMX set when vp6_get_simd_caps reports MMX.
void vp6e_select_scalers_c();
void vp6e_select_scalers_mmx();
