// Processor dispatch: what every selector installs for each processor type,
// and the whole slot table run once under each forced capability set.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/vp6/dsp/harness.h"
#include "vp6/decoder/vp6_pp_kernels.h"

namespace dsptest {
namespace {

// One row pairs a processor type to force with the flags vp6_get_simd_caps must then report.
struct CpuCase {
  int32_t type;
  // The flags nest: a row that sets sse2 also sets sse and mmx, which caps_of relies on.
  int32_t mmx, sse, sse2;  // the capability flags
};

// Types 4, 8, 9 and 10 are never produced; they and every other unknown
// value count as a processor without SIMD forms.
// clang-format off
const CpuCase kCpus[] = {
    {0, 0, 0, 0},  {1, 1, 0, 0},  {2, 0, 0, 0},  {3, 1, 0, 0},  {4, 0, 0, 0},
    {5, 0, 0, 0},  {6, 1, 0, 0},  {7, 1, 0, 0},  {8, 0, 0, 0},  {11, 1, 1, 0},
    {12, 1, 1, 1}, {13, 0, 0, 0}, {-1, 0, 0, 0}, {1000, 0, 0, 0}};
// clang-format on

// The capability set of the flags: each set holds the ones before it.
VP6Cap caps_of(const CpuCase& c) {
  // The highest flag is tested first. Type 12 has all three flags set and must give kSse2; testing
  // mmx first would give kMmx for types 11 and 12 as well.
  return c.sse2 ? VP6Cap::kSse2 : c.sse ? VP6Cap::kSse : c.mmx ? VP6Cap::kMmx : VP6Cap::kPlain;
}

class DspDispatchTest : public ::testing::TestWithParam<CpuCase> {};

TEST_P(DspDispatchTest, CapabilityFlags) {
  const CpuCase& c = GetParam();
  // No vp6_dsp_setup_all follows, because this test reads the capability queries alone and calls
  // no slot.
  vp6_force_cpu(c.type);
  // No row expects -7, so a flag the call leaves unwritten fails its comparison.
  int32_t mmx = -7, sse = -7, sse2 = -7;
  vp6_get_simd_caps(&mmx, &sse, &sse2);
  const VP6Cap level = vp6_cap_level();
  vp6_unforce_cpu();
  EXPECT_EQ(mmx, c.mmx);
  EXPECT_EQ(sse, c.sse);
  EXPECT_EQ(sse2, c.sse2);
  EXPECT_EQ(level, caps_of(c));
}

// The real initialisation under the forced type installs in every slot the
// form the registry gives for the type's capability set, and fills both
// inverse-transform tables by end of block from the registry's transforms.
TEST_P(DspDispatchTest, EverySlotHoldsTheRegistrysFormForItsCapabilities) {
  const CpuCase& c = GetParam();
  // The object lives to the end of the test, so the slots and tables are read while the forced
  // forms are installed. Its destructor then puts the detected ones back.
  ForcedCpu forced(c.type);
  const VP6Cap caps = caps_of(c);
  vp6_registry::for_each_kernel([&](const auto& k) {
    // A kernel without a slot pointer has nothing to compare here; the inverse transforms are
    // checked through the two tables below.
    if (k.slot) {
      EXPECT_EQ(k.slot->get(), k.best(caps)) << k.name;
    }
  });
  namespace r = vp6_registry;
  // Both lists are indexed by class: DC alone, up to ten coefficients, full. They share the DC
  // form and differ in the other two, which depend on the coefficient order.
  vp6_idct_sig* const zz[3] = {r::idct_dc.best(caps), r::idct10.best(caps), r::idct_full.best(caps)};
  vp6_idct_sig* const perm[3] = {r::idct_dc.best(caps), r::idct10_perm.best(caps), r::idct_full_perm.best(caps)};
  for (int i = 0; i < kVP6IdctTableSize; ++i) {
    // The end of block counts scan positions, so entry 10 covers positions 0 to 9 and still takes
    // the ten-coefficient form, while entry 11 needs the full one. Entry 0, an empty block, shares
    // the DC form with entry 1.
    const int cls = i <= 1 ? 0 : i <= 10 ? 1 : 2;
    EXPECT_EQ(vp6_idct_by_eob[i].get(), zz[cls]) << "entry " << i;
    EXPECT_EQ(vp6_idct_by_eob_perm[i].get(), perm[cls]) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, DspDispatchTest, ::testing::ValuesIn(kCpus),
                         [](const ::testing::TestParamInfo<CpuCase>& i) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // the minus sign of type -1 cannot appear and 9999 takes its place. A
                           // second negative type in kCpus would get the same name, and names must
                           // be unique.
                           return "type_" + std::to_string(i.param.type < 0 ? 9999 : i.param.type);
                         });

// Each kernel lists its plain form first and the others in the order of the
// set they are installed from, each installed no later than its
// instructions allow, so best() is the best form a set may run.
TEST(DspRegistry, FormsStartPlainAndFollowTheirCapabilities) {
  int kernels = 0;
  vp6_registry::for_each_kernel([&](const auto& k) {
    ++kernels;
    const auto forms = k.forms();
    // ASSERT returns from the lambda, not from the test: a kernel with no forms skips its
    // remaining checks, which read forms[0], and the walk goes on to the next kernel.
    ASSERT_FALSE(forms.empty()) << k.name;
    EXPECT_STREQ(forms[0].name, "c") << k.name;
    EXPECT_EQ(forms[0].needs, VP6Cap::kPlain) << k.name;
    EXPECT_EQ(k.best(VP6Cap::kPlain), forms[0].fn) << k.name;
    for (size_t i = 1; i < forms.size(); ++i) {
      // The comparison is strict, so no two forms of a kernel start at the same set and the choice
      // between them is never a tie.
      EXPECT_LT(forms[i - 1].selected_from(), forms[i].selected_from()) << k.name << " " << forms[i].name;
      // Equality is not demanded, because a few forms are installed from a set below the one they
      // need. The next test pins exactly which.
      EXPECT_LE(forms[i].selected_from(), forms[i].needs) << k.name << " " << forms[i].name;
      EXPECT_NE(forms[i].fn, forms[0].fn) << k.name << " " << forms[i].name;
    }
  });
  // The count guards the walk itself: if for_each_kernel skipped entries of kAll, the checks above
  // would pass without having seen them.
  EXPECT_EQ(kernels, int(std::tuple_size_v<decltype(vp6_registry::kAll)>));
}

// The forms installed from a set below what they need: the MMX sets' forms
// with psadbw and pmulhuw.  The processor types 1, 3, 6 and 7 have always
// run them.
TEST(DspRegistry, FormsInstalledBelowTheirNeeds) {
  std::vector<std::string> below;
  vp6_registry::for_each_kernel([&](const auto& k) {
    for (const auto& f : k.forms())
      if (f.selected_from() != f.needs) below.push_back(std::string(k.name) + "/" + f.name);
  });
  // The comparison is exact and in registry order, so adding, removing or moving such a form means
  // changing this list too.
  EXPECT_EQ(below, (std::vector<std::string>{"subpel_sad8x8/mmx", "quantize_block/mmx", "quantize_block_mask/mmx"}));
  EXPECT_EQ(vp6_registry::quantize_block.best(VP6Cap::kMmx), vp6_quantize_block_mmx);
}

TEST(DspDispatch, ForcedFullIdctFillsEveryEntryWithTheFullForm) {
  // The flag must be set before ForcedCpu is built, because the constructor runs the set-up that
  // fills the tables. Setting it afterwards would leave the entries as they were.
  vp6_force_full_idct.store(1);
  {
    ForcedCpu forced(12);
    for (int i = 0; i < kVP6IdctTableSize; ++i) {
      // Even with SSE2 forced, the zig-zag table takes the MMX full form; the processor-order
      // table takes the SSE2 one.
      EXPECT_EQ(vp6_idct_by_eob[i].get(), vp6_idct_full_mmx);
      EXPECT_EQ(vp6_idct_by_eob_perm[i].get(), vp6_idct_full_sse2_perm);
    }
  }
  // The destructor of ForcedCpu has just refilled the tables with the flag still at 1. Clearing
  // the flag changes nothing until the set-up runs once more, and without that later tests would
  // find the full form in every entry.
  vp6_force_full_idct.store(0);
  vp6_dsp_setup_all();
  // Entry 1 belongs to the DC class and entry 11 to the full class, so a difference shows that the
  // classes are back.
  EXPECT_NE(vp6_idct_by_eob[1].get(), vp6_idct_by_eob[11].get());
}

TEST(DspDispatch, RepeatedSetUpStoresTheSameValues) {
  vp6_dsp_setup_all();
  std::vector<void*> first;
  auto snapshot = [] {
    // Casting to void pointers lets slots of different signatures share one vector, which a single
    // comparison then covers.
    std::vector<void*> v = {reinterpret_cast<void*>(vp6_sad8x8.get()),
                            reinterpret_cast<void*>(vp6_fdct8x8.get()),
                            reinterpret_cast<void*>(vp6_recon_inter.get()),
                            reinterpret_cast<void*>(vp6_predict_bicubic.get()),
                            reinterpret_cast<void*>(vp6_loop_filter_vert_edge.get()),
                            reinterpret_cast<void*>(vp6_quantize_block.get())};
    for (int i = 0; i < kVP6IdctTableSize; ++i) {
      v.push_back(reinterpret_cast<void*>(vp6_idct_by_eob[i].get()));
      v.push_back(reinterpret_cast<void*>(vp6_idct_by_eob_perm[i].get()));
    }
    return v;
  };
  first = snapshot();
  // The 48 constants are copied out, since comparing the array with itself after the second set-up
  // would prove nothing.
  std::vector<uint16_t> consts(vp6_mmx_idct_constants, vp6_mmx_idct_constants + 48);
  vp6_dsp_setup_all();
  EXPECT_EQ(snapshot(), first);
  EXPECT_EQ(std::vector<uint16_t>(vp6_mmx_idct_constants, vp6_mmx_idct_constants + 48), consts);
}

TEST(DspDispatch, ConstantBlocksAndTables) {
  vp6_dsp_setup_all();
  const uint16_t cos[7] = {64277, 60547, 54491, 46341, 36410, 25080, 12785};
  for (int g = 0; g < 12; ++g)
    for (int l = 0; l < 4; ++l) {
      // The constants are 12 groups of four lanes. Groups 0 to 3 are masks with one lane set,
      // groups 4 to 10 repeat one cosine value in all four lanes, and group 11 holds 8. Index 10
      // (group 2, lane 2) is therefore 0xFFFF, and index 18 (group 4, lane 2) is 64277.
      const uint16_t want = g < 4 ? (l == g ? 0xFFFF : 0) : g < 11 ? cos[g - 4] : 8;
      EXPECT_EQ(vp6_mmx_idct_constants[4 * g + l], want) << g << " " << l;
    }
  // Aligned SSE memory operands fault on an address that is not a multiple of 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vp6_mmx_idct_constants) % 16, 0u);
  // The MMX table repeats each limit in four lanes, so the limit of index 9 sits at 36 to 39.
  for (int q = 0; q < 64; ++q)
    for (int l = 0; l < 4; ++l) EXPECT_EQ(vp6_loop_filter_bounds_mmx[4 * q + l], vp6_loop_filter_bounds[q]);
  EXPECT_EQ(vp6_loop_filter_bounds[0], 14);
  EXPECT_EQ(vp6_loop_filter_bounds[9], 10);
  // Indices 35 and 36 lie on either side of a step from 8 to 7, so a table shifted by one entry in
  // either direction fails here.
  EXPECT_EQ(vp6_loop_filter_bounds[35], 8);
  EXPECT_EQ(vp6_loop_filter_bounds[36], 7);
  EXPECT_EQ(vp6_loop_filter_bounds[58], 4);
  EXPECT_EQ(vp6_loop_filter_bounds[63], 2);
  // These tables are indexed directly by the signed difference of two pixels, so they must accept
  // indices from -255 to 255.
  for (int d = -255; d <= 255; ++d) {
    ASSERT_EQ(vp6_abs_table[d], d < 0 ? -d : d);
    ASSERT_EQ(vp6_square_table[d], d * d);
  }
  // The clamp table is biased by 256: v = -256 reads index 0 and v = 511 reads index 767.
  for (int v = -256; v < 512; ++v) ASSERT_EQ(vp6_clamp_table[256 + v], v < 0 ? 0 : v > 255 ? 255 : v);
  const uint8_t zz_start[] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vp6_coeff_zigzag[i], zz_start[i]);
  EXPECT_EQ(vp6_coeff_zigzag[63], 63);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(vp6_coeff_zigzag_inverse[vp6_coeff_zigzag[i]], i);
  // Natural positions 1, 4 and 8 in the three orders.
  EXPECT_EQ(vp6_coeff_zigzag_inverse[4], 14);
  // The MMX order swaps positions 1 and 8 but leaves 4 in place, whereas the SSE2 order moves 4 to
  // 32, as a full transposition does.
  EXPECT_EQ(vp6_mmx_coeff_order[1], 8);
  EXPECT_EQ(vp6_mmx_coeff_order[4], 4);
  EXPECT_EQ(vp6_mmx_coeff_order[8], 1);
  EXPECT_EQ(vp6_sse2_coeff_order[4], 32);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      // The first ten scan positions all lie in the top left 4x4 corner. Both orders must keep
      // that corner within the first four rows, and the MMX order within the first four columns
      // too, so that a ten-coefficient transform finds its input there.
      EXPECT_LT(vp6_mmx_coeff_order[8 * v + u] % 8, 4);
      EXPECT_LT(vp6_mmx_coeff_order[8 * v + u] / 8, 4);
      EXPECT_LT(vp6_sse2_coeff_order[8 * v + u] / 8, 4);
    }
}

