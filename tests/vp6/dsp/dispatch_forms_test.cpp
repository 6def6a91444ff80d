// The form every slot holds under each processor type, written out here form
// by form rather than taken from the registry: a registry line that installs
// another form of the same results (which no equivalence test or digest can
// see) is caught, and so is a slot the registry forgets.  The registry's
// own choice is checked against the same table.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/vp6/dsp/harness.h"
#include "vp6/decoder/vp6_pp_kernels.h"

namespace dsptest {
namespace {

template <typename F>
const void* form(F* f) {
  return reinterpret_cast<const void*>(f);
}

// The four capability sets: no SIMD; MMX; MMX with the SSE integer
// instructions but no usable SSE2 (type 11); SSE2.
enum Set { kPlainSet, kMmxSet, kSseSet, kSse2Set };

struct SlotRow {
  const char* kernel;      // as the registry names it
  const void* forms[4];    // by set, as the original tables give them
  const void* speed_form;  // a faster SSE2 form with the same results installed in place of
                           // forms[kSse2Set], or null
  bool added;              // a slot added for speed beside the original tables
};

// The SSE2 set of the original tables took the MMX forms of recon_pred16,
// sub_pred16, load8x8 and the loop filters; faster SSE2 forms with the same
// results stand in their place.  The sites kernels, the 16 x 16 sub-pixel
// SAD and the masked quantiser are slots of their own for speed.
// clang-format off
const SlotRow kSlots[] = {
    // The encoder kernel table.
    {"sad8x8", {form(vp6_sad8x8_c), form(vp6_sad8x8_mmx), form(vp6_sad8x8_sse), form(vp6_sad8x8_sse)}, nullptr, false},
    {"sad16x16", {form(vp6_sad16x16_c), form(vp6_sad16x16_c), form(vp6_sad16x16_c), form(vp6_sad16x16_sse2)}, nullptr, false},
    {"sad8x8_avg2", {form(vp6_sad8x8_avg2_c), form(vp6_sad8x8_avg2_mmx), form(vp6_sad8x8_avg2_mmx), form(vp6_sad8x8_avg2_sse2)}, nullptr, false},
    {"sad16x16_avg2", {form(vp6_sad16x16_avg2_c), form(vp6_sad16x16_avg2_c), form(vp6_sad16x16_avg2_c), form(vp6_sad16x16_avg2_sse2)}, nullptr, false},
    {"subpel_sad8x8", {form(vp6_subpel_sad8x8_c), form(vp6_subpel_sad8x8_mmx), form(vp6_subpel_sad8x8_mmx), form(vp6_subpel_sad8x8_sse2)}, nullptr, false},
    {"variance8x8", {form(vp6_variance8x8_c), form(vp6_variance8x8_mmx), form(vp6_variance8x8_mmx), form(vp6_variance8x8_sse2)}, nullptr, false},
    {"diff_variance8x8", {form(vp6_diff_variance8x8_c), form(vp6_diff_variance8x8_mmx), form(vp6_diff_variance8x8_mmx), form(vp6_diff_variance8x8_sse2)}, nullptr, false},
    {"mb_vdiff1_energy", {form(vp6_mb_vdiff1_energy_c), form(vp6_mb_vdiff1_energy_mmx), form(vp6_mb_vdiff1_energy_mmx), form(vp6_mb_vdiff1_energy_sse2)}, nullptr, false},
    {"mb_vdiff2_energy", {form(vp6_mb_vdiff2_energy_c), form(vp6_mb_vdiff2_energy_mmx), form(vp6_mb_vdiff2_energy_mmx), form(vp6_mb_vdiff2_energy_sse2)}, nullptr, false},
    {"sub8x8", {form(vp6_sub8x8_c), form(vp6_sub8x8_mmx), form(vp6_sub8x8_mmx), form(vp6_sub8x8_sse2)}, nullptr, false},
    {"sub8x8_128", {form(vp6_sub8x8_128_c), form(vp6_sub8x8_128_mmx), form(vp6_sub8x8_128_mmx), form(vp6_sub8x8_128_sse2)}, nullptr, false},
    {"sub8x8_avg2", {form(vp6_sub8x8_avg2_c), form(vp6_sub8x8_avg2_mmx), form(vp6_sub8x8_avg2_mmx), form(vp6_sub8x8_avg2_sse2)}, nullptr, false},
    {"quantize_block", {form(vp6_quantize_block_c), form(vp6_quantize_block_mmx), form(vp6_quantize_block_mmx), form(vp6_quantize_block_sse2)}, nullptr, false},
    {"sad16x16_sites", {form(vp6_sad16x16_sites_c), form(vp6_sad16x16_sites_c), form(vp6_sad16x16_sites_c), form(vp6_sad16x16_sites_sse2)}, nullptr, true},
    {"subpel_sad16x16", {form(vp6_subpel_sad16x16_c), form(vp6_subpel_sad16x16_c), form(vp6_subpel_sad16x16_c), form(vp6_subpel_sad16x16_sse2)}, nullptr, true},
    {"subpel_sad16x16_sites", {form(vp6_subpel_sad16x16_sites_c), form(vp6_subpel_sad16x16_sites_c), form(vp6_subpel_sad16x16_sites_c), form(vp6_subpel_sad16x16_sites_sse2)}, nullptr, true},
    {"quantize_block_mask", {form(vp6_quantize_block_mask_c), form(vp6_quantize_block_mask_mmx), form(vp6_quantize_block_mask_mmx), form(vp6_quantize_block_mask_sse2)}, nullptr, true},
    // The DSP function table: type 11 takes the MMX set.
    {"fdct8x8", {form(vp6_fdct8x8_c), form(vp6_fdct8x8_mmx), form(vp6_fdct8x8_mmx), form(vp6_fdct8x8_sse2)}, nullptr, false},
    {"recon_intra", {form(vp6_recon_intra_c), form(vp6_recon_intra_mmx), form(vp6_recon_intra_mmx), form(vp6_recon_intra_sse2)}, nullptr, false},
    {"recon_inter", {form(vp6_recon_inter_c), form(vp6_recon_inter_mmx), form(vp6_recon_inter_mmx), form(vp6_recon_inter_sse2)}, nullptr, false},
    {"recon_avg2", {form(vp6_recon_avg2_c), form(vp6_recon_avg2_mmx), form(vp6_recon_avg2_mmx), form(vp6_recon_avg2_sse2)}, nullptr, false},
    {"recon_pred16", {form(vp6_recon_pred16_c), form(vp6_recon_pred16_mmx), form(vp6_recon_pred16_mmx), form(vp6_recon_pred16_mmx)}, form(vp6_recon_pred16_sse2), false},
    {"sub_pred16", {form(vp6_sub_pred16_c), form(vp6_sub_pred16_mmx), form(vp6_sub_pred16_mmx), form(vp6_sub_pred16_mmx)}, form(vp6_sub_pred16_sse2), false},
    {"load8x8", {form(vp6_load8x8_c), form(vp6_load8x8_mmx), form(vp6_load8x8_mmx), form(vp6_load8x8_mmx)}, form(vp6_load8x8_sse2), false},
    {"avg2_8x8", {form(vp6_avg2_8x8_c), form(vp6_avg2_8x8_mmx), form(vp6_avg2_8x8_mmx), form(vp6_avg2_8x8_mmx)}, nullptr, false},
    {"copy8x8", {form(vp6_copy8x8_c), form(vp6_copy8x8_mmx), form(vp6_copy8x8_mmx), form(vp6_copy8x8_mmx)}, nullptr, false},
    {"copy12x12", {form(vp6_copy12x12_c), form(vp6_copy12x12_c), form(vp6_copy12x12_c), form(vp6_copy12x12_c)}, nullptr, false},
    {"clear_simd_state", {form(vp6_clear_simd_state_c), form(vp6_clear_simd_state_mmx), form(vp6_clear_simd_state_mmx), form(vp6_clear_simd_state_mmx)}, nullptr, false},
    // The inverse transforms by end of block (tables below).
    {"idct_dc", {form(vp6_idct_dc_c), form(vp6_idct_dc_mmx), form(vp6_idct_dc_mmx), form(vp6_idct_dc_sse2)}, nullptr, false},
    {"idct10", {form(vp6_idct10_c), form(vp6_idct10_mmx), form(vp6_idct10_mmx), form(vp6_idct10_mmx)}, nullptr, false},
    {"idct_full", {form(vp6_idct_full_c), form(vp6_idct_full_mmx), form(vp6_idct_full_mmx), form(vp6_idct_full_mmx)}, nullptr, false},
    {"idct10_perm", {form(vp6_idct10_c), form(vp6_idct10_mmx_perm), form(vp6_idct10_mmx_perm), form(vp6_idct10_sse2_perm)}, nullptr, false},
    {"idct_full_perm", {form(vp6_idct_full_c), form(vp6_idct_full_mmx_perm), form(vp6_idct_full_mmx_perm), form(vp6_idct_full_sse2_perm)}, nullptr, false},
    // The predictors and the coefficient order: the SSE2 flag, then the MMX flag.
    {"predict_bilinear", {form(vp6_predict_bilinear_c), form(vp6_predict_bilinear_mmx), form(vp6_predict_bilinear_mmx), form(vp6_predict_bilinear_sse2)}, nullptr, false},
    {"predict_bicubic", {form(vp6_predict_bicubic_c), form(vp6_predict_bicubic_mmx), form(vp6_predict_bicubic_mmx), form(vp6_predict_bicubic_sse2)}, nullptr, false},
    {"init_scan_order", {form(vp6_init_scan_order_c), form(vp6_init_scan_order_mmx), form(vp6_init_scan_order_mmx), form(vp6_init_scan_order_sse2)}, nullptr, false},
    // The loop filters and the post-processing slots: the SSE2 flag, then the MMX flag.
    {"loop_filter_horiz_edge", {form(vp6_loop_filter_horiz_edge_c), form(vp6_loop_filter_horiz_edge_mmx), form(vp6_loop_filter_horiz_edge_mmx), form(vp6_loop_filter_horiz_edge_mmx)}, form(vp6_loop_filter_horiz_edge_sse2), false},
    {"loop_filter_vert_edge", {form(vp6_loop_filter_vert_edge_c), form(vp6_loop_filter_vert_edge_mmx), form(vp6_loop_filter_vert_edge_mmx), form(vp6_loop_filter_vert_edge_mmx)}, form(vp6_loop_filter_vert_edge_sse2), false},
    {"pp_deblock_vert_edge", {form(vp6_pp_deblock_vert_edge_c), form(vp6_pp_deblock_vert_edge_mmx), form(vp6_pp_deblock_vert_edge_mmx), form(vp6_pp_deblock_vert_edge_mmx)}, nullptr, false},
    {"pp_deblock_horiz_edge", {form(vp6_pp_deblock_horiz_edge_c), form(vp6_pp_deblock_horiz_edge_mmx), form(vp6_pp_deblock_horiz_edge_mmx), form(vp6_pp_deblock_horiz_edge_mmx)}, nullptr, false},
    {"pp_block_smooth", {form(vp6_pp_block_smooth_c), form(vp6_pp_block_smooth_mmx), form(vp6_pp_block_smooth_mmx), form(vp6_pp_block_smooth_sse2)}, nullptr, false},
    {"pp_block_smooth_strong", {form(vp6_pp_block_smooth_strong_c), form(vp6_pp_block_smooth_strong_mmx), form(vp6_pp_block_smooth_strong_mmx), form(vp6_pp_block_smooth_strong_sse2)}, nullptr, false},
    {"pp_deblock_horiz_edge_long", {form(vp6_pp_deblock_horiz_edge_long_c), form(vp6_pp_deblock_horiz_edge_long_mmx), form(vp6_pp_deblock_horiz_edge_long_mmx), form(vp6_pp_deblock_horiz_edge_long_mmx)}, nullptr, false},
    {"pp_build_filter_lut", {form(vp6_pp_build_filter_lut_c), form(vp6_pp_build_filter_lut_mmx), form(vp6_pp_build_filter_lut_mmx), form(vp6_pp_build_filter_lut_mmx)}, nullptr, false},
    {"pp_clamp_plane", {form(vp6_pp_clamp_plane_c), form(vp6_pp_clamp_plane_mmx), form(vp6_pp_clamp_plane_mmx), form(vp6_pp_clamp_plane_sse2)}, nullptr, false},
    {"pp_add_noise", {form(vp6_pp_add_noise_c), form(vp6_pp_add_noise_mmx), form(vp6_pp_add_noise_mmx), form(vp6_pp_add_noise_sse2)}, nullptr, false},
};
// clang-format on

const SlotRow* row_of(const std::string& kernel) {
  for (const SlotRow& r : kSlots)
    if (kernel == r.kernel) return &r;
  return nullptr;
}

// The form a set installs: the speed form where one took the place.
const void* installed(const SlotRow& r, Set set) {
  return set == kSse2Set && r.speed_form ? r.speed_form : r.forms[set];
}

struct TypeRow {
  int32_t type;
  Set set;
};

// Types 4, 8, 9 and 10 are never produced; they and every unknown value
// count as a processor without SIMD forms.
// clang-format off
const TypeRow kTypes[] = {
    {0, kPlainSet}, {2, kPlainSet}, {4, kPlainSet},  {5, kPlainSet}, {8, kPlainSet}, {9, kPlainSet},
    {10, kPlainSet}, {13, kPlainSet}, {-1, kPlainSet},
    {1, kMmxSet},   {3, kMmxSet},   {6, kMmxSet},    {7, kMmxSet},
    {11, kSseSet},
    {12, kSse2Set},
};
// clang-format on

VP6Cap caps_of(Set set) {
  return set == kSse2Set  ? VP6Cap::kSse2
         : set == kSseSet ? VP6Cap::kSse
         : set == kMmxSet ? VP6Cap::kMmx
                          : VP6Cap::kPlain;
}

class DispatchForms : public ::testing::TestWithParam<TypeRow> {};

TEST_P(DispatchForms, EverySlotHoldsItsSetsForm) {
  const TypeRow& t = GetParam();
  ForcedCpu forced(t.type);
  EXPECT_EQ(vp6_cap_level(), caps_of(t.set));
  std::vector<std::string> seen;
  vp6_registry::for_each_kernel([&](const auto& k) {
    seen.push_back(k.name);
    const SlotRow* r = row_of(k.name);
    ASSERT_NE(r, nullptr) << k.name << " has no row: which form does each set install?";
    const void* want = installed(*r, t.set);
    EXPECT_EQ(form(k.best(caps_of(t.set))), want) << k.name << ": the registry's choice";
    if (k.slot) {
      EXPECT_EQ(form(k.slot->get()), want) << k.name << ": the slot";
    }
  });
  for (const SlotRow& r : kSlots)
    EXPECT_NE(std::find(seen.begin(), seen.end(), r.kernel), seen.end()) << r.kernel << " is not in the registry";

  // The tables by end of block: entries 0-1 the DC form, 2-10 the ten
  // coefficient form, 11-64 the full form; the processor-order table with
  // the forms that read their set's coefficient order.
  const SlotRow *dc = row_of("idct_dc"), *ten = row_of("idct10"), *full = row_of("idct_full"),
                *ten_perm = row_of("idct10_perm"), *full_perm = row_of("idct_full_perm");
  for (int e = 0; e < kVP6IdctTableSize; ++e) {
    const SlotRow* zz = e <= 1 ? dc : e <= 10 ? ten : full;
    const SlotRow* perm = e <= 1 ? dc : e <= 10 ? ten_perm : full_perm;
    EXPECT_EQ(form(vp6_idct_by_eob[e].get()), installed(*zz, t.set)) << "entry " << e;
    EXPECT_EQ(form(vp6_idct_by_eob_perm[e].get()), installed(*perm, t.set)) << "perm entry " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, DispatchForms, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeRow>& i) {
                           return "type_" + std::to_string(i.param.type < 0 ? 9999 : i.param.type);
                         });

// A form that stands in for speed keeps the one it replaced among the
// kernel's forms (the equivalence tests compare them), and a slot added for
// speed has a plain form the others answer to.
TEST(DispatchForms, SpeedFormsKeepTheFormsTheyReplaced) {
  int speed = 0, added = 0;
  vp6_registry::for_each_kernel([&](const auto& k) {
    const SlotRow* r = row_of(k.name);
    if (!r) return;
    std::vector<const void*> forms;
    for (const auto& f : k.forms()) forms.push_back(form(f.fn));
    if (r->speed_form) {
      ++speed;
      EXPECT_NE(std::find(forms.begin(), forms.end(), r->forms[kSse2Set]), forms.end()) << k.name;
      EXPECT_NE(std::find(forms.begin(), forms.end(), r->speed_form), forms.end()) << k.name;
    }
    if (r->added) {
      ++added;
      EXPECT_EQ(forms.front(), r->forms[kPlainSet]) << k.name;
    }
  });
  EXPECT_EQ(speed, 5);
  EXPECT_EQ(added, 4);
}

}  // namespace
}  // namespace dsptest
