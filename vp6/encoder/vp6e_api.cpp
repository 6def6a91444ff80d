// The vp6e_ interface: process-wide set-up, instance lifecycle, the frame
// call and the control codes.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"

// ---------------------------------------------------------------------------
// Process-wide tables

std::atomic<int32_t> vp6_cpu_mhz{0};

namespace {

// Loop-filter and post-processing limit by quantiser: DC step / 2 + 2.
constexpr auto make_pp_limits() {
  // Builds the table at compile time. The array sits inside a local struct because a function
  // cannot return a bare array.
  struct Table {
    int32_t v[64];
  } t{};
  // clang-format off
  constexpr uint8_t dc[64] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
                              40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
                              25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
                              16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
  // Integer division drops the half: quantiser 0 gives 47 / 2 + 2 = 25, quantiser 59 gives 5 / 2 +
  // 2 = 4, and the steps 3 and 2 at the end both give 3.
  for (int q = 0; q < 64; ++q) t.v[q] = dc[q] / 2 + 2;
  return t;
}
constexpr auto kPpLimits = make_pp_limits();

// Set by vp6e_global_init and read by vp6e_start_encoder. Nothing here sets it back to false, so
// the tables are built once and stay in use after vp6e_global_shutdown.
std::atomic<bool> g_global_ready{false};
// clang-format on

}  // namespace

const int32_t* const vp6_pp_limit_table = kPpLimits.v;
// The three table pointers the post-processing frame driver reads.
std::atomic<const int32_t*> vp6_pp_limit_tables[3];

// Installs the three limit tables, then fills the clamp table and picks the filter kernels; value
// goes to the kernel choice alone. The stores may be relaxed on the start-up path because the
// release store in vp6e_global_init comes after them.
void vp6e_init_clamp_table(const int32_t* a, const int32_t* b, const int32_t* c, int32_t value) {
  vp6_pp_limit_tables[0].store(a, std::memory_order_relaxed);
  vp6_pp_limit_tables[1].store(b, std::memory_order_relaxed);
  vp6_pp_limit_tables[2].store(c, std::memory_order_relaxed);
  vp6_fill_clamp_table();
  vp6_select_filter_kernels(value);
}

void vp6e_codec_global_init() {
  // Must run before an instance is created: vp6e_create_instance copies this figure, and the
  // macroblock timing divides by the copy, counting zero elapsed time when it is not positive.
  vp6_cpu_mhz.store(vp6e_measure_cpu_mhz(), std::memory_order_relaxed);
  vp6_select_predictors();
  vp6e_init_clamp_table(vp6_pp_limit_table, vp6_pp_limit_table, vp6_pp_limit_table, 8);
  vp6_dsp_init();
  vp6e_select_scalers();
}

void vp6e_codec_global_shutdown() {}

// Runs the codec-level set-up first, then the encoder's own kernels and tables, and raises the
// ready flag last.
void vp6e_global_init() {
  vp6e_codec_global_init();
  vp6_select_encoder_kernels();
  vp6_fill_abs_square_tables();
  vp6e_build_token_table();
  // The release store has to stay last: a thread whose acquire load sees true then also sees the
  // tables written above.
  g_global_ready.store(true, std::memory_order_release);
}

void vp6e_global_shutdown() { vp6e_codec_global_shutdown(); }

// ---------------------------------------------------------------------------
// Small operations

