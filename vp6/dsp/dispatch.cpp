// Processor dispatch: the process-wide slots and the selectors that fill them.
//
// Each selector reads the processor type (or the forced type), picks one set
// of forms and stores every slot of its group.  The sets are tables of
// function pointers so that what each capability set installs can be read in
// one place.
#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_cpu.h"

// ---- Slots -------------------------------------------------------------------

VP6Slot<vp6_sad_sig> vp6_sad8x8;
VP6Slot<vp6_sad_sig> vp6_sad16x16;
VP6Slot<vp6_sad_avg2_sig> vp6_sad8x8_avg2;
VP6Slot<vp6_sad16x16_avg2_sig> vp6_sad16x16_avg2;
VP6Slot<vp6_subpel_sad_sig> vp6_subpel_sad8x8;
VP6Slot<vp6_subpel_sad_sig> vp6_subpel_sad16x16;
VP6Slot<vp6_subpel_sad_sites_sig> vp6_subpel_sad16x16_sites;
VP6Slot<vp6_variance_sig> vp6_variance8x8;
VP6Slot<vp6_diff_variance_sig> vp6_diff_variance8x8;
VP6Slot<vp6_mb_energy_sig> vp6_mb_vdiff1_energy;
VP6Slot<vp6_mb_energy_sig> vp6_mb_vdiff2_energy;
VP6Slot<vp6_sub8x8_sig> vp6_sub8x8;
VP6Slot<vp6_sub8x8_128_sig> vp6_sub8x8_128;
VP6Slot<vp6_sub8x8_avg2_sig> vp6_sub8x8_avg2;
VP6Slot<vp6_quantize_sig> vp6_quantize_block;
VP6Slot<vp6_quantize_mask_sig> vp6_quantize_block_mask;

VP6Slot<vp6_fdct_sig> vp6_fdct8x8;
VP6Slot<vp6_recon_intra_sig> vp6_recon_intra;
VP6Slot<vp6_recon_inter_sig> vp6_recon_inter;
VP6Slot<vp6_recon_avg2_sig> vp6_recon_avg2;
VP6Slot<vp6_recon_pred16_sig> vp6_recon_pred16;
VP6Slot<vp6_sub_pred16_sig> vp6_sub_pred16;
VP6Slot<vp6_load8x8_sig> vp6_load8x8;
VP6Slot<vp6_avg2_8x8_sig> vp6_avg2_8x8;
VP6Slot<vp6_copy8x8_sig> vp6_copy8x8;
VP6Slot<vp6_copy12x12_sig> vp6_copy12x12;
VP6Slot<vp6_clear_simd_state_sig> vp6_clear_simd_state;
VP6IdctSlot vp6_idct_by_eob[kVP6IdctTableSize];
VP6IdctSlot vp6_idct_by_eob_perm[kVP6IdctTableSize];

VP6Slot<vp6_predict_bilinear_sig> vp6_predict_bilinear;
VP6Slot<vp6_predict_bicubic_sig> vp6_predict_bicubic;
VP6Slot<vp6_init_scan_order_sig> vp6_init_scan_order;

VP6Slot<vp6_loop_filter_sig> vp6_loop_filter_horiz_edge;
VP6Slot<vp6_loop_filter_sig> vp6_loop_filter_vert_edge;
VP6Slot<vp6_pp_deblock_edge_sig> vp6_pp_deblock_vert_edge;
VP6Slot<vp6_pp_deblock_edge_sig> vp6_pp_deblock_horiz_edge;
VP6Slot<vp6_pp_block_smooth_sig> vp6_pp_block_smooth;
VP6Slot<vp6_pp_block_smooth_sig> vp6_pp_block_smooth_strong;
VP6Slot<vp6_pp_deblock_horiz_edge_long_sig> vp6_pp_deblock_horiz_edge_long;
VP6Slot<vp6_pp_build_filter_lut_sig> vp6_pp_build_filter_lut;
VP6Slot<vp6_pp_clamp_plane_sig> vp6_pp_clamp_plane;
VP6Slot<vp6_pp_add_noise_sig> vp6_pp_add_noise;

// ---- Processor type ------------------------------------------------------------

std::atomic<int32_t> vp6_force_cpu_type{0};
std::atomic<int32_t> vp6_forced_cpu_type{0};
std::atomic<int32_t> vp6_force_full_idct{0};

void vp6_force_cpu(int32_t cpu_type) {
  vp6_forced_cpu_type.store(cpu_type, std::memory_order_relaxed);
  vp6_force_cpu_type.store(1, std::memory_order_relaxed);
}

