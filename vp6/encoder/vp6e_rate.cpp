// Rate control: the size model that chooses a frame's quantiser, the
// correction factors it learns, the buffer model that sets each inter frame's
// target and floor, and the accounting after every frame.
#include <algorithm>
#include <cstring>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"

// clang-format off
const uint8_t vp6_key_q_boost[64] = {22, 24, 26, 26, 26, 26, 27, 28, 28, 27, 27, 26, 26, 25, 25, 24,
                                     24, 23, 23, 22, 22, 21, 21, 20, 20, 19, 18, 18, 17, 16, 16, 15,
                                     15, 14, 14, 13, 13, 13, 12, 12, 12, 12, 12, 11, 11, 11, 10, 9,
                                     8,  7,  7,  6,  5,  4,  3,  2,  1,  1,  0,  0,  0,  0,  0,  0};

namespace {

// Bits of a frame at each index: a x error + b, for inter frames and for key
// frames (inter a, inter b, key a, key b).
const double kSizeModel[64][4] = {
 { 0.00115 , 445.9889 , 0.00106 , 2288.83435 },
 { 0.00132 , 406.83041 , 0.00111 , 2381.24321 },
 { 0.00148 , 400.18762 , 0.00116 , 2484.21594 },
 { 0.0016 , 363.68569 , 0.0012 , 2536.01662 },
 { 0.00174 , 378.3347 , 0.00127 , 2674.68182 },
 { 0.00199 , 377.42412 , 0.00136 , 2835.12286 },
 { 0.00237 , 300.00652 , 0.00146 , 2946.60819 },
 { 0.00262 , 266.74763 , 0.00154 , 3034.48115 },
 { 0.0028 , 252.69107 , 0.00163 , 3117.20084 },
 { 0.00312 , 205.72084 , 0.00172 , 3233.89966 },
 { 0.00351 , 183.14721 , 0.00184 , 3407.24634 },
 { 0.00386 , 155.88815 , 0.00195 , 3543.0365 },
 { 0.00432 , 95.74501 , 0.0021 , 3699.649 },
 { 0.00447 , 91.53841 , 0.00215 , 3793.02049 },
 { 0.00469 , 69.65309 , 0.0022 , 3854.74475 },
 { 0.00481 , 80.08054 , 0.00224 , 3915.99566 },
 { 0.00496 , 63.44023 , 0.00227 , 3959.82316 },
 { 0.0052 , 110.00485 , 0.00233 , 4204.84699 },
 { 0.00542 , 108.04172 , 0.00237 , 4276.08365 },
 { 0.00558 , 165.23727 , 0.00242 , 4387.12774 },
 { 0.00585 , 154.1053 , 0.00246 , 4452.87571 },
 { 0.006 , 176.84087 , 0.00251 , 4578.78112 },
 { 0.00621 , 169.06892 , 0.00256 , 4642.65467 },
 { 0.00641 , 157.49036 , 0.00261 , 4710.56167 },
 { 0.00664 , 148.93471 , 0.00267 , 4780.30368 },
 { 0.00713 , 199.24375 , 0.00279 , 5030.7157 },
 { 0.00752 , 210.01239 , 0.00288 , 5170.75293 },
 { 0.00816 , 195.86514 , 0.00303 , 5374.83851 },
 { 0.00883 , 352.16439 , 0.00315 , 5872.91562 },
 { 0.0092 , 354.5723 , 0.00324 , 6002.40178 },
 { 0.00958 , 393.60319 , 0.00331 , 6163.13111 },
 { 0.00999 , 420.30206 , 0.00341 , 6330.88665 },
 { 0.01063 , 529.24195 , 0.00356 , 6638.13056 },
 { 0.01118 , 538.52879 , 0.00367 , 6813.20389 },
 { 0.0117 , 651.23813 , 0.00378 , 7073.27347 },
 { 0.01218 , 713.798 , 0.00391 , 7264.41977 },
 { 0.01263 , 788.52303 , 0.00401 , 7464.35187 },
 { 0.01321 , 871.46329 , 0.00414 , 7686.68885 },
 { 0.01393 , 1078.68114 , 0.00427 , 8222.38307 },
 { 0.01459 , 1180.46989 , 0.00442 , 8469.27069 },
 { 0.01529 , 1309.93961 , 0.00459 , 8750.44432 },
 { 0.01597 , 1366.39052 , 0.00472 , 8961.97754 },
 { 0.01677 , 1627.17452 , 0.00492 , 9406.63273 },
 { 0.01762 , 1826.38865 , 0.00513 , 9784.70928 },
 { 0.01859 , 2010.00287 , 0.00531 , 10199.58953 },
 { 0.01963 , 2388.91757 , 0.00556 , 10786.82064 },
 { 0.0207 , 2683.3653 , 0.00582 , 11271.5243 },
 { 0.02178 , 2875.4906 , 0.00606 , 11694.10222 },
 { 0.0226 , 3178.16923 , 0.00631 , 12147.95242 },
 { 0.02418 , 3572.88801 , 0.00664 , 12808.92178 },
 { 0.02531 , 4062.37227 , 0.00695 , 13528.07213 },
 { 0.02709 , 4921.59728 , 0.00732 , 14860.00245 },
 { 0.02918 , 5592.29649 , 0.00779 , 15815.03822 },
 { 0.03107 , 6186.93245 , 0.00822 , 16685.69714 },
 { 0.03372 , 7376.13311 , 0.00884 , 18214.89132 },
 { 0.03768 , 9534.78915 , 0.00972 , 20431.29266 },
 { 0.04197 , 11906.09757 , 0.01063 , 22995.0997 },
 { 0.04691 , 15241.79652 , 0.01169 , 26309.5945 },
 { 0.05157 , 18904.29545 , 0.01275 , 29857.49766 },
 { 0.05953 , 27091.47553 , 0.01436 , 37027.81351 },
 { 0.07025 , 41522.27709 , 0.01637 , 49621.40625 },
 { 0.08343 , 67789.8618 , 0.01873 , 72068.47846 },
 { 0.11547 , 124265.9764 , 0.0215 , 123873.67566 },
 { 0.1338 , 210301.81305 , 0.02488 , 208511.43171 },
};
// clang-format on

// Golden boost of fixed-quantiser coding.
const uint8_t kFixedGoldenBoost[64] = {20, 22, 23, 23, 23, 24, 25, 26, 27, 27, 28, 28, 29, 29, 28, 28,
                                       28, 27, 27, 27, 26, 26, 26, 26, 25, 25, 25, 25, 24, 24, 23, 23,
                                       22, 21, 21, 20, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                                       8,  7,  6,  6,  5,  5,  4,  4,  4,  3,  3,  2,  1,  0,  0,  0};

// The key share of the inter target: the key history's sizes are bits, but
// the weighted sum below divides them by eight (the history's mean in bytes)
// and adds the mean key size in bytes, so the share is taken in bytes against
// a rate in bits, and the inter target comes out close to the average frame
// budget.  Kept as it is: a constant-rate stream measures closer to its rate
// with it, since its frames come in under their targets and the pull toward
// the optimal buffer level is weak above it; the share in bits leaves such a
// stream 11 to 14 % short over ten seconds.  A variable-rate stream (no pull
// until the level is negative) overshoots by about its key frames with it.
constexpr bool kKeyShareInBits = false;

// Returns a reference, so the learning functions change the stored factor in place. frame_type and
// golden_refresh must still describe the frame whose size is being learned. A golden refresh
// trains only golden_factor, which vp6e_estimate_bits applies on top of inter_correction.
double& applicable_factor(VP6EncoderInstance* e) {
  if (e->frame_type == VP6_FRAME_KEY) return e->rc.key_correction;
  if (e->golden_refresh) return e->rc.golden_factor;
  return e->rc.inter_correction;
}

// Mean vector size and the variances of the last decision's vectors (64-bit:
// n x sum of squares overflows 32 bits with many long vectors).
void motion_measures(const VP6EncoderInstance* e, uint32_t* mean, uint32_t* var_x, uint32_t* var_y) {
  // s[0] is the number of vectors, s[3] and s[4] are the sums per axis, and s[5] and s[6] the sums
  // of squares. Two x values 1 and 5 give n = 2, s[3] = 6, s[5] = 26 and a variance of (52 - 36) /
  // 4 = 4. With no vectors all three results stay 0.
  const int64_t* s = e->decision.mv_stats;
  *mean = *var_x = *var_y = 0;
  if (s[0] <= 0) return;
  const int64_t n = s[0];
  *mean = uint32_t(std::max(s[1], s[2]) / n);
  *var_x = uint32_t(std::max<int64_t>(0, (n * s[5] - s[3] * s[3]) / (n * n)));
  *var_y = uint32_t(std::max<int64_t>(0, (n * s[6] - s[4] * s[4]) / (n * n)));
}

}  // namespace