void vp6e_default_config(VP6EncoderConfig* c) {
  if (!c) return;
  // Clearing comes first, so a field without an assignment below is zero, not whatever the
  // caller's memory held.
  std::memset(c, 0, sizeof *c);
  c->target_kbps = 300;
  c->key_frame_frequency = 120;
  c->quality = 56;
  c->speed_level = VP6E_DERIVE;
  c->auto_key_frames = 1;
  c->key_frame_threshold = 80;
  c->min_key_distance = 4;
  c->max_key_distance = 120;
  // A 1:1 ratio; the zero left by the clear would be a zero denominator.
  c->scale_h_den = c->scale_h_num = c->scale_v_den = c->scale_v_num = 1;
  c->buffer_initial_s = 4;
  c->buffer_optimal_s = 5;
  c->buffer_drop_pct = 20;
  c->buffer_resize_down_pct = 35;
  c->buffer_resize_up_pct = 45;
  c->default_frame_rate = 30;
  c->mode_decision_level = 4;
  c->vbr_flag = VP6E_DERIVE;
  c->max_q_offset = 4;
  c->undershoot_pct = 90;
  c->peak_rate_pct = 100;
  c->buffer_max_s = 6;
  c->two_pass_vbr = VP6E_DERIVE;
  c->variability_pct = 70;
  c->max_rate_pct = 400;
  c->min_rate_pct = 40;
  c->pass_mode = VP6E_DERIVE;
  c->mode = 1;
  std::strcpy(c->stats_file, "firstpass.fpf");
  c->sensitivity_index = 5;
}

const char* vp6e_get_version() { return "6.0.12.0"; }
int32_t vp6e_identity(int32_t value) { return value; }
void vp6e_close_hook() {}

// Returns twice the size of one picture whose chroma rows are padded, or 0 for dimensions out of
// range. For 176 x 144 the padded chroma width is 96, so the result is 2 * (25344 + 2 * 96 * 72) =
// 78336 bytes.
uint32_t vp6e_frame_capacity(int32_t w, int32_t h) {
  // Must precede the casts below, which would turn a negative dimension into a huge unsigned one.
  if (w <= 0 || h <= 0 || w > VP6E_MAX_DIMENSION || h > VP6E_MAX_DIMENSION) return 0;
  // Half the width rounded up, then raised to a multiple of 16: 176 gives 88, then 96.
  const uint32_t cw = uint32_t((w + 1) / 2 + 15) & ~15u;
  return 2 * (uint32_t(w) * uint32_t(h) + 2 * cw * uint32_t((h + 1) / 2));
}

// ---------------------------------------------------------------------------
// Lifecycle

namespace {

// Sets the counters and rate-control state a new stream begins with. It replaces the key
// correction of 1.0 from vp6e_create_instance by 0.4, and has to run after the configuration is
// mapped because it reads the quality floor.
void reset_for_first_frame(VP6EncoderInstance* e) {
  e->frame_counter = 1;
  e->rc.inter_correction = 1.0;
  e->rc.key_correction = 0.4;
  e->rc.golden_factor = 2.0;
  e->rc.total_bytes = 0;
  e->rc.drop_flag = 0;
  e->inter_q_count = e->inter_q_sum = 0;
  e->inter_q_average = e->rc.quality_floor;
  // Sends the first vp6e_compress_frame call to the key frame path, whatever forced_key says.
  e->first_frame = 1;
  e->rc.consecutive_drop_limit = 4;
}

// Allocates a zeroed instance with its block buffers and built-in defaults, or returns null with
// nothing left allocated. The quantiser is not made here; vp6e_start_encoder adds it.
VP6EncoderInstance* vp6e_create_instance() {
  auto* e = static_cast<VP6EncoderInstance*>(vp6e_mem_alloc_aligned(32, sizeof(VP6EncoderInstance)));
  if (!e) return nullptr;
  // No constructor runs on this raw memory. The clear has to come before the block buffers are
  // allocated, or it would wipe their pointers.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  if (!vp6e_alloc_block_buffers(e)) {
    vp6e_free_instance(&e);
    return nullptr;
  }
  e->rc.target_rate = 102400;
  e->rc.frame_rate = 30;
  e->rc.quality_floor = 32;
  e->rc.active_floor = 8;
  e->rc.q_ceiling = 60;
  // Outside 0..63, the values VP6E_CTRL_FIXED_Q can store, so it cannot be mistaken for a chosen
  // quantiser.
  e->rc.fixed_q = -1;
  e->rc.inter_correction = e->rc.key_correction = 1.0;
  e->cfg.speed_level = VP6E_SPEED_GOOD;
  e->cfg.prefilter_level = 4;
  e->cpu_mhz = vp6_cpu_mhz.load(std::memory_order_relaxed);
  // The reconstruction indexes this table by a block's end-of-block position to pick its inverse
  // transform.
  e->idct_table = vp6_idct_by_eob;
  e->huffman_override = -1;
  e->scale_h_den = e->scale_h_num = e->scale_v_den = e->scale_v_num = 1;
  return e;
}

