// Test support for the post-processing suites: a post-processor record with
// guarded buffers, and pixel planes with real block edges.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/vp6/dsp/harness.h"
#include "vp6/decoder/vp6d.h"
#include "vp6/encoder/vp6e_internal.h"  // vp6_pp_limit_table

namespace vp6dtest {

// A record whose filter table buffer (64-byte aligned, as the codec's own)
// and activity counters sit in guarded buffers.
struct PPRecord {
  explicit PPRecord(size_t counters = 16);
  dsptest::Guarded<uint8_t> table{2048};
  dsptest::Guarded<uint8_t> spare{2048};
  dsptest::Guarded<int32_t> counters;
  VP6PostProcessor pp{};
  bool guards_intact() const { return table.guards_intact() && spare.guards_intact() && counters.guards_intact(); }
  std::vector<int32_t> counts() const { return {counters.data(), counters.data() + counters.size()}; }
  void clear_counts();
};

// Copies every byte of `from` (margins included) into `to`, planes of the
// same shape and `height` rows.
void copy_plane(dsptest::Plane& to, dsptest::Plane& from, int height);

// Adds a random level per 8 x 8 block, so that the plane has block edges.
void add_block_steps(dsptest::Plane& p, dsptest::Rng& rng, int height = 64, int width = 64);

}  // namespace vp6dtest
