// How a configuration record becomes instance state.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vp6/encoder/vp6e_frame_ops.h"

namespace {

const uint8_t kSensitivitySecond[11] = {31, 31, 31, 16, 8, 4, 3, 2, 1, 1, 1};

int32_t width_of(int32_t frame_size) { return int32_t((uint32_t(frame_size) >> 16) & 0xFFFF); }
int32_t height_of(int32_t frame_size) { return int32_t(uint32_t(frame_size) & 0xFFFF); }
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The data-rate analysis: a frame-rate reduction for starved rates and the
// starting resize level.  Returns the reduced frame rate.
int32_t analyse_data_rate(VP6EncoderInstance* e, VP6EncoderConfig* c) {
  int32_t w = width_of(c->frame_size), h = height_of(c->frame_size);
  if (w == 0) w = 320;
  if (h == 0) h = 240;
  int32_t f = c->frame_rate;
  if (f <= 0) {
    c->frame_rate = 30;
    f = 30;
  }
  const double rate = double(c->target_kbps) * 1024.0;
  // Pixel rates in double: the 32-bit products of the plain formula wrap for
  // large pictures at high frame rates.
  const double pixel_rate = double(f) * w * h;
  double bpp = rate / pixel_rate;
  if (bpp < 0.03) bpp = rate / (pixel_rate * 16.0 / 25.0);
  int32_t factor = 0;
  if (e->rc.allow_drop && bpp <= 0.025) factor = bpp > 0.015 ? 1 : 2;
  // Never reduce a low frame rate to nothing.
  while (factor > 0 && f / (factor + 1) < 1) --factor;
  e->rc.drop_factor = factor;
  e->rc.drop_countdown = 0;
  e->rc.frame_rate = f / (factor + 1);
  const double bpp2 = rate / (double(w) * h * e->rc.frame_rate);
  e->rc.resize_level = bpp2 > 0.09 ? 0 : bpp2 > 0.06 ? 1 : bpp2 > 0.04 ? 2 : bpp2 > 0.03 ? 3 : bpp2 > 0.015 ? 4 : 5;
  return e->rc.frame_rate;
}

}  // namespace

namespace {

// The range of one integer field that reaches the encoder's arithmetic.
// Fields whose every value has a meaning (switches, comparisons only, the
// undershoot's "outside 1..100: no scaling") have no entry; quality,
// sensitivity_index, key_frame_max_kbit and frame_rate above 1000 are
// clamped by the mapping, as their meaning bounds them.
struct FieldRange {
  const char* name;
  int32_t VP6EncoderConfig::*field;
  VP6Range range;
  bool derive;  // VP6E_DERIVE is also taken
};

// clang-format off
const FieldRange kFieldRanges[] = {
    {"target_kbps", &VP6EncoderConfig::target_kbps, VP6E_RANGE_TARGET_KBPS, false},
    {"frame_rate", &VP6EncoderConfig::frame_rate, {0, INT32_MAX}, false},
    {"key_frame_frequency", &VP6EncoderConfig::key_frame_frequency, {1, VP6E_MAX_KEY_DISTANCE}, false},
    {"speed_level", &VP6EncoderConfig::speed_level, VP6E_RANGE_SPEED_LEVEL, true},
    {"max_key_distance", &VP6EncoderConfig::max_key_distance, {0, VP6E_MAX_KEY_DISTANCE}, false},
    {"prefilter_level", &VP6EncoderConfig::prefilter_level, {0, 31}, false},
    {"scale_h_den", &VP6EncoderConfig::scale_h_den, {1, INT32_MAX}, false},
    {"scale_h_num", &VP6EncoderConfig::scale_h_num, {1, INT32_MAX}, false},
    {"scale_v_den", &VP6EncoderConfig::scale_v_den, {1, INT32_MAX}, false},
    {"scale_v_num", &VP6EncoderConfig::scale_v_num, {1, INT32_MAX}, false},
    {"scaling_mode", &VP6EncoderConfig::scaling_mode, {0, 3}, false},
    {"buffer_initial_s", &VP6EncoderConfig::buffer_initial_s, VP6E_RANGE_BUFFER_SECONDS, false},
    // Not above 0 switches the buffer model off.
    {"buffer_optimal_s", &VP6EncoderConfig::buffer_optimal_s, {-VP6E_MAX_BUFFER_SECONDS, VP6E_MAX_BUFFER_SECONDS}, false},
    {"buffer_drop_pct", &VP6EncoderConfig::buffer_drop_pct, VP6E_RANGE_PERCENT, false},
    {"buffer_resize_down_pct", &VP6EncoderConfig::buffer_resize_down_pct, VP6E_RANGE_PERCENT, false},
    {"buffer_resize_up_pct", &VP6EncoderConfig::buffer_resize_up_pct, VP6E_RANGE_PERCENT, false},
    {"max_q_offset", &VP6EncoderConfig::max_q_offset, VP6E_RANGE_MAX_Q_OFFSET, false},
    {"peak_rate_pct", &VP6EncoderConfig::peak_rate_pct, VP6E_RANGE_RATE_PERCENT, false},
    {"buffer_max_s", &VP6EncoderConfig::buffer_max_s, VP6E_RANGE_BUFFER_SECONDS, false},
    {"variability_pct", &VP6EncoderConfig::variability_pct, VP6E_RANGE_PERCENT, false},
    {"max_rate_pct", &VP6EncoderConfig::max_rate_pct, VP6E_RANGE_RATE_PERCENT, true},
    {"min_rate_pct", &VP6EncoderConfig::min_rate_pct, VP6E_RANGE_RATE_PERCENT, false},
    {"pass_mode", &VP6EncoderConfig::pass_mode, VP6E_RANGE_PASS_MODE, true},
};
// clang-format on

int32_t refuse(VP6ConfigRefusal* out, int32_t result, const char* field, int32_t value, VP6Range range) {
  if (out) *out = VP6ConfigRefusal{field, value, range.lo, range.hi};
  return result;
}

// The resize level works only with a buffer model; it then sets the scaling
// ratios itself, and key frames carry no display size of the configured ones.
bool auto_resize_of(const VP6EncoderConfig* c) { return c->resampling_auto != 0 && c->buffer_optimal_s > 0; }

}  // namespace

