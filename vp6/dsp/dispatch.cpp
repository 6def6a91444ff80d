// Processor dispatch: the process-wide slots and the selectors that fill them.
//
// Each selector reads the processor type (or the forced type) and stores in
// every slot of its group the best form the registry (vp6_registry.h) gives
// for that capability set.
#include "vp6/common/vp6e_cpu.h"
#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/dsp/vp6_registry.h"

// ---- Slots -------------------------------------------------------------------

VP6Slot<vp6_sad_sig> vp6_sad8x8;
VP6Slot<vp6_sad_sig> vp6_sad16x16;
VP6Slot<vp6_sad_sites_sig> vp6_sad16x16_sites;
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
// Both tables are indexed by a block's coefficient count or end position, 0 to 64, and are filled
// by vp6_dsp_select rather than by install().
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

// Slots that are already filled keep their kernels; the forced type shows only once a selector
// runs again.
void vp6_force_cpu(int32_t cpu_type) {
  vp6_forced_cpu_type.store(cpu_type, std::memory_order_relaxed);
  vp6_force_cpu_type.store(1, std::memory_order_relaxed);
}

// The forced type stays stored but is ignored from here on. As with forcing, the selectors must
// run again for the slots to follow.
void vp6_unforce_cpu() { vp6_force_cpu_type.store(0, std::memory_order_relaxed); }

// A separate flag decides whether the forced value counts, so a type whose value is 0 can be
// forced as well.
int32_t vp6_effective_cpu_type() {
  if (vp6_force_cpu_type.load(std::memory_order_relaxed) != 0)
    return vp6_forced_cpu_type.load(std::memory_order_relaxed);
  return vp6e_get_cpu_type();
}

// Each level includes the ones below it, so an SSE2 type reports all three flags. Types not listed
// report none and end up with the plain kernels.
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

// Tests from the highest capability down, so the result is the best level. Callers compare levels
// with >=, which relies on the order of the VP6Cap values.
VP6Cap vp6_cap_level() {
  int32_t mmx, sse, sse2;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  return sse2 ? VP6Cap::kSse2 : sse ? VP6Cap::kSse : mmx ? VP6Cap::kMmx : VP6Cap::kPlain;
}

namespace {

// Every slot of one selector gets the best form of its kernel for the
// processor's capability set.
void install(VP6Selector selector, VP6Cap caps) {
  vp6_registry::for_each_kernel([&](const auto& k) {
    // Kernels that belong to another selector or have no slot are passed over, so one selector
    // leaves the other groups' slots as they were.
    if (k.selector == selector && k.slot) k.slot->set(k.best(caps));
  });
}

// Entries 0-1 DC only, 2-10 ten coefficients, 11-64 full.
int idct_class(int e) { return e <= 1 ? 0 : e <= 10 ? 1 : 2; }

}  // namespace

// ---- Selectors -------------------------------------------------------------------

void vp6_select_encoder_kernels() {
  // Run this after vp6_dsp_select when both are needed: the plain forward transform set below
  // would otherwise be open to replacement.
  const VP6Cap caps = vp6_cap_level();
  install(VP6Selector::kEncoder, caps);
  // Without MMX the forward transform must be the plain one whatever the DSP
  // table chose.
  if (caps == VP6Cap::kPlain) vp6_fdct8x8.set(vp6_registry::fdct8x8.plain().fn);
}

void vp6_dsp_select() {
  const VP6Cap caps = vp6_cap_level();
  install(VP6Selector::kDspTable, caps);
  namespace r = vp6_registry;
  // The three entries match the classes of idct_class. The two arrays share the DC kernel and
  // differ in the ten-coefficient and full forms.
  vp6_idct_sig* const zigzag[3] = {r::idct_dc.best(caps), r::idct10.best(caps),
                                   r::idct_full.best(caps)};
  vp6_idct_sig* const perm[3] = {r::idct_dc.best(caps), r::idct10_perm.best(caps),
                                 r::idct_full_perm.best(caps)};
  // A non-zero vp6_force_full_idct puts every entry in class 2. Otherwise entry 1 gets the DC
  // kernel, entry 10 the ten-coefficient one and entry 11 the full one. The flag is read only
  // here, so a change needs another selection.
  const bool full = vp6_force_full_idct.load(std::memory_order_relaxed) != 0;
  for (int e = 0; e < kVP6IdctTableSize; ++e) {
    const int cls = full ? 2 : idct_class(e);
    vp6_idct_by_eob[e].set(zigzag[cls]);
    vp6_idct_by_eob_perm[e].set(perm[cls]);
  }
}

// The MMX constants are set up before any slot can be pointed at a kernel from this group.
void vp6_dsp_init() {
  vp6_init_mmx_constants();
  vp6_dsp_select();
}

void vp6_select_predictors() { install(VP6Selector::kPredictors, vp6_cap_level()); }

// The argument is ignored. The MMX loop-filter set-up also runs for SSE and SSE2 levels, and it
// comes before install() so that no slot is filled ahead of it.
void vp6_select_filter_kernels(int32_t) {
  const VP6Cap caps = vp6_cap_level();
  if (caps >= VP6Cap::kMmx) vp6_init_loop_filter_mmx();
  install(VP6Selector::kFilters, caps);
}

// Fills all four slot groups and the lookup tables. The encoder selector has to follow
// vp6_dsp_init so that its choice of the plain forward transform, on a processor without MMX, is
// the one that stays.
void vp6_dsp_setup_all() {
  vp6_select_predictors();
  vp6_fill_clamp_table();
  vp6_select_filter_kernels(8);
  vp6_dsp_init();
  vp6_select_encoder_kernels();
  vp6_fill_abs_square_tables();
}