// Predicts the bits per block, not per frame, at index q. For an inter frame at index 0 with an
// error of 1000000, the line gives 1150 + 446 = 1596 bits; over 1600 blocks with factors of 1 that
// is just under 1. Key frames use their own line but the same inter_error.
double vp6e_estimate_bits(const VP6EncoderInstance* e, int32_t q) {
  q = std::clamp(q, 0, 63);
  const bool key = e->frame_type == VP6_FRAME_KEY;
  const double a = kSizeModel[q][key ? 2 : 0], b = kSizeModel[q][key ? 3 : 1];
  double f = key ? e->rc.key_correction : e->rc.inter_correction;
  if (!key && e->golden_refresh) f *= e->rc.golden_factor;
  const double blocks = e->all_blocks > 0 ? double(e->all_blocks) : 1.0;
  return (a * double(e->inter_error) + b) / blocks * f;
}

// Walks from the coarsest index to the first estimate above the target and takes whichever
// neighbour lies nearer, the finer one on a tie. With a target of 100, estimates of 90 and 104
// pick the second, while 90 and 115 pick the first. If no estimate passes the target, 63 stays; if
// index 0 already does, the result is 0.
void vp6e_regulate_q(VP6EncoderInstance* e, int64_t target_bits) {
  // Floating-point work follows, and on x86 the MMX registers overlap the x87 ones.
  vp6_clear_simd_state();
  // Scaled to one block, the unit vp6e_estimate_bits returns.
  const double t = double(target_bits) / (e->all_blocks > 0 ? double(e->all_blocks) : 1.0);
  double d = 10000;
  int32_t choice = 63;
  for (int32_t q = 0; q < 64; ++q) {
    const double p = vp6e_estimate_bits(e, q);
    if (p > t) {
      choice = p - t <= d ? q : std::max(q - 1, 0);
      break;
    }
    d = t - p;
  }
  vp6e_select_q(e, choice);
}