int32_t vp6e_check_config(const VP6EncoderConfig* c, VP6ConfigRefusal* refusal) {
  if (refusal) *refusal = VP6ConfigRefusal{};
  if (!c) return VP6E_ERR_NULL;
  const int32_t w = width_of(c->frame_size), h = height_of(c->frame_size);
  if (c->frame_size <= 0 || w <= 0 || h <= 0 || w > VP6E_MAX_DIMENSION || h > VP6E_MAX_DIMENSION)
    return refuse(refusal, VP6E_ERR_SIZE, "frame_size", c->frame_size, {1, INT32_MAX});
  for (const FieldRange& f : kFieldRanges) {
    const int32_t v = c->*f.field;
    if (!(f.derive && v == VP6E_DERIVE) && !f.range.contains(v))
      return refuse(refusal, VP6E_ERR_PARAM, f.name, v, f.range);
  }
  if (c->frame_rate == 0 && c->default_frame_rate < 1)
    return refuse(refusal, VP6E_ERR_PARAM, "default_frame_rate", c->default_frame_rate, {1, INT32_MAX});
  // 4 is the loop-filter profile (profile 3 of version 8); 0 the simple profile
  // and 3 the loop-filter profile of version 6.
  if (c->profile != 0 && c->profile != 3 && c->profile != 4)
    return refuse(refusal, VP6E_ERR_PARAM, "profile", c->profile, {0, 4});
  // Key frames carry the display size these ratios give unless the resize
  // level or code 261 sets the ratios.
  const bool display = !auto_resize_of(c);
  const int32_t scaling =
      vp6e_check_scaling(w, h, c->scale_h_num, c->scale_h_den, c->scale_v_num, c->scale_v_den, display, refusal);
  if (scaling != VP6E_OK) return scaling;
  // What is still to be derived must be derived by the mode.
  const bool derives = c->mode >= 0 && c->mode <= 5;
  if (!derives && (c->speed_level == VP6E_DERIVE || c->pass_mode == VP6E_DERIVE))
    return refuse(refusal, VP6E_ERR_PARAM, "mode", c->mode, {0, 5});
  return VP6E_OK;
}

int32_t vp6e_validate_config(const VP6EncoderConfig* c) { return vp6e_check_config(c, nullptr); }

