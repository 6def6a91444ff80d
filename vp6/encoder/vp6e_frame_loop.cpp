// The frame loop: what each frame becomes (key frame, dropped frame, golden
// refresh or plain inter frame), the frame set-up and the frame core that
// codes, re-codes while the size estimate misses its bounds, adapts the scan
// order, packs and rotates the references.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_golden.h"

namespace {

// Band ends: the last rank of each of the 16 scan bands.
const uint8_t kBandEnds[16] = {1, 4, 10, 12, 15, 19, 21, 26, 28, 34, 36, 42, 48, 53, 57, 63};

// Resize ratios by level: h num, h den, v num, v den.
const uint8_t kResizeRatios[6][4] = {{1, 1, 1, 1}, {4, 5, 1, 1}, {4, 5, 4, 5},
                                     {3, 5, 4, 5}, {3, 5, 3, 5}, {1, 2, 1, 2}};

}  // namespace

// Marks each macroblock intra with a zero vector and sums their intra errors as the measure of a
// key frame. Both key frame paths store the sum as inter_error and intra_error alike, since no
// inter search is made.
uint32_t vp6e_key_frame_error(VP6EncoderInstance* e) {
  // A key frame decides no modes: the real-time speed adaptation of the next
  // inter frame reads this even spread of error measures in place of the
  // histogram an inter frame before the key frame left.
  std::fill(std::begin(e->md.cost_histogram), std::end(e->md.cost_histogram), uint32_t(e->all_blocks) / 4);
  // No mode or vector bits count for a key frame. The core adds this field to its size estimate,
  // so a value left by an inter frame would inflate it.
  e->decision.mode_mv_bits = 0;
  uint32_t total = 0;
  for (int32_t row = 0; row < e->mb_rows; ++row)
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      vp6e_point_blocks(e, row, col);
      vp6_set_mb(e->mb_info[vp6e_grid_pos(e, row, col)], VP6_MODE_INTRA, {0, 0});
      // Each macroblock adds between 100 and 20000, so flat content still counts and one extreme
      // block cannot dominate. The sum is therefore at least 100 times the number of macroblocks.
      total += std::clamp<uint32_t>(vp6e_intra_error(e) >> 8, 100, 20000);
    }
  return total;
}

// Turns a band per position into a coding order: position 0 first, then band by band, with
// ascending positions inside a band. Each position from 1 to 63 is appended once, by the band loop
// or by the tail, so n ends at 64. bands[0] is not read.
void vp6e_build_scan_order(VP6EncoderInstance* e, const uint8_t bands[64]) {
  int n = 0;
  e->coeff_order[n++] = 0;
  for (int band = 0; band < 16; ++band)
    for (int p = 1; p < 64; ++p)
      if (bands[p] == band) e->coeff_order[n++] = uint8_t(p);
  // Bands outside 0..15 would leave positions out: append them in order.
  if (n < 64)
    for (int p = 1; p < 64; ++p)
      if (bands[p] > 15) e->coeff_order[n++] = uint8_t(p);
  // scan_index is the inverse of coeff_order. idct_selector[i] holds the highest position among
  // the first i + 1 scan entries, plus one for versions above 6: an order starting 0, 1, 8, 2
  // gives 0, 1, 8, 8 before that addition.
  uint8_t largest = 0;
  for (int i = 0; i < 64; ++i) {
    e->scan_index[e->coeff_order[i]] = uint8_t(i);
    largest = std::max(largest, e->coeff_order[i]);
    e->idct_selector[i] = uint8_t(largest + (e->version > 6 ? 1 : 0));
  }
}