// Releases what hangs off the instance before the instance itself, since the earlier steps reach
// their data through it. vp6e_start_encoder also calls this on half-built instances, so a step
// added here must cope with members that are still zero.
void destroy(VP6EncoderInstance** handle) {
  VP6EncoderInstance* e = *handle;
  vp6e_close_stats(e);
  vp6e_free_frame_size_buffers(e);
  vp6e_quantizer_free(&e->quant);
  vp6e_free_instance(handle);
}

// The statistics files of the configured name: the frame file and its
// summary companion.
int32_t open_configured_stats(VP6EncoderInstance* e, bool fixed_names) {
  // Has to hold the longest accepted name plus the suffix, so it must be at least four bytes
  // larger than the stats_file field.
  char summary[1100];
  const size_t n = strnlen(e->cfg.stats_file, sizeof e->cfg.stats_file);
  // A length equal to the field size means no terminator was found; such a name is refused, as is
  // an empty one.
  if (n == 0 || n >= sizeof e->cfg.stats_file) return VP6E_ERR_STATS;
  std::memcpy(summary, e->cfg.stats_file, n);
  // Five bytes: the suffix and its terminating zero. The default name becomes "firstpass.fpf.sst".
  std::memcpy(summary + n, ".sst", 5);
  return vp6e_open_secondpass(e, e->cfg.stats_file, summary, fixed_names ? 1 : 0);
}

}  // namespace

// Returns 1 on success, VP6E_ERR_STATS when the statistics files cannot be opened, and 0 for the
// other failures. The caller's handle is cleared at once and set only when the instance is
// complete, so it never points at a half-built one.
int32_t vp6e_start_encoder(VP6EncoderInstance** handle, VP6EncoderConfig* config) {
  if (!handle) return 0;
  *handle = nullptr;
  if (vp6e_validate_config(config) != VP6E_OK) return 0;
  // The acquire load pairs with the release store in vp6e_global_init.
  if (!g_global_ready.load(std::memory_order_acquire)) vp6e_global_init();
  VP6EncoderInstance* e = vp6e_create_instance();
  if (!e) return 0;
  e->quant = vp6e_quantizer_alloc();
  // The quantiser must exist before the configuration is mapped; the short circuit skips the
  // mapping when its allocation failed.
  if (!e->quant || vp6e_map_config(e, config, true) != VP6E_OK) {
    destroy(&e);
    return 0;
  }
  e->md.speed_step = e->search_effort;
  if (e->cfg.pass_mode != VP6E_PASS_ONE && open_configured_stats(e, false) != VP6E_OK) {
    destroy(&e);
    return VP6E_ERR_STATS;
  }
  reset_for_first_frame(e);
  *handle = e;
  return 1;
}

// A null or already empty handle counts as success. Otherwise the result is 1, unless a first pass
// recorded a statistics error.
int32_t vp6e_stop_encoder(VP6EncoderInstance** handle) {
  if (!handle || !*handle) return 1;
  vp6e_finish_stats(*handle);
  // Read after vp6e_finish_stats, so that an error recorded there still counts, and before
  // destroy, which frees the instance.
  const bool failed = (*handle)->tp.error != 0 && (*handle)->cfg.pass_mode == VP6E_PASS_FIRST;
  destroy(handle);
  return failed ? VP6E_ERR_STATS : 1;
}

