// The golden-frame rules both the one-pass frame loop and the second-pass
// planner apply: how much a refresh is boosted, how the frames between two
// refreshes pay the boost back, and how far apart refreshes stand.
#pragma once

#include <cstdint>

// The boost (per cent of the target) of a golden refresh: the gain the new
// motion promises (intra / inter error ratio, per cent, times the share of
// macroblocks with new motion, per cent, over 100), weighted by how much the
// golden frame was used (the golden-usage average / 8) and by the running
// quantiser.
int32_t vp6e_golden_boost(uint64_t motion_gain, int64_t usage, int32_t running_q);

// The target of a frame that pays back a boost over the golden interval,
// and the target of the refreshed frame that spends it.
int64_t vp6e_golden_payback(int64_t target, int64_t interval, int64_t boost);
int64_t vp6e_golden_boosted(int64_t target, int64_t interval, int64_t boost);

// Frames between refreshes for a mean vector size: the faster the motion,
// the sooner the golden frame goes stale.
int32_t vp6e_golden_interval(int64_t mean_motion);

// The motion of the vectors a decision counted (mv_stats: their count, the
// sums of |x|, |y|, x, y, x^2 and y^2): the mean vector size (the larger
// mean absolute component) and each component's variance, all 0 without
// vectors.
void vp6e_motion_measures(const int64_t mv_stats[7], int64_t* mean, int64_t* var_x, int64_t* var_y);