// Bands from the coefficient statistics of the last coding pass: positions
// ranked by their share of non-zero coefficients.
void vp6e_update_scan_order(VP6EncoderInstance* e) {
  uint32_t share[64];
  uint8_t rank[63];
  for (int p = 1; p < 64; ++p) {
    // pos_blocks counts the blocks seen and n those with a non-zero value here. The share runs
    // from 0 to 255: 50 of 200 blocks give 63. With no blocks counted it is 0, which avoids a
    // division by zero.
    const uint64_t n = e->stats.pos_nonzero[p], z = e->stats.pos_blocks - n;
    share[p] = z + n ? uint32_t(n * 255 / (z + n)) : 0;
    rank[p - 1] = uint8_t(p);
  }
  // The sort must be stable: positions with equal shares keep ascending order, so the same
  // statistics give the same bands.
  std::stable_sort(rank, rank + 63, [&](uint8_t a, uint8_t b) { return share[a] > share[b]; });
  // Ranks map to bands through the inclusive ends in kBandEnds: rank 1 gets band 0, ranks 2 to 4
  // band 1, ranks 5 to 10 band 2. The last end is 63, so band stops at 15.
  int band = 0;
  for (int r = 1; r <= 63; ++r) {
    while (r > kBandEnds[band]) ++band;
    e->coeff.scan_bands[rank[r - 1]] = uint8_t(band);
  }
  e->coeff.scan_bands[0] = 0;
}

namespace {

// A coding pass up to the tokens; the reconstruction follows once the frame
// core knows which pass is the last.
void coding_pass(VP6EncoderInstance* e) {
  // The counts restart with each pass; otherwise a re-code would add its tokens to those of the
  // rejected pass and distort the estimate and the scan order.
  vp6e_reset_token_stats(e);
  vp6e_analyse_frame_mbs(e);
  vp6_clear_simd_state();
}

}  // namespace

namespace {

// Filter limit and filter threshold of the prediction filters by quantiser.
constexpr auto make_filter_tables() {
  struct Tables {
    uint8_t limit[64], threshold[64];
  } t{};
  // Each pair is a value and its run length, and the runs of each list must add up to 64. Indices
  // 0 to 15 get limit 3 and 16 to 23 get limit 4. A longer list would write past the array, which
  // fails to compile because the table is built as a constant.
  const uint8_t lim[][2] = {{3, 16}, {4, 8}, {5, 8}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 8}, {11, 8}};
  const uint8_t thr[][2] = {{31, 8}, {16, 8}, {8, 8}, {4, 16}, {2, 8}, {1, 16}};
  int i = 0;
  for (const auto& r : lim)
    for (int k = 0; k < r[1]; ++k) t.limit[i++] = r[0];
  i = 0;
  for (const auto& r : thr)
    for (int k = 0; k < r[1]; ++k) t.threshold[i++] = r[0];
  return t;
}
constexpr auto kFilterTables = make_filter_tables();

// Size bounds of the frame being coded (bits).
void size_bounds(const VP6EncoderInstance* e, int64_t* upper, int64_t* lower) {
  const VP6RateControl& rc = e->rc;
  const int64_t t = rc.frame_target, a = rc.avg_frame_budget, c = rc.buffer_capped, o = rc.buffer_optimal;
  const int64_t p = e->cfg.peak_rate_pct;
  const bool model = rc.buffer_model != 0;
  if (e->frame_type == VP6_FRAME_KEY) {
    *upper = model && c >= o ? t * 14 / 8 : t * 10 / 8;
    *lower = 0;
  } else if (model && e->cfg.pass_mode != VP6E_PASS_SECOND) {
    // With a constrained buffer the upper bound is twice the larger of target and average budget,
    // and the configured peak rate is ignored. Otherwise the peak rate applies, but never below
    // 125 percent, or 150 percent once the buffer has reached its optimum.
    const bool constrained = e->cfg.constrained_buffer == 1;
    if (c < o) {
      *upper = constrained ? 2 * std::max(t, a) : t * std::max<int64_t>(p, 125) / 100;
      *lower = t * 3 / 8;
    } else {
      *upper = constrained ? 2 * std::max(t, a) : t * std::max<int64_t>(p, 150) / 100;
      *lower = constrained ? t * 4 / 8 : t * 5 / 8;
    }
  } else {
    *upper = t * 14 / 8;
    *lower = 0;
  }
}

}  // namespace

const uint8_t (&vp6_filter_limit)[64] = kFilterTables.limit;
const uint8_t (&vp6_filter_threshold)[64] = kFilterTables.threshold;

