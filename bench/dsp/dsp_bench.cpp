// brisk_dsp_bench: every VP6 DSP kernel in every form, named kernel/form.
// The kernels with slots take their forms from the registry
// (vp6/dsp/vp6_registry.h), so a form added there is timed here too.
//
// Inputs are random blocks from a fixed seed inside planes with margins, as
// the encoder's frames have borders; each benchmark runs one kernel call per
// iteration on the same data.
#include <benchmark/benchmark.h>
#include <mmintrin.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vp6/common/vp6e_cpu.h"
#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/dsp/vp6_registry.h"

namespace {

constexpr int kStride = 96;  // a multiple of 16, as the encoder's source frames

struct Data {
  alignas(64) uint8_t src[kStride * 64];
  alignas(64) uint8_t ref[kStride * 64];
  alignas(64) uint8_t ref2[kStride * 64];
  alignas(64) uint8_t dst[kStride * 64];
  alignas(16) int16_t residual[64];
  alignas(16) int16_t work[64];
  alignas(16) int16_t coeff_nat[64];   // natural order, for the quantiser
  alignas(16) int16_t coeff_zz[64];    // zig-zag order, a coded block
  alignas(16) int16_t coeff_mmx[64];   // the same block in the MMX order
  alignas(16) int16_t coeff_sse2[64];  // and in the SSE2 order
  alignas(16) int16_t factors[64];
  alignas(16) int16_t out[64];
  VP6QuantizerTables quant{};
  alignas(16) int16_t dq[2][64];
  VP6MacroblockView mb{};
  VP6FrameBuffer fb_a{}, fb_b{};
  // A decoded picture's look for the post-processor: a level per 8 x 8 block
  // with a little texture, so the filters meet real block edges.
  alignas(64) uint8_t blocky[kStride * 64];
  // The post-processor's record: its filter table buffer and counters.
  alignas(64) uint8_t pp_table[2048];
  int32_t pp_counts[64];
  VP6PostProcessor pp{};

  Data() {
    std::mt19937 rng(42);
    auto byte = [&] { return uint8_t(rng() & 0xFF); };
    for (auto& p : src) p = byte();
    for (auto& p : ref) p = byte();
    for (auto& p : ref2) p = byte();
    for (auto& v : residual) v = int16_t(int(rng() % 511) - 255);
    // A coded block: the DCT of a residual, quantised to step 40.
    alignas(16) int16_t r[64];
    std::memcpy(r, residual, sizeof r);
    vp6_fdct8x8_c(r, coeff_nat);
    for (int i = 0; i < 64; ++i) factors[i] = 40;
    for (int k = 0; k < 64; ++k) coeff_zz[k] = int16_t(coeff_nat[vp6_coeff_zigzag[k]] / 40);
    for (int e = 0; e < 64; ++e) {
      coeff_mmx[e] = coeff_zz[vp6_coeff_zigzag_inverse[vp6_mmx_coeff_order[e]]];
      coeff_sse2[e] = coeff_zz[vp6_coeff_zigzag_inverse[vp6_sse2_coeff_order[e]]];
    }
    // Quantiser tables of a mid index (steps 96 and 124).
    quant.dequant_y = dq[0];
    quant.dequant_uv = dq[1];
    vp6_init_scan_order_c(&quant);
    for (int pl = 0; pl < 2; ++pl)
      for (int p = 0; p < 64; ++p) {
        quant.recip[pl][p] = p ? 683 : 529;
        quant.rounding[pl][p] = p ? 48 : 38;
        quant.zbin[pl][p] = p ? 63 : 46;
        quant.zrun_boost[pl][p] = p < 2 ? -7 + 7 * p : 19;
      }
    for (int l = 0; l < 8; ++l) {
      quant.simd_rounding[l] = 48;
      quant.simd_recip[l] = 683;
      quant.simd_zbin[l] = 62;
    }
    mb.source = src;
    mb.recon = ref;
    mb.source_luma_stride = kStride;
    for (int b = 0; b < 6; ++b)
      mb.block[b] = {uint32_t(16 * kStride + 16), kStride, uint32_t(16 * kStride + 16), kStride};
    for (VP6FrameBuffer* fb : {&fb_a, &fb_b}) {
      fb->y_width = 64;
      fb->y_height = 16;
      fb->y_stride = kStride;
    }
    fb_a.y = src;
    fb_b.y = dst;
    for (int by = 0; by < 64; by += 8)
      for (int bx = 0; bx < kStride; bx += 8) {
        const int level = 40 + int(rng() % 160);
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) blocky[y * kStride + x] = uint8_t(level + int(rng() % 7) - 3);
      }
    pp.filter_table_buffer = pp_table;
    pp.block_activity = pp_counts;
    pp.block_count = 64;
    pp.level = 20;
    pp.filter_table = vp6_pp_build_filter_lut_c(&pp, vp6_pp_deblock_limits[pp.level]);
  }