int32_t vp6e_change_config(VP6EncoderInstance* e, VP6EncoderConfig* config) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed) return VP6E_ERR_FAILED;
  if (!config) return VP6E_ERR_NULL;
  // Validation sees only the configuration, so a refused one leaves the running instance as it
  // was.
  const int32_t v = vp6e_validate_config(config);
  if (v != VP6E_OK) return v;
  const int32_t r = vp6e_map_config(e, config, false);
  if (r != VP6E_OK) return r;
  vp6e_init_motion_search(e);
  // Both two-pass modes open the statistics files again, as the new configuration may name others;
  // one-pass mode closes them instead.
  if (e->cfg.pass_mode != VP6E_PASS_ONE) return open_configured_stats(e, false) == VP6E_OK ? VP6E_OK : VP6E_ERR_STATS;
  vp6e_close_stats(e);
  return VP6E_OK;
}

// Copies the rate-control state out so that vp6e_set_params can restore it. The result is 104 on
// both paths; with a null argument nothing is written.
int32_t vp6e_get_params(VP6EncoderInstance* e, VP6RateState* s) {
  if (!e || !s) return 104;
  const VP6RateControl& rc = e->rc;
  // Each array must keep the same type and length in both structures: this copy is sized by the
  // destination, and so is the one back in vp6e_set_params.
  std::memcpy(s->key_sizes, rc.key_sizes, sizeof s->key_sizes);
  std::memcpy(s->key_distances, rc.key_distances, sizeof s->key_distances);
  s->frame_counter = e->frame_counter;
  s->previous_bits = int32_t(e->previous_frame_bits);
  s->drops_in_a_row = rc.drops_in_a_row;
  s->key_count = rc.key_count;
  s->key_bytes = rc.key_bytes;
  s->last_key_bits = rc.last_key_bits;
  s->since_key = rc.since_key;
  s->total_bytes = rc.total_bytes;
  s->active_floor = rc.active_floor;
  s->inter_correction = rc.inter_correction;
  return 104;
}

// Checks the fields it refuses before the first write, so a rejected state leaves the instance
// unchanged.
int32_t vp6e_set_params(VP6EncoderInstance* e, const VP6RateState* s) {
  if (!e) return VP6E_ERR_HANDLE;
  if (!s) return VP6E_ERR_NULL;
  // Counts and sizes the rate control goes on adding to: none negative, none
  // near the end of its type, and a correction factor that is a factor.
  constexpr int64_t kCountLimit = int64_t(1) << 53;
  // Half the range of int32_t, which leaves room for about a thousand million further increments.
  constexpr int32_t kIntLimit = 1 << 30;
  for (int i = 0; i < 5; ++i)
    if (s->key_sizes[i] < 0 || s->key_distances[i] < 0 || s->key_distances[i] > kIntLimit) return VP6E_ERR_PARAM;
  // The correction factor is tested as a negated "inside the range", so a NaN, for which both
  // comparisons are false, is refused too.
  if (s->frame_counter < 0 || s->frame_counter > kCountLimit || s->previous_bits < 0 || s->drops_in_a_row < 0 ||
      s->drops_in_a_row > kIntLimit || s->key_count < 0 || s->key_count > kCountLimit || s->key_bytes < 0 ||
      s->key_bytes > kCountLimit || s->last_key_bits < 0 || s->since_key < 0 || s->since_key > kIntLimit ||
      s->total_bytes < 0 || s->total_bytes > kCountLimit || !(s->inter_correction > 0.0 && s->inter_correction <= 1e6))
    return VP6E_ERR_PARAM;
  VP6RateControl& rc = e->rc;
  std::memcpy(rc.key_sizes, s->key_sizes, sizeof rc.key_sizes);
  std::memcpy(rc.key_distances, s->key_distances, sizeof rc.key_distances);
  e->frame_counter = s->frame_counter;
  e->previous_frame_bits = uint32_t(s->previous_bits);
  rc.drops_in_a_row = s->drops_in_a_row;
  rc.key_count = s->key_count;
  rc.key_bytes = s->key_bytes;
  rc.last_key_bits = s->last_key_bits;
  rc.since_key = s->since_key;
  rc.total_bytes = s->total_bytes;
  // Clamped instead of refused: 70 becomes 63 and -3 becomes 0.
  rc.active_floor = std::clamp(s->active_floor, 0, 63);
  rc.inter_correction = s->inter_correction;
  return 0;
}