// Searches for a quantiser whose estimated size fits the bounds, then finishes the frame with the
// last pass. A larger index is treated as spending more bits, so low and high enclose the indices
// still open and each miss moves one of them past the index just tried.
int32_t vp6e_encode_frame_core(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  const bool key = e->frame_type == VP6_FRAME_KEY;
  int64_t upper, lower;
  size_bounds(e, &upper, &lower);
  const int32_t ceiling = std::min(rc.q_ceiling, 60);
  int32_t low = key ? std::max(rc.active_floor, 20) : rc.active_floor;
  int32_t high = ceiling;

  vp6e_take_transforms(e);
  coding_pass(e);
  // This path codes once and leaves estimate at 0, so further down a profile 0 frame selects
  // Huffman tokens only through huffman_override.
  const bool one_pass = e->cfg.speed_level == VP6E_SPEED_REALTIME && rc.buffer_model;
  int64_t estimate = 0;
  if (!one_pass) {
    // Each re-code narrows the range the bounds leave; the cap only guards
    // against a model that would keep the quantiser moving.
    for (int codings = 1;; ++codings) {
      // mode_mv_bits is kept in 64ths of the unit used by the token costs, hence the division.
      estimate = int64_t(vp6e_estimate_token_costs(e)) + e->decision.mode_mv_bits / 64;
      const int32_t q = e->quant->index;
      if (q == rc.active_floor && rc.active_floor > rc.quality_floor && estimate > upper) {
        const int64_t o = upper > 0 ? (estimate - upper) * 100 / upper : 100 * 6 * 64;
        const int64_t steps = std::max<int64_t>((o + 5) / 6, 1);
        rc.active_floor = int32_t(std::max<int64_t>(rc.quality_floor, rc.active_floor - steps));
        low = key ? std::max(rc.active_floor, 20) : rc.active_floor;
      }
      // Accepts a size within the bounds, or a miss that the remaining range cannot correct
      // because q is already at its end.
      if ((estimate <= upper || q <= low) && (estimate >= lower || q >= high)) break;
      if (estimate > upper) {
        // The corrected rate model proposes the next index, but it may go at most halfway to low
        // and must end below q. With q at 40 and low at 20, a proposal of 25 becomes 30 and one of
        // 45 becomes 39.
        const int32_t mid = (q + low) / 2;
        high = std::max(q - 1, 0);
        vp6e_update_rate_correction(e, uint32_t(std::min<int64_t>(estimate, UINT32_MAX)));
        vp6e_regulate_q(e, key ? upper : rc.frame_target);
        if (e->quant->index < mid)
          vp6e_select_q(e, mid);
        else if (e->quant->index > high)
          vp6e_select_q(e, high);
      } else {
        // The mirrored step for a frame that is too small: with q at 30 and high at 60, the next
        // index stays within 31 to 45.
        const int32_t mid = (q + high + 1) / 2;
        low = std::min(q + 1, 63);
        vp6e_update_rate_correction(e, uint32_t(std::min<int64_t>(estimate, UINT32_MAX)));
        vp6e_regulate_q(e, rc.frame_target);
        if (e->quant->index < low)
          vp6e_select_q(e, low);
        else if (e->quant->index > mid)
          vp6e_select_q(e, mid);
      }
      // An unchanged index would only repeat the pass just made.
      if (e->quant->index == q) break;
      coding_pass(e);
      // Checked after the pass, so at most sixteen re-codes follow the first coding and the tokens
      // always belong to the current index.
      if (codings >= 16) break;
    }
  }
  if (e->width_flag && !e->cfg.fixed_scan_order && e->cfg.speed_level != VP6E_SPEED_REALTIME) {
    // A new scan order changes the tokens only: the quantised blocks of the
    // last pass are tokenised again, as a full coding pass would.  An order
    // the pass already used would give the same tokens again.
    uint8_t used[64];
    // The order is saved first because vp6e_build_scan_order overwrites coeff_order in place. The
    // statistics read here come from the accepted pass of this very frame.
    std::memcpy(used, e->coeff_order, sizeof used);
    vp6e_update_scan_order(e);
    vp6e_build_scan_order(e, e->coeff.scan_bands);
    if (std::memcmp(used, e->coeff_order, sizeof used) != 0) {
      vp6e_reset_token_stats(e);
      vp6e_retokenise_frame_mbs(e);
    }
  }
  vp6e_reconstruct_frame_mbs(e);
  vp6_clear_simd_state();
  if (e->profile == 0) e->huffman_tokens = e->huffman_override >= 0 ? e->huffman_override : estimate > 72000;
  vp6e_pack_frame(e);

  // The new reconstruction becomes the last-frame reference, and the old reference buffer is
  // reused for the next reconstruction. The border extension and the golden copy read e->last, so
  // they must come after the swap.
  std::swap(e->recon, e->last);
  vp6e_extend_frame_borders(e->last);
  if (key || e->golden_refresh) vp6e_copy_frame(reinterpret_cast<const VP6InputImage*>(e->last), e->golden);
  vp6_clear_simd_state();
  vp6e_build_mv_cost_tables(e);
  vp6e_build_mode_cost_tables(e);
  return 0;
}

