// Cache hints of the decisions and the coding passes.  Each pass reads the
// source and reference rows of a macroblock, and its own per-block records,
// long after anything else touched them; the pass asks for the lines of the
// macroblock a little ahead so that its loads do not wait for memory.  Hints
// only: no result depends on them.
//
// Always inlined: a function holding nothing but prefetches counts to the
// compiler as one without effects, and its calls are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

// How many macroblocks ahead a pass asks for what it will read.
constexpr int32_t kVp6ePrefetchAhead = 2;

// The line at p and at every stride after it, n in all.
__attribute__((always_inline)) inline void vp6e_prefetch_rows(const uint8_t* p, ptrdiff_t stride, int32_t n) {
  for (int32_t r = 0; r < n; ++r, p += stride) __builtin_prefetch(p);
}

// The lines of the runs of `width` bytes at p and at every stride after it,
// n in all (a run no longer than a line touches at most two, and a run within
// one 16-byte unit, with rows a whole number of units apart, touches one).
__attribute__((always_inline)) inline void vp6e_prefetch_runs(const uint8_t* p, ptrdiff_t stride, int32_t n,
                                                              int32_t width) {
  if (stride % 16 == 0 && (reinterpret_cast<uintptr_t>(p) & 15) + uintptr_t(width) <= 16) {
    vp6e_prefetch_rows(p, stride, n);
    return;
  }
  for (int32_t r = 0; r < n; ++r, p += stride) {
    __builtin_prefetch(p);
    __builtin_prefetch(p + width - 1);
  }
}

// The same for runs whose predecessors (the macroblock before, on the same
// rows) ended just before them: only the line holding a run's end can be new.
// With rows a whole number of lines apart every row has the same alignment,
// and a run that ends on its predecessor's line needs nothing.
__attribute__((always_inline)) inline void vp6e_prefetch_run_ends(const uint8_t* p, ptrdiff_t stride, int32_t n,
                                                                  int32_t width) {
  if (stride % 64 == 0 && ((reinterpret_cast<uintptr_t>(p) + uintptr_t(width) - 1) & 63) >= uintptr_t(width)) return;
  vp6e_prefetch_rows(p + width - 1, stride, n);
}