// ---- The slot table under each capability set ----
//
// Every slot is called on the case table and compared with its plain form,
// once per forced capability set.

// One processor type of each capability set (plain, MMX, SSE, SSE2).
const int32_t kCapabilitySets[] = {0, 3, 11, 12};

class DspSlotSuite : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { forced_ = std::make_unique<ForcedCpu>(GetParam()); }
  void TearDown() override { forced_.reset(); }
  // ForcedCpu acts in its constructor and destructor and cannot be assigned, so it is held by
  // pointer. SetUp creates it and TearDown destroys it, which keeps the forced forms installed for
  // the length of the test body.
  std::unique_ptr<ForcedCpu> forced_;
};

TEST_P(DspSlotSuite, BlockMatchingAndResiduals) {
  Rng rng(GetParam());
  for (Pattern pat : kAllPatterns) {
    // Source stride 80 and source offsets of 0 or 16 keep source blocks 16-byte aligned, while the
    // reference stride of 83 shifts the alignment from row to row.
    Plane src(32, 32, 80), ref(48, 48, 83), ref2(48, 48, 83);
    src.fill(pat, rng);
    ref.fill(Pattern::kRandom, rng);
    ref2.fill(pat, rng);
    for (int trial = 0; trial < 8; ++trial) {
      const uint8_t* s = src.at(16 * rng.uniform(0, 1), 16 * rng.uniform(0, 1));
      const uint8_t* a = ref.at(rng.uniform(0, 24), rng.uniform(0, 24));
      const uint8_t* b = ref2.at(rng.uniform(0, 24), rng.uniform(0, 24));
      EXPECT_EQ(vp6_sad8x8(s, 80, a, 83, 5, UINT32_MAX), vp6_sad8x8_c(s, 80, a, 83, 5, UINT32_MAX));
      EXPECT_EQ(vp6_sad16x16(s, 80, a, 83, 0, 0), vp6_sad16x16_c(s, 80, a, 83, 0, 0));
      EXPECT_EQ(vp6_sad8x8_avg2(s, 80, a, b, 83, 9, UINT32_MAX), vp6_sad8x8_avg2_c(s, 80, a, b, 83, 9, UINT32_MAX));
      EXPECT_EQ(vp6_sad16x16_avg2(s, 80, a, b, 83), vp6_sad16x16_avg2_c(s, 80, a, b, 83));
      const int fx = rng.uniform(0, 3) * 2, fy = rng.uniform(1, 3) * 2;
      // With stride 83, a + 84 is the pixel one row down and one to the right. fy is 2, 4 or 6 and
      // never 0, so the position is always fractional.
      EXPECT_EQ(vp6_subpel_sad8x8(s, 80, a, a + 84, 83, fx, fy, UINT32_MAX),
                vp6_subpel_sad8x8_c(s, 80, a, a + 84, 83, fx, fy, UINT32_MAX));
      EXPECT_EQ(vp6_variance8x8(s, 80), vp6_variance8x8_c(s, 80));
      // Passing one reference twice covers prediction from a single block; the next call averages
      // nothing away by using two different blocks.
      EXPECT_EQ(vp6_diff_variance8x8(s, 80, a, a, 83), vp6_diff_variance8x8_c(s, 80, a, a, 83));
      EXPECT_EQ(vp6_diff_variance8x8(s, 80, a, b, 83), vp6_diff_variance8x8_c(s, 80, a, b, 83));
      // The energy kernels get a view in which only the luma source and its stride are set; the
      // other members stay zero.
      VP6MacroblockView mb{};
      mb.source = src.at(0, 0);
      mb.source_luma_stride = 80;
      EXPECT_EQ(vp6_mb_vdiff1_energy(&mb), vp6_mb_vdiff1_energy_c(&mb));
      EXPECT_EQ(vp6_mb_vdiff2_energy(&mb), vp6_mb_vdiff2_energy_c(&mb));
      alignas(16) int16_t got[64], want[64];
      vp6_sub8x8(s, a, got, 0, 0, 80, 83);
      vp6_sub8x8_c(s, a, want, 0, 0, 80, 83);
      EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
      vp6_sub8x8_128(s, got, 0, 0, 80);
      vp6_sub8x8_128_c(s, want, 0, 0, 80);
      EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
      vp6_sub8x8_avg2(s, a, b, got, 0, 0, 80, 83);
      vp6_sub8x8_avg2_c(s, a, b, want, 0, 0, 80, 83);
      EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
      vp6_clear_simd_state();
    }
  }
}