// Prepares the scan order, codes the frame and then books its size. The adaptive bands come from
// statistics left by the previously coded frame, so they must be derived before the first coding
// pass resets those. Narrow frames, a fixed scan order and the start of the stream use the default
// bands.
void vp6e_setup_frame(VP6EncoderInstance* e) {
  if (e->frame_type == VP6_FRAME_KEY) std::memcpy(e->coeff.sent_scan_bands, vp6_default_scan_bands, 64);
  if (e->frame_counter > 1 && !e->cfg.fixed_scan_order && e->width_flag)
    vp6e_update_scan_order(e);
  else
    std::memcpy(e->coeff.scan_bands, vp6_default_scan_bands, 64);
  vp6e_build_scan_order(e, e->coeff.scan_bands);
  vp6e_encode_frame_core(e);
  vp6e_post_frame_accounting(e, e->frame_bits);
}

// Checks the request before anything is touched. Once an allocation has failed, e->failed makes
// every later call return VP6E_ERR_FAILED.
int32_t vp6e_change_frame_size(VP6EncoderInstance* e, int32_t width, int32_t height) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed) return VP6E_ERR_FAILED;
  if (width <= 0 || height <= 0 || width > VP6E_MAX_DIMENSION || height > VP6E_MAX_DIMENSION) return VP6E_ERR_SIZE;
  return vp6e_rebuild_coded_size(e, width, height);
}

int32_t vp6e_rebuild_coded_size(VP6EncoderInstance* e, int32_t width, int32_t height) {
  // Rounds up to whole macroblocks of 16: 322 becomes 336, while 320 stays.
  e->coded_width = (width + 15) & ~15;
  e->coded_height = (height + 15) & ~15;
  // The calls run in this order and stop at the first failure. The cleanup then releases the
  // size-dependent buffers, so no half-built set stays in use.
  if (!vp6e_set_frame_size(e) || !vp6e_alloc_mb_buffers(e) || !vp6e_alloc_frame_buffers(e)) {
    vp6e_free_frame_size_buffers(e);
    e->failed = 1;
    return VP6E_ERR_MEMORY;
  }
  // Nothing may predict from the new, empty references.
  e->forced_key = 1;
  vp6e_init_motion_search(e);
  return VP6E_OK;
}

// Internal scaling at a key frame: the coded size follows the ratios.
int32_t vp6e_set_scaling_mode(VP6EncoderInstance* e) {
  uint32_t hn, hd, vn, vd;
  if (e->control_scaling) {
    hn = e->scale_h_num;
    hd = e->scale_h_den;
    vn = e->scale_v_num;
    vd = e->scale_v_den;
  } else {
    // A level outside the table falls back to level 0, the unscaled ratio.
    const int32_t level = e->rc.resize_level >= 0 && e->rc.resize_level <= 5 ? e->rc.resize_level : 0;
    hn = kResizeRatios[level][0];
    hd = kResizeRatios[level][1];
    vn = kResizeRatios[level][2];
    vd = kResizeRatios[level][3];
  }
  const int32_t w = e->coded_width, h = e->coded_height;
  // The denominators go first in this call, unlike in the table. A result of zero or more is the
  // key target, not a status, so only negative values are errors.
  const int32_t r = vp6e_set_scaled_size(e, hd, hn, vd, vn);
  if (r < 0) return r;
  if (e->coded_width != w || e->coded_height != h) e->forced_key = 0;  // this very frame is the key frame
  return VP6E_OK;
}