// ---------------------------------------------------------------------------
// Control codes

namespace {

// The whole value (an intptr_t), so a value past 32 bits is never taken for
// its low half.
bool in_range(intptr_t value, VP6Range r) { return value >= r.lo && value <= r.hi; }

// Narrows to 32 bits only after the whole value has passed; on refusal the field keeps its old
// value.
int32_t set_in_range(int32_t* field, intptr_t value, VP6Range r) {
  if (!in_range(value, r)) return VP6E_ERR_PARAM;
  *field = int32_t(value);
  return 0;
}

// The text of code 261: four whole numbers 1..INT32_MAX apart by blanks,
// with nothing else but blanks around them.
bool parse_scaling_text(const char* text, int32_t out[4]) {
  // Accepts "4 5 4 5", for example. On failure out may be partly filled, so the caller must use it
  // only when the result is true.
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Refuses a sign, and also the end of the text when fewer than four numbers are given.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
      // Cannot overflow: v is at most INT32_MAX before this step, and ten times that plus nine
      // fits easily in 64 bits.
      v = v * 10 + (*p - '0');
      if (v > INT32_MAX) return false;
    }
    // Refuses zero, and a number that runs straight into another character, as in "4,5".
    if (v < 1 || (*p != 0 && !std::isspace(static_cast<unsigned char>(*p)))) return false;
    out[i] = int32_t(v);
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // A fifth number or trailing text leaves a character here and fails.
  return *p == 0;
}

}  // namespace