TEST_P(DspSlotSuite, TransformQuantiseReconstruct) {
  // One block's road through the encoder: residual, forward DCT, quantiser,
  // inverse transform by end-of-block index, reconstruction.
  Rng rng(GetParam() + 1);
  const auto tables = std::make_unique<QuantTables>(20);
  for (int trial = 0; trial < 300; ++trial) {
    alignas(16) int16_t res[64], res_c[64], coeff[64], coeff_c[64], zz[64], zz_c[64];
    random_block(rng, res);
    // The plain transform doubles its input in place, so each form needs its own copy of the
    // residual.
    std::memcpy(res_c, res, sizeof res);
    vp6_fdct8x8(res, coeff);
    vp6_fdct8x8_c(res_c, coeff_c);
    for (int i = 0; i < 64; ++i) {
      const int v = i / 8;
      ASSERT_TRUE(coeff[i] == coeff_c[i] || ((v == 2 || v == 6) && coeff[i] == coeff_c[i] + 1));
    }
    // Both quantisers read the plain coefficients. The installed transform may give a value one
    // greater, and feeding that in would blur a transform difference with a quantiser one.
    vp6_quantize_block(&tables->t, coeff_c, zz, trial % 6);
    vp6_quantize_block_c(&tables->t, coeff_c, zz_c, trial % 6);
    ASSERT_EQ(0, std::memcmp(zz, zz_c, sizeof zz));
    // Keep only the first `eob` scan positions and use table entry eob.
    const int eob = trial % 65;
    // Position 0 survives even when eob is 0, because entry 0 still runs the DC transform. With
    // eob 10, positions 10 to 63 are cleared. The 300 trials reach each eob from 0 to 64 at least
    // four times.
    for (int k = std::max(eob, 1); k < 64; ++k) zz[k] = 0;
    alignas(16) int16_t out[64], want[64];
    vp6_idct_by_eob[eob](zz, tables->dq_y, out);
    (eob <= 1 ? vp6_idct_dc_c : eob <= 10 ? vp6_idct10_c : vp6_idct_full_c)(zz, tables->dq_y, want);
    ASSERT_EQ(0, std::memcmp(out, want, sizeof out)) << "entry " << eob;
    // The processor-order table, fed through the installed coefficient order.
    VP6QuantizerTables order{};
    vp6_init_scan_order(&order);
    alignas(16) int16_t c[64], f[64];
    // The same coefficients and steps are moved to the positions the installed forms expect.
    // QuantTables gives all AC positions one step, so dq_y[1] can stand for each of them. The
    // pixels must still equal those of the plain transform.
    for (int i = 0; i < 64; ++i) c[order.order[i]] = zz[i];
    for (int p = 0; p < 64; ++p) f[order.dequant_map[p]] = tables->dq_y[p ? 1 : 0];
    vp6_idct_by_eob_perm[eob](c, f, out);
    ASSERT_EQ(0, std::memcmp(out, want, sizeof out)) << "perm entry " << eob;

    Plane pred(16, 16, 72);
    pred.fill(Pattern::kRandom, rng);
    // Neither destination is filled, so both start out holding the guard byte throughout. The
    // kernels below write to separate areas, some of them in the margin under the 16x16 block, and
    // the one snapshot comparison at the end also shows a stray write.
    Plane dst_a(16, 16, 72), dst_b(16, 16, 72);
    alignas(16) int16_t work[64], p16[64], p16c[64];
    vp6_recon_inter(work, dst_a.at(0, 0), pred.at(0, 0), want, 72);
    vp6_recon_inter_c(work, dst_b.at(0, 0), pred.at(0, 0), want, 72);
    vp6_recon_intra(work, dst_a.at(8, 0), want, 72);
    vp6_recon_intra_c(work, dst_b.at(8, 0), want, 72);
    vp6_recon_avg2(work, dst_a.at(0, 8), pred.at(0, 0), pred.at(1, 1), want, 72);
    vp6_recon_avg2_c(work, dst_b.at(0, 8), pred.at(0, 0), pred.at(1, 1), want, 72);
    vp6_load8x8(pred.at(2, 2), p16, 72);
    vp6_load8x8_c(pred.at(2, 2), p16c, 72);
    ASSERT_EQ(0, std::memcmp(p16, p16c, sizeof p16));
    vp6_sub_pred16(pred.at(3, 3), p16, 72);
    vp6_sub_pred16_c(pred.at(3, 3), p16c, 72);
    ASSERT_EQ(0, std::memcmp(p16, p16c, sizeof p16));
    vp6_avg2_8x8(pred.at(0, 0), pred.at(4, 4), p16, 72);
    vp6_avg2_8x8_c(pred.at(0, 0), pred.at(4, 4), p16c, 72);
    ASSERT_EQ(0, std::memcmp(p16, p16c, sizeof p16));
    // The averages in p16 and p16c have just been found equal, so a difference in the output comes
    // from the reconstruction itself.
    vp6_recon_pred16(p16, want, dst_a.at(8, 8), 72);
    vp6_recon_pred16_c(p16c, want, dst_b.at(8, 8), 72);
    vp6_copy8x8(pred.at(5, 5), dst_a.at(16, 0), 72);
    vp6_copy8x8_c(pred.at(5, 5), dst_b.at(16, 0), 72);
    vp6_copy12x12(pred.at(0, 0), dst_a.at(16, 16), 72, 72);
    vp6_copy12x12_c(pred.at(0, 0), dst_b.at(16, 16), 72, 72);
    vp6_clear_simd_state();
    ASSERT_EQ(dst_a.snapshot(), dst_b.snapshot());
  }
}