// Applies a scaling ratio, reallocating only if the coded size changes, reloads the source at that
// size and recomputes the key target. It returns that target on success and a negative code on
// failure.
int32_t vp6e_set_scaled_size(VP6EncoderInstance* e, uint32_t h_den, uint32_t h_num, uint32_t v_den, uint32_t v_num) {
  // Only ratios the configured size holds are taken (the frame buffers and
  // the caller's output were sized from it); those the configuration and the
  // resize levels give always are.
  if (h_den > INT32_MAX || h_num > INT32_MAX || v_den > INT32_MAX || v_num > INT32_MAX ||
      vp6e_check_scaling(e->config_width, e->config_height, int32_t(h_num), int32_t(h_den), int32_t(v_num),
                         int32_t(v_den), false, nullptr) != VP6E_OK)
    return VP6E_ERR_PARAM;
  e->scale_h_num = h_num;
  e->scale_h_den = h_den;
  e->scale_v_num = v_num;
  e->scale_v_den = v_den;
  const int32_t iw = e->input_width, ih = e->input_height;
  const int32_t sw = int32_t(vp6e_scaled_coded_size(iw, h_num, h_den));
  const int32_t sh = int32_t(vp6e_scaled_coded_size(ih, v_num, v_den));
  if (sw != e->coded_width || sh != e->coded_height) {
    const int32_t r = vp6e_change_frame_size(e, sw, sh);
    if (r != VP6E_OK) return r;
  }
  vp6e_load_input_frame(e, 1);
  // The key budget shrinks with the sum of width and height, not with the area: 640x480 coded as
  // 512x384 keeps 896/1120, so a budget of 100000 becomes 80000. The result is capped at half of
  // target_rate.
  const int64_t kt = int64_t(sw + sh) * e->rc.key_budget / (int64_t(iw) + ih);
  e->rc.key_target = int32_t(std::min<int64_t>(e->rc.target_rate / 2, kt));
  return e->rc.key_target;
}

namespace {

int32_t load_key_source(VP6EncoderInstance* e, bool scaling) {
  // Exactly one branch loads the picture: the scaling path does so itself through
  // vp6e_set_scaled_size, after the buffers have their new size.
  if (scaling) return vp6e_set_scaling_mode(e);
  vp6e_load_input_frame(e, 1);
  return VP6E_OK;
}

// The steps every key frame after the first shares: floor, resize level,
// source, counters, intra error and the key quantiser.
int32_t key_frame_steps(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  rc.active_floor = rc.quality_floor;
  if (rc.buffer_model && e->cfg.pass_mode != VP6E_PASS_SECOND) {
    // The level moves by at most one per key frame. It goes up, towards a smaller picture, only if
    // the buffer is low and no fuller than at the last key frame. It goes down if the buffer
    // exceeds 110 percent of its optimum, or is above buffer_resize_up and has not fallen since
    // that key frame.
    const int64_t c = rc.buffer_capped;
    if (c < rc.buffer_resize_down && c <= rc.buffer_at_last_key)
      rc.resize_level = std::min(rc.resize_level + 1, 5);
    else if (c > rc.buffer_optimal * 110 / 100 || (c > rc.buffer_resize_up && c >= rc.buffer_at_last_key))
      rc.resize_level = std::max(rc.resize_level - 1, 0);
  }
  const int32_t r =
      load_key_source(e, (e->cfg.auto_resize && rc.resize_level != rc.last_key_resize_level) || e->control_scaling);
  if (r != VP6E_OK) return r;
  rc.key_count += 1;
  // Taken after the source is loaded, since scaling may have changed key_target. width_flag
  // likewise needs the final coded width.
  rc.frame_target = rc.key_target;
  e->width_flag = e->coded_width >= 480 ? 1 : 0;
  rc.drops_in_a_row = 0;
  e->drop_allowance = 0;
  e->frame_type = VP6_FRAME_KEY;
  e->inter_error = e->intra_error = vp6e_key_frame_error(e);
  vp6_clear_simd_state();
  rc.key_correction = 1.0;
  if (e->cfg.pass_mode != VP6E_PASS_SECOND || e->distance_key) {
    // The running quantiser plus a boost from the table sets the key quality. A key frame caused
    // only by distance gets half the boost.
    const int32_t running = std::clamp(rc.running_q, 0, 63);
    int32_t boost = vp6_key_q_boost[running];
    if (e->distance_key) boost /= 2;
    vp6e_select_q(e, running + boost);
  } else {
    // In the second pass the model is asked twice: for the index at the plain inter target and at
    // the boosted one. A key_boost of 8 turns 20000 into 30000. The gain between the two is used,
    // but limited by the table entry. frame_target keeps the boosted value, from which the core
    // derives its size bounds.
    const int64_t t0 = rc.inter_target;
    rc.frame_target = rc.inter_target;
    vp6e_regulate_q(e, t0);
    const int32_t q0 = e->quant->index;
    rc.frame_target = int32_t(std::min<int64_t>(t0 + t0 * e->tp.key_boost / 16, INT32_MAX));
    vp6e_regulate_q(e, rc.frame_target);
    const int32_t q1 = e->quant->index;
    vp6e_select_q(e, q0 + std::min<int32_t>(vp6_key_q_boost[std::clamp(q0, 0, 63)], q1 - q0));
  }
  vp6e_setup_frame(e);
  rc.last_key_resize_level = rc.resize_level;
  return VP6E_OK;
}

}  // namespace

