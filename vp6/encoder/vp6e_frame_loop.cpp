// The key-frame paths of the frame loop, the frame set-up and the frame core
// that codes, packs and rotates the references.  The inter-frame path (mode
// decision, motion search, drops, golden analysis) and the rate control's
// re-coding loop build on vp6e_setup_frame and vp6e_encode_frame_core.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

// Key quantiser boost by running quantiser.
const uint8_t kKeyBoost[64] = {22, 24, 26, 26, 26, 26, 27, 28, 28, 27, 27, 26, 26, 25, 25, 24,
                               24, 23, 23, 22, 22, 21, 21, 20, 20, 19, 18, 18, 17, 16, 16, 15,
                               15, 14, 14, 13, 13, 13, 12, 12, 12, 12, 12, 11, 11, 11, 10, 9,
                               8,  7,  7,  6,  5,  4,  3,  2,  1,  1,  0,  0,  0,  0,  0,  0};

// Fixed-quantiser golden boost.
const uint8_t kFixedGoldenBoost[64] = {20, 22, 23, 23, 23, 24, 25, 26, 27, 27, 28, 28, 29, 29, 28, 28,
                                       28, 27, 27, 27, 26, 26, 26, 26, 25, 25, 25, 25, 24, 24, 23, 23,
                                       22, 21, 21, 20, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                                       8,  7,  6,  6,  5,  5,  4,  4,  4,  3,  3,  2,  1,  0,  0,  0};

// Band ends: the last rank of each of the 16 scan bands.
const uint8_t kBandEnds[16] = {1, 4, 10, 12, 15, 19, 21, 26, 28, 34, 36, 42, 48, 53, 57, 63};

// Resize ratios by level: h num, h den, v num, v den.
const uint8_t kResizeRatios[6][4] = {{1, 1, 1, 1}, {4, 5, 1, 1}, {4, 5, 4, 5},
                                     {3, 5, 4, 5}, {3, 5, 3, 5}, {1, 2, 1, 2}};

// Mean vector size and the variances of the last decision's vectors.
void motion_measures(const VP6EncoderInstance* e, uint32_t* mean, uint32_t* var_x, uint32_t* var_y) {
  const int64_t* s = e->decision.mv_stats;
  *mean = *var_x = *var_y = 0;
  if (s[0] <= 0) return;
  const int64_t n = s[0];
  *mean = uint32_t(std::max(s[1], s[2]) / n);
  *var_x = uint32_t((n * s[5] - s[3] * s[3]) / (n * n));
  *var_y = uint32_t((n * s[6] - s[4] * s[4]) / (n * n));
}

}  // namespace

void vp6e_select_q(VP6EncoderInstance* e, int32_t q) {
  VP6RateControl& rc = e->rc;
  const int32_t ceiling = 64 - e->cfg.max_q_offset;
  q = q > ceiling ? ceiling : std::max(q, rc.active_floor);
  if (e->frame_type == 0) {
    if (rc.fixed_q >= 0) {
      const int32_t f = rc.fixed_q;
      int32_t boost = kKeyBoost[f];
      if (rc.since_key >= e->cfg.max_key_distance) boost /= 2;
      q = (f + boost) & 0xFF;
    } else if (e->cfg.pass_mode != 2) {
      q = std::clamp(q, 20, 60);
    }
    e->golden_interval = e->golden_countdown = e->cfg.pass_mode == 2 ? 4 : 8;
    e->golden_boost = 0;
    e->golden_mean_mv = 48 / e->golden_interval;
    e->golden_motion = 12;
  } else if (rc.fixed_q >= 0) {
    const int32_t f = rc.fixed_q;
    q = f;
    if (!e->cfg.disable_golden_boost && e->golden_countdown == 0) {
      const uint32_t* n = e->decision.mode_count;
      uint32_t s = 0;
      for (int m = 0; m < 10; ++m) s += n[m];
      if (s > 0) {
        const uint32_t moving = s - n[1] - n[2] - n[7];
        const uint32_t w = moving * 100 / s;
        const uint32_t v = (moving - n[0]) * 100 / s;
        uint32_t mean, vx, vy;
        motion_measures(e, &mean, &vx, &vy);
        e->golden_motion = int32_t(std::min<uint32_t>(vx / 4 + vy / 4 + mean, 31));
        e->golden_mean_mv = int32_t(mean);
        if (w > 50 && v > 25 && mean <= 16 && std::max(vx, vy) <= 36) {
          q = f + kFixedGoldenBoost[f];
          e->golden_refresh = 1;
        }
      }
    }
  }
  e->quant->index = std::clamp(q, 0, 63);
  vp6e_update_quantizer(e->quant, e->version);
}

