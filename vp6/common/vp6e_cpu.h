// Processor identification and clock measurement for the VP6 code.
//
// The kernel selectors (vp6/dsp) and the colour-conversion selector read the
// processor type code to choose plain, MMX, SSE or SSE2 forms.
#pragma once

#include <cstdint>

// Processor type codes.  Codes 4, 8, 9 and 10 are never produced.
using VP6CpuType = int32_t;
enum : VP6CpuType {
  VP6_CPU_PLAIN = 0,         // unknown vendor or model
  VP6_CPU_INTEL_P5_MMX = 1,  // family/model byte 0x54
  VP6_CPU_INTEL_P6 = 2,      // byte 0x61
  VP6_CPU_INTEL_MMX = 3,     // no SSE, byte >= 0x63; or SSE without OS support
  VP6_CPU_CYRIX = 5,         // byte 0x60
  VP6_CPU_AMD_MMX = 6,       // byte >= 0x58
  VP6_CPU_AMD_K6 = 7,        // byte 0x56 or 0x57
  VP6_CPU_SSE = 11,          // MMX and the SSE integer instructions
  VP6_CPU_SSE2 = 12,         // SSE2 as well
};

extern "C" {

// Type of the running processor and system; identifies it again at each call.
// The vendor and model give the raw type; the feature flags of leaf 1 then
// decide the SIMD forms for every vendor, so any processor whose SSE2 works
// is type 12 (vp6e_type_from_features).
VP6CpuType vp6e_get_cpu_type();
// Raw type from the vendor string and the family/model byte (0, 1, 2, 3, 5, 6, 7 or 11).
VP6CpuType vp6e_cpuid_type();
// 1 when the vendor is "GenuineIntel" and leaf 1 reports SSE2.
int32_t vp6e_is_intel_sse2();
// 1 when an SSE2 instruction executes.
int32_t vp6e_try_sse2();
// 1 when the operating system saves the SSE register state.
int32_t vp6e_os_supports_sse();
// Processor clock in MHz, snapped to a 50 MHz or 66.7 MHz grid.
int32_t vp6e_measure_cpu_mhz();
// Tests whose coded bytes must not depend on the machine's speed or load fix
// the measured clock: from the next global initialisation on, new instances
// take this value (-1 measures again).  0 makes every time the encoder
// measures 0, so the real-time speed adaptation always acts as on an idle,
// fast machine.
void vp6e_force_cpu_mhz(int32_t mhz);
// Low 32 bits of the time-stamp counter, or what the clock source gives
// while one is set (vp6e_set_clock_source).
void vp6e_read_tsc(uint32_t* out);

}  // extern "C"

// Tests that drive the encoder's clock install a source of their own: while
// one is set, every vp6e_read_tsc of the process stores what it returns in
// place of the time-stamp counter.  Null restores the counter.
using VP6ClockSource = uint32_t (*)();
void vp6e_set_clock_source(VP6ClockSource source);

// The raw-type decision on already-read identification values, so it can be
// checked for processors other than the one running the tests.
VP6CpuType vp6e_classify_cpu(const char vendor[12], uint32_t max_leaf, uint32_t leaf1_eax, uint32_t leaf1_edx);
// The processor type from the raw type and the feature flags of leaf 1 (EDX:
// MMX bit 23, SSE bit 25, SSE2 bit 26; not read when max_leaf is 0):
// SSE with the system saving its registers: 12 when SSE2 is reported and
// executes, else 11; SSE without that support: 3 (MMX forms only); MMX
// without SSE: the raw type when it is an MMX type (1, 3, 6, 7), else 3; no
// MMX: the raw type when it selects plain forms (0, 2, 5), else 0.
VP6CpuType vp6e_type_from_features(VP6CpuType raw, uint32_t max_leaf, uint32_t leaf1_edx, bool os_saves_sse,
                                   bool sse2_executes);
// Snaps a measured speed to the nearer of the 50 MHz and 200/3 MHz grids.
int32_t vp6e_snap_cpu_mhz(uint32_t measured);