  // Blocks well inside the planes, so every form's wider reads stay inside.
  const uint8_t* s() const { return src + 16 * kStride + 16; }
  const uint8_t* r1() const { return ref + 16 * kStride + 19; }
  const uint8_t* r2() const { return ref2 + 17 * kStride + 21; }
  uint8_t* d() { return dst + 16 * kStride + 16; }
  // A block of the blocky picture whose top-left is a block corner.
  const uint8_t* pp_block() const { return blocky + 16 * kStride + 16; }
};

Data& data() {
  static Data* d = [] {
    vp6_dsp_setup_all();
    return new Data;
  }();
  return *d;
}

using Body = std::function<void(Data&)>;

// Plain forms that call other kernels through their slots (the 16x16 and
// sub-pixel SADs) are measured with the plain set installed, as a processor
// without SIMD runs them.
bool calls_slots(const std::string& kernel) {
  return kernel == "sad16x16" || kernel == "sad16x16_sites" || kernel == "sad16x16_avg2" || kernel == "subpel_sad8x8" ||
         kernel == "subpel_sad16x16" || kernel == "subpel_sad16x16_sites";
}

void add(const std::string& kernel, const std::string& form, Body body) {
  const bool plain_set = form == "c" && calls_slots(kernel);
  benchmark::RegisterBenchmark((kernel + "/" + form).c_str(), [body, plain_set](benchmark::State& st) {
    Data& d = data();
    if (plain_set) {
      vp6_force_cpu(VP6_CPU_PLAIN);
      vp6_dsp_setup_all();
    }
    for (auto _ : st) {
      body(d);
      benchmark::ClobberMemory();
    }
    _mm_empty();
    if (plain_set) {
      vp6_unforce_cpu();
      vp6_dsp_setup_all();
    }
  });
}

template <typename T>
void keep(T v) {
  benchmark::DoNotOptimize(v);
}

namespace R = vp6_registry;

// kernel/form for every form the registry gives the kernel; call(fn, data)
// makes one call of a form.
template <typename Sig, typename Call>
void add_forms(const VP6Kernel<Sig>& kernel, Call call) {
  for (const auto& f : kernel.forms()) {
    Sig* fn = f.fn;
    add(kernel.name, f.name, [fn, call](Data& d) { call(fn, d); });
  }
}