TEST_P(DspSlotSuite, PredictionAndLoopFilter) {
  Rng rng(GetParam() + 2);
  Plane ref(40, 40, 77);
  for (Pattern pat : kAllPatterns) {
    ref.fill(pat, rng);
    const uint8_t* p = ref.at(12, 12);
    for (int fx = 0; fx < 8; ++fx)
      for (int fy = 0; fy < 8; ++fy) {
        // The second source is the diagonal neighbour when both fractions are set, the right one
        // when only fx is, and otherwise the pixel below.
        const uint8_t* b = fx && fy ? p + 78 : fx ? p + 1 : p + 77;
        alignas(16) uint8_t got8[64], want8[64];
        vp6_predict_bilinear(p, b, got8, 77, fx, fy);
        vp6_predict_bilinear_c(p, b, want8, 77, fx, fy);
        ASSERT_EQ(0, std::memcmp(got8, want8, 64));
        alignas(16) int16_t got[64], want[64];
        // The sums run from 0 to 28, so all 17 sets are used across the 64 positions without
        // running every set at each one.
        const int set = (fx + 3 * fy) % 17;
        for (int four = 0; four < 2; ++four) {
          vp6_predict_bicubic(p, b, got, 77, fx, fy, four, set);
          vp6_predict_bicubic_c(p, b, want, 77, fx, fy, four, set);
          ASSERT_EQ(0, std::memcmp(got, want, sizeof got));
        }
      }
    // The encoder's filtered window: 12x12 at stride 16, edges at 2 + k.
    alignas(16) uint8_t win_a[16 * 16], win_b[16 * 16];
    // The chained assignment draws each pixel once; two separate draws would give the windows
    // different random data.
    for (int i = 0; i < 256; ++i) win_a[i] = win_b[i] = pattern_pixel(pat, rng, i / 16, i % 16);
    const uint32_t q = uint32_t(rng.uniform(0, 63));
    const int k = rng.uniform(1, 7), j = rng.uniform(1, 7);
    vp6_loop_filter_vert_edge(q, win_a + 16 * 2 + 2 + k, 16);
    vp6_loop_filter_vert_edge_c(q, win_b + 16 * 2 + 2 + k, 16);
    // This edge is filtered on top of the vertical one, so both windows must go through the two
    // steps in the same order. Comparing all 256 bytes also covers pixels outside the filtered
    // edges.
    vp6_loop_filter_horiz_edge(q, win_a + 16 * (2 + j) + 2, 16);
    vp6_loop_filter_horiz_edge_c(q, win_b + 16 * (2 + j) + 2, 16);
    vp6_clear_simd_state();
    ASSERT_EQ(0, std::memcmp(win_a, win_b, sizeof win_a));
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, DspSlotSuite, ::testing::ValuesIn(kCapabilitySets),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return "type_" + std::to_string(i.param); });

