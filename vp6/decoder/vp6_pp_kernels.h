// Every form of the VP6 post-processing kernels, named <kernel>_<form> as the
// DSP kernels are (vp6/dsp/vp6_kernels.h): _c defines the result, _mmx and
// _sse2 give it except where a declaration below says otherwise.  The frame
// drivers (vp6d.h) reach them through the post-processing slots that
// vp6_select_filter_kernels fills (vp6/dsp/vp6_dsp.h); the plane clamp's
// forms live with the DSP kernels.
//
// Pixels are bytes of one plane addressed by a pointer and a row stride.
// Forms on MMX registers end the MMX state before they return.
#pragma once

#include <cstdint>

#include "vp6/decoder/vp6e_postproc.h"
#include "vp6/dsp/vp6_dsp_types.h"

// ---- Per-level tables (index: post-processing level 0..63) -----------------
extern const int32_t (&vp6_pp_deblock_limits)[64];   // deblocking limit L: 15 at level 0 .. 0 at 61-63
extern const int32_t (&vp6_pp_smooth_strength)[64];  // smoothing strength a: 9 .. 0
extern const int32_t (&vp6_pp_sharpen_weights)[64];  // weight of a very different neighbour: -12 .. 0

// The deblocking response for limit L: x for |x| < L, sign(x)(2L - |x|)
// below 2L, else 0; 0 everywhere for L <= 0.
int32_t vp6_pp_filter_response(int32_t x, int32_t limit);

// ---- Filter table ------------------------------------------------------------
// Plain: fills the record's filter_table_buffer with the response for entries
// -256..255 (entry 0 at byte 1024) and returns the address of entry 0.  The
// table holds the exact response for every limit (a limit above 128 leaves
// the identity over the whole table), so nothing ever lands outside the
// buffer.  Null when the record has no buffer.
vp6_pp_build_filter_lut_sig vp6_pp_build_filter_lut_c;
// MMX set: writes no table but a limit block of three groups of four int16
// (L clamped to 0..32767, then 1s, then 4s) at the highest 32-byte-aligned
// address not above byte 1024 of the buffer, and returns its address.
vp6_pp_build_filter_lut_sig vp6_pp_build_filter_lut_mmx;

// ---- Short edge filters -------------------------------------------------------
// Horizontal edge above `row` for its 8 columns (rows -2..1 read and written);
// vertical edge between p[1] and p[2] for 8 rows (p[0..3] of each).  Per line
// a, b | c, d: f = 3 (c - b), plus a - d unless |a - b| <= 1 and |c - d| <= 1
// (flat); v = table[(f + 4) >> 3]; b += v, c -= v, and on a flat line a +=
// v >> 1, d -= v >> 1, all clamped.  The plain forms read `table` (a table
// of vp6_pp_build_filter_lut_c); the MMX forms compute the response from the
// limit block that `table` points at (one of vp6_pp_build_filter_lut_mmx), so
// each set gives the plain result with its own table builder.
vp6_pp_deblock_edge_sig vp6_pp_deblock_horiz_edge_c;
vp6_pp_deblock_edge_sig vp6_pp_deblock_horiz_edge_mmx;
vp6_pp_deblock_edge_sig vp6_pp_deblock_vert_edge_c;
vp6_pp_deblock_edge_sig vp6_pp_deblock_vert_edge_mmx;

// ---- Long edge filter -----------------------------------------------------------
// src/dst: the first row below a horizontal block edge, at the left of n
// blocks (8 columns each); f: the activity index of the leftmost block above
// the edge.  Per block i (left to right): the horizontal edge from the source
// into destination rows -4..3 (rows -5 and 4 untouched), adding each column's
// capped activities above and below the edge to counters i and i + n; then,
// for i > f, the vertical edge at the block's left side in destination rows
// -8..-1, in place, adding to counters i - 1 and i.  A line is smoothed by
// the 7-tap filter when both activities are below (3 L) >> 2 and the step
// across the edge below L (L = limits[pp->level]); otherwise its two edge
// pixels get the response of pp->filter_table.  The MMX form computes that
// response for vp6_pp_deblock_limits[pp->level], so it gives the plain result
// when filter_table was built for that limit (as the frame driver builds it).
// The MMX form reads destination columns 8 (i - f) - 8 .. 8 (i - f) + 7 of
// rows -8..-1 for the vertical edges.
vp6_pp_deblock_horiz_edge_long_sig vp6_pp_deblock_horiz_edge_long_c;
vp6_pp_deblock_horiz_edge_long_sig vp6_pp_deblock_horiz_edge_long_mmx;