uint32_t vp6e_key_frame_error(VP6EncoderInstance* e) {
  e->decision.mode_mv_bits = 0;
  uint32_t total = 0;
  const int32_t w = e->coded_width;
  for (int32_t row = 0; row < e->mb_rows; ++row)
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      VP6MbInfo& info = e->mb_info[vp6e_grid_pos(e, row, col)];
      vp6_set_mb(info, VP6_MODE_INTRA, {0, 0});
      const uint8_t* src = e->source.y + ptrdiff_t(row) * 16 * w + col * 16;
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v += vp6_variance8x8(src + ptrdiff_t(b >> 1) * 8 * w + (b & 1) * 8, w);
      const uint32_t err = v >> 8;
      total += std::clamp<uint32_t>(err, 100, 20000);
    }
  return total;
}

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
  uint8_t largest = 0;
  for (int i = 0; i < 64; ++i) {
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
    const uint64_t z = e->stats.pos_zero[p], n = e->stats.pos_nonzero[p];
    share[p] = z + n ? uint32_t(n * 255 / (z + n)) : 0;
    rank[p - 1] = uint8_t(p);
  }
  std::stable_sort(rank, rank + 63, [&](uint8_t a, uint8_t b) { return share[a] > share[b]; });
  int band = 0;
  for (int r = 1; r <= 63; ++r) {
    while (r > kBandEnds[band]) ++band;
    e->coeff.scan_bands[rank[r - 1]] = uint8_t(band);
  }
  e->coeff.scan_bands[0] = 0;
}

namespace {

void coding_pass(VP6EncoderInstance* e) {
  vp6e_reset_token_stats(e);
  vp6e_encode_frame_mbs(e);
  vp6_clear_simd_state();
}

}  // namespace

int32_t vp6e_encode_frame_core(VP6EncoderInstance* e) {
  coding_pass(e);
  const bool one_pass = e->cfg.speed_level == 2 && e->rc.buffer_model;
  uint32_t estimate = 0;
  if (!one_pass) estimate = vp6e_estimate_token_costs(e) + e->decision.mode_mv_bits / 64;
  if (e->width_flag && !e->cfg.fixed_scan_order && !one_pass) {
    vp6e_update_scan_order(e);
    vp6e_build_scan_order(e, e->coeff.scan_bands);
    coding_pass(e);
  }
  if (e->profile == 0) e->huffman_tokens = e->huffman_override >= 0 ? e->huffman_override : estimate > 72000;
  vp6e_pack_frame(e);

  std::swap(e->recon, e->last);
  vp6e_extend_frame_borders(e->last);
  if (e->frame_type == 0 || e->golden_refresh)
    vp6e_copy_frame(reinterpret_cast<const VP6InputImage*>(e->last), e->golden);
  vp6_clear_simd_state();
  vp6e_build_mv_cost_tables(e);
  vp6e_build_mode_cost_tables(e);
  return 0;
}

void vp6e_setup_frame(VP6EncoderInstance* e) {
  if (e->frame_type == 0) std::memcpy(e->coeff.sent_scan_bands, vp6_default_scan_bands, 64);
  if (e->frame_counter > 1 && !e->cfg.fixed_scan_order && e->width_flag)
    vp6e_update_scan_order(e);
  else
    std::memcpy(e->coeff.scan_bands, vp6_default_scan_bands, 64);
  vp6e_build_scan_order(e, e->coeff.scan_bands);
  vp6e_encode_frame_core(e);

  // Totals of the frame.
  VP6RateControl& rc = e->rc;
  const int64_t bytes = e->frame_bits / 8;
  rc.total_bytes += bytes;
  if (e->frame_type == 0) {
    rc.key_bytes += bytes;
    rc.last_key_bits = int32_t(e->frame_bits);
    for (int i = 0; i < 4; ++i) {
      rc.key_sizes[i] = rc.key_sizes[i + 1];
      rc.key_distances[i] = rc.key_distances[i + 1];
    }
    rc.key_sizes[4] = int32_t(e->frame_bits);
    rc.key_distances[4] = rc.since_key;
    rc.since_key = 1;
    rc.running_q = e->quant->index;
  } else {
    rc.running_q = (3 * rc.running_q + e->quant->index + 2) / 4;
  }
}