void vp6_unforce_cpu() { vp6_force_cpu_type.store(0, std::memory_order_relaxed); }

int32_t vp6_effective_cpu_type() {
  if (vp6_force_cpu_type.load(std::memory_order_relaxed) != 0)
    return vp6_forced_cpu_type.load(std::memory_order_relaxed);
  return vp6e_get_cpu_type();
}

void vp6_get_simd_caps(int32_t* mmx, int32_t* sse, int32_t* sse2) {
  int32_t m = 0, s = 0, s2 = 0;
  switch (vp6_effective_cpu_type()) {
    case VP6_CPU_SSE2:
      m = s = s2 = 1;
      break;
    case VP6_CPU_SSE:
      m = s = 1;
      break;
    case VP6_CPU_INTEL_P5_MMX:
    case VP6_CPU_INTEL_MMX:
    case VP6_CPU_AMD_MMX:
    case VP6_CPU_AMD_K6:
      m = 1;
      break;
    default:
      break;
  }
  *mmx = m;
  *sse = s;
  *sse2 = s2;
}

namespace {

enum class Caps { kPlain, kMmx, kSse, kSse2 };

// The set the encoder kernels and the predictors choose: SSE2 before SSE
// before MMX, whatever the other flags say.
Caps simd_caps() {
  int32_t mmx, sse, sse2;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  if (sse2) return Caps::kSse2;
  if (sse) return Caps::kSse;
  if (mmx) return Caps::kMmx;
  return Caps::kPlain;
}

// ---- Encoder kernel sets ----

struct EncoderSet {
  vp6_sad_sig* sad8x8;
  vp6_sad_sig* sad16x16;
  vp6_sad_avg2_sig* sad8x8_avg2;
  vp6_sad16x16_avg2_sig* sad16x16_avg2;
  vp6_subpel_sad_sig* subpel_sad8x8;
  vp6_variance_sig* variance8x8;
  vp6_diff_variance_sig* diff_variance8x8;
  vp6_mb_energy_sig* vdiff1;
  vp6_mb_energy_sig* vdiff2;
  vp6_sub8x8_sig* sub8x8;
  vp6_sub8x8_128_sig* sub8x8_128;
  vp6_sub8x8_avg2_sig* sub8x8_avg2;
  vp6_quantize_sig* quantize;
  // Beyond the thirteen: the macroblock sub-pixel SADs.
  vp6_subpel_sad_sig* subpel_sad16x16;
  vp6_subpel_sad_sites_sig* subpel_sad16x16_sites;
  vp6_quantize_mask_sig* quantize_mask;
};

constexpr EncoderSet kEncoderPlain = {
    vp6_sad8x8_c,           vp6_sad16x16_c,          vp6_sad8x8_avg2_c,
    vp6_sad16x16_avg2_c,    vp6_subpel_sad8x8_c,     vp6_variance8x8_c,
    vp6_diff_variance8x8_c, vp6_mb_vdiff1_energy_c,  vp6_mb_vdiff2_energy_c,
    vp6_sub8x8_c,           vp6_sub8x8_128_c,        vp6_sub8x8_avg2_c,
    vp6_quantize_block_c,   vp6_subpel_sad16x16_c,   vp6_subpel_sad16x16_sites_c,
    vp6_quantize_block_mask_c};
constexpr EncoderSet kEncoderMmx = {
    vp6_sad8x8_mmx,           vp6_sad16x16_c,           vp6_sad8x8_avg2_mmx,
    vp6_sad16x16_avg2_c,      vp6_subpel_sad8x8_mmx,    vp6_variance8x8_mmx,
    vp6_diff_variance8x8_mmx, vp6_mb_vdiff1_energy_mmx, vp6_mb_vdiff2_energy_mmx,
    vp6_sub8x8_mmx,           vp6_sub8x8_128_mmx,       vp6_sub8x8_avg2_mmx,
    vp6_quantize_block_mmx,   vp6_subpel_sad16x16_c,    vp6_subpel_sad16x16_sites_c,
    vp6_quantize_block_mask_mmx};
// The MMX set with the psadbw 8x8 SAD.
constexpr EncoderSet kEncoderSse = {
    vp6_sad8x8_sse,           vp6_sad16x16_c,           vp6_sad8x8_avg2_mmx,
    vp6_sad16x16_avg2_c,      vp6_subpel_sad8x8_mmx,    vp6_variance8x8_mmx,
    vp6_diff_variance8x8_mmx, vp6_mb_vdiff1_energy_mmx, vp6_mb_vdiff2_energy_mmx,
    vp6_sub8x8_mmx,           vp6_sub8x8_128_mmx,       vp6_sub8x8_avg2_mmx,
    vp6_quantize_block_mmx,   vp6_subpel_sad16x16_c,    vp6_subpel_sad16x16_sites_c,
    vp6_quantize_block_mask_mmx};
constexpr EncoderSet kEncoderSse2 = {
    vp6_sad8x8_sse,            vp6_sad16x16_sse2,         vp6_sad8x8_avg2_sse2,
    vp6_sad16x16_avg2_sse2,    vp6_subpel_sad8x8_sse2,    vp6_variance8x8_sse2,
    vp6_diff_variance8x8_sse2, vp6_mb_vdiff1_energy_sse2, vp6_mb_vdiff2_energy_sse2,
    vp6_sub8x8_sse2,           vp6_sub8x8_128_sse2,       vp6_sub8x8_avg2_sse2,
    vp6_quantize_block_sse2,   vp6_subpel_sad16x16_sse2,  vp6_subpel_sad16x16_sites_sse2,
    vp6_quantize_block_mask_sse2};

void install(const EncoderSet& s) {
  vp6_sad8x8.set(s.sad8x8);
  vp6_sad16x16.set(s.sad16x16);
  vp6_sad8x8_avg2.set(s.sad8x8_avg2);
  vp6_sad16x16_avg2.set(s.sad16x16_avg2);
  vp6_subpel_sad8x8.set(s.subpel_sad8x8);
  vp6_variance8x8.set(s.variance8x8);
  vp6_diff_variance8x8.set(s.diff_variance8x8);
  vp6_mb_vdiff1_energy.set(s.vdiff1);
  vp6_mb_vdiff2_energy.set(s.vdiff2);
  vp6_sub8x8.set(s.sub8x8);
  vp6_sub8x8_128.set(s.sub8x8_128);
  vp6_sub8x8_avg2.set(s.sub8x8_avg2);
  vp6_quantize_block.set(s.quantize);
  vp6_subpel_sad16x16.set(s.subpel_sad16x16);
  vp6_subpel_sad16x16_sites.set(s.subpel_sad16x16_sites);
  vp6_quantize_block_mask.set(s.quantize_mask);
}

// ---- DSP function table sets ----

struct DspSet {
  vp6_fdct_sig* fdct;
  vp6_recon_intra_sig* recon_intra;
  vp6_recon_inter_sig* recon_inter;
  vp6_recon_avg2_sig* recon_avg2;
  vp6_recon_pred16_sig* recon_pred16;
  vp6_sub_pred16_sig* sub_pred16;
  vp6_load8x8_sig* load8x8;
  vp6_avg2_8x8_sig* avg2_8x8;
  vp6_copy8x8_sig* copy8x8;
  vp6_copy12x12_sig* copy12x12;
  vp6_clear_simd_state_sig* clear;
  // Inverse transforms: DC only, ten coefficients, full; zig-zag table, then
  // the processor-order table.
  vp6_idct_sig* idct[3];
  vp6_idct_sig* idct_perm[3];
};

constexpr DspSet kDspPlain = {
    vp6_fdct8x8_c,      vp6_recon_intra_c, vp6_recon_inter_c,      vp6_recon_avg2_c,
    vp6_recon_pred16_c, vp6_sub_pred16_c,  vp6_load8x8_c,          vp6_avg2_8x8_c,
    vp6_copy8x8_c,      vp6_copy12x12_c,   vp6_clear_simd_state_c,
    {vp6_idct_dc_c, vp6_idct10_c, vp6_idct_full_c},
    {vp6_idct_dc_c, vp6_idct10_c, vp6_idct_full_c}};
constexpr DspSet kDspMmx = {
    vp6_fdct8x8_mmx,      vp6_recon_intra_mmx, vp6_recon_inter_mmx,     vp6_recon_avg2_mmx,
    vp6_recon_pred16_mmx, vp6_sub_pred16_mmx,  vp6_load8x8_mmx,         vp6_avg2_8x8_mmx,
    vp6_copy8x8_mmx,      vp6_copy12x12_c,     vp6_clear_simd_state_mmx,
    {vp6_idct_dc_mmx, vp6_idct10_mmx, vp6_idct_full_mmx},
    {vp6_idct_dc_mmx, vp6_idct10_mmx_perm, vp6_idct_full_mmx_perm}};
// The SSE2 set keeps the MMX forms where no SSE2 form exists; the 16-bit
// prediction kernels have SSE2 forms of their own (the same results).
constexpr DspSet kDspSse2 = {
    vp6_fdct8x8_sse2,      vp6_recon_intra_sse2, vp6_recon_inter_sse2,    vp6_recon_avg2_sse2,
    vp6_recon_pred16_sse2, vp6_sub_pred16_sse2,  vp6_load8x8_sse2,        vp6_avg2_8x8_mmx,
    vp6_copy8x8_mmx,      vp6_copy12x12_c,      vp6_clear_simd_state_mmx,
    {vp6_idct_dc_sse2, vp6_idct10_mmx, vp6_idct_full_mmx},
    {vp6_idct_dc_sse2, vp6_idct10_sse2_perm, vp6_idct_full_sse2_perm}};

// By processor type: 12 the SSE2 set; 1, 3, 6, 7 and 11 the MMX set (11 has
// the SSE integer instructions but no usable SSE2); everything else plain.
const DspSet& dsp_set_for(int32_t cpu) {
  switch (cpu) {
    case VP6_CPU_SSE2:
      return kDspSse2;
    case VP6_CPU_INTEL_P5_MMX:
    case VP6_CPU_INTEL_MMX:
    case VP6_CPU_AMD_MMX:
    case VP6_CPU_AMD_K6:
    case VP6_CPU_SSE:
      return kDspMmx;
    default:
      return kDspPlain;
  }
}

// Entries 0-1 DC only, 2-10 ten coefficients, 11-64 full.
int idct_class(int e) { return e <= 1 ? 0 : e <= 10 ? 1 : 2; }

// ---- Predictor and filter sets ----

struct PredictorSet {
  vp6_predict_bilinear_sig* bilinear;
  vp6_predict_bicubic_sig* bicubic;
  vp6_init_scan_order_sig* scan_order;
};

constexpr PredictorSet kPredictPlain = {vp6_predict_bilinear_c, vp6_predict_bicubic_c,
                                        vp6_init_scan_order_c};
constexpr PredictorSet kPredictMmx = {vp6_predict_bilinear_mmx, vp6_predict_bicubic_mmx,
                                      vp6_init_scan_order_mmx};
constexpr PredictorSet kPredictSse2 = {vp6_predict_bilinear_sse2, vp6_predict_bicubic_sse2,
                                       vp6_init_scan_order_sse2};

// The loop filters and the plane clamp.
struct FilterSet {
  vp6_loop_filter_sig* horiz_edge;
  vp6_loop_filter_sig* vert_edge;
  vp6_pp_clamp_plane_sig* clamp_plane;
};

constexpr FilterSet kFilterPlain = {vp6_loop_filter_horiz_edge_c, vp6_loop_filter_vert_edge_c,
                                    vp6_pp_clamp_plane_c};
constexpr FilterSet kFilterMmx = {vp6_loop_filter_horiz_edge_mmx, vp6_loop_filter_vert_edge_mmx,
                                  vp6_pp_clamp_plane_mmx};
// The loop filters have SSE2 forms of their own (the same results).
constexpr FilterSet kFilterSse2 = {vp6_loop_filter_horiz_edge_sse2,
                                   vp6_loop_filter_vert_edge_sse2, vp6_pp_clamp_plane_sse2};

// The post-processor's kernels (vp6/decoder); the SSE2 set keeps the MMX
// forms of the deblocking kernels and of the filter-table builder.
struct PostProcSet {
  vp6_pp_deblock_edge_sig* vert_edge;
  vp6_pp_deblock_edge_sig* horiz_edge;
  vp6_pp_block_smooth_sig* smooth;
  vp6_pp_block_smooth_sig* smooth_strong;
  vp6_pp_deblock_horiz_edge_long_sig* horiz_edge_long;
  vp6_pp_build_filter_lut_sig* build_filter_lut;
  vp6_pp_add_noise_sig* add_noise;
};

constexpr PostProcSet kPostProcPlain = {vp6_pp_deblock_vert_edge_c,       vp6_pp_deblock_horiz_edge_c,
                                        vp6_pp_block_smooth_c,            vp6_pp_block_smooth_strong_c,
                                        vp6_pp_deblock_horiz_edge_long_c, vp6_pp_build_filter_lut_c,
                                        vp6_pp_add_noise_c};
constexpr PostProcSet kPostProcMmx = {vp6_pp_deblock_vert_edge_mmx,       vp6_pp_deblock_horiz_edge_mmx,
                                      vp6_pp_block_smooth_mmx,            vp6_pp_block_smooth_strong_mmx,
                                      vp6_pp_deblock_horiz_edge_long_mmx, vp6_pp_build_filter_lut_mmx,
                                      vp6_pp_add_noise_mmx};
constexpr PostProcSet kPostProcSse2 = {vp6_pp_deblock_vert_edge_mmx,       vp6_pp_deblock_horiz_edge_mmx,
                                       vp6_pp_block_smooth_sse2,           vp6_pp_block_smooth_strong_sse2,
                                       vp6_pp_deblock_horiz_edge_long_mmx, vp6_pp_build_filter_lut_mmx,
                                       vp6_pp_add_noise_sse2};

}  // namespace

