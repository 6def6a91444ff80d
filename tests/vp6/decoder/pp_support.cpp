/*
 * Sets up a post-processor record over zeroed buffers and edits pixel planes, margins included.
 * The record's pointers lead into buffers the same object owns, so they are valid only while it
 * lives.
 */
#include "tests/vp6/decoder/pp_support.h"

#include <algorithm>
#include <cstring>

namespace vp6dtest {

PPRecord::PPRecord(size_t n) : counters(n) {
  std::memset(table.data(), 0, table.size());
  std::memset(spare.data(), 0, spare.size());
  clear_counts();
  pp.filter_table_buffer = table.data();
  pp.spare_table_buffer = spare.data();
  // The centre offset counts bytes: it is added before the cast, and after it would be scaled by
  // four.
  pp.filter_table = reinterpret_cast<int32_t*>(table.data() + kVP6FilterTableCentre);
  pp.block_activity = counters.data();
  pp.block_count = int32_t(n);
}

void PPRecord::clear_counts() { std::fill(counters.data(), counters.data() + counters.size(), 0); }

void copy_plane(dsptest::Plane& to, dsptest::Plane& from, int height) {
  const int m = dsptest::Plane::kMargin;
  // One copy covers all rows only because both planes share a stride.
  std::memcpy(to.at(-m, -m), from.at(-m, -m), size_t(from.stride()) * size_t(height + 2 * m));
}

void add_block_steps(dsptest::Plane& p, dsptest::Rng& rng, int height, int width) {
  const int m = dsptest::Plane::kMargin;
  for (int by = -m; by < height + m; by += 8)
    for (int bx = -m; bx < width + m && bx < p.stride() - m; bx += 8) {
      const int step = rng.uniform(-40, 40);
      for (int r = by; r < by + 8; ++r)
        for (int c = bx; c < bx + 8 && c < p.stride() - m; ++c) {
          uint8_t* px = p.at(r, c);
          // Clamped, not wrapped: 250 with a step of 40 gives 290 and is stored as 255.
          const int v = *px + step;
          *px = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

}  // namespace vp6dtest
