// Equivalence harness for the VP6 DSP kernels.
//
// Every kernel family has a table of cases (random data from a fixed seed and
// the extremes that break SIMD code); every form of a slot is run on each case
// and compared with the plain form.  Outputs live in guarded buffers whose
// surrounding bytes are checked after each call, and input blocks sit inside
// planes with wide margins so that the SIMD forms' wider reads stay inside
// real memory (ASan catches anything else).
#pragma once

#include <gtest/gtest.h>
#include <mmintrin.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/dsp/vp6_registry.h"

namespace dsptest {

// Deterministic generator: the same cases on every run and machine.
class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  int32_t uniform(int32_t lo, int32_t hi) {  // inclusive
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen_);
  }
  uint8_t byte() { return uint8_t(uniform(0, 255)); }

 private:
  std::mt19937 gen_;
};

// How a block of pixels is filled.
enum class Pattern { kRandom, kZero, kMax, kAlternate, kExtremes, kSmooth };
const char* pattern_name(Pattern p);
// clang-format off
inline constexpr Pattern kAllPatterns[] = {Pattern::kRandom,    Pattern::kZero,
                                           Pattern::kMax,       Pattern::kAlternate,
                                           Pattern::kExtremes,  Pattern::kSmooth};

uint8_t pattern_pixel(Pattern p, Rng& rng, int row, int col);

// A buffer of T with guard bytes before and after the usable part; the usable
// part starts 64-byte aligned plus `misalign` bytes.
template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

  explicit Guarded(size_t count, size_t misalign = 0)
      : count_(count), misalign_(misalign), raw_(count * sizeof(T) + 2 * kGuard + 128) {
    std::memset(raw_.data(), kGuardByte, raw_.size());
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data()) + kGuard;
    start_ = reinterpret_cast<uint8_t*>((base + 63) / 64 * 64 + misalign);
  }
  T* data() { return reinterpret_cast<T*>(start_); }
  const T* data() const { return reinterpret_cast<const T*>(start_); }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return count_; }

  // True when every byte outside the usable part still holds the guard.
  bool guards_intact() const {
    const uint8_t* end = start_ + count_ * sizeof(T);
    for (const uint8_t* p = raw_.data(); p < start_; ++p)
      if (*p != kGuardByte) return false;
    for (const uint8_t* p = end; p < raw_.data() + raw_.size(); ++p)
      if (*p != kGuardByte) return false;
    return true;
  }

 private:
  size_t count_, misalign_;
  std::vector<uint8_t> raw_;
  uint8_t* start_;
};
// clang-format on

// A pixel plane with a margin on every side, inside a guarded buffer.  Block
// (r, c) addresses row r, column c of the visible area; rows and columns down
// to -margin and up to size + margin are real memory.
class Plane {
 public:
  static constexpr int kMargin = 32;
  Plane(int width, int height, int stride, size_t misalign = 0)
      : width_(width), height_(height), stride_(stride), buf_(size_t(stride) * (height + 2 * kMargin), misalign) {}
  int stride() const { return stride_; }
  uint8_t* at(int r, int c) { return buf_.data() + (r + kMargin) * stride_ + kMargin + c; }
  // Fills the whole allocation (margins included) with a pattern.
  void fill(Pattern p, Rng& rng) {
    for (int r = -kMargin; r < height_ + kMargin; ++r)
      for (int c = -kMargin; c < stride_ - kMargin; ++c) *at(r, c) = pattern_pixel(p, rng, r, c);
  }
  bool guards_intact() const { return buf_.guards_intact(); }
  std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(buf_.data(), buf_.data() + buf_.size()); }

 private:
  int width_, height_, stride_;
  Guarded<uint8_t> buf_;
};

// The forms of every kernel come from the registry: for a kernel k,
// vp6_registry::k.forms() (plain first) or .simd_forms().

// MMX forms may leave the MMX state in use; tests end it before any
// floating-point work, as the encoder does.
inline void end_simd() { _mm_empty(); }

// Runs every selector with a forced processor type; restores detection and
// the detected forms on destruction.
class ForcedCpu {
 public:
  explicit ForcedCpu(int32_t type) {
    vp6_force_cpu(type);
    vp6_dsp_setup_all();
  }
  ~ForcedCpu() {
    vp6_unforce_cpu();
    vp6_dsp_setup_all();
  }
  ForcedCpu(const ForcedCpu&) = delete;
  ForcedCpu& operator=(const ForcedCpu&) = delete;
};

// The encoder's DC and AC quantiser values by index.
extern const int kQuantDc[64];
extern const int kQuantAc[64];

// A quantiser record built for index q as the encoder builds it.
struct QuantTables {
  alignas(16) int16_t dq_y[64], dq_uv[64];
  VP6QuantizerTables t{};
  explicit QuantTables(int q);
};

// A random residual block in -255..255 (or the given range).
void random_block(Rng& rng, int16_t* block, int32_t lo = -255, int32_t hi = 255);

}  // namespace dsptest