// ---- Selectors -------------------------------------------------------------------

void vp6_select_encoder_kernels() {
  switch (simd_caps()) {
    case Caps::kSse2:
      install(kEncoderSse2);
      break;
    case Caps::kSse:
      install(kEncoderSse);
      break;
    case Caps::kMmx:
      install(kEncoderMmx);
      break;
    case Caps::kPlain:
      install(kEncoderPlain);
      // Without MMX the forward transform must be the plain one whatever the
      // DSP table chose.
      vp6_fdct8x8.set(vp6_fdct8x8_c);
      break;
  }
}

void vp6_dsp_select() {
  const DspSet& s = dsp_set_for(vp6_effective_cpu_type());
  vp6_fdct8x8.set(s.fdct);
  vp6_recon_intra.set(s.recon_intra);
  vp6_recon_inter.set(s.recon_inter);
  vp6_recon_avg2.set(s.recon_avg2);
  vp6_recon_pred16.set(s.recon_pred16);
  vp6_sub_pred16.set(s.sub_pred16);
  vp6_load8x8.set(s.load8x8);
  vp6_avg2_8x8.set(s.avg2_8x8);
  vp6_copy8x8.set(s.copy8x8);
  vp6_copy12x12.set(s.copy12x12);
  vp6_clear_simd_state.set(s.clear);
  const bool full = vp6_force_full_idct.load(std::memory_order_relaxed) != 0;
  for (int e = 0; e < kVP6IdctTableSize; ++e) {
    const int cls = full ? 2 : idct_class(e);
    vp6_idct_by_eob[e].set(s.idct[cls]);
    vp6_idct_by_eob_perm[e].set(s.idct_perm[cls]);
  }
}

