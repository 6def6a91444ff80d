// The registry of the VP6 kernels that have slots: for each kernel its name,
// its slot, the selector that fills the slot and its forms, each with the
// capability set it needs.
//
// Everything else is derived from it: the selectors (dispatch.cpp) install
// in every slot the best form the processor's capabilities allow, the
// equivalence tests (tests/vp6/dsp, tests/vp6/decoder) take their lists of
// forms from it, the dispatch test checks every processor type against it,
// and brisk_dsp_bench times every form it names.  Adding a form to a kernel
// is one line here, beside the function itself; the form a processor set
// installs in each slot is also written out apart from the registry
// (tests/vp6/dsp/dispatch_forms_test.cpp), so a form that changes what a set
// installs changes a row of that table too.
#pragma once

#include <cstdint>
#include <span>
#include <tuple>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/vp6_dsp.h"

// Capability sets, each holding the ones before it: MMX registers, the SSE
// integer instructions on them (psadbw, pmulhuw, ...), 128-bit registers.
enum class VP6Cap : int8_t { kPlain, kMmx, kSse, kSse2 };

// The capability set of the processor type the selectors act on (the forced
// type while the override is on): the highest of vp6_get_simd_caps' flags.
VP6Cap vp6_cap_level();

// Which selector of vp6/dsp/vp6_dsp.h fills a kernel's slot.
enum class VP6Selector : int8_t { kEncoder, kDspTable, kPredictors, kFilters };

template <typename Sig>
struct VP6Form {
  const char* name;  // the suffix of the function's name: c, mmx, sse, sse2, ...
  Sig* fn;
  VP6Cap needs;  // what its instructions need
  // The lowest set the selectors install it in, when that is below `needs`:
  // the MMX sets have always taken the forms that use the SSE integer
  // instructions (psadbw, pmulhuw) in their MMX registers, and the coded bytes
  // of those processor types stay as they are.
  VP6Cap installed_from = kNoOverride;

  static constexpr VP6Cap kNoOverride = VP6Cap(-1);
  constexpr VP6Cap selected_from() const {
    return installed_from == kNoOverride ? needs : installed_from;
  }
};

inline constexpr int kVP6MaxForms = 6;

template <typename Sig>
struct VP6Kernel {
  using Signature = Sig;

  const char* name;
  // Null for the inverse transforms: their forms fill the tables by end of
  // block (vp6_idct_by_eob, vp6_idct_by_eob_perm).
  VP6Slot<Sig>* slot;
  VP6Selector selector;
  // The plain form first, then in the order of the capability they are
  // installed from; the unused entries stay empty.
  VP6Form<Sig> list[kVP6MaxForms];

  constexpr std::span<const VP6Form<Sig>> forms() const {
    int n = 0;
    while (n < kVP6MaxForms && list[n].fn) ++n;
    return {list, size_t(n)};
  }
  // Every form but the plain one.
  constexpr std::span<const VP6Form<Sig>> simd_forms() const { return forms().subspan(1); }
  constexpr const VP6Form<Sig>& plain() const { return list[0]; }
  // The form a capability set installs: the last one installed at or below it.
  constexpr Sig* best(VP6Cap caps) const {
    Sig* fn = list[0].fn;
    for (const VP6Form<Sig>& f : forms())
      if (f.selected_from() <= caps) fn = f.fn;
    return fn;
  }
};