// Codes the first key frame. There is no history yet, so the five key frame sizes and distances
// are seeded with the expected values, and the quantiser comes from the rate model instead of
// running_q.
int32_t vp6e_encode_key_frame(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  e->decision.mb_count = e->decision.mv_mb_count = 0;
  if (!e->cfg.auto_key_frames) e->cfg.max_key_distance = rc.key_frequency;
  rc.key_count = 1;
  for (int i = 0; i < 5; ++i) {
    rc.key_sizes[i] = rc.key_target;
    rc.key_distances[i] = e->cfg.max_key_distance;
  }
  rc.since_key = 1;
  rc.key_bytes = 0;
  const int32_t r = load_key_source(e, (e->cfg.auto_resize && rc.resize_level != 0) || e->control_scaling);
  if (r != VP6E_OK) return r;
  e->frame_type = VP6_FRAME_KEY;
  e->width_flag = e->coded_width >= 480 ? 1 : 0;
  // Computed after the source is loaded because scaling may have lowered key_target, which is an
  // input here.
  rc.inter_target = vp6e_inter_target_for(rc.target_rate, rc.frame_rate, rc.key_target, rc.key_frequency);
  rc.drops_in_a_row = 0;
  e->drop_allowance = 0;
  e->inter_error = e->intra_error = vp6e_key_frame_error(e);
  vp6_clear_simd_state();
  rc.frame_target = rc.key_target;
  vp6e_regulate_q(e, rc.key_target);
  vp6e_setup_frame(e);
  return VP6E_OK;
}

int32_t vp6e_encode_forced_key_frame(VP6EncoderInstance* e) { return key_frame_steps(e); }

