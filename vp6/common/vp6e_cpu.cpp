#include "vp6/common/vp6e_cpu.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <time.h>
#include <x86intrin.h>
#include <atomic>

#include <cstdlib>
#include <cstring>

namespace {

struct CpuId {
  char vendor[12];
  uint32_t max_leaf;
  uint32_t eax1, edx1;
};

CpuId read_cpuid() {
  CpuId id{};
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  id.max_leaf = a;
  std::memcpy(id.vendor + 0, &b, 4);
  std::memcpy(id.vendor + 4, &d, 4);
  std::memcpy(id.vendor + 8, &c, 4);
  if (id.max_leaf >= 1) {
    __cpuid(1, a, b, c, d);
    id.eax1 = a;
    id.edx1 = d;
  }
  return id;
}

// Feature bits of EDX of leaf 1.
constexpr uint32_t kLeaf1Mmx = 1u << 23;
constexpr uint32_t kLeaf1Sse = 1u << 25;
constexpr uint32_t kLeaf1Sse2 = 1u << 26;

bool vendor_is(const char vendor[12], const char* name) { return std::memcmp(vendor, name, 12) == 0; }

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint32_t milliseconds() { return uint32_t(monotonic_ns() / 1000000u); }

}  // namespace

VP6CpuType vp6e_classify_cpu(const char vendor[12], uint32_t max_leaf, uint32_t leaf1_eax, uint32_t leaf1_edx) {
  const uint32_t m = (leaf1_eax >> 4) & 0xFF;
  if (vendor_is(vendor, "GenuineIntel")) {
    if (max_leaf < 1) return VP6_CPU_PLAIN;
    if (leaf1_edx & (1u << 25)) return VP6_CPU_SSE;
    if (m >= 0x63) return VP6_CPU_INTEL_MMX;
    if (m == 0x61) return VP6_CPU_INTEL_P6;
    if (m == 0x54) return VP6_CPU_INTEL_P5_MMX;
    return VP6_CPU_PLAIN;
  }
  if (vendor_is(vendor, "AuthenticAMD")) {
    if (max_leaf < 1) return VP6_CPU_PLAIN;
    if (m >= 0x58) return VP6_CPU_AMD_MMX;
    if (m >= 0x56) return VP6_CPU_AMD_K6;
    return VP6_CPU_PLAIN;
  }
  if (vendor_is(vendor, "CyrixInstead")) {
    if (max_leaf < 1) return VP6_CPU_PLAIN;
    return m == 0x60 ? VP6_CPU_CYRIX : VP6_CPU_PLAIN;
  }
  return VP6_CPU_PLAIN;
}

VP6CpuType vp6e_type_from_features(VP6CpuType raw, uint32_t max_leaf, uint32_t leaf1_edx, bool os_saves_sse,
                                   bool sse2_executes) {
  const uint32_t edx = max_leaf >= 1 ? leaf1_edx : 0;
  const bool raw_mmx =
      raw == VP6_CPU_INTEL_P5_MMX || raw == VP6_CPU_INTEL_MMX || raw == VP6_CPU_AMD_MMX || raw == VP6_CPU_AMD_K6;
  if (edx & kLeaf1Sse) {
    // Without the system saving the SSE registers only the MMX forms are safe.
    if (!os_saves_sse) return VP6_CPU_INTEL_MMX;
    return (edx & kLeaf1Sse2) && sse2_executes ? VP6_CPU_SSE2 : VP6_CPU_SSE;
  }
  if (edx & kLeaf1Mmx) return raw_mmx ? raw : VP6_CPU_INTEL_MMX;
  // A processor that does not report MMX gets no MMX forms, whatever its model.
  return raw_mmx || raw == VP6_CPU_SSE ? VP6_CPU_PLAIN : raw;
}

int32_t vp6e_snap_cpu_mhz(uint32_t s) {
  const uint32_t b = (s + 25) / 50 * 50;
  const uint32_t d = ((3 * s + 100) / 200) * 200 / 3;
  const uint32_t db = b > s ? b - s : s - b;
  const uint32_t dd = d > s ? d - s : s - d;
  if (dd > db) return int32_t(b);
  return d == 666 ? 667 : int32_t(d);
}

extern "C" {

VP6CpuType vp6e_cpuid_type() {
  const CpuId id = read_cpuid();
  return vp6e_classify_cpu(id.vendor, id.max_leaf, id.eax1, id.edx1);
}

int32_t vp6e_is_intel_sse2() {
  const CpuId id = read_cpuid();
  return vendor_is(id.vendor, "GenuineIntel") && id.max_leaf >= 1 && (id.edx1 & (1u << 26)) ? 1 : 0;
}

int32_t vp6e_try_sse2() {
  // x86-64 makes SSE2 part of the base instruction set, so the probe cannot
  // fault here; it still executes the instruction the check is about.
  __m128d x = _mm_set1_pd(1.0);
  x = _mm_xor_pd(x, x);
  return _mm_cvtsd_f64(x) == 0.0 ? 1 : 0;
}

// Every Linux kernel that runs x86-64 code saves the SSE register state.
int32_t vp6e_os_supports_sse() { return 1; }

VP6CpuType vp6e_get_cpu_type() {
  const CpuId id = read_cpuid();
  // The SSE2 probe runs only where leaf 1 reports SSE and SSE2, as the type
  // needs it nowhere else.
  const bool sse2_flags = id.max_leaf >= 1 && (id.edx1 & kLeaf1Sse) && (id.edx1 & kLeaf1Sse2);
  return vp6e_type_from_features(vp6e_classify_cpu(id.vendor, id.max_leaf, id.eax1, id.edx1), id.max_leaf, id.edx1,
                                 vp6e_os_supports_sse() != 0, sse2_flags && vp6e_try_sse2() != 0);
}

namespace {
std::atomic<int32_t> forced_mhz{-1};
std::atomic<VP6ClockSource> clock_source{nullptr};
}  // namespace

void vp6e_read_tsc(uint32_t* out) {
  if (!out) return;
  const VP6ClockSource source = clock_source.load(std::memory_order_relaxed);
  *out = source ? source() : uint32_t(__rdtsc());
}

void vp6e_force_cpu_mhz(int32_t mhz) { forced_mhz.store(mhz < 0 ? -1 : mhz, std::memory_order_relaxed); }

}  // extern "C"

void vp6e_set_clock_source(VP6ClockSource source) { clock_source.store(source, std::memory_order_relaxed); }

extern "C" {

int32_t vp6e_measure_cpu_mhz() {
  const int32_t forced = forced_mhz.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  // The monotonic clock stands in for the performance counter; its frequency
  // is 1 GHz, which fits the 32 bits the computation uses.
  const uint32_t f = 1000000000u;
  const uint32_t c0 = uint32_t(monotonic_ns());
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  const uint32_t m = milliseconds();
  if (m + 5u > m) {
    while (milliseconds() < m + 5u) {
    }
  }
  const uint32_t c1 = uint32_t(monotonic_ns());
  uint32_t t1 = 0;
  vp6e_read_tsc(&t1);
  const uint32_t dc = c1 - c0;
  uint32_t s = 1000000;
  if (dc != 0) {
    s = uint32_t(double(t1 - t0) * double(f) / double(dc) / 1000000.0);
    if (s == 0) s = 1000000;
  }
  return vp6e_snap_cpu_mhz(s);
}

}  // extern "C"