int64_t vp6e_scaled_coded_size(int32_t size, uint32_t num, uint32_t den) {
  const int64_t scaled = (int64_t(size) * num + den - 1) / den;
  return (scaled + 15) / 16 * 16;
}

int32_t vp6e_check_scaling(int32_t w, int32_t h, int32_t h_num, int32_t h_den, int32_t v_num, int32_t v_den,
                           bool display, VP6ConfigRefusal* refusal) {
  struct Axis {
    int32_t side, num, den;
    const char *num_name, *den_name;
  };
  const Axis axes[2] = {{w, h_num, h_den, "scale_h_num", "scale_h_den"},
                        {h, v_num, v_den, "scale_v_num", "scale_v_den"}};
  for (const Axis& a : axes) {
    if (a.den < 1) return refuse(refusal, VP6E_ERR_PARAM, a.den_name, a.den, {1, INT32_MAX});
    if (a.num < 1) return refuse(refusal, VP6E_ERR_PARAM, a.num_name, a.num, {1, INT32_MAX});
    // side x num / den, rounded up, no larger than the coded side.
    const int64_t coded = vp6e_scaled_coded_size(a.side, 1, 1);
    const int64_t largest_num = std::min<int64_t>(coded * a.den / a.side, INT32_MAX);
    if (a.num > largest_num) return refuse(refusal, VP6E_ERR_PARAM, a.num_name, a.num, {1, int32_t(largest_num)});
    // (den x side / num) >> 4 in 8 bits: den x side below 4096 x num.
    const int64_t largest_den = std::min<int64_t>((int64_t(4096) * a.num - 1) / a.side, INT32_MAX);
    if (display && a.den > largest_den)
      return refuse(refusal, VP6E_ERR_PARAM, a.den_name, a.den, {1, int32_t(largest_den)});
  }
  return VP6E_OK;
}

void vp6e_set_quality(VP6EncoderInstance* e, int32_t quality) {
  quality = clamp32(quality, 0, 63);
  e->rc.quality_floor = e->rc.active_floor = 63 - quality;
}