namespace {

// The golden-frame analysis of an inter frame: motion statistics of the
// previous decision, and the refresh, boost or payback of the target.
void golden_analysis(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  VP6FirstPassStats& st = e->tp.current;
  const uint32_t* n = e->decision.mode_count;
  const int64_t m = e->mb_total;
  int64_t new_motion = 0;
  if (m > 0) {
    // Leaves out intra macroblocks and those with newly searched vectors; new_motion then also
    // drops the zero-vector modes. With 300 macroblocks, 100 of them in the three excluded modes
    // and 100 in the zero modes, pct_motion is 66 and new_motion is 33.
    const int64_t moving = m - n[VP6_MODE_INTRA] - n[VP6_MODE_INTER_NEW] - n[VP6_MODE_FOUR_MV];
    new_motion = std::max<int64_t>(0, (moving - n[VP6_MODE_INTER_ZERO] - n[VP6_MODE_GOLDEN_ZERO]) * 100 / m);
    st.pct_motion = double(std::max<int64_t>(0, moving * 100 / m));
    st.pct_new_motion = double(new_motion);
  }
  int64_t motion, vx, vy;
  vp6e_motion_measures(e->decision.mv_stats, &motion, &vx, &vy);
  const int64_t combined =
      motion > 0 || vx > 0 || vy > 0 ? std::min<int64_t>(int64_t(double(vx + vy) * 0.25 + double(motion)), 31) : 0;
  st.motion = double(motion);
  st.var_x = double(vx);
  st.var_y = double(vy);
  e->golden_mean_mv = int32_t(motion);
  e->golden_motion = int32_t(combined);

  int64_t t = rc.frame_target;
  // The interval is read before a refresh may replace golden_interval, so this frame's boost is
  // computed with the old value.
  const int64_t interval = e->golden_interval;
  if (e->cfg.pass_mode == VP6E_PASS_SECOND) {
    if (e->golden_refresh)
      t = vp6e_golden_boosted(t, interval, e->golden_boost);
    else if (e->golden_countdown)
      t = vp6e_golden_payback(t, interval, e->golden_boost);
  } else if (e->golden_countdown) {
    t = vp6e_golden_payback(t, interval, e->golden_boost);
  } else {
    // The inter error is raised to at least 1 for the division. The intra to inter ratio is then
    // weighted by new_motion: errors of 300000 and 100000 give 300, and with 40 percent new motion
    // 120 goes into the boost.
    const uint64_t inter = std::max<uint32_t>(e->previous_inter_error, 1);
    const uint64_t r = uint64_t(e->previous_intra_error) * 100 / inter;
    e->golden_boost = vp6e_golden_boost(r * uint64_t(new_motion) / 100, e->golden_usage / 8, rc.running_q);
    if (new_motion > 25 && motion <= 16) {
      e->golden_refresh = 1;
      t = vp6e_golden_boosted(t, interval, e->golden_boost);
      e->golden_interval = vp6e_golden_interval(motion);
    }
  }
  rc.frame_target = int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// The scene-change test of step 9: a frame whose intra error stands near its
// inter error, unless both errors stayed close to the previous frame's.
bool scene_change(const VP6EncoderInstance* e, uint32_t inter, uint32_t intra) {
  const int64_t m = e->mb_total;
  const int64_t divisor = std::max<int64_t>((2 * m) / 3, 1);  // a one-macroblock frame gives 0
  // The busy share is measured against two thirds of the frame, so it can reach about 150: with
  // 300 macroblocks, 150 busy ones give 75.
  const int64_t s = int64_t(e->decision.busy_mb_count) * 100 / divisor;
  const int64_t ei = inter, ea = intra;
  if (!(s > e->cfg.key_frame_threshold && e->rc.since_key > e->cfg.min_key_distance && ea < 2 * ei &&
        ea < ei + 2000 * m))
    return false;
  const int64_t pi = std::max<uint32_t>(e->previous_inter_error, 1),
                pa = std::max<uint32_t>(e->previous_intra_error, 1);
  // Steady means that both errors lie within 40 percent of the previous frame's and intra is still
  // at least 1.2 times inter. Such a frame stays an inter frame even though the tests above
  // matched.
  const bool steady = std::abs(ei - pi) * 100 / pi <= 40 && std::abs(pa - ea) * 100 / pa <= 40 && 5 * ea >= 6 * ei;
  return !steady;
}

void prediction_filter_settings(VP6EncoderInstance* e) {
  const VP6DecisionStats& ds = e->decision;
  // Ten times the ratio of intra to inter error in moving macroblocks, so 25 means 2.5. Without
  // any inter error it is 10, which selects the strongest value of u, 31.
  const uint64_t r = ds.moving_inter_error == 0 ? 10 : uint64_t(ds.moving_intra_error) * 10 / ds.moving_inter_error;
  const int32_t q = std::clamp(e->golden_countdown ? e->golden_q : e->quant->index, 0, 63);
  e->filter_mode = 2;
  const int32_t a = e->cfg.sensitivity_a, b = e->cfg.sensitivity_b;
  const int32_t u = r < 15    ? 31
                    : r < 20  ? b + 16
                    : r < 40  ? b + 8
                    : r < 60  ? b + 4
                    : r < 80  ? b + 2
                    : r < 100 ? b + 1
                              : b;
  const int32_t a2 = r >= 80 ? a + 1 : a;
  e->filter_selection = uint8_t(std::min<int32_t>(a2, kFilterTables.limit[q]));
  // The table sets a minimum for the threshold and 31 is the maximum. With r at 45 and b at 10, u
  // is 14; index 20 has 8 in the table and keeps 14, while index 5 raises it to 31.
  e->filter_threshold = u > 31 ? 31 : std::max<int32_t>(u, kFilterTables.threshold[q]);
}

}  // namespace

// Decides in a fixed order whether the frame is dropped, becomes a key frame through distance, or
// becomes one through a scene change. Only a frame that passes all three is coded as an inter
// frame. The drop test comes first, so even a frame due as a key frame can be dropped.
int32_t vp6e_encode_inter_frame(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  e->distance_key = 0;
  vp6e_load_input_frame(e, 0);
  const int32_t positions = e->mb_cols_stored * e->mb_rows_stored;
  for (int32_t i = 0; i < positions; ++i)
    for (int b = 1; b < 5; ++b) e->mb_info[i].word[b] &= ~0xFFFFFu;
  e->frame_type = VP6_FRAME_INTER;

  // Kept local until the frame's fate is known, because key_frame_steps sets active_floor from
  // quality_floor itself.
  int32_t base_floor;
  if (rc.buffer_model) {
    vp6e_inter_frame_target(e, &base_floor);
  } else {
    rc.frame_target = rc.inter_target;
    base_floor = rc.quality_floor;
  }

  bool drop = false;
  if (rc.allow_drop && rc.buffer_model && !e->follower) {
    const int64_t c = rc.buffer_capped;
    // Less than one average frame in the buffer always drops. Between that and buffer_drop, frames
    // drop only until drops_in_a_row reaches the allowance.
    drop = c < int64_t(rc.avg_frame_budget) || (c < rc.buffer_drop && rc.drops_in_a_row < e->drop_allowance);
  }
  // An explicit request works even with allow_drop off, but it does not apply to a follower.
  if (rc.drop_flag && !e->follower) drop = true;
  if (drop) {
    rc.active_floor = base_floor;
    vp6e_drop_update(e);
    rc.drop_flag = 0;
    ++rc.drops_in_a_row;
    e->frame_bits = 0;
    return VP6E_OK;
  }

  if (e->cfg.auto_key_frames && !e->follower && rc.since_key >= e->cfg.max_key_distance) {
    e->distance_key = 1;
    return key_frame_steps(e);
  }
  rc.active_floor = base_floor;
  vp6_clear_simd_state();

  if (!e->cfg.disable_golden_boost && rc.buffer_model && e->quant->index < 60 && e->golden_interval <= rc.since_key)
    golden_analysis(e);

  // The modes need a quantiser before their own cost is known, so the bits of the previous
  // decision stand in. The second call further down repeats the choice after the mode decision.
  vp6e_regulate_q(e, int64_t(rc.frame_target) - e->decision.mode_mv_bits / 64);
  uint32_t inter = 0, intra = 0;
  vp6e_pick_frame_modes(e, &inter, &intra);
  e->inter_error = inter;
  e->intra_error = intra;

  // This test needs the errors just measured, so the mode decision is already done. Choosing a key
  // frame discards it: key_frame_steps marks the macroblocks intra and clears mode_mv_bits.
  if (e->cfg.auto_key_frames && !e->follower && e->cfg.pass_mode < VP6E_PASS_SECOND && scene_change(e, inter, intra))
    return key_frame_steps(e);

  rc.since_key += 1;
  vp6_clear_simd_state();
  const uint32_t* n = e->decision.mode_count;
  if (e->mb_total > 0) {
    const int64_t golden = int64_t(n[VP6_MODE_GOLDEN_ZERO]) + n[VP6_MODE_GOLDEN_NEW] + n[VP6_MODE_GOLDEN_NEAREST] +
                           n[VP6_MODE_GOLDEN_NEAR];
    const int32_t pct = int32_t(golden * 100 / e->mb_total);
    e->tp.current.pct_golden = pct;
    // A decaying sum that settles at about eight times the percentage: a constant 10 percent holds
    // it at 80. golden_analysis therefore divides it by 8.
    e->golden_usage = pct + (7 * e->golden_usage + 4) / 8;
  }
  vp6e_regulate_q(e, int64_t(rc.frame_target) - e->decision.mode_mv_bits / 64);
  rc.drops_in_a_row = 0;
  // Runs after the last quantiser choice made here, since the tables are indexed by it, and before
  // the frame is coded.
  if (e->version > 7) prediction_filter_settings(e);
  vp6e_setup_frame(e);
  return VP6E_OK;
}