TEST(DspDispatch, SelectorsRunWhileOtherThreadsCallThroughTheSlots) {
  // Engines are built on any thread while others encode: the refill stores
  // the values already there, and the callers keep getting right answers.
  vp6_dsp_setup_all();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&, t] {
      Rng rng(100 + t);
      alignas(16) uint8_t a[16 * 16], b[16 * 16];
      for (int i = 0; i < 256; ++i) a[i] = rng.byte(), b[i] = rng.byte();
      // The expected sum comes from the plain form before the loop, so it does not depend on the
      // slot under test.
      const uint32_t want = vp6_sad16x16_c(a, 16, b, 16, 0, 0);
      while (!stop.load()) {
        // Callers count mismatches in an atomic, and the main thread checks the total once they
        // have joined.
        if (vp6_sad16x16(a, 16, b, 16, 0, 0) != want) wrong.fetch_add(1);
        alignas(16) int16_t c[64] = {}, f[64], o[64];
        for (auto& x : f) x = 4;
        c[0] = 64;
        // A lone DC of 64 with step 4 gives 256, which the transform turns into 8 in each pixel;
        // the last one is checked.
        vp6_idct_by_eob[0](c, f, o);
        if (o[63] != 8) wrong.fetch_add(1);
        vp6_clear_simd_state();
      }
    });
  for (int i = 0; i < 200; ++i) vp6_dsp_setup_all();
  // The flag must be set before the joins, as the callers loop until they see it.
  stop.store(true);
  for (auto& th : callers) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dsptest
