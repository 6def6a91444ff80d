#include <gtest/gtest.h>

#include <algorithm>

#include "vp6/encoder/vp6e_cpu.h"

namespace {

struct CpuCase {
  const char* vendor;
  uint32_t max_leaf, eax, edx;
  VP6CpuType expected;
};

uint32_t eax_for(uint32_t family_model) { return family_model << 4; }
constexpr uint32_t kSse = 1u << 25;

class ClassifyCpu : public testing::TestWithParam<CpuCase> {};

TEST_P(ClassifyCpu, TypeFromVendorAndModel) {
  const CpuCase& c = GetParam();
  EXPECT_EQ(vp6e_classify_cpu(c.vendor, c.max_leaf, c.eax, c.edx), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyCpu,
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

TEST(CpuSpeed, SnapsToTheNearerGrid) {
  EXPECT_EQ(vp6e_snap_cpu_mhz(998), 1000);
  EXPECT_EQ(vp6e_snap_cpu_mhz(665), 667);  // 666 is reported as 667
  EXPECT_EQ(vp6e_snap_cpu_mhz(1000000), 1000000);
  EXPECT_EQ(vp6e_snap_cpu_mhz(2394), 2400);
  EXPECT_EQ(vp6e_snap_cpu_mhz(1330), 1333);
}

TEST(CpuSpeed, RunningMachine) {
  const VP6CpuType t = vp6e_get_cpu_type();
  const VP6CpuType known[] = {0, 1, 2, 3, 5, 6, 7, 11, 12};
  EXPECT_NE(std::find(std::begin(known), std::end(known), t), std::end(known)) << t;
  EXPECT_EQ(vp6e_try_sse2(), 1);
  EXPECT_GT(vp6e_measure_cpu_mhz(), 0);
  uint32_t a = 0, b = 0;
  vp6e_read_tsc(&a);
  vp6e_read_tsc(&b);
  vp6e_read_tsc(nullptr);  // no store through a null pointer
  EXPECT_NE(a, 0u);
}

}  // namespace
