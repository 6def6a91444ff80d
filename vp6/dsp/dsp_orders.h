// Coefficient orders as compile-time tables, for the kernel files that need
// them in constant expressions (the public arrays are copies of these).
#pragma once

#include <array>
#include <cstdint>

namespace vp6dsp {

using Order = std::array<uint8_t, 64>;

// Zig-zag: scan position k -> natural position 8 v + u, walking the
// anti-diagonals v + u = s alternately up and down.
constexpr Order make_zigzag() {
  Order zz{};
  int k = 0;
  for (int s = 0; s < 15; ++s) {
    if (s % 2 == 0) {
      for (int v = s < 8 ? s : 7; v >= 0 && s - v < 8; --v) zz[k++] = uint8_t(8 * v + (s - v));
    } else {
      for (int u = s < 8 ? s : 7; u >= 0 && s - u < 8; --u) zz[k++] = uint8_t(8 * (s - u) + u);
    }
  }
  return zz;
}

constexpr Order invert(const Order& a) {
  Order inv{};
  for (int i = 0; i < 64; ++i) inv[a[i]] = uint8_t(i);
  return inv;
}

// MMX order: natural (v = 4V + i, u = 4U + j) sits at element 8 (4V + j) +
// 4U + i, so each 4x4 quadrant is transposed in place.
constexpr Order make_mmx_order() {
  Order o{};
  for (int p = 0; p < 64; ++p) {
    const int v = p / 8, u = p % 8;
    o[p] = uint8_t(8 * ((v & ~3) + (u & 3)) + (u & ~3) + (v & 3));
  }
  return o;
}

// SSE2 order: the whole block transposed.
constexpr Order make_sse2_order() {
  Order o{};
  for (int p = 0; p < 64; ++p) o[p] = uint8_t(8 * (p % 8) + p / 8);
  return o;
}

inline constexpr Order kZigzag = make_zigzag();
inline constexpr Order kZigzagInverse = invert(kZigzag);
inline constexpr Order kMmxOrder = make_mmx_order();
inline constexpr Order kSse2Order = make_sse2_order();

static_assert(kMmxOrder[1] == 8 && kMmxOrder[4] == 4 && kMmxOrder[8] == 1);
static_assert(kSse2Order[1] == 8 && kSse2Order[4] == 32 && kSse2Order[8] == 1);
static_assert(invert(kMmxOrder) == kMmxOrder && invert(kSse2Order) == kSse2Order);
static_assert(kZigzagInverse[4] == 14 && kZigzagInverse[32] == 10);

}  // namespace vp6dsp