// Turns a wanted index into the one used and rebuilds the quantiser for it. The ceiling and floor
// are applied first, but a fixed quantiser replaces the result, and a key frame outside the second
// pass is clamped again to 20..60, so those cases can leave the rate limits.
void vp6e_select_q(VP6EncoderInstance* e, int32_t q) {
  VP6RateControl& rc = e->rc;
  q = q > rc.q_ceiling ? rc.q_ceiling : std::max(q, rc.active_floor);
  if (e->frame_type == VP6_FRAME_KEY) {
    if (rc.fixed_q >= 0) {
      const int32_t f = std::clamp(rc.fixed_q, 0, 63);
      int32_t boost = vp6_key_q_boost[f];
      // A key frame that arrives because the maximum distance was reached gets half the boost:
      // fixed_q 20 becomes 42 normally and 31 here.
      if (rc.since_key >= e->cfg.max_key_distance) boost /= 2;
      q = (f + boost) & 0xFF;
    } else if (e->cfg.pass_mode != VP6E_PASS_SECOND) {
      q = std::clamp(q, 20, 60);
    }
    // A key frame restarts the golden schedule and gives the motion measures starting values: a
    // mean of 6 for the interval of 8, or 12 for the interval of 4.
    e->golden_interval = e->golden_countdown = e->cfg.pass_mode == VP6E_PASS_SECOND ? 4 : 8;
    e->golden_boost = 0;
    e->golden_mean_mv = 48 / e->golden_interval;
    e->golden_motion = 12;
  } else if (rc.fixed_q >= 0) {
    const int32_t f = std::clamp(rc.fixed_q, 0, 63);
    q = f;
    // A fixed-quantiser stream decides its golden refreshes here, and only once the countdown has
    // run out.
    if (!e->cfg.disable_golden_boost && e->golden_countdown == 0) {
      const uint32_t* n = e->decision.mode_count;
      uint32_t s = 0;
      for (int m = 0; m < VP6_MODE_COUNT; ++m) s += n[m];
      if (s > 0) {
        // Macroblocks left after intra, new-vector and four-vector modes; v below also leaves out
        // the zero-vector mode. Of 400 with 120 in those three modes and 160 zero, w is 70 and v
        // is 30, which passes both share tests. The counts are parts of s, so the unsigned
        // subtraction cannot wrap.
        const uint32_t moving = s - n[VP6_MODE_INTRA] - n[VP6_MODE_INTER_NEW] - n[VP6_MODE_FOUR_MV];
        const uint32_t w = uint32_t(uint64_t(moving) * 100 / s);
        const uint32_t v = uint32_t(uint64_t(moving - n[VP6_MODE_INTER_ZERO]) * 100 / s);
        uint32_t mean, vx, vy;
        motion_measures(e, &mean, &vx, &vy);
        e->golden_motion = int32_t(std::min<uint32_t>(vx / 4 + vy / 4 + mean, 31));
        e->golden_mean_mv = int32_t(mean);
        // The boost needs small, even motion as well as the mode shares. At fixed_q 20 it adds 26,
        // for an index of 46.
        if (w > 50 && v > 25 && mean <= 16 && std::max(vx, vy) <= 36) {
          q = f + kFixedGoldenBoost[f];
          e->golden_refresh = 1;
        }
      }
    }
  }
  // The ceiling can be 64 when max_q_offset is 0, one past the tables, so this clamp is needed
  // even after the limits above.
  e->quant->index = std::clamp(q, 0, 63);
  vp6e_update_quantizer(e->quant);
}