// The n - 1 vertical edges of a row of n blocks (src/dst at its top-left),
// with a variance test (D = (3 L L) >> 5) and a 9-tap smoothing whose pads
// follow the outer steps; the variances go uncapped to counters j and j + 1.
// A line that fails the test gets the two-pixel fallback of the long filter
// and nothing else is written.  Plain only; nothing calls it.
void vp6_pp_deblock_vert_edges_variance(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride,
                                        uint32_t n, uint32_t f, const int32_t* limits);

// The vertical edges of the last block row (src/dst at its top-left, n
// blocks), from the source into the destination with the long filter's
// smoothing, B = (3 L L) >> 5 and the filter_table fallback (which writes
// only its two pixels); no counter changes.  Part of the long deblocking
// frame driver.
void vp6_pp_deblock_last_row(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride, uint32_t n,
                             uint32_t f, const int32_t* limits);

// ---- Block smoothing ------------------------------------------------------------
// Smooths the 8x8 block at src into dst (same stride) from its own pixels and
// their one-pixel surroundings (rows and columns -1..8 without the corners),
// each pixel pair weighted by w = a - k |d| + 32 (a = strength[level]): S
// (vp6_pp_sharpen_weights[level]) below -64, 0 below 0, else min(w, C).
// Medium: k = 2, C = min(3a, 24); strong: k = 1, C = min(3a, 32).  Every form
// reads the whole neighbourhood before it writes, so an in-place call (dst ==
// src, as the deringing driver makes) gives exactly the distinct-buffer
// result in every form.
vp6_pp_block_smooth_sig vp6_pp_block_smooth_c;
vp6_pp_block_smooth_sig vp6_pp_block_smooth_mmx;
vp6_pp_block_smooth_sig vp6_pp_block_smooth_sse2;
vp6_pp_block_smooth_sig vp6_pp_block_smooth_strong_c;
vp6_pp_block_smooth_sig vp6_pp_block_smooth_strong_mmx;
vp6_pp_block_smooth_sig vp6_pp_block_smooth_strong_sse2;

// Eight-neighbour smoothing (weights out of 256): strength from the table, or
// pp->kind - 100 for kinds above 100; k = 2 for 2048 < activity <= 32768.
// Plain only; nothing calls it.
void vp6_pp_block_smooth_8n(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                            const int32_t* strength, uint32_t activity);
// Two blocks, the second below the first: a diagonal low-pass into the first,
// a sharpening into the second; reads source rows -2..16, columns -2..9.
// Plain only; nothing calls it.
void vp6_pp_block_diag_filter(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, uint32_t stride);

// ---- Film-grain noise -----------------------------------------------------------
// Adds Gaussian noise for a level (63 the weakest; any level is accepted) to
// the first `width` pixels of `height` rows, after clamping each pixel into
// c..255 - c (c the largest noise magnitude).  The noise comes from rand():
// a buffer of max(2048, 256 + width rounded up to 16) values, then one row
// start per row; with the same generator state the same picture gets the
// same noise in every form.  Widths above kVP6NoiseMaxWidth are refused
// (nothing changes, rand() is not called).  The MMX form rewrites each row up
// to the next multiple of 8 pixels, the SSE2 form up to the next multiple of
// 16 (unaligned): those pixels must exist.
constexpr uint32_t kVP6NoiseMaxWidth = 4096;
vp6_pp_add_noise_sig vp6_pp_add_noise_c;
vp6_pp_add_noise_sig vp6_pp_add_noise_mmx;
vp6_pp_add_noise_sig vp6_pp_add_noise_sse2;

// The noise distribution of a level: entry i of the 256 that can be picked
// (ascending; entries past the filled ones are 0).  Returns c = -entry 0.
int32_t vp6_pp_noise_distribution(int32_t level, int8_t table[256]);
