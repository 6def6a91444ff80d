/*
 * Checks how a processor type is derived from CPUID data and how a measured clock rate is rounded.
 * The two tables feed made-up vendor strings and register values to the classifier, so they give
 * the same result on any host. The first table tests the vendor and model step alone; the second
 * passes that step's result on to the feature step, which can replace it. The last test instead
 * asks the machine it runs on and expects an x86-64 processor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vp6/common/vp6e_cpu.h"

namespace {

struct CpuCase {
  // The inputs stand for CPUID results: the vendor string and highest leaf of leaf 0, then EAX and
  // EDX of leaf 1. With max_leaf 0 there is no leaf 1, so the rows expect the plain type whatever
  // eax and edx hold.
  const char* vendor;
  uint32_t max_leaf, eax, edx;
  VP6CpuType expected;
};

// Puts the family and model digits above the four stepping bits, which stay 0: 0x63 becomes 0x630,
// family 6 model 3.
uint32_t eax_for(uint32_t family_model) { return family_model << 4; }
constexpr uint32_t kSse = 1u << 25;

class ClassifyCpu : public testing::TestWithParam<CpuCase> {};

TEST_P(ClassifyCpu, TypeFromVendorAndModel) {
  const CpuCase& c = GetParam();
  EXPECT_EQ(vp6e_classify_cpu(c.vendor, c.max_leaf, c.eax, c.edx), c.expected);
}

// Neighbouring models probe where the type changes: for Intel 0x61, 0x62 and 0x63 give three
// different types, and for AMD 0x55 is plain while 0x56 is a K6. The last row shows that this step
// ignores the SSE flag of an unknown vendor.
INSTANTIATE_TEST_SUITE_P(Table, ClassifyCpu,
                         testing::Values(CpuCase{"GenuineIntel", 1, eax_for(0x54), 0, VP6_CPU_INTEL_P5_MMX},
                                         CpuCase{"GenuineIntel", 1, eax_for(0x61), 0, VP6_CPU_INTEL_P6},
                                         CpuCase{"GenuineIntel", 1, eax_for(0x63), 0, VP6_CPU_INTEL_MMX},
                                         CpuCase{"GenuineIntel", 1, eax_for(0x62), 0, VP6_CPU_PLAIN},
                                         CpuCase{"GenuineIntel", 1, eax_for(0x50), kSse, VP6_CPU_SSE},
                                         CpuCase{"GenuineIntel", 0, eax_for(0x63), kSse, VP6_CPU_PLAIN},
                                         CpuCase{"AuthenticAMD", 1, eax_for(0x58), 0, VP6_CPU_AMD_MMX},
                                         CpuCase{"AuthenticAMD", 1, eax_for(0x57), 0, VP6_CPU_AMD_K6},
                                         CpuCase{"AuthenticAMD", 1, eax_for(0x56), 0, VP6_CPU_AMD_K6},
                                         CpuCase{"AuthenticAMD", 1, eax_for(0x55), 0, VP6_CPU_PLAIN},
                                         CpuCase{"AuthenticAMD", 0, eax_for(0x58), 0, VP6_CPU_PLAIN},
                                         CpuCase{"CyrixInstead", 1, eax_for(0x60), 0, VP6_CPU_CYRIX},
                                         CpuCase{"CyrixInstead", 1, eax_for(0x61), 0, VP6_CPU_PLAIN},
                                         CpuCase{"SomeOtherCPU", 1, eax_for(0x63), kSse, VP6_CPU_PLAIN}));

// The type the selectors act on: the vendor and model give the raw type, the
// feature flags of leaf 1 decide the SIMD forms for every vendor.
constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kSse2 = 1u << 26;
constexpr uint32_t kAll = kMmx | kSse | kSse2;

struct FeatureCase {
  // Printed when a row fails, since the generated test name carries just the row's index.
  const char* what;
  const char* vendor;
  uint32_t max_leaf, eax, edx;
  // Rows are filled by position and expected comes last, so a row has to spell out both flags to
  // reach it.
  bool os_saves_sse = true, sse2_executes = true;
  VP6CpuType expected;
};

class CpuTypeFromFeatures : public testing::TestWithParam<FeatureCase> {};

TEST_P(CpuTypeFromFeatures, EveryVendorWithWorkingSse2GetsTheSse2Forms) {
  const FeatureCase& c = GetParam();
  // The raw type is computed here, not listed in the row, so a failure may come from either step.
  const VP6CpuType raw = vp6e_classify_cpu(c.vendor, c.max_leaf, c.eax, c.edx);
  EXPECT_EQ(vp6e_type_from_features(raw, c.max_leaf, c.edx, c.os_saves_sse, c.sse2_executes), c.expected) << c.what;
}

// Flags outrank the vendor's type, but only as far as they are usable. Pentium 4 flags with
// sse2_executes false drop one level to SSE, and a Pentium III whose system does not save the SSE
// state drops to the MMX type. Tests are named by index because the descriptions hold spaces and
// punctuation that googletest does not accept in names; inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, CpuTypeFromFeatures,
    testing::Values(
        FeatureCase{"Pentium MMX", "GenuineIntel", 1, 0x543, kMmx, true, true, VP6_CPU_INTEL_P5_MMX},
        FeatureCase{"Pentium Pro", "GenuineIntel", 2, 0x619, 0, true, true, VP6_CPU_INTEL_P6},
        FeatureCase{"Pentium II", "GenuineIntel", 2, 0x634, kMmx, true, true, VP6_CPU_INTEL_MMX},
        FeatureCase{"Pentium III", "GenuineIntel", 2, 0x672, kMmx | kSse, true, true, VP6_CPU_SSE},
        FeatureCase{"Pentium III, old system", "GenuineIntel", 2, 0x672, kMmx | kSse, false, true, VP6_CPU_INTEL_MMX},
        FeatureCase{"Pentium 4", "GenuineIntel", 2, 0xF24, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"Pentium 4, SSE2 faults", "GenuineIntel", 2, 0xF24, kAll, true, false, VP6_CPU_SSE},
        FeatureCase{"Core i7 (Skylake)", "GenuineIntel", 0x16, 0x506E3, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"Intel, no leaf 1", "GenuineIntel", 0, 0, 0, true, true, VP6_CPU_PLAIN},
        FeatureCase{"K6", "AuthenticAMD", 1, 0x562, kMmx, true, true, VP6_CPU_AMD_K6},
        FeatureCase{"K6-2", "AuthenticAMD", 1, 0x58C, kMmx, true, true, VP6_CPU_AMD_MMX},
        FeatureCase{"K5", "AuthenticAMD", 1, 0x501, 0, true, true, VP6_CPU_PLAIN},
        FeatureCase{"Athlon", "AuthenticAMD", 1, 0x621, kMmx, true, true, VP6_CPU_AMD_MMX},
        FeatureCase{"Athlon XP", "AuthenticAMD", 1, 0x681, kMmx | kSse, true, true, VP6_CPU_SSE},
        FeatureCase{"Athlon 64", "AuthenticAMD", 1, 0xF48, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"EPYC (Zen 2)", "AuthenticAMD", 0x10, 0x830F10, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"EPYC (Zen 4)", "AuthenticAMD", 0x10, 0xA10F11, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"6x86MX", "CyrixInstead", 1, 0x600, kMmx, true, true, VP6_CPU_INTEL_MMX},
        FeatureCase{"6x86", "CyrixInstead", 1, 0x520, 0, true, true, VP6_CPU_PLAIN},
        FeatureCase{"Cyrix without MMX", "CyrixInstead", 1, 0x600, 0, true, true, VP6_CPU_CYRIX},
        FeatureCase{"Hygon", "HygonGenuine", 0xD, 0x900F22, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"VIA C3", "CentaurHauls", 1, 0x698, kMmx, true, true, VP6_CPU_INTEL_MMX},
        FeatureCase{"VIA Nano", "CentaurHauls", 0xA, 0x6F2, kAll, true, true, VP6_CPU_SSE2},
        FeatureCase{"unknown vendor, SSE only", "SomeOtherCPU", 1, 0x630, kMmx | kSse, true, true, VP6_CPU_SSE},
        FeatureCase{"unknown vendor, nothing", "SomeOtherCPU", 1, 0x630, 0, true, true, VP6_CPU_PLAIN},
        FeatureCase{"flags without leaf 1", "SomeOtherCPU", 0, 0, kAll, true, true, VP6_CPU_PLAIN}),
    [](const testing::TestParamInfo<FeatureCase>& i) { return "case" + std::to_string(i.index); });

// Results are not limited to round hundreds: 2394 moves up 6 to 2400, but 1330 moves up 3 to 1333.
// A value as large as 1000000 must come back unchanged.
TEST(CpuSpeed, SnapsToTheNearerGrid) {
  EXPECT_EQ(vp6e_snap_cpu_mhz(998), 1000);
  EXPECT_EQ(vp6e_snap_cpu_mhz(665), 667);  // 666 is reported as 667
  EXPECT_EQ(vp6e_snap_cpu_mhz(1000000), 1000000);
  EXPECT_EQ(vp6e_snap_cpu_mhz(2394), 2400);
  EXPECT_EQ(vp6e_snap_cpu_mhz(1330), 1333);
}

TEST(CpuSpeed, RunningMachine) {
  const VP6CpuType t = vp6e_get_cpu_type();
  // The accepted values have gaps, such as 4 and 8 to 10, so a plain range check would let wrong
  // types through.
  const VP6CpuType known[] = {0, 1, 2, 3, 5, 6, 7, 11, 12};
  EXPECT_NE(std::find(std::begin(known), std::end(known), t), std::end(known)) << t;
  EXPECT_EQ(vp6e_try_sse2(), 1);
  // Every x86-64 processor has SSE2, whoever made it.
  EXPECT_EQ(t, VP6_CPU_SSE2);
  // The rate depends on the host, so only its sign can be checked.
  EXPECT_GT(vp6e_measure_cpu_mhz(), 0);
  // Starting from 0 lets the final check show that the call stored a counter value.
  uint32_t a = 0, b = 0;
  vp6e_read_tsc(&a);
  vp6e_read_tsc(&b);
  vp6e_read_tsc(nullptr);  // no store through a null pointer
  EXPECT_NE(a, 0u);
}

}  // namespace