// The meaning of value depends on the code: a number, a pointer to text or an image, or nothing at
// all. Pointer codes use value itself, because v holds only 32 bits of it.
int32_t vp6e_control(VP6EncoderInstance* e, int32_t code, intptr_t value) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed) return VP6E_ERR_FAILED;
  const int32_t v = int32_t(value);
  switch (code) {
    case VP6E_CTRL_FORCE_KEY:
      // Takes effect at the next vp6e_compress_frame, which clears it after encoding.
      e->forced_key = 1;
      return 0;
    case VP6E_CTRL_FIXED_Q:
      if (v < 0 || v > 63) return VP6E_ERR_PARAM;
      // The control's scale runs the other way from the stored one: 0 is stored as 63, 56 as 7 and
      // 63 as 0.
      e->rc.fixed_q = 63 - v;
      return 0;
    case VP6E_CTRL_DISABLE_GOLDEN_BOOST:
      e->cfg.disable_golden_boost = v;
      return 0;
    case VP6E_CTRL_VBR_FLAG:
      e->cfg.vbr_flag = v;
      return 0;
    // The values that reach arithmetic have the ranges of their
    // configuration fields (vp6e.h).
    case VP6E_CTRL_MAX_Q_OFFSET:
      return set_in_range(&e->cfg.max_q_offset, value, VP6E_RANGE_MAX_Q_OFFSET);
    case VP6E_CTRL_UNDERSHOOT_PCT:
      e->cfg.undershoot_pct = v;
      return 0;
    case VP6E_CTRL_PEAK_RATE_PCT:
      return set_in_range(&e->cfg.peak_rate_pct, value, VP6E_RANGE_RATE_PERCENT);
    case VP6E_CTRL_MAX_BUFFER_PCT:
      if (!in_range(value, VP6E_RANGE_MAX_BUFFER_PCT)) return VP6E_ERR_PARAM;
      // A share of the target rate on top of the optimal level: 50 at a rate of 102400 adds 51200.
      // The 64-bit product avoids overflow. It is computed once from the current rate, so a later
      // rate change does not alter it here.
      e->rc.buffer_maximum = int64_t(v) * e->rc.target_rate / 100 + e->rc.buffer_optimal;
      return 0;
    case VP6E_CTRL_TWO_PASS_VBR:
      e->cfg.two_pass_vbr = v;
      return 0;
    case VP6E_CTRL_VARIABILITY_PCT:
      return set_in_range(&e->cfg.variability_pct, value, VP6E_RANGE_PERCENT);
    case VP6E_CTRL_MAX_RATE_PCT:
      return set_in_range(&e->cfg.max_rate_pct, value, VP6E_RANGE_RATE_PERCENT);
    case VP6E_CTRL_MIN_RATE_PCT:
      return set_in_range(&e->cfg.min_rate_pct, value, VP6E_RANGE_RATE_PERCENT);
    case VP6E_CTRL_PASS_MODE:
      if (v < 0 || v > 2) return VP6E_ERR_PARAM;
      e->cfg.pass_mode = v;
      if (v == 0) {
        vp6e_close_stats(e);
        return 0;
      }
      // The configured names, which the writer made unique, in place of
      // fixed names in the current folder that every instance would share.
      return open_configured_stats(e, true) == VP6E_OK ? 0 : VP6E_ERR_STATS;
    case VP6E_CTRL_FOLLOW:
      if (v != 0 && v != 1) return VP6E_ERR_PARAM;
      e->follower = v;
      if (v) {
        // Clears a countdown already running as well as the factor that reloads it, so
        // vp6e_begin_frame skips no further frame on their account.
        e->rc.drop_factor = e->rc.drop_countdown = 0;
        e->rc.drop_flag = 0;
      }
      return 0;
    case VP6E_CTRL_SCALING: {
      const char* text = reinterpret_cast<const char*>(value);
      if (!text) return VP6E_ERR_NULL;
      // Horizontal numerator and denominator, vertical numerator and
      // denominator: any ratio whose scaled picture the configured size holds.
      int32_t r[4];
      if (!parse_scaling_text(text, r)) return VP6E_ERR_PARAM;
      // Checked before the fields below are written, so a refused ratio leaves the present scaling
      // in force.
      if (vp6e_check_scaling(e->config_width, e->config_height, r[0], r[1], r[2], r[3], false, nullptr) != VP6E_OK)
        return VP6E_ERR_PARAM;
      e->scale_h_num = uint32_t(r[0]);
      e->scale_h_den = uint32_t(r[1]);
      e->scale_v_num = uint32_t(r[2]);
      e->scale_v_den = uint32_t(r[3]);
      e->control_scaling = 1;
      // A key frame comes next, so that frame does not predict from pictures made at the old
      // scale.
      e->forced_key = 1;
      return 0;
    }
    case VP6E_CTRL_SKIP_LAST_FRAME_MODES:
      // Holds for one frame; vp6e_end_frame clears it.
      e->skip_last_frame_modes = 1;
      return 0;
    case VP6E_CTRL_SET_REFERENCE: {
      const auto* img = reinterpret_cast<const VP6InputImage*>(value);
      if (!img) return VP6E_ERR_NULL;
      if (!img->y || !img->u || !img->v || img->y_width <= 0 || img->y_height <= 0 || img->uv_width < 0 ||
          img->uv_height < 0 || img->y_stride < img->y_width || img->uv_stride < img->uv_width)
        return VP6E_ERR_PARAM;
      // Both references receive the picture, so inter prediction finds it whether a mode reads the
      // last frame or the golden one.
      vp6e_copy_frame(img, e->last);
      vp6e_copy_frame(img, e->golden);
      return 0;
    }
    case VP6E_CTRL_GOLDEN_REFRESH:
      e->golden_refresh = 1;
      return 0;
    default:
      // Codes 2, 9..252, 257, 259 and 260 exist and do nothing.
      if (code == 2 || (code >= 9 && code <= 252) || code == 257 || code == 259 || code == 260) return 0;
      return VP6E_ERR_PARAM;
  }
}

// ---------------------------------------------------------------------------
// The frame call

namespace {

bool picture_is_valid(const VP6EncoderInstance* e, const VP6InputImage* p) {
  if (p->y_width <= 0 || p->y_height <= 0) return false;
  // A picture larger than the configuration admits would overrun the source
  // picture: refused on every call.
  if (p->y_width > e->config_width || p->y_height > e->config_height) return false;
  // Chroma dimensions are half the luma ones rounded up: 175 x 143 needs 88 x 72.
  if (p->uv_width != (p->y_width + 1) / 2 || p->uv_height != (p->y_height + 1) / 2) return false;
  if (p->y_stride < p->y_width || p->uv_stride < p->uv_width) return false;
  return true;
}

}  // namespace