namespace vp6_registry {

using C = VP6Cap;
using S = VP6Selector;

// The tables keep one line per form, so adding a form is adding a line.
// clang-format off
// ---- Encoder kernel table ----------------------------------------------------
inline constexpr VP6Kernel<vp6_sad_sig> sad8x8{"sad8x8", &vp6_sad8x8, S::kEncoder, {
    {"c", vp6_sad8x8_c, C::kPlain},
    {"mmx", vp6_sad8x8_mmx, C::kMmx},
    {"sse", vp6_sad8x8_sse, C::kSse},
}};
inline constexpr VP6Kernel<vp6_sad_sig> sad16x16{"sad16x16", &vp6_sad16x16, S::kEncoder, {
    {"c", vp6_sad16x16_c, C::kPlain},
    {"sse2", vp6_sad16x16_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sad_avg2_sig> sad8x8_avg2{"sad8x8_avg2", &vp6_sad8x8_avg2, S::kEncoder, {
    {"c", vp6_sad8x8_avg2_c, C::kPlain},
    {"mmx", vp6_sad8x8_avg2_mmx, C::kMmx},
    {"sse2", vp6_sad8x8_avg2_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sad_sites_sig> sad16x16_sites{"sad16x16_sites", &vp6_sad16x16_sites, S::kEncoder, {
    {"c", vp6_sad16x16_sites_c, C::kPlain},
    {"sse2", vp6_sad16x16_sites_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sad16x16_avg2_sig> sad16x16_avg2{"sad16x16_avg2", &vp6_sad16x16_avg2, S::kEncoder, {
    {"c", vp6_sad16x16_avg2_c, C::kPlain},
    {"sse2", vp6_sad16x16_avg2_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_subpel_sad_sig> subpel_sad8x8{"subpel_sad8x8", &vp6_subpel_sad8x8, S::kEncoder, {
    {"c", vp6_subpel_sad8x8_c, C::kPlain},
    {"mmx", vp6_subpel_sad8x8_mmx, C::kSse, C::kMmx},  // psadbw
    {"sse2", vp6_subpel_sad8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_subpel_sad_sig> subpel_sad16x16{"subpel_sad16x16", &vp6_subpel_sad16x16, S::kEncoder, {
    {"c", vp6_subpel_sad16x16_c, C::kPlain},
    {"sse2", vp6_subpel_sad16x16_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_subpel_sad_sites_sig> subpel_sad16x16_sites{
    "subpel_sad16x16_sites", &vp6_subpel_sad16x16_sites, S::kEncoder, {
    {"c", vp6_subpel_sad16x16_sites_c, C::kPlain},
    {"sse2", vp6_subpel_sad16x16_sites_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_variance_sig> variance8x8{"variance8x8", &vp6_variance8x8, S::kEncoder, {
    {"c", vp6_variance8x8_c, C::kPlain},
    {"mmx", vp6_variance8x8_mmx, C::kMmx},
    {"sse2", vp6_variance8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_diff_variance_sig> diff_variance8x8{"diff_variance8x8", &vp6_diff_variance8x8,
                                                                   S::kEncoder, {
    {"c", vp6_diff_variance8x8_c, C::kPlain},
    {"mmx", vp6_diff_variance8x8_mmx, C::kMmx},
    {"sse2", vp6_diff_variance8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_mb_energy_sig> mb_vdiff1_energy{"mb_vdiff1_energy", &vp6_mb_vdiff1_energy,
                                                               S::kEncoder, {
    {"c", vp6_mb_vdiff1_energy_c, C::kPlain},
    {"mmx", vp6_mb_vdiff1_energy_mmx, C::kMmx},
    {"sse2", vp6_mb_vdiff1_energy_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_mb_energy_sig> mb_vdiff2_energy{"mb_vdiff2_energy", &vp6_mb_vdiff2_energy,
                                                               S::kEncoder, {
    {"c", vp6_mb_vdiff2_energy_c, C::kPlain},
    {"mmx", vp6_mb_vdiff2_energy_mmx, C::kMmx},
    {"sse2", vp6_mb_vdiff2_energy_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sub8x8_sig> sub8x8{"sub8x8", &vp6_sub8x8, S::kEncoder, {
    {"c", vp6_sub8x8_c, C::kPlain},
    {"mmx", vp6_sub8x8_mmx, C::kMmx},
    {"sse2", vp6_sub8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sub8x8_128_sig> sub8x8_128{"sub8x8_128", &vp6_sub8x8_128, S::kEncoder, {
    {"c", vp6_sub8x8_128_c, C::kPlain},
    {"mmx", vp6_sub8x8_128_mmx, C::kMmx},
    {"sse2", vp6_sub8x8_128_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sub8x8_avg2_sig> sub8x8_avg2{"sub8x8_avg2", &vp6_sub8x8_avg2, S::kEncoder, {
    {"c", vp6_sub8x8_avg2_c, C::kPlain},
    {"mmx", vp6_sub8x8_avg2_mmx, C::kMmx},
    {"sse2", vp6_sub8x8_avg2_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_quantize_sig> quantize_block{"quantize_block", &vp6_quantize_block, S::kEncoder, {
    {"c", vp6_quantize_block_c, C::kPlain},
    {"mmx", vp6_quantize_block_mmx, C::kSse, C::kMmx},  // pmulhuw
    {"sse2", vp6_quantize_block_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_quantize_mask_sig> quantize_block_mask{"quantize_block_mask",
                                                                      &vp6_quantize_block_mask, S::kEncoder, {
    {"c", vp6_quantize_block_mask_c, C::kPlain},
    {"mmx", vp6_quantize_block_mask_mmx, C::kSse, C::kMmx},  // pmulhuw
    {"sse2", vp6_quantize_block_mask_sse2, C::kSse2},
}};

// ---- DSP function table ------------------------------------------------------
inline constexpr VP6Kernel<vp6_fdct_sig> fdct8x8{"fdct8x8", &vp6_fdct8x8, S::kDspTable, {
    {"c", vp6_fdct8x8_c, C::kPlain},
    {"mmx", vp6_fdct8x8_mmx, C::kMmx},
    {"sse2", vp6_fdct8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_recon_intra_sig> recon_intra{"recon_intra", &vp6_recon_intra, S::kDspTable, {
    {"c", vp6_recon_intra_c, C::kPlain},
    {"mmx", vp6_recon_intra_mmx, C::kMmx},
    {"sse2", vp6_recon_intra_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_recon_inter_sig> recon_inter{"recon_inter", &vp6_recon_inter, S::kDspTable, {
    {"c", vp6_recon_inter_c, C::kPlain},
    {"mmx", vp6_recon_inter_mmx, C::kMmx},
    {"sse2", vp6_recon_inter_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_recon_avg2_sig> recon_avg2{"recon_avg2", &vp6_recon_avg2, S::kDspTable, {
    {"c", vp6_recon_avg2_c, C::kPlain},
    {"mmx", vp6_recon_avg2_mmx, C::kMmx},
    {"sse2", vp6_recon_avg2_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_recon_pred16_sig> recon_pred16{"recon_pred16", &vp6_recon_pred16, S::kDspTable, {
    {"c", vp6_recon_pred16_c, C::kPlain},
    {"mmx", vp6_recon_pred16_mmx, C::kMmx},
    {"sse2", vp6_recon_pred16_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_sub_pred16_sig> sub_pred16{"sub_pred16", &vp6_sub_pred16, S::kDspTable, {
    {"c", vp6_sub_pred16_c, C::kPlain},
    {"mmx", vp6_sub_pred16_mmx, C::kMmx},
    {"sse2", vp6_sub_pred16_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_load8x8_sig> load8x8{"load8x8", &vp6_load8x8, S::kDspTable, {
    {"c", vp6_load8x8_c, C::kPlain},
    {"mmx", vp6_load8x8_mmx, C::kMmx},
    {"sse2", vp6_load8x8_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_avg2_8x8_sig> avg2_8x8{"avg2_8x8", &vp6_avg2_8x8, S::kDspTable, {
    {"c", vp6_avg2_8x8_c, C::kPlain},
    {"mmx", vp6_avg2_8x8_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_copy8x8_sig> copy8x8{"copy8x8", &vp6_copy8x8, S::kDspTable, {
    {"c", vp6_copy8x8_c, C::kPlain},
    {"mmx", vp6_copy8x8_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_copy12x12_sig> copy12x12{"copy12x12", &vp6_copy12x12, S::kDspTable, {
    {"c", vp6_copy12x12_c, C::kPlain},
}};
inline constexpr VP6Kernel<vp6_clear_simd_state_sig> clear_simd_state{"clear_simd_state", &vp6_clear_simd_state,
                                                                       S::kDspTable, {
    {"c", vp6_clear_simd_state_c, C::kPlain},
    {"mmx", vp6_clear_simd_state_mmx, C::kMmx},
}};
// The inverse transforms by end of block: DC only, ten coefficients, full.
// The zig-zag table takes the first three; the processor-order table the DC
// form and the _perm kernels, whose SIMD forms read the coefficient order of
// their capability (vp6_mmx_coeff_order, vp6_sse2_coeff_order).
inline constexpr VP6Kernel<vp6_idct_sig> idct_dc{"idct_dc", nullptr, S::kDspTable, {
    {"c", vp6_idct_dc_c, C::kPlain},
    {"mmx", vp6_idct_dc_mmx, C::kMmx},
    {"sse2", vp6_idct_dc_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_idct_sig> idct10{"idct10", nullptr, S::kDspTable, {
    {"c", vp6_idct10_c, C::kPlain},
    {"mmx", vp6_idct10_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_idct_sig> idct_full{"idct_full", nullptr, S::kDspTable, {
    {"c", vp6_idct_full_c, C::kPlain},
    {"mmx", vp6_idct_full_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_idct_sig> idct10_perm{"idct10_perm", nullptr, S::kDspTable, {
    {"c", vp6_idct10_c, C::kPlain},
    {"mmx_perm", vp6_idct10_mmx_perm, C::kMmx},
    {"sse2_perm", vp6_idct10_sse2_perm, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_idct_sig> idct_full_perm{"idct_full_perm", nullptr, S::kDspTable, {
    {"c", vp6_idct_full_c, C::kPlain},
    {"mmx_perm", vp6_idct_full_mmx_perm, C::kMmx},
    {"sse2_perm", vp6_idct_full_sse2_perm, C::kSse2},
}};

// ---- Predictors and the coefficient order ---------------------------------------
inline constexpr VP6Kernel<vp6_predict_bilinear_sig> predict_bilinear{"predict_bilinear", &vp6_predict_bilinear,
                                                                      S::kPredictors, {
    {"c", vp6_predict_bilinear_c, C::kPlain},
    {"mmx", vp6_predict_bilinear_mmx, C::kMmx},
    {"sse2", vp6_predict_bilinear_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_predict_bicubic_sig> predict_bicubic{"predict_bicubic", &vp6_predict_bicubic,
                                                                    S::kPredictors, {
    {"c", vp6_predict_bicubic_c, C::kPlain},
    {"mmx", vp6_predict_bicubic_mmx, C::kMmx},
    {"sse2", vp6_predict_bicubic_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_init_scan_order_sig> init_scan_order{"init_scan_order", &vp6_init_scan_order,
                                                                    S::kPredictors, {
    {"c", vp6_init_scan_order_c, C::kPlain},
    {"mmx", vp6_init_scan_order_mmx, C::kMmx},
    {"sse2", vp6_init_scan_order_sse2, C::kSse2},
}};

// ---- Loop filters and post-processing ---------------------------------------------
inline constexpr VP6Kernel<vp6_loop_filter_sig> loop_filter_horiz_edge{
    "loop_filter_horiz_edge", &vp6_loop_filter_horiz_edge, S::kFilters, {
    {"c", vp6_loop_filter_horiz_edge_c, C::kPlain},
    {"mmx", vp6_loop_filter_horiz_edge_mmx, C::kMmx},
    {"sse2", vp6_loop_filter_horiz_edge_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_loop_filter_sig> loop_filter_vert_edge{
    "loop_filter_vert_edge", &vp6_loop_filter_vert_edge, S::kFilters, {
    {"c", vp6_loop_filter_vert_edge_c, C::kPlain},
    {"mmx", vp6_loop_filter_vert_edge_mmx, C::kMmx},
    {"sse2", vp6_loop_filter_vert_edge_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_pp_clamp_plane_sig> pp_clamp_plane{"pp_clamp_plane", &vp6_pp_clamp_plane,
                                                                  S::kFilters, {
    {"c", vp6_pp_clamp_plane_c, C::kPlain},
    {"mmx", vp6_pp_clamp_plane_mmx, C::kMmx},
    {"sse2", vp6_pp_clamp_plane_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_pp_deblock_edge_sig> pp_deblock_vert_edge{
    "pp_deblock_vert_edge", &vp6_pp_deblock_vert_edge, S::kFilters, {
    {"c", vp6_pp_deblock_vert_edge_c, C::kPlain},
    {"mmx", vp6_pp_deblock_vert_edge_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_pp_deblock_edge_sig> pp_deblock_horiz_edge{
    "pp_deblock_horiz_edge", &vp6_pp_deblock_horiz_edge, S::kFilters, {
    {"c", vp6_pp_deblock_horiz_edge_c, C::kPlain},
    {"mmx", vp6_pp_deblock_horiz_edge_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_pp_block_smooth_sig> pp_block_smooth{"pp_block_smooth", &vp6_pp_block_smooth,
                                                                    S::kFilters, {
    {"c", vp6_pp_block_smooth_c, C::kPlain},
    {"mmx", vp6_pp_block_smooth_mmx, C::kMmx},
    {"sse2", vp6_pp_block_smooth_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_pp_block_smooth_sig> pp_block_smooth_strong{
    "pp_block_smooth_strong", &vp6_pp_block_smooth_strong, S::kFilters, {
    {"c", vp6_pp_block_smooth_strong_c, C::kPlain},
    {"mmx", vp6_pp_block_smooth_strong_mmx, C::kMmx},
    {"sse2", vp6_pp_block_smooth_strong_sse2, C::kSse2},
}};
inline constexpr VP6Kernel<vp6_pp_deblock_horiz_edge_long_sig> pp_deblock_horiz_edge_long{
    "pp_deblock_horiz_edge_long", &vp6_pp_deblock_horiz_edge_long, S::kFilters, {
    {"c", vp6_pp_deblock_horiz_edge_long_c, C::kPlain},
    {"mmx", vp6_pp_deblock_horiz_edge_long_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_pp_build_filter_lut_sig> pp_build_filter_lut{
    "pp_build_filter_lut", &vp6_pp_build_filter_lut, S::kFilters, {
    {"c", vp6_pp_build_filter_lut_c, C::kPlain},
    {"mmx", vp6_pp_build_filter_lut_mmx, C::kMmx},
}};
inline constexpr VP6Kernel<vp6_pp_add_noise_sig> pp_add_noise{"pp_add_noise", &vp6_pp_add_noise, S::kFilters, {
    {"c", vp6_pp_add_noise_c, C::kPlain},
    {"mmx", vp6_pp_add_noise_mmx, C::kMmx},
    {"sse2", vp6_pp_add_noise_sse2, C::kSse2},
}};

// Every kernel above, for code that visits them all.
inline constexpr auto kAll = std::tuple{
    &sad8x8, &sad16x16, &sad16x16_sites, &sad8x8_avg2, &sad16x16_avg2, &subpel_sad8x8, &subpel_sad16x16,
    &subpel_sad16x16_sites, &variance8x8, &diff_variance8x8, &mb_vdiff1_energy, &mb_vdiff2_energy,
    &sub8x8, &sub8x8_128, &sub8x8_avg2, &quantize_block, &quantize_block_mask,
    &fdct8x8, &recon_intra, &recon_inter, &recon_avg2, &recon_pred16, &sub_pred16, &load8x8,
    &avg2_8x8, &copy8x8, &copy12x12, &clear_simd_state, &idct_dc, &idct10, &idct_full, &idct10_perm,
    &idct_full_perm,
    &predict_bilinear, &predict_bicubic, &init_scan_order,
    &loop_filter_horiz_edge, &loop_filter_vert_edge, &pp_clamp_plane, &pp_deblock_vert_edge,
    &pp_deblock_horiz_edge, &pp_block_smooth, &pp_block_smooth_strong, &pp_deblock_horiz_edge_long,
    &pp_build_filter_lut, &pp_add_noise};
// clang-format on

// Calls f(kernel) for every kernel of the registry.
template <typename F>
void for_each_kernel(F&& f) {
  std::apply([&](const auto*... k) { (f(*k), ...); }, kAll);
}

}  // namespace vp6_registry
