// The VP6 encoder's quantiser: the constants by index and the building of
// the quantiser record (vp6/common/vp6_quantizer_tables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/common/vp6_quantizer_tables.h"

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