// Checks the arguments, applies frame dropping and sets the per-frame state that the encoding
// functions read. VP6E_OK tells vp6e_compress_frame to go on; other results are handed straight to
// its caller.
int32_t vp6e_begin_frame(VP6EncoderInstance* e, const VP6InputImage* image, uint8_t* output, uint32_t capacity) {
  if (!e) return VP6E_ERR_HANDLE;
  if (e->failed || !e->source_buffer) return VP6E_ERR_FAILED;
  if (!image || !output || !image->y || !image->u || !image->v) return VP6E_ERR_NULL;
  if (!picture_is_valid(e, image)) return VP6E_ERR_SIZE;
  if (capacity < 8) return VP6E_ERR_OUTPUT;
  VP6RateControl& rc = e->rc;
  // With a drop factor of 2, one call sets up a frame and reloads the countdown, the next two
  // return here, and the one after sets up a frame again.
  if (rc.drop_countdown != 0) {
    --rc.drop_countdown;
    return 0;
  }
  rc.drop_countdown = rc.drop_factor;
  e->input_width = image->y_width;
  e->input_height = image->y_height;
  // The filter history covers the source picture it filters, so it follows
  // the coded size (not the input size, which may be smaller).
  if (e->cfg.prefilter_level != 0) {
    // Luma plus two quarter-size chroma planes: 640 x 480 gives 460800 samples.
    const uint32_t samples = uint32_t(e->coded_width) * uint32_t(e->coded_height) * 3 / 2;
    // The history is allocated again only when the size changes or none exists, so it carries over
    // from frame to frame otherwise.
    if (samples != e->last_input_samples || !e->prefilter.history) {
      if (!vp6e_prefilter_alloc(&e->prefilter, int32_t(samples))) {
        vp6e_free_frame_buffers(e);
        // Not undone here: later frame, control and configuration calls on this instance return
        // VP6E_ERR_FAILED.
        e->failed = 1;
        return VP6E_ERR_MEMORY;
      }
      e->last_input_samples = samples;
    }
  }
  e->input = *image;
  e->frame_bits = 0;
  e->output = output;
  e->output_capacity = capacity;
  vp6_clear_simd_state();
  // Profile 0 turns the loop filter off and interpolates bilinearly. Other profiles use filter
  // mode 2, in which a luma block's vector length and variance choose between two and four taps.
  if (e->profile == 0) {
    e->force_two_partitions = 1;
    e->huffman_tokens = 1;
    e->loop_filter_mode = 0;
    e->filter_mode = 0;
  } else {
    e->force_two_partitions = 0;
    e->huffman_tokens = 0;
    e->loop_filter_mode = 2;
    e->filter_mode = 2;
    if (e->version > 7) {
      // A luma block whose variance is below this threshold is interpolated with two taps; at or
      // above it, four taps with the set chosen next.
      e->filter_threshold = 31;
      e->filter_selection = uint8_t(e->cfg.sensitivity_a);
    } else {
      e->filter_threshold = 64;
      e->filter_selection = 16;
    }
    // Block prediction turns this into a vector limit of 1 << (shift + 1) quarter pixels: 32, or 8
    // pixels, from a width of 480 up, and 16, or 4 pixels, below it. Longer vectors use two taps.
    e->filter_mv_shift = e->coded_width >= 480 ? 4 : 3;
  }
  e->tp.key_boost = 4;
  e->decision.moving_intra_error = e->decision.moving_inter_error = 0;
  e->pack_overflow = 0;
  return VP6E_OK;
}