// Learns from a coded frame by moving the factor a quarter of the way toward the observed error,
// at most 25 % up or 20 % down. With a target of 10000, 14000 bits give r = 140 and a factor times
// 1.10, while 6000 bits give times 0.90. Sizes within 99 to 101 % change nothing.
void vp6e_update_rate_correction(VP6EncoderInstance* e, uint32_t bits) {
  vp6_clear_simd_state();
  double& f = applicable_factor(e);
  const int64_t t = e->rc.frame_target;
  if (t <= 0) return;  // no target: nothing to learn from
  const uint32_t r = uint32_t(std::min<uint64_t>(uint64_t(bits) * 100 / uint64_t(t), UINT32_MAX));
  const int32_t q = e->quant->index;
  // At the floor, or at the ceiling in the branch below, the index may have been forced by the
  // limit rather than chosen by the model, so that miss is not learned. The factor stays bounded
  // by 10 above and 0.1 below.
  if (r > 101 && q > e->rc.active_floor) {
    const uint32_t a = std::min<uint32_t>(100 + (r - 100) / 4, 125);
    f = std::min(f * a / 100, 10.0);
  } else if (r < 99 && q < e->rc.q_ceiling) {
    const int32_t a = std::max<int32_t>(100 - int32_t(100 - r) / 4, 80);
    f = std::max(f * a / 100, 0.1);
  }
}

// A stronger step than vp6e_update_rate_correction, with no dead band: two fifths of the relative
// error is applied at once. Twice the target multiplies the factor by 1.4, and half the target by
// 0.8.
void vp6e_set_rate_correction(VP6EncoderInstance* e, uint32_t bits) {
  vp6_clear_simd_state();
  if (e->rc.frame_target <= 0) return;
  double& f = applicable_factor(e);
  f = f * (2.0 * bits / e->rc.frame_target + 3.0) / 5.0;
}

// Takes the key frames' share out of one second's bits and spreads the rest over its frames. A
// rate of 300000 at 30 frames, with a key target of 60000 every 120 frames, sets aside 15000 and
// returns 9500. The result is 1, not 0, when the keys use the whole rate.
int32_t vp6e_inter_target_for(int64_t rate, int32_t frame_rate, int32_t key_target, int32_t key_frequency) {
  if (frame_rate < 1) frame_rate = 1;
  if (key_frequency < 1) key_frequency = 1;
  const int64_t key_share = int64_t(frame_rate) * key_target / key_frequency;
  if (rate <= key_share) return 1;
  return int32_t(std::min<int64_t>((rate - key_share) / frame_rate, INT32_MAX));
}