int32_t vp6e_change_frame_size(VP6EncoderInstance* e, int32_t width, int32_t height) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed) return VP6E_ERR_FAILED;
  if (width <= 0 || height <= 0 || width > VP6E_MAX_DIMENSION || height > VP6E_MAX_DIMENSION)
    return VP6E_ERR_SIZE;
  e->coded_width = (width + 15) & ~15;
  e->coded_height = (height + 15) & ~15;
  if (!vp6e_set_frame_size(e) || !vp6e_alloc_mb_buffers(e) || !vp6e_alloc_frame_buffers(e)) {
    vp6e_free_frame_size_buffers(e);
    e->failed = 1;
    return VP6E_ERR_MEMORY;
  }
  e->forced_key = 1;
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
    const int32_t level = e->rc.resize_level >= 0 && e->rc.resize_level <= 5 ? e->rc.resize_level : 0;
    hn = kResizeRatios[level][0];
    hd = kResizeRatios[level][1];
    vn = kResizeRatios[level][2];
    vd = kResizeRatios[level][3];
    e->scale_h_num = hn;
    e->scale_h_den = hd;
    e->scale_v_num = vn;
    e->scale_v_den = vd;
  }
  const uint32_t iw = uint32_t(e->input_width), ih = uint32_t(e->input_height);
  const int32_t sw = int32_t(((iw * hn + hd - 1) / hd + 15) / 16 * 16);
  const int32_t sh = int32_t(((ih * vn + vd - 1) / vd + 15) / 16 * 16);
  if (sw != e->coded_width || sh != e->coded_height) {
    const int32_t r = vp6e_change_frame_size(e, sw, sh);
    if (r != VP6E_OK) return r;
    e->forced_key = 0;  // this very frame is the key frame
  }
  vp6e_load_input_frame(e, 1);
  const int64_t kt = int64_t(sw + sh) * e->rc.key_budget / int64_t(iw + ih);
  e->rc.key_target = int32_t(std::min<int64_t>(e->rc.target_rate / 2, kt));
  return VP6E_OK;
}

namespace {

int32_t load_key_source(VP6EncoderInstance* e, bool scaling) {
  if (scaling) return vp6e_set_scaling_mode(e);
  vp6e_load_input_frame(e, 1);
  return VP6E_OK;
}

void begin_key_frame(VP6EncoderInstance* e) {
  e->frame_type = 0;
  e->width_flag = e->coded_width >= 480 ? 1 : 0;
  e->rc.drops_in_a_row = 0;
  e->inter_error = e->intra_error = vp6e_key_frame_error(e);
  vp6_clear_simd_state();
}

}  // namespace

// Until the rate control steers key frames, a rate-controlled stream codes
// its key frames at this quantiser.
constexpr int32_t kStartKeyQuantiser = 40;

// The running quantiser whose key-frame quantiser (running plus its key
// boost) comes nearest to the starting one.
int32_t vp6e_start_quantiser() {
  int32_t best = 0;
  for (int32_t r = 0; r < 64; ++r)
    if (std::abs(r + kKeyBoost[r] - kStartKeyQuantiser) < std::abs(best + kKeyBoost[best] - kStartKeyQuantiser))
      best = r;
  return best;
}

int32_t vp6e_encode_key_frame(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  std::memset(&e->decision, 0, sizeof e->decision);
  if (!e->cfg.auto_key_frames) e->cfg.max_key_distance = rc.key_frequency;
  rc.key_count = 1;
  for (int i = 0; i < 5; ++i) {
    rc.key_sizes[i] = rc.key_target;
    rc.key_distances[i] = e->cfg.max_key_distance;
  }
  rc.since_key = 1;
  rc.key_bytes = 0;
  const int32_t r =
      load_key_source(e, (e->cfg.auto_resize && rc.resize_level != 0) || e->control_scaling);
  if (r != VP6E_OK) return r;
  begin_key_frame(e);
  rc.frame_target = rc.key_target;
  rc.running_q = vp6e_start_quantiser();
  vp6e_select_q(e, rc.running_q + kKeyBoost[rc.running_q]);
  vp6e_setup_frame(e);
  return VP6E_OK;
}

int32_t vp6e_encode_forced_key_frame(VP6EncoderInstance* e) {
  VP6RateControl& rc = e->rc;
  rc.active_floor = rc.quality_floor;
  if (rc.buffer_model && e->cfg.pass_mode != 2) {
    const int64_t c = rc.buffer_capped;
    if (c < rc.buffer_resize_down && c <= rc.buffer_at_last_key)
      rc.resize_level = std::min(rc.resize_level + 1, 5);
    else if (c > rc.buffer_optimal * 110 / 100 || (c > rc.buffer_resize_up && c >= rc.buffer_at_last_key))
      rc.resize_level = std::max(rc.resize_level - 1, 0);
  }
  const int32_t r = load_key_source(
      e, (e->cfg.auto_resize && rc.resize_level != rc.last_key_resize_level) || e->control_scaling);
  if (r != VP6E_OK) return r;
  rc.key_count += 1;
  rc.frame_target = rc.key_target;
  begin_key_frame(e);
  rc.key_correction = 1.0;
  const int32_t running = std::clamp(rc.running_q, 0, 63);
  int32_t boost = kKeyBoost[running];
  if (e->distance_key) boost /= 2;
  vp6e_select_q(e, running + boost);
  vp6e_setup_frame(e);
  rc.last_key_resize_level = rc.resize_level;
  return VP6E_OK;
}