void register_all() {
  // Block matching.
  add_forms(R::sad8x8, [](auto fn, Data& d) { keep(fn(d.s(), kStride, d.r1(), kStride, 0, 0xFFFFFFFF)); });
  add_forms(R::sad16x16, [](auto fn, Data& d) { keep(fn(d.s(), kStride, d.r1(), kStride, 0, 0)); });
  // A full-pixel step: eight sites around the block.
  add_forms(R::sad16x16_sites, [](auto fn, Data& d) {
    const int32_t offsets[8] = {-2 * kStride - 2, -2 * kStride, -2 * kStride + 2, -2, 2,
                                2 * kStride - 2,  2 * kStride,  2 * kStride + 2};
    uint32_t out[8];
    fn(d.s(), kStride, d.r1() + 2 * kStride + 2, kStride, offsets, 8, out);
    keep(out[0] + out[7]);
  });
  add_forms(R::sad8x8_avg2, [](auto fn, Data& d) { keep(fn(d.s(), kStride, d.r1(), d.r2(), kStride, 0, 0xFFFFFFFF)); });
  add_forms(R::sad16x16_avg2, [](auto fn, Data& d) { keep(fn(d.s(), kStride, d.r1(), d.r2(), kStride)); });
  add_forms(R::subpel_sad8x8, [](auto fn, Data& d) {
    keep(fn(d.s(), kStride, d.r1(), d.r1() + kStride + 1, kStride, 4, 2, 0x10000000));
  });
  add_forms(R::subpel_sad16x16, [](auto fn, Data& d) {
    keep(fn(d.s(), kStride, d.r1(), d.r1() + kStride + 1, kStride, 6, 2, 0x10000000));
  });
  // A quarter-pixel refinement step around a half-pixel centre: eight vectors.
  add_forms(R::subpel_sad16x16_sites, [](auto fn, Data& d) {
    static const int8_t kSites[8][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    uint32_t out[8];
    fn(d.s(), kStride, d.r1() + 4 * kStride + 4, kStride, 6, 2, 1, kSites, out);
    keep(out[0] + out[7]);
  });
  add("satd8x8", "c", [](Data& d) { keep(vp6_satd8x8(d.s(), kStride, d.r1(), kStride)); });

  // Variance and energy.
  add_forms(R::variance8x8, [](auto fn, Data& d) { keep(fn(d.s(), kStride)); });
  add_forms(R::diff_variance8x8, [](auto fn, Data& d) { keep(fn(d.s(), kStride, d.r1(), d.r1(), kStride)); });
  add_forms(R::mb_vdiff1_energy, [](auto fn, Data& d) { keep(fn(&d.mb)); });
  add_forms(R::mb_vdiff2_energy, [](auto fn, Data& d) { keep(fn(&d.mb)); });
  add("block_recon_error", "sse2", [](Data& d) { keep(vp6_block_recon_error(&d.mb, 2)); });

  // Block differences and pre-filter residuals.
  add_forms(R::sub8x8, [](auto fn, Data& d) { fn(d.s(), d.r1(), d.out, 0, 0, kStride, kStride); });
  add_forms(R::sub8x8_128, [](auto fn, Data& d) { fn(d.s(), d.out, 0, 0, kStride); });
  add_forms(R::sub8x8_avg2, [](auto fn, Data& d) { fn(d.s(), d.r1(), d.r2(), d.out, 0, 0, kStride, kStride); });
  add("block_is_zero", "c", [](Data& d) { keep(vp6_block_is_zero(d.residual)); });
  static const VP6FilterKernel3x3 blur{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16};
  add("prefilter_intra8x8", "c", [](Data& d) { vp6_prefilter_intra8x8(d.s(), d.out, kStride, &blur); });
  add("prefilter_inter8x8", "c",
      [](Data& d) { vp6_prefilter_inter8x8(d.s(), d.r1(), d.out, kStride, kStride, &blur); });

  // Quantiser and coefficient orders.
  add_forms(R::quantize_block, [](auto fn, Data& d) { keep(fn(&d.quant, d.coeff_nat, d.out, 0)); });
  add_forms(R::quantize_block_mask, [](auto fn, Data& d) { keep(fn(&d.quant, d.coeff_nat, d.out, 0, 0)); });
  // As the coding passes call it: told the lowest zero bin of the tables (63 - 7).
  for (const auto& f : R::quantize_block_mask.forms()) {
    auto* fn = f.fn;
    add("quantize_block_mask_lowest", f.name, [fn](Data& d) { keep(fn(&d.quant, d.coeff_nat, d.out, 0, 56)); });
  }
  add_forms(R::init_scan_order, [](auto fn, Data& d) { fn(&d.quant); });

  // Forward DCT (the input is working storage: refreshed each call).
  add_forms(R::fdct8x8, [](auto fn, Data& d) {
    std::memcpy(d.work, d.residual, sizeof d.work);
    fn(d.work, d.out);
  });
  add("fdct8x8_alt", "c", [](Data& d) { vp6_fdct8x8_alt_c(d.residual, d.out); });

  // Reconstruction and copies.
  add_forms(R::recon_intra, [](auto fn, Data& d) { fn(d.work, d.d(), d.residual, kStride); });
  add_forms(R::recon_inter, [](auto fn, Data& d) { fn(d.work, d.d(), d.r1(), d.residual, kStride); });
  add_forms(R::recon_avg2, [](auto fn, Data& d) { fn(d.work, d.d(), d.r1(), d.r2(), d.residual, kStride); });
  add_forms(R::recon_pred16, [](auto fn, Data& d) {
    std::memcpy(d.work, d.residual, sizeof d.work);
    fn(d.work, d.residual, d.d(), kStride);
  });
  add_forms(R::sub_pred16, [](auto fn, Data& d) { fn(d.s(), d.work, kStride); });
  add_forms(R::load8x8, [](auto fn, Data& d) { fn(d.s(), d.out, kStride); });
  add_forms(R::avg2_8x8, [](auto fn, Data& d) { fn(d.r1(), d.r2(), d.out, kStride); });
  add_forms(R::copy8x8, [](auto fn, Data& d) { fn(d.s(), d.d(), kStride); });
  add_forms(R::copy12x12, [](auto fn, Data& d) { fn(d.s(), d.d(), kStride, 16); });
  add("store8x8_clamp", "c", [](Data& d) { vp6_store8x8_clamp_c(d.d(), d.residual, kStride, 8); });
  add_forms(R::clear_simd_state, [](auto fn, Data&) { fn(); });

  // Dequantisation and inverse DCT, each form in its own coefficient order.
  add_forms(R::idct_dc, [](auto fn, Data& d) { fn(d.coeff_zz, d.factors, d.out); });
  // The processor-order forms are timed under the zig-zag kernel's name
  // (idct10/mmx_perm beside idct10/c), on the block in their own order.
  using IdctKernel = VP6Kernel<vp6_idct_sig>;
  // clang-format off
  const std::pair<const IdctKernel*, const IdctKernel*> idcts[] = {{&R::idct10, &R::idct10_perm},
                                                                   {&R::idct_full, &R::idct_full_perm}};
  for (const auto& [zigzag, perm] : idcts) {
    add_forms(*zigzag, [](auto fn, Data& d) { fn(d.coeff_zz, d.factors, d.out); });
    for (const auto& f : perm->simd_forms()) {
      vp6_idct_sig* fn = f.fn;
      const bool sse2 = f.needs == VP6Cap::kSse2;
      add(zigzag->name, f.name, [fn, sse2](Data& d) { fn(sse2 ? d.coeff_sse2 : d.coeff_mmx, d.factors, d.out); });
    }
  }
  add("idct3", "mmx", [](Data& d) { vp6_idct3_mmx(d.coeff_zz, d.out); });
  static int32_t matrix[64];
  add("dequant_full", "c", [](Data& d) { vp6_dequant_full_c(d.coeff_zz, d.factors, matrix); });
  add("dequant10", "c", [](Data& d) { vp6_dequant10_c(d.coeff_zz, d.factors, matrix); });

  // Sub-pixel prediction: the two-direction cases (the most work).
  add_forms(R::predict_bilinear, [](auto fn, Data& d) {
      fn(d.r1(), d.r1() + kStride + 1, d.d(), kStride, 6, 2);
    });
  add_forms(R::predict_bicubic, [](auto fn, Data& d) {
      fn(d.r1(), d.r1() + kStride + 1, d.out, kStride, 6, 2, 1, 14);
    });
  const int16_t* xt = vp6_taps_simd.bicubic[14][6][0];
  const int16_t* yt = vp6_taps_simd.bicubic[14][2][0];
  const int32_t* cx = vp6_bicubic_taps[14][6];
  const int32_t* cy = vp6_bicubic_taps[14][2];
  add("filter_block2d_bicubic", "c", [=](Data& d) { vp6_filter_block2d_bicubic_i16_c(d.r1(), d.out, kStride, cx, cy); });
  add("filter_block2d_bicubic", "mmx", [=](Data& d) { vp6_filter_block2d_bicubic_mmx(d.r1(), d.d(), kStride, xt, yt); });
  add("filter_block2d_bicubic", "sse2", [=](Data& d) { vp6_filter_block2d_bicubic_sse2(d.r1(), d.d(), kStride, xt, yt); });
  add("filter_block2d_bilinear", "c", [](Data& d) {
    vp6_filter_block2d_bilinear_c(d.r1(), d.d(), kStride, vp6_bilinear_taps[6], vp6_bilinear_taps[2]);
  });
  add("filter_pass4_horiz", "c", [=](Data& d) { vp6_filter_pass4_u8_i16_c(d.r1(), d.out, kStride, 1, 8, 8, cx); });
  add("filter_pass4_horiz", "mmx", [=](Data& d) { vp6_filter_pass4_horiz_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, xt); });
  add("filter_pass4_horiz", "mmx_wrap", [=](Data& d) {
    vp6_filter_pass4_horiz_wrap_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, xt);
  });
  add("filter_pass4_vert", "c", [=](Data& d) { vp6_filter_pass4_u8_i16_c(d.r1(), d.out, kStride, kStride, 8, 8, cy); });
  add("filter_pass4_vert", "mmx", [=](Data& d) { vp6_filter_pass4_vert_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, yt); });
  add("filter_pass4_vert", "mmx_wrap", [=](Data& d) {
    vp6_filter_pass4_vert_wrap_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, yt);
  });
  const int16_t* bt = vp6_taps_simd.bilinear[6][0];
  add("filter_pass2_horiz", "c", [](Data& d) { vp6_filter_pass2_u8_u8_c(d.r1(), d.d(), kStride, 1, 8, 8, vp6_bilinear_taps[6]); });
  add("filter_pass2_horiz", "mmx", [=](Data& d) { vp6_filter_pass2_horiz_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, bt); });
  add("filter_pass2_vert", "c", [](Data& d) {
    vp6_filter_pass2_u8_u8_c(d.r1(), d.d(), kStride, kStride, 8, 8, vp6_bilinear_taps[6]);
  });
  add("filter_pass2_vert", "mmx", [=](Data& d) { vp6_filter_pass2_vert_mmx(d.r1(), d.d(), kStride, 0, 8, kStride, bt); });

  // Loop filter and plane clamp.
  add_forms(R::loop_filter_horiz_edge, [](auto fn, Data& d) { fn(20, d.d(), kStride); });
  add_forms(R::loop_filter_vert_edge, [](auto fn, Data& d) { fn(20, d.d(), kStride); });
  // The plain form writes the first picture, the SIMD forms the second.
  for (const auto& f : R::pp_clamp_plane.forms()) {
    vp6_pp_clamp_plane_sig* fn = f.fn;
    const bool plain = f.needs == VP6Cap::kPlain;
    add(R::pp_clamp_plane.name, f.name, [fn, plain](Data& d) {
      fn(16, 20, plain ? &d.fb_b : &d.fb_a, plain ? &d.fb_a : &d.fb_b);
    });
  }

  // Post-processing: deblocking, smoothing and noise (each set's edge filters
  // with its own table builder; the long filter over a row of 8 blocks).
  // The long filter's smoothing limit per level (the codec passes its
  // quantiser-limit table; a mid value serves the timing).
  static const int32_t kPPLimits[64] = {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                                        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                                        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                                        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
  add_forms(R::pp_build_filter_lut, [](auto fn, Data& d) { keep(fn(&d.pp, 10)); });
  // The edge filters read a table built once per picture: each form with the
  // table of its own set's builder, built here once.
  auto table_for = [](VP6Cap needs) {
    auto* table = new uint8_t[2048 + 64];
    VP6PostProcessor* rec = new VP6PostProcessor{};
    // clang-format on
    rec->filter_table_buffer = table + (64 - reinterpret_cast<uintptr_t>(table) % 64) % 64;
    const int32_t* t = R::pp_build_filter_lut.best(needs)(rec, 10);
    return std::pair{rec, t};
  };
  // Every edge of a 64 x 48 area of the blocky picture, in place on a fresh
  // copy each time (the copy is part of the time of every form).
  for (const auto& f : R::pp_deblock_horiz_edge.forms()) {
    vp6_pp_deblock_edge_sig* fn = f.fn;
    const auto [rec, t] = table_for(f.needs);
    add(R::pp_deblock_horiz_edge.name, f.name, [fn, rec, t](Data& d) {
      std::memcpy(d.dst, d.blocky, sizeof d.dst);
      for (int by = 8; by < 56; by += 8)
        for (int bx = 8; bx < 72; bx += 8) fn(rec, d.dst + by * kStride + bx, kStride, t);
    });
  }
  for (const auto& f : R::pp_deblock_vert_edge.forms()) {
    vp6_pp_deblock_edge_sig* fn = f.fn;
    const auto [rec, t] = table_for(f.needs);
    add(R::pp_deblock_vert_edge.name, f.name, [fn, rec, t](Data& d) {
      std::memcpy(d.dst, d.blocky, sizeof d.dst);
      for (int by = 8; by < 56; by += 8)
        for (int bx = 8; bx < 72; bx += 8) fn(rec, d.dst + by * kStride + bx - 2, kStride, t);
    });
  }
  add_forms(R::pp_deblock_horiz_edge_long, [](auto fn, Data& d) {
    d.pp.filter_table = vp6_pp_build_filter_lut_c(&d.pp, vp6_pp_deblock_limits[d.pp.level]);
    std::memset(d.pp_counts, 0, sizeof d.pp_counts);
    fn(&d.pp, d.blocky + 24 * kStride + 8, d.dst + 24 * kStride + 8, kStride, 8, 0, kPPLimits);
  });
  add("pp_deblock_last_row", "c", [](Data& d) {
    d.pp.filter_table = vp6_pp_build_filter_lut_c(&d.pp, vp6_pp_deblock_limits[d.pp.level]);
    vp6_pp_deblock_last_row(&d.pp, d.blocky + 24 * kStride + 8, d.dst + 24 * kStride + 8, kStride, 8, 0, kPPLimits);
  });
  add("pp_deblock_vert_edges_variance", "c", [](Data& d) {
    d.pp.filter_table = vp6_pp_build_filter_lut_c(&d.pp, vp6_pp_deblock_limits[d.pp.level]);
    std::memset(d.pp_counts, 0, sizeof d.pp_counts);
    vp6_pp_deblock_vert_edges_variance(&d.pp, d.blocky + 24 * kStride + 8, d.dst + 24 * kStride + 8, kStride, 8, 0,
                                       kPPLimits);
  });
  add_forms(R::pp_block_smooth,
            [](auto fn, Data& d) { fn(&d.pp, d.pp_block(), d.d(), kStride, 0, vp6_pp_smooth_strength); });
  add_forms(R::pp_block_smooth_strong,
            [](auto fn, Data& d) { fn(&d.pp, d.pp_block(), d.d(), kStride, 0, vp6_pp_smooth_strength); });
  add("pp_block_smooth_8n", "c",
      [](Data& d) { vp6_pp_block_smooth_8n(&d.pp, d.pp_block(), d.d(), kStride, 0, vp6_pp_smooth_strength, 3000); });
  add("pp_block_diag_filter", "c", [](Data& d) { vp6_pp_block_diag_filter(&d.pp, d.pp_block(), d.d(), kStride); });
  // Noise over a CIF luma plane: the buffer of 2048 draws and a draw per row
  // are part of every call.
  add_forms(R::pp_add_noise, [](auto fn, Data&) {
    static std::vector<uint8_t> plane(size_t(384) * 288, 128);
    fn(plane.data(), 352, 288, 384, 40);
  });
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