// Sets frame_target and q_ceiling from the buffer state and hands back a floor for the index. That
// floor goes to *base_floor; rc.active_floor, which vp6e_select_q reads, is not written here.
void vp6e_inter_frame_target(VP6EncoderInstance* e, int32_t* base_floor) {
  VP6RateControl& rc = e->rc;
  const int64_t L = rc.buffer_level, C = rc.buffer_capped, O = rc.buffer_optimal;
  const int64_t t0 = rc.inter_target;
  // 64-bit: eight times the total bytes passes 32 bits after 512 MiB.
  const int64_t total_bits = 8 * rc.total_bytes;
  const int32_t qf = rc.quality_floor, avg = e->inter_q_average;
  int64_t t;
  int32_t q;
  // Either level below the optimum leads to saving bits. p is the shortfall in percent and half of
  // it comes off the target: O = 1000000 and C = 600000 give p = 39 and a target of 81 %. With a
  // constrained buffer, only a negative L makes p non-zero.
  if (C < O || L < O) {
    int64_t p = 0;
    if (e->cfg.constrained_buffer == 0 && C < O)
      p = (O - C) / (O / 100 + 1);
    else if (L < 0)
      p = total_bits > 0 ? (-L * 100) / total_bits : 100;
    p = std::clamp<int64_t>(p, 0, 100);
    t = (100 - p / 2) * t0 / 100;
    if (e->cfg.undershoot_pct >= 1 && e->cfg.undershoot_pct <= 100) t = t * e->cfg.undershoot_pct / 100;
    if (rc.buffer_floor_switch) {
      const int64_t x = e->cfg.constrained_buffer != 0 ? L : std::min(C, L);
      if (x >= O) {
        q = avg;
      } else if (x <= O / 4) {
        q = qf;
      } else {
        const int64_t span = std::max<int64_t>(3 * O / 4, 1);
        // The floor moves in a straight line from qf at a quarter of the optimal level to the
        // average index at the full level. With O = 1000, x = 625, qf = 10 and avg = 30 it is 20.
        // The max below matters when the average lies under qf.
        q = int32_t(qf + int64_t(avg - qf) * (x - O / 4) / span);
      }
      q = std::max(q, qf);
    } else {
      q = qf;
    }
  } else {
    if (L > O) {
      // The surplus is measured against all bits coded so far, so the same surplus counts for less
      // as the stream grows. The target rises by at most half, which it also does before anything
      // has been coded.
      const int64_t p = std::clamp<int64_t>(total_bits > 0 ? (L - O) * 100 / total_bits : 100, 0, 100);
      t = (p / 2 + 100) * t0 / 100;
    } else {
      t = t0;
    }
    q = rc.buffer_floor_switch ? avg : qf;
  }
  rc.q_ceiling = 64 - e->cfg.max_q_offset;
  // A floor above the ceiling is put one step below it, which leaves the quantiser search some
  // room.
  if (q > 64 - e->cfg.max_q_offset) q = 63 - e->cfg.max_q_offset;
  rc.frame_target = int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
  *base_floor = q;
}

// Run for a key frame: records its size and distance, then derives the inter target from the
// weighted history. The oldest entry drops out and the new one takes slot 4, the heaviest.
void vp6e_update_bit_accounting(VP6EncoderInstance* e, uint32_t bits) {
  VP6RateControl& rc = e->rc;
  const int64_t kc = std::max<int64_t>(rc.key_count, 1);
  const uint64_t m = uint64_t(std::max<int64_t>(e->frame_counter, 0) / kc);
  const uint64_t k = uint64_t(std::max<int64_t>(rc.key_bytes, 0) / kc);
  // Added after m and k were taken, so those means hold only what was counted before, and this key
  // frame enters through slot 4.
  rc.key_bytes += bits / 8;
  for (int i = 0; i < 4; ++i) {
    rc.key_sizes[i] = rc.key_sizes[i + 1];
    rc.key_distances[i] = rc.key_distances[i + 1];
  }
  rc.key_sizes[4] = int32_t(bits);
  rc.key_distances[4] = rc.since_key;
  const uint64_t s0 = uint32_t(rc.key_sizes[0]), s1 = uint32_t(rc.key_sizes[1]), s2 = uint32_t(rc.key_sizes[2]),
                 s3 = uint32_t(rc.key_sizes[3]), s4 = uint32_t(rc.key_sizes[4]);
  const uint64_t d0 = uint32_t(rc.key_distances[0]), d1 = uint32_t(rc.key_distances[1]),
                 d2 = uint32_t(rc.key_distances[2]), d3 = uint32_t(rc.key_distances[3]),
                 d4 = uint32_t(rc.key_distances[4]);
  uint64_t s = s0 / 8 + s1 / 4 + 3 * s2 / 8 + s3 / 2 + 5 * s4 / 8;
  s = kKeyShareInBits ? 8 * (s + k) : s + k;
  const uint64_t d = m + d0 + 2 * d1 + 3 * d2 + 4 * d3 + 5 * d4;
  const uint64_t s1x = s / 15, d1x = std::max<uint64_t>(d / 15, 1);
  const uint64_t f = uint64_t(std::max(rc.frame_rate, 1));
  // Key frames per 100 seconds; the factor of 100 keeps precision in integers. At 30 frames per
  // second and a distance of 120, u is 25, leaving 2975 inter frames to share the bits. With r =
  // 300000 and s1x = 7500 the target is 10021.
  const uint64_t u = f * 100 / d1x;
  const uint64_t r = uint64_t(std::max(rc.target_rate, 0));
  uint64_t t0 = 1;
  // Guards both the unsigned subtraction and the division: if the keys use up the rate, or every
  // frame is a key, t0 stays 1 and the next line lifts it to a third of the average frame budget.
  if (r * 100 > s1x * u && f * 100 != u) t0 = (r * 100 - s1x * u) / (f * 100 - u);
  t0 = std::max<uint64_t>(t0, uint32_t(rc.avg_frame_budget) / 3);
  rc.inter_target = int32_t(std::min<uint64_t>(t0, INT32_MAX));
  rc.since_key = 1;
  rc.last_key_bits = int32_t(bits);
}