void vp6_dsp_init() {
  vp6_init_mmx_constants();
  vp6_dsp_select();
}

void vp6_select_predictors() {
  // Only the SSE2 and MMX flags count here.
  int32_t mmx, sse, sse2;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  const PredictorSet& s = sse2 ? kPredictSse2 : mmx ? kPredictMmx : kPredictPlain;
  vp6_predict_bilinear.set(s.bilinear);
  vp6_predict_bicubic.set(s.bicubic);
  vp6_init_scan_order.set(s.scan_order);
}

void vp6_select_filter_kernels(int32_t) {
  int32_t mmx, sse, sse2;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  const FilterSet* s = &kFilterPlain;
  if (sse2 || mmx) {
    vp6_init_loop_filter_mmx();
    s = sse2 ? &kFilterSse2 : &kFilterMmx;
  }
  vp6_loop_filter_horiz_edge.set(s->horiz_edge);
  vp6_loop_filter_vert_edge.set(s->vert_edge);
  vp6_pp_clamp_plane.set(s->clamp_plane);
  const PostProcSet& pp = sse2 ? kPostProcSse2 : mmx ? kPostProcMmx : kPostProcPlain;
  vp6_pp_deblock_vert_edge.set(pp.vert_edge);
  vp6_pp_deblock_horiz_edge.set(pp.horiz_edge);
  vp6_pp_block_smooth.set(pp.smooth);
  vp6_pp_block_smooth_strong.set(pp.smooth_strong);
  vp6_pp_deblock_horiz_edge_long.set(pp.horiz_edge_long);
  vp6_pp_build_filter_lut.set(pp.build_filter_lut);
  vp6_pp_add_noise.set(pp.add_noise);
}

void vp6_dsp_setup_all() {
  vp6_select_predictors();
  vp6_fill_clamp_table();
  vp6_select_filter_kernels(8);
  vp6_dsp_init();
  vp6_select_encoder_kernels();
  vp6_fill_abs_square_tables();
}