namespace {

// The steps of the configuration mapping, in the order they run: a later
// step may override what an earlier one set.

void map_profile(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  e->profile = uint8_t(c->profile == 4 ? 3 : c->profile);
  e->version = uint8_t(c->profile == 4 ? 8 : 6);
}

// The buffer model's switch and the key-frame, pre-filter and decision fields.
void map_key_frames_and_filters(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  VP6RateControl& rc = e->rc;
  VP6ConfigCopy& cfg = e->cfg;
  rc.buffer_model = c->buffer_optimal_s > 0 ? 1 : 0;
  cfg.auto_key_frames = c->auto_key_frames;
  cfg.min_key_distance = c->min_key_distance;
  cfg.max_key_distance = c->max_key_distance;
  cfg.prefilter_level = c->prefilter_level;
  cfg.key_frame_threshold = c->key_frame_threshold;
  cfg.auto_resize = auto_resize_of(c) ? 1 : 0;
  cfg.mode_decision_level = c->mode_decision_level;
}

// Rates and buffer levels (64-bit: seconds x rate).
void map_rates_and_buffers(VP6RateControl& rc, const VP6EncoderConfig* c) {
  rc.target_rate = rc.configured_rate = c->target_kbps * 1024;
  const int64_t rate = rc.target_rate;
  rc.buffer_optimal = int64_t(c->buffer_optimal_s) * rate;
  rc.buffer_initial = int64_t(c->buffer_initial_s) * rate;
  rc.buffer_maximum = int64_t(c->buffer_max_s) * rate;
  rc.buffer_drop = int64_t(c->buffer_drop_pct) * rc.buffer_optimal / 100;
  rc.buffer_resize_down = int64_t(c->buffer_resize_down_pct) * rc.buffer_optimal / 100;
  rc.buffer_resize_up = int64_t(c->buffer_resize_up_pct) * rc.buffer_optimal / 100;
}

// The rate-control fields, the two passes' fields and the statistics name.
void map_rate_control_and_passes(VP6ConfigCopy& cfg, const VP6EncoderConfig* c) {
  cfg.disable_golden_boost = c->disable_golden_boost;
  cfg.vbr_flag = c->vbr_flag;
  cfg.max_q_offset = c->max_q_offset;
  cfg.undershoot_pct = c->undershoot_pct;
  cfg.peak_rate_pct = c->peak_rate_pct;
  cfg.buffer_max_s = c->buffer_max_s;
  cfg.two_pass_vbr = c->two_pass_vbr;
  cfg.variability_pct = c->variability_pct;
  cfg.max_rate_pct = c->max_rate_pct;
  cfg.min_rate_pct = c->min_rate_pct;
  cfg.pass_mode = c->pass_mode;
  // The name field need not be terminated: copied with a bound, and a name
  // that fills the whole field is refused when the files are opened.
  std::memset(cfg.stats_file, 0, sizeof cfg.stats_file);
  std::memcpy(cfg.stats_file, c->stats_file, strnlen(c->stats_file, sizeof c->stats_file));
  cfg.fixed_scan_order = c->fixed_scan_order;
  if (cfg.fixed_scan_order) cfg.disable_golden_boost = 1;
}

// Frame dropping, the speed level, the filter sensitivity, the derived
// maximum rate and the fixed quantiser.
void map_drops_speed_and_quantiser(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  VP6RateControl& rc = e->rc;
  VP6ConfigCopy& cfg = e->cfg;
  rc.allow_drop = (c->allow_rate_reduction != 0 && rc.buffer_model) ? 1 : 0;
  rc.drop_limit = 4;
  cfg.allow_rate_reduction = c->allow_rate_reduction;
  cfg.speed_level = c->speed_level;
  const int32_t si = clamp32(c->sensitivity_index, 0, 10);
  cfg.sensitivity_a = si;
  cfg.sensitivity_b = kSensitivitySecond[si];
  if (cfg.max_rate_pct == VP6E_DERIVE) cfg.max_rate_pct = cfg.peak_rate_pct;
  rc.fixed_q = c->fixed_quantiser >= 1 ? 63 - clamp32(c->quality, 0, 63) : -1;
}

// The encoding mode fills what is still to be derived; the first pass of
// two (mode 3) also fixes what its statistics must not depend on.
void derive_from_mode(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  VP6RateControl& rc = e->rc;
  VP6ConfigCopy& cfg = e->cfg;
  switch (c->mode) {
    case 0:
      if (cfg.speed_level == VP6E_DERIVE) cfg.speed_level = VP6E_SPEED_REALTIME;
      if (cfg.pass_mode == VP6E_DERIVE) cfg.pass_mode = VP6E_PASS_ONE;
      e->search_effort = 4;
      break;
    case 1:
    case 2:
      if (cfg.speed_level == VP6E_DERIVE) cfg.speed_level = c->mode == 1 ? VP6E_SPEED_GOOD : VP6E_SPEED_BEST;
      if (cfg.pass_mode == VP6E_DERIVE) cfg.pass_mode = VP6E_PASS_ONE;
      break;
    case 3:
      if (cfg.speed_level == VP6E_DERIVE) cfg.speed_level = VP6E_SPEED_GOOD;
      if (cfg.pass_mode == VP6E_DERIVE) cfg.pass_mode = VP6E_PASS_FIRST;
      rc.fixed_q = 32;
      cfg.prefilter_level = 0;
      cfg.min_key_distance = 0;
      cfg.max_key_distance = 99999;
      cfg.auto_resize = 0;
      rc.allow_drop = 0;
      cfg.key_frame_threshold = 50;
      break;
    case 4:
    case 5:
      if (cfg.speed_level == VP6E_DERIVE) cfg.speed_level = c->mode == 4 ? VP6E_SPEED_GOOD : VP6E_SPEED_BEST;
      if (cfg.pass_mode == VP6E_DERIVE) cfg.pass_mode = VP6E_PASS_SECOND;
      break;
    default:
      break;
  }
}

// The constrained buffer replaces the peak rate, the buffer levels and the
// variable-rate switches (rate: the configured rate, bit/s).
void map_constrained_buffer(VP6EncoderInstance* e, const VP6EncoderConfig* c, int64_t rate) {
  VP6RateControl& rc = e->rc;
  VP6ConfigCopy& cfg = e->cfg;
  cfg.constrained_buffer = c->constrained_buffer;
  rc.buffer_floor_switch = (c->mode < 4 && cfg.speed_level != VP6E_SPEED_REALTIME) ? 1 : 0;
  if (cfg.constrained_buffer == 1) {
    if (c->mode < 4) {
      cfg.peak_rate_pct = 200;
      cfg.vbr_flag = 1;
      rc.buffer_initial = rc.buffer_optimal = 4 * rate;
      rc.buffer_maximum = 5 * rate;
      cfg.two_pass_vbr = 0;
    } else {
      cfg.peak_rate_pct = 400;
      rc.buffer_initial = rc.buffer_optimal = rc.buffer_maximum = 10 * rate;
      cfg.vbr_flag = 1;
      cfg.two_pass_vbr = 1;
    }
  } else {
    cfg.vbr_flag = 0;
    cfg.two_pass_vbr = 0;
  }
}

// The frame rate, the key-frame budget and frequency, the starting buffer
// level, the scaling ratios and the quality.
void map_frame_rate_keys_and_scaling(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  VP6RateControl& rc = e->rc;
  // Both rates mean frames per second, which the encoder takes up to 1000.
  const int32_t fps = c->frame_rate == 0 ? c->default_frame_rate : c->frame_rate;
  rc.frame_rate = fps < 1000 ? fps : 1000;
  rc.key_budget = int32_t(std::clamp<int64_t>(int64_t(c->key_frame_max_kbit) * 1024, 0, INT32_MAX));
  rc.key_target = rc.key_budget < rc.target_rate / 2 ? rc.key_budget : rc.target_rate / 2;
  rc.key_frequency = c->key_frame_frequency;
  rc.buffer_level = rc.buffer_capped = rc.buffer_at_last_key = rc.buffer_initial;
  e->scale_h_den = uint32_t(c->scale_h_den);
  e->scale_h_num = uint32_t(c->scale_h_num);
  e->scale_v_den = uint32_t(c->scale_v_den);
  e->scale_v_num = uint32_t(c->scale_v_num);
  e->scaling_mode = uint32_t(c->scaling_mode);
  vp6e_set_quality(e, c->quality);
}

// A new configured frame size rebuilds the coded size and its buffers.
int32_t map_frame_size(VP6EncoderInstance* e, const VP6EncoderConfig* c) {
  const int32_t w = width_of(c->frame_size), h = height_of(c->frame_size);
  if (w == e->setup_width && h == e->setup_height) return VP6E_OK;
  e->config_width = w;
  e->config_height = h;
  e->setup_width = e->input_width = w;
  e->setup_height = e->input_height = h;
  e->rc.resize_level = 0;
  return vp6e_rebuild_coded_size(e, w, h);
}

// Frame budgets (64-bit products; rate: the configured rate, bit/s).
void map_budgets(VP6RateControl& rc, int64_t rate) {
  rc.avg_frame_budget = int32_t(uint32_t(rc.target_rate) / uint32_t(rc.frame_rate));
  rc.inter_target = vp6e_inter_target_for(rate, rc.frame_rate, rc.key_target, rc.key_frequency);
}

}  // namespace