void vp6e_update_bit_accounting(VP6EncoderInstance* e) { vp6e_update_bit_accounting(e, e->frame_bits); }

// Takes the final size in bits after a frame is coded. An inter frame trains its correction
// factor, while a key frame refreshes the inter target and leaves key_correction alone.
void vp6e_post_frame_accounting(VP6EncoderInstance* e, uint32_t bits) {
  VP6RateControl& rc = e->rc;
  const bool key = e->frame_type == VP6_FRAME_KEY;
  if (!key)
    vp6e_update_rate_correction(e, bits);
  else
    vp6e_update_bit_accounting(e, bits);
  rc.total_bytes += bits / 8;
  if (rc.buffer_model) {
    const int64_t t = rc.frame_target;
    // Tested before this frame's bits are taken off, so it sees the buffer as it stood when the
    // frame was coded. The flag is only raised here, never cleared.
    if (rc.allow_drop && !e->follower && rc.buffer_capped < rc.buffer_optimal && int64_t(bits) > 4 * t)
      rc.drop_flag = 1;
    // The number of whole targets this frame used, up to the limit: 35000 bits against 10000 allow
    // 3.
    e->drop_allowance = t > 0 ? int32_t(std::min<int64_t>(int64_t(bits) / t, rc.drop_limit)) : rc.drop_limit;
  }
  {
    rc.buffer_level += int64_t(rc.avg_frame_budget) - int64_t(bits);
    // With a peak rate the capped level fills faster but stops at the maximum. A budget of 10000
    // at 150 % and a frame of 12000 bits raise it by 3000, while buffer_level falls by 2000.
    if (e->cfg.peak_rate_pct != 0)
      rc.buffer_capped =
          std::min(rc.buffer_maximum,
                   rc.buffer_capped + int64_t(rc.avg_frame_budget) * e->cfg.peak_rate_pct / 100 - int64_t(bits));
    else
      rc.buffer_capped = rc.buffer_level;
  }
  if (key) rc.buffer_at_last_key = rc.buffer_capped;
  // Weighted 3 to 1 toward the past and rounded to nearest: 30 followed by 40 gives 33. A key
  // frame restarts it at its own index.
  rc.running_q = key ? e->quant->index : (3 * rc.running_q + e->quant->index + 2) / 4;
}

// A dropped frame costs no bits, so both levels just gain their budget, as in
// vp6e_post_frame_accounting with a size of 0. The correction factors, byte totals and running
// index stay as they were.
void vp6e_drop_update(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  rc.buffer_level += rc.avg_frame_budget;
  if (e->cfg.peak_rate_pct != 0)
    rc.buffer_capped =
        std::min(rc.buffer_maximum, rc.buffer_capped + int64_t(rc.avg_frame_budget) * e->cfg.peak_rate_pct / 100);
  else
    rc.buffer_capped = rc.buffer_level;
}
