// The quantiser record the VP6 encoder builds and the DSP kernels read.
//
// One per encoder instance.  The block quantiser kernel (the DSP slot
// vp6_quantize_block) reads the reciprocal, rounding, zero-bin and zero-run
// tables; the block coder reads the dequantisation arrays; the
// coefficient-order set-up writes `order` and `dequant_map`.  Index 0 is the
// coarsest quantiser, 63 the finest.  The encoder builds it (vp6e_quant.h).
#pragma once

#include <cstdint>

struct VP6QuantizerTables {
  int32_t index;                         // quantiser index of the current frame, 0..63
  int32_t built_index;                   // index the tables below were built for (-1 = none yet)
  alignas(16) int16_t simd_rounding[8];  // luma AC rounding, replicated
  alignas(16) int16_t simd_recip[8];     // luma AC reciprocal, replicated
  alignas(16) int16_t simd_zbin[8];      // luma AC zero bin minus 1, replicated
  const int32_t* order;                  // coefficient order of the inverse-transform family
  uint8_t dequant_map[64];               // coefficient position -> scan index
  int16_t* dequant_y;                    // 64 factors in scan order, 16-byte aligned
  int16_t* dequant_uv;
  int32_t recip[2][64];       // [plane 0 luma / 1 chroma][position]: 65536 / step, rounded
  int32_t rounding[2][64];    // added to the magnitude before the multiplication
  int32_t zbin[2][64];        // magnitudes below the zero bin quantise to 0
  int32_t zrun_boost[2][64];  // added to the AC zero bin after a run of n zeros
  // Per plane: the lowest AC zero bin any run gives (the least AC bin plus the
  // least run boost) when it is positive, else 0.  A block whose AC
  // magnitudes all stay below it quantises to its DC alone.  Built with the
  // tables above; whoever edits them in place rebuilds it
  // (vp6e_build_lowest_bins).
  int32_t lowest_ac_bin[2];
  // 1 when no level of any coefficient can pass the token range
  // (-2048..2046), so levels need no clamp.
  int32_t levels_fit;
};
