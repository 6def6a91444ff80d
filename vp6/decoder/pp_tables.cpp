// The post-processor's per-level tables, written as runs of (value, count)
// from the strongest level 0 to the weakest level 63.
#include <cstddef>
#include <iterator>

#include "vp6/decoder/vp6_pp_kernels.h"

namespace {

struct Run {
  int32_t value, count;
};

// The array is wrapped in a struct because a function cannot return a plain array.
struct Table {
  int32_t v[64];
};

// The counts must add up to 64: fewer would leave zeros at the end, more would index past v.
template <size_t N>
constexpr Table expand(const Run (&runs)[N]) {
  Table t{};
  int i = 0;
  for (const Run& r : runs)
    for (int k = 0; k < r.count; ++k) t.v[i++] = r.value;
  return t;
}

// Levels 0..3 get 15, levels 4..12 get 10, level 13 gets 9, and so on.
constexpr Run kLimits[] = {{15, 4}, {10, 9}, {9, 1}, {8, 11}, {7, 7}, {6, 4},
                           {5, 5},  {4, 6},  {3, 6}, {2, 5},  {1, 3}, {0, 3}};
constexpr Run kStrength[] = {{9, 4}, {8, 4}, {7, 8}, {6, 26}, {5, 6}, {4, 4}, {3, 4}, {2, 3}, {0, 5}};
// From level 40 on the weight is 0, so very different neighbours no longer sharpen.
constexpr Run kSharpen[] = {{-12, 1}, {-11, 1}, {-10, 2}, {-9, 4}, {-6, 8}, {-4, 8}, {-2, 16}, {0, 24}};

constexpr int total(const Run* r, size_t n) { return n == 0 ? 0 : r->count + total(r + 1, n - 1); }
// A run edited without adjusting its neighbours stops the build here.
static_assert(total(kLimits, std::size(kLimits)) == 64);
static_assert(total(kStrength, std::size(kStrength)) == 64);
static_assert(total(kSharpen, std::size(kSharpen)) == 64);

constexpr Table kLimitTable = expand(kLimits);
constexpr Table kStrengthTable = expand(kStrength);
constexpr Table kSharpenTable = expand(kSharpen);

}  // namespace

const int32_t (&vp6_pp_deblock_limits)[64] = kLimitTable.v;
const int32_t (&vp6_pp_smooth_strength)[64] = kStrengthTable.v;
const int32_t (&vp6_pp_sharpen_weights)[64] = kSharpenTable.v;