// Closes a coded frame: updates the quantiser average, golden frame schedule and statistics, then
// returns the frame's size in bytes or an error. The golden flag is tested before it is cleared,
// so the order of the steps matters.
int32_t vp6e_end_frame(VP6EncoderInstance* e, int32_t* key_flag) {
  const int32_t q = e->quant->index;
  if (e->frame_type != VP6_FRAME_KEY && !e->golden_refresh) {
    ++e->inter_q_count;
    // The first 150 counted frames are blended with the quality floor to steady the average: a
    // floor of 32 and q of 41 add 37. Later frames add q itself.
    e->inter_q_sum += e->inter_q_count > 150 ? q : (e->rc.quality_floor + q + 1) / 2;
    e->inter_q_average = int32_t(uint32_t(e->inter_q_sum) / uint32_t(e->inter_q_count));
    // Pulls the average down at once when this frame used a lower index: q of 30 against an
    // average of 37 gives 31. The running sum is not changed.
    if (q < e->inter_q_average) e->inter_q_average = q + 1;
  }
  ++e->frame_counter;
  e->previous_frame_bits = e->frame_bits;
  if (e->golden_refresh) {
    // Key frames come through here too, as vp6e_compress_frame sets golden_refresh for them. The
    // decrement below already counts this frame, so an interval of 10 leaves 9.
    e->golden_countdown = e->golden_interval;
    e->golden_q = q;
    e->golden_refresh = 0;
  }
  if (e->golden_countdown) --e->golden_countdown;
  if (key_flag) *key_flag = e->frame_type == VP6_FRAME_KEY ? 1 : 0;
  vp6_clear_simd_state();
  if (e->cfg.pass_mode == VP6E_PASS_FIRST && e->tp.frame_file) vp6e_write_firstpass_stats(e);
  e->tp.bit_balance -= e->frame_bits;
  e->skip_last_frame_modes = 0;
  e->previous_inter_error = e->inter_error;
  e->previous_intra_error = e->intra_error;
  // Tested after the bookkeeping, so the counters advance for an overflowed frame as well.
  // vp6e_compress_frame clears forced_key before calling this function, so the request set here
  // survives to the next call.
  if (e->pack_overflow) {
    // The decoder never sees this frame, so nothing may predict from it.
    e->forced_key = 1;
    return VP6E_ERR_OUTPUT;
  }
  if (e->cfg.pass_mode == VP6E_PASS_FIRST && e->tp.error) return VP6E_ERR_STATS;
  return int32_t(e->frame_bits / 8);
}

// Runs one frame from set-up through encoding to the closing bookkeeping. A failure in set-up,
// planning or encoding returns before vp6e_end_frame, so the frame counter and averages do not
// move.
int32_t vp6e_compress_frame(VP6EncoderInstance* e, const VP6InputImage* image, uint8_t* output, uint32_t capacity,
                            int32_t* key_flag) {
  // A null instance passes this test on purpose, so that vp6e_begin_frame reports it as
  // VP6E_ERR_HANDLE.
  if (!key_flag && e) return VP6E_ERR_NULL;
  const int32_t begun = vp6e_begin_frame(e, image, output, capacity);
  if (begun != VP6E_OK) return begun;
  if (e->cfg.pass_mode == VP6E_PASS_FIRST && (e->tp.error || !e->tp.frame_file)) return VP6E_ERR_STATS;
  if (e->cfg.pass_mode == VP6E_PASS_SECOND) {
    const int32_t planned = vp6e_secondpass_plan(e);
    if (planned != VP6E_OK) return planned;
  }
  int32_t r;
  // Comes before the forced_key test and clears that flag too, so a key frame requested before the
  // first frame does not cause a second one.
  if (e->first_frame) {
    e->golden_refresh = 1;
    e->inter_q_average = e->rc.quality_floor;
    r = vp6e_encode_key_frame(e);
    e->first_frame = 0;
    e->forced_key = 0;
  } else if (e->forced_key) {
    e->golden_refresh = 1;
    r = vp6e_encode_forced_key_frame(e);
    // Cleared even when encoding failed, and before vp6e_end_frame, which may set it again after
    // an overflow.
    e->forced_key = 0;
  } else {
    r = vp6e_encode_inter_frame(e);
  }
  if (r != VP6E_OK) return r;
  return vp6e_end_frame(e, key_flag);
}