int32_t vp6e_map_config(VP6EncoderInstance* e, VP6EncoderConfig* c, bool start) {
  VP6RateControl& rc = e->rc;
  if (start) map_profile(e, c);
  map_key_frames_and_filters(e, c);
  map_rates_and_buffers(rc, c);
  const int64_t rate = rc.target_rate;
  map_rate_control_and_passes(e->cfg, c);
  map_drops_speed_and_quantiser(e, c);
  derive_from_mode(e, c);
  map_constrained_buffer(e, c, rate);
  map_frame_rate_keys_and_scaling(e, c);
  const int32_t r = map_frame_size(e, c);
  if (r != VP6E_OK) return r;
  // The data-rate analysis may write the frame rate back.
  if (rc.buffer_model) analyse_data_rate(e, c);
  if (rc.frame_rate < 1) rc.frame_rate = 1;
  map_budgets(rc, rate);
  return VP6E_OK;
}

int32_t vp6e_analyse_data_rate(VP6EncoderInstance* e, VP6EncoderConfig* c) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed) return VP6E_ERR_FAILED;
  if (!c) return VP6E_ERR_NULL;
  if (vp6e_validate_config(c) != VP6E_OK) return VP6E_ERR_PARAM;
  return analyse_data_rate(e, c);
}
