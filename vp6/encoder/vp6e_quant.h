// The VP6 encoder's quantiser record.
//
// One per encoder instance.  The block quantiser kernel (the DSP slot
// vp6_quantize_block) reads the reciprocal, rounding, zero-bin and zero-run
// tables; the block coder reads the dequantisation arrays.  Index 0 is the
// coarsest quantiser, 63 the finest.
#pragma once

#include <cstddef>
#include <cstdint>

struct VP6QuantizerTables {
  int32_t index;        // quantiser index of the current frame, 0..63
  int32_t built_index;  // index the tables below were built for (-1 = none yet)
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

// The quantiser constants by index (0 = coarsest).
extern const uint8_t vp6_dc_quant[64];
extern const uint8_t vp6_ac_quant[64];

// Allocates a record (everything 0, built_index none) with its two
// dequantisation arrays; null when memory ran out (nothing left allocated).
VP6QuantizerTables* vp6e_quantizer_alloc();
// Frees the record and its arrays and nulls the pointer; null is ignored.
void vp6e_quantizer_free(VP6QuantizerTables** tables);
// Rebuilds every table for tables->index unless they were built for it.
void vp6e_update_quantizer(VP6QuantizerTables* tables);
// The table construction alone (no index check, no scan order, no dequantisation arrays).
void vp6e_init_quant_tables(VP6QuantizerTables* tables);
// Sets lowest_ac_bin from zbin and zrun_boost, and levels_fit from recip and
// rounding.
void vp6e_build_lowest_bins(VP6QuantizerTables* tables);
// Fills dequant_y and dequant_uv for tables->index.
void vp6e_build_dequant(VP6QuantizerTables* tables);
