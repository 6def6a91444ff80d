// The VP6 encoder instance and the operations its parts share.
//
// Not a public header: the FLV core reaches the encoder through vp6e.h only.
// The tests include it to drive single stages (the inter-frame fixture sets
// modes and vectors per macroblock and runs the coder and the packer).
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6/decoder/vp6d_state.h"
#include "vp6/decoder/vp6e_postproc.h"
#include "vp6/encoder/vp6e.h"
#include "vp6/encoder/vp6e_bool.h"
#include "vp6/encoder/vp6e_quant.h"
#include "vp6/encoder/vp6e_state.h"

// ---------------------------------------------------------------------------
// Macroblock modes and per-macroblock records

enum VP6MbMode : int32_t {
  VP6_MODE_INTER_ZERO = 0,  // last frame, zero vector
  VP6_MODE_INTRA = 1,
  VP6_MODE_INTER_NEW = 2,  // last frame, coded vector
  VP6_MODE_INTER_NEAREST = 3,
  VP6_MODE_INTER_NEAR = 4,
  VP6_MODE_GOLDEN_ZERO = 5,
  VP6_MODE_GOLDEN_NEW = 6,
  VP6_MODE_FOUR_MV = 7,  // one vector per luma block, last frame
  VP6_MODE_GOLDEN_NEAREST = 8,
  VP6_MODE_GOLDEN_NEAR = 9,
};
constexpr int32_t VP6_MODE_COUNT = 10;

// Frame types as the frame header codes them.
enum VP6FrameType : uint8_t {
  VP6_FRAME_KEY = 0,
  VP6_FRAME_INTER = 1,
};

// Reference frame of each mode: 0 none (intra), 1 last frame, 2 golden frame.
extern const uint8_t vp6_mode_ref_frame[VP6_MODE_COUNT];

struct VP6MotionVector {
  int16_t x, y;  // quarter luma pixels
};

// Five words per macroblock position.  Word 0: bits 1-4 mode, 5-12 vector x,
// 13-20 vector y (low 8 bits, two's complement).  Words 1-4 (four-vector mode
// only): bits 0-3 the luma block's mode (0, 2, 3 or 4), 4-11 x, 12-19 y.
struct VP6MbInfo {
  uint32_t word[5];
};

inline uint32_t vp6_mb_mode(const VP6MbInfo& m) { return (m.word[0] >> 1) & 15; }
inline VP6MotionVector vp6_mb_mv(const VP6MbInfo& m) {
  return {int16_t(int8_t(uint8_t(m.word[0] >> 5))), int16_t(int8_t(uint8_t(m.word[0] >> 13)))};
}
inline uint32_t vp6_block_mode(const VP6MbInfo& m, int b) { return m.word[b + 1] & 15; }
inline VP6MotionVector vp6_block_mv(const VP6MbInfo& m, int b) {
  return {int16_t(int8_t(uint8_t(m.word[b + 1] >> 4))), int16_t(int8_t(uint8_t(m.word[b + 1] >> 12)))};
}
inline void vp6_set_mb(VP6MbInfo& m, uint32_t mode, VP6MotionVector v) {
  m.word[0] = (m.word[0] & ~0x1FFFFEu) | (mode << 1) | (uint32_t(uint8_t(v.x)) << 5) | (uint32_t(uint8_t(v.y)) << 13);
}
inline void vp6_set_block(VP6MbInfo& m, int b, uint32_t mode, VP6MotionVector v) {
  m.word[b + 1] = (m.word[b + 1] & ~0xFFFFFu) | mode | (uint32_t(uint8_t(v.x)) << 4) | (uint32_t(uint8_t(v.y)) << 12);
}

// ---------------------------------------------------------------------------
// Block coding records

struct VP6DcContext {
  uint8_t nonzero;     // token context flag
  uint16_t ref_frame;  // 0 intra, 1 last, 2 golden, 4 none
  int16_t dc;          // reconstructed quantised DC
};

struct VP6BlockDesc {
  int16_t* dequant;  // dequant_y (luma) or dequant_uv
  int16_t* coeffs;   // 64 quantised coefficients in zig-zag order
  int32_t mv_shift, mv_mask;
  int32_t ref_stride, src_stride;
  int32_t plane;  // 0 luma, 1 chroma
  VP6DcContext* above;
  VP6DcContext* left;
  int16_t* last_dc;  // its plane's last-DC array [3], indexed by reference frame
  uint32_t ref_offset, src_offset;
  VP6MotionVector mv;
  uint32_t mode;            // the block's mode for the current macroblock
  int16_t* recon_residual;  // 64 int16, 16-byte aligned
};

// What trial coding of a mode leaves behind for one block, kept per mode so
// that the chosen mode's contexts can be restored.
struct VP6TrialSlot {
  VP6DcContext above, left;
  int16_t last_intra_dc;
};

// The coding state a macroblock's trial coding changes, saved around it
// (vp6e_save_mb_context): each block's above and left DC context entries and
// the three planes' last-DC arrays.
struct VP6MbContextSave {
  VP6DcContext above[6], left[6];
  int16_t last_dc[3][3];
};

// The transforms the trials of one macroblock's rate-distortion decision
// formed, per block, by prediction: a block's prediction within one decision
// is fixed by its reference frame and vector (a zero-vector mode and a
// vector mode with the zero vector predict alike), so a later trial of the
// same prediction takes the transform from here.
// With the prediction the DC prediction fixes the rest: a block with both the
// same quantises, costs and reconstructs its DC alike, so each transform
// also keeps the trial results it gave.
struct VP6TrialTransforms {
  static constexpr int kPerBlock = 12;
  static constexpr int kResults = 4;
  struct Result {
    int16_t dc_prediction;
    int16_t dc_level;  // the quantised DC as coded
    uint32_t rate, distortion;
  };
  struct Entry {
    alignas(16) int16_t dct[64];
    alignas(16) int16_t pred[64];  // the prediction of a vector-mode block
    uint16_t largest;              // the largest AC magnitude
    uint64_t ac_energy;            // the sum of the squares of its AC coefficients
    uint32_t kind;                 // what the prediction depended on (vp6e_block.cpp)
    uint8_t has_pred;              // pred holds it (a zero-vector mode forms none)
    uint8_t results;
    Result result[kResults];
  };
  int32_t on;  // set for the duration of one macroblock's decision
  uint8_t count[6];
  // Each entry's reference and vector packed (vp6e_block.cpp), side by side
  // so a look-up need not walk the entries.
  uint64_t key[6][kPerBlock];
  Entry entry[6][kPerBlock];
};

// The loop-filtered reference windows the decision of one macroblock formed:
// a window is fixed by where it starts in its reference plane (the block
// grid, and so which edges it filters, follows from that) and by the
// quantiser, which stays the same through one decision.  Candidates whose
// vectors share their whole-pixel part, and a candidate's error measure and
// its trial coding, take the window from here.
struct VP6WindowCache {
  static constexpr int kEntries = 16;
  int32_t on;     // set for the duration of one macroblock's decision
  int32_t count;  // entries filled, then the next to replace is count % kEntries
  const uint8_t* origin[kEntries];
  alignas(16) uint8_t window[kEntries][12 * 16];
};

// ---------------------------------------------------------------------------
// Tokens

enum VP6Token : uint32_t {
  VP6_TOKEN_ZERO = 0,
  VP6_TOKEN_ONE = 1,
  VP6_TOKEN_TWO = 2,
  VP6_TOKEN_THREE = 3,
  VP6_TOKEN_FOUR = 4,
  VP6_TOKEN_CAT1 = 5,
  VP6_TOKEN_CAT2 = 6,
  VP6_TOKEN_CAT3 = 7,
  VP6_TOKEN_CAT4 = 8,
  VP6_TOKEN_CAT5 = 9,
  VP6_TOKEN_CAT6 = 10,
  VP6_TOKEN_EOB = 11,
};

// Eight bytes, so that a record goes in one store: the list holds every token
// of a frame.
struct alignas(8) VP6TokenRecord {
  uint8_t token;
  uint16_t value;       // value word (up to 3963), zero-run length - 1, or the run count of a Huffman run start
  uint8_t left, above;  // first record of a block only: the neighbours' nonzero flags
};

// Coefficient token table entry for values -2048..2046.
struct VP6TokenEntry {
  uint8_t token;
  uint16_t value;  // ((magnitude - category base) << 1) | sign, or the sign alone
};
extern const VP6TokenEntry* vp6_token_table;  // addressed from -2048 to 2046

extern const uint8_t vp6_token_bits[12];  // sign and extra bits after each token
// The extra bits alone (what a rate counts beside the token), known to every
// source so that a token without any costs its table entry alone.
inline constexpr uint8_t vp6_token_extra_bits[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11, 0};
extern const uint8_t vp6_coeff_band[64];          // band of each scan position
extern const uint8_t vp6_default_scan_bands[64];  // default scan band per position
// The coefficient model's update probabilities: DC [plane][node], AC
// [context][plane][band][node], runs [model][node] and scan bands [position];
// the run models' key-frame values; the DC context coefficients (a, b) of
// nodes 0, 2, 3 and 4 [context][node][a/b].
extern const uint8_t (&vp6_dc_update_probs)[2][11];
extern const uint8_t (&vp6_ac_update_probs)[3][2][6][11];
extern const uint8_t (&vp6_run_defaults)[2][14];
extern const uint8_t (&vp6_run_update_probs)[2][14];
extern const uint8_t (&vp6_scan_band_update_probs)[64];
extern const int16_t (&vp6_dc_ctx_coeffs)[3][4][2];

// Huffman-variant open runs of blocks: DC zero, and end of block right after the DC.
struct VP6BlockRun {
  uint32_t count;
  uint32_t record;  // index of the record that started the run
};

struct VP6TokenStats {
  // Per coefficient position, blocks with a non-zero coefficient there, out
  // of pos_blocks blocks counted (the rest hold a zero).
  uint32_t pos_blocks, pos_nonzero[64];
  uint32_t dc[2][12];
  uint32_t ac[2][3][6][12];
  uint32_t dc_huff[2][12];
  uint32_t ac_huff[2][3][6][12];
  uint32_t run_hist[2][64];  // [model][length 1..63]
  uint32_t run_total[2];
  VP6BlockRun dc_run[2];  // per plane type
  VP6BlockRun eob_run[2];
};

struct VP6CoeffModel {
  uint8_t dc_probs[2][11];
  uint8_t ac_probs[2][3][6][11];
  uint8_t dc_ctx_probs[2][3][5];
  uint8_t run_probs[2][14];
  uint8_t scan_bands[64];
  uint8_t sent_scan_bands[64];
  // The fixed model that later key frames send when fixed_scan_order is set.
  uint8_t fixed_dc_probs[2][11];
  uint8_t fixed_ac_probs[2][3][6][11];
};

struct VP6HuffCode {
  uint32_t code;
  uint8_t length;
};

struct VP6HuffmanTables {
  VP6HuffCode dc[2][12];
  VP6HuffCode ac[3][2][6][12];
  VP6HuffCode run[2][9];
};

// ---------------------------------------------------------------------------
// Modes and vectors

struct VP6MvModel {
  uint8_t sign[2];
  uint8_t is_long[2];
  uint8_t short_tree[2][7];
  uint8_t long_bits[2][8];
};

struct VP6ModeModel {
  uint8_t stats[3][VP6_MODE_COUNT][2];  // [context][mode][0 same as previous, 1 otherwise]
  uint8_t same_probs[3][VP6_MODE_COUNT];
  uint8_t tree_probs[3][VP6_MODE_COUNT][9];
};

// What the mode decision gathers about the modes and vectors it chose; the
// packer derives the mode and vector models from it, the frame loop and the
// rate control read the rest.
struct VP6DecisionStats {
  uint32_t mode_same_count[3][VP6_MODE_COUNT];
  uint32_t mode_diff_count[3][VP6_MODE_COUNT];
  uint32_t mv_hist[2][511];  // coded vector differences, indexed -255..255
  uint32_t mode_count[VP6_MODE_COUNT];
  int64_t mv_stats[7];  // count, sum |x|, sum |y|, sum x, sum y, sum x^2, sum y^2
  uint32_t mb_count, mv_mb_count;
  uint32_t mode_mv_bits;
  uint32_t previous_mode;
  uint32_t busy_mb_count;
  uint32_t moving_intra_error, moving_inter_error;
};

// ---------------------------------------------------------------------------
// Temporal pre-filter

struct VP6PrefilterState {
  uint8_t* history;  // 7 bytes per sample, sample-major, 32-byte aligned
  int32_t frames_seen;
  int32_t* reciprocal;  // 255 entries, entry i = 65536 / i
  void* history_block;
  void* reciprocal_block;
  int32_t samples;  // samples per frame the history holds
};

// ---------------------------------------------------------------------------
// Rate state.  The configuration mapping fills it; the rate control of the
// frame loop steers every frame with it.

struct VP6RateControl {
  int32_t target_rate;      // bit/s
  int32_t configured_rate;  // unchanged copy for the second pass
  int32_t frame_rate;
  int32_t key_budget, key_target, key_frequency;
  int32_t quality_floor, active_floor, q_ceiling;
  int32_t fixed_q;  // -1 = rate controlled
  int32_t drop_factor, drop_countdown;
  int32_t resize_level, last_key_resize_level;
  int32_t buffer_model;
  int64_t buffer_initial, buffer_level, buffer_capped, buffer_at_last_key, buffer_optimal, buffer_maximum, buffer_drop,
      buffer_resize_down, buffer_resize_up;
  int32_t avg_frame_budget, inter_target;
  int32_t buffer_floor_switch;
  int32_t allow_drop, drop_limit;
  int32_t frame_target;
  // The history that vp6e_get_params / vp6e_set_params copy.
  int32_t key_sizes[5], key_distances[5];
  int32_t drops_in_a_row;
  int64_t key_count, key_bytes;
  int32_t last_key_bits, since_key;
  int64_t total_bytes;
  double inter_correction, key_correction, golden_factor;
  int32_t running_q;
  int32_t drop_flag;
  int32_t consecutive_drop_limit;
};

// Configuration values copied for the frame loop, the rate control and the
// two passes.
struct VP6ConfigCopy {
  int32_t allow_rate_reduction, speed_level, auto_key_frames, key_frame_threshold, min_key_distance, max_key_distance,
      prefilter_level, auto_resize, mode_decision_level, fixed_scan_order, disable_golden_boost, vbr_flag, max_q_offset,
      undershoot_pct, peak_rate_pct, buffer_max_s, two_pass_vbr, variability_pct, max_rate_pct, min_rate_pct, pass_mode,
      constrained_buffer;
  int32_t sensitivity_a, sensitivity_b;
  char stats_file[512];
};

// ---------------------------------------------------------------------------
// The instance.  Its leading part is the decoder's state (vp6d_state.h), so
// the decoder-side readers run on instances of this type.

struct VP6EncoderInstance : VP6DecoderInstance {
  // Set when set-up or a rebuild failed: every later call but stop is refused.
  int32_t failed;

  // Caller's picture.
  VP6InputImage input;
  int32_t input_width, input_height;    // last input size
  int32_t setup_width, setup_height;    // input size the buffers were last set up for
  int32_t config_width, config_height;  // largest picture the configuration admits
  VP6InputImage source;                 // the picture that is coded (coded size, in source_buffer)
  uint32_t last_input_samples;          // 4:2:0 samples of the previous input (pre-filter sizing)

  // Geometry (coded size).
  int32_t coded_width, coded_height;
  int32_t mb_cols, mb_rows;                // coded macroblocks
  int32_t mb_cols_stored, mb_rows_stored;  // with the 3-position margin on both sides
  int32_t block_cols, block_rows, luma_blocks, all_blocks, mb_total;
  int32_t y_stride, uv_stride;  // of the bordered reference frames
  int32_t neighbour_offset[12];

  // Buffers.
  VP6QuantizerTables* quant;
  VP6FrameBuffer* recon;
  VP6FrameBuffer* last;
  VP6FrameBuffer* golden;
  VP6FrameBuffer* input_frame;  // input-size frame, only when it differs from the coded size
  VP6FrameBuffer frame_store[4];
  uint8_t* source_buffer;
  size_t source_bytes;
  VP6TokenRecord* tokens;
  size_t token_capacity, token_count;
  uint8_t* pack_buffer;
  uint32_t pack_capacity;
  uint8_t* scale_scratch;
  size_t scale_scratch_bytes;
  VP6PrefilterState prefilter;
  uint8_t* output;
  uint32_t output_capacity;

  // Per-macroblock arrays.
  int16_t* block_area;         // 6 x 64 int16 coefficient areas
  VP6DcContext* above_ctx[3];  // luma, U, V above rows (with their margins)
  VP6DcContext left_ctx[4];    // luma upper, luma lower, U, V
  int16_t last_dc[3][3];       // [plane Y/U/V][reference frame]
  VP6MbInfo* mb_info;
  int8_t* mb_modes;
  VP6MotionVector* mb_mvs;
  VP6BlockDesc blocks[6];
  VP6TrialSlot trial_slots[VP6_MODE_COUNT][6];  // [mode][block]
  VP6MbContextSave mb_context_save;
  VP6TrialTransforms trial_transforms;
  VP6WindowCache window_cache;
  uint32_t block_mb_mode;  // the macroblock mode the block descriptors were set for
  int16_t* work;           // residual, transform output, int16 prediction, 6 reconstruction residuals
  int16_t* residual;
  int16_t* dct;
  int16_t* pred16;
  uint8_t* window;  // 12 x 12 filtered reference window, stride 16
  uint8_t* pred8;   // 8 x 8 bilinear scratch, stride 8

  // Bitstream switches.
  uint8_t version, profile, frame_type;  // frame_type: a VP6FrameType
  uint8_t loop_filter_mode, filter_mode, filter_mv_shift, filter_selection;
  int32_t filter_threshold;
  int32_t force_two_partitions, huffman_tokens;
  uint8_t saved_filter_mode, saved_filter_mv_shift, saved_filter_selection;
  int32_t saved_filter_threshold;
  uint32_t scale_h_den, scale_h_num, scale_v_den, scale_v_num, scaling_mode;
  int32_t control_scaling;
  int32_t width_flag;  // coded width >= 480: adaptive scan order and scan-band updates

  // Frame state.
  int64_t frame_counter;
  uint32_t frame_bits, previous_frame_bits;
  int32_t pack_overflow;  // the last packed frame did not fit the output or the scratch partition
  int32_t first_frame, forced_key, skip_last_frame_modes, golden_refresh;
  uint32_t inter_error, intra_error, previous_inter_error, previous_intra_error;
  int32_t golden_interval, golden_countdown, golden_q, golden_boost;
  int32_t golden_mean_mv, golden_motion;  // motion measures of the last golden analysis
  int32_t distance_key;                   // the key frame is due to the maximum key distance
  int32_t inter_q_count, inter_q_sum, inter_q_average;
  int32_t disable_golden_boost_ctrl;
  uint32_t packing_time, mb_coding_time;

  // Rate state and configuration.
  VP6RateControl rc;
  VP6ConfigCopy cfg;

  // Entropy models and statistics.
  VP6TokenStats stats;
  VP6CoeffModel coeff;
  VP6HuffmanTables huff;
  VP6ModeModel mode_model;
  VP6MvModel mv_model;
  VP6DecisionStats decision;
  uint32_t previous_coded_mode;  // the packer's previous mode

  // Near-vector results of the current macroblock: [0] last frame, [1] golden.
  VP6MotionVector nearest_mv[2], near_mv[2];
  int32_t nearest_index[2];

  // Coefficient order.
  uint8_t coeff_order[64];
  uint8_t idct_selector[64];
  uint8_t scan_index[64];  // coefficient position -> its index in coeff_order

  // Cost tables (1/64 bit) for the mode decision and the trial coding.
  int32_t mv_cost[2][511];  // [component][difference + 255]
  int32_t mode_cost_same[VP6_MODE_COUNT], mode_cost_diff[VP6_MODE_COUNT];
  int32_t dc_token_cost[2][12];
  int32_t ac_token_cost[3][2][6][12];
  int32_t run_cost[2][64];

  // Coders.
  VP6BitWriter header_writer;
  VP6BoolEncoder bool1, bool2;
  VP6BitWriter bits2;

  // Motion search, mode decision and the two passes.
  VP6SearchState search;
  VP6ModeDecision md;
  VP6TwoPassState tp;
  VP6CodedBlocks coded;
  int32_t golden_usage;    // recursive average of the golden share, about 8 x the mean
  int32_t drop_allowance;  // consecutive drops the buffer still allows
  int32_t follower;        // key frames only when told, no drops (the alpha stream of a writer)

  // Bookkeeping.
  int32_t cpu_mhz;
  int32_t search_effort;     // motion-search and mode-decision setting of the fastest mode (4)
  int32_t huffman_override;  // -1: the frame core chooses; 0/1 forces boolean/Huffman tokens
  const void* idct_table;    // the dequantise-and-inverse-transform table

  // Post-processing (vp6e_postproc.h): the record and its two coded-size
  // frames that the frame-size set-up builds for the decoder side, the
  // budget and level of vp6e_set_postproc_level and the settings it stores.
  VP6PostProcessor* postproc;
  VP6FrameBuffer postproc_frames[2];  // [0] the post-processing output
  int32_t postproc_budget;            // 0: none (the encoder never sets one)
  int32_t postproc_level;
  int32_t postproc_settings[3];  // kinds 5, 6 and 9 (the noise switch)
};

// ---------------------------------------------------------------------------
// Shared operations

// Instance buffers (1 on success, 0 on failure; each frees its previous set).
int32_t vp6e_alloc_block_buffers(VP6EncoderInstance* e);
void vp6e_free_block_buffers(VP6EncoderInstance* e);
int32_t vp6e_alloc_mb_buffers(VP6EncoderInstance* e);
void vp6e_free_mb_buffers(VP6EncoderInstance* e);
int32_t vp6e_alloc_frame_buffers(VP6EncoderInstance* e);
void vp6e_free_frame_buffers(VP6EncoderInstance* e);
int32_t vp6e_set_frame_size(VP6EncoderInstance* e);
void vp6e_free_frame_size_buffers(VP6EncoderInstance* e);
void vp6e_free_instance(VP6EncoderInstance** handle);

// Configuration.
int32_t vp6e_validate_config(const VP6EncoderConfig* c);
int32_t vp6e_map_config(VP6EncoderInstance* e, VP6EncoderConfig* c, bool start);
void vp6e_set_quality(VP6EncoderInstance* e, int32_t quality);

// Input.
int32_t vp6e_prefilter_alloc(VP6PrefilterState* s, int32_t samples);
void vp6e_prefilter_free(VP6PrefilterState* s);
void vp6e_temporal_filter_line(VP6PrefilterState* s, const uint8_t* src, uint8_t* dst, int32_t n, int32_t shift);
void vp6e_spatial_filter_plane(VP6PrefilterState* s, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               int32_t stride, int32_t shift);
void vp6e_load_input_frame(VP6EncoderInstance* e, int32_t reset);
void vp6e_scale_frame(const VP6InputImage* src, VP6InputImage* dst, uint8_t* scratch, int32_t band_code, uint32_t h_den,
                      uint32_t h_num, uint32_t v_den, uint32_t v_num);
void vp6e_scale_line_linear(const uint8_t* src, int32_t src_step, uint32_t src_scale, uint32_t src_len, uint8_t* dst,
                            int32_t dst_step, uint32_t dst_scale, uint32_t dst_len);
void vp6e_scale_line_half(const uint8_t* src, int32_t src_step, uint32_t src_scale, uint32_t src_len, uint8_t* dst,
                          int32_t dst_step, uint32_t dst_scale, uint32_t dst_len);
void vp6e_scale_line_filter3(const uint8_t* src, int32_t src_step, uint32_t src_scale, uint32_t src_len, uint8_t* dst,
                             int32_t dst_step, uint32_t dst_scale, uint32_t dst_len);
void vp6e_select_scalers();
void vp6_upscale_frame(const VP6InputImage* src, VP6InputImage* dst, int32_t out_width, int32_t out_height,
                       int32_t mode, uint32_t h_den, uint32_t h_num, uint32_t v_den, uint32_t v_num);

// Process-wide set-up.
void vp6e_init_clamp_table(const int32_t* a, const int32_t* b, const int32_t* c, int32_t value);
extern const int32_t* const vp6_pp_limit_table;

// Coefficient order.
void vp6e_build_scan_order(VP6EncoderInstance* e, const uint8_t bands[64]);

// Tokens and coefficient models.
void vp6e_build_token_table();
void vp6e_reset_token_stats(VP6EncoderInstance* e);
uint8_t vp6e_count_coeff_stats(VP6EncoderInstance* e, const int16_t* coeffs, int32_t plane, uint8_t* above_nonzero,
                               uint8_t* left_nonzero);
// The same given the mask of its non-zero AC levels (bit i for position i).
uint8_t vp6e_count_block_stats(VP6EncoderInstance* e, const int16_t* coeffs, uint64_t ac, int32_t plane,
                               uint8_t* above_nonzero, uint8_t* left_nonzero);
// The same for a block whose AC levels are all zero, given its DC level.
uint8_t vp6e_count_dc_stats(VP6EncoderInstance* e, int16_t dc, int32_t plane, uint8_t* above_nonzero,
                            uint8_t* left_nonzero);
void vp6e_close_block_runs(VP6EncoderInstance* e);
void vp6e_token_probs_from_counts(const uint32_t counts[12], uint8_t probs[11], uint32_t branch[11][2]);
void vp6e_derive_dc_ctx_probs(VP6EncoderInstance* e);
void vp6e_write_coeff_models(VP6EncoderInstance* e);
// The run probabilities of a run model (0 or 1) that the frame's run
// histogram gives, before the update decides which to send: 255 x k0 /
// (k0 + k1) of each node's branch counts (returned too), the current value
// where a node saw no run or the scan order is fixed.
void vp6e_derive_run_probs(const VP6EncoderInstance* e, int32_t model, uint8_t probs[14], uint32_t branch[14][2]);
void vp6e_write_coeff_probs(VP6EncoderInstance* e);
void vp6e_update_coeff_probs(VP6EncoderInstance* e);
void vp6e_write_coeff_model_update(VP6EncoderInstance* e);
void vp6e_pack_tokens(VP6EncoderInstance* e);
uint32_t vp6e_estimate_token_costs(VP6EncoderInstance* e);
void vp6e_set_key_frame_models(VP6EncoderInstance* e);

// Huffman tokens.
void vp6e_token_leaf_freqs(const uint8_t probs[11], int32_t freqs[12]);
void vp6e_run_leaf_freqs(const uint8_t probs[14], int32_t freqs[9]);
void vp6e_build_huffman_tree(uint16_t nodes[][2], int32_t* freqs, int32_t n);
void vp6e_assign_huffman_codes(const uint16_t nodes[][2], uint32_t node, VP6HuffCode* codes, uint32_t code,
                               uint32_t depth);
void vp6e_build_huffman_tables(VP6EncoderInstance* e);
// The count (1..74) of a run of blocks with a zero DC, or of blocks that end
// right after the DC, as the Huffman token stream carries it.
void vp6e_put_block_run_count(VP6BitWriter* w, uint32_t n);
void vp6e_pack_tokens_huffman(VP6EncoderInstance* e);

// Modes and vectors.  The codebook of mode statistics [context][entry][mode
// x 2 + element] and the vector-model update probabilities [component][is
// long, sign, short tree 0..6, long bits 0..7] that the updates are sent with.
extern const uint8_t (&vp6_mode_stats_codebook)[3][16][20];
extern const uint8_t (&vp6_mv_update_probs)[2][17];
uint32_t vp6e_find_near_mvs(VP6EncoderInstance* e, int32_t row, int32_t col, int32_t ref_frame);
// Both frames' near vectors (ref_frame 1 and 2) in one pass over the
// neighbours: the last frame's result.
uint32_t vp6e_find_both_near_mvs(VP6EncoderInstance* e, int32_t row, int32_t col);
void vp6e_write_mb_mode(VP6EncoderInstance* e, int32_t row, int32_t col);
// The cost in 1/256 bit of the mode bits vp6e_write_mode (vp6e_mode_syntax.h)
// writes; the encoder's cost state is left as it was.
uint32_t vp6e_mode_coding_cost(VP6EncoderInstance* e, uint32_t mode, uint32_t previous, uint32_t context);
// The 2-bit sub-mode of a four-vector macroblock's luma block (block mode 0,
// 2, 3 or 4).
void vp6e_write_block_mode(VP6EncoderInstance* e, uint32_t block_mode);
// One delta (a multiple of 4) of the mode-statistics update, and the cost
// the update's estimate counts for it.
void vp6e_write_mode_stat_delta(VP6EncoderInstance* e, int32_t delta);
int32_t vp6e_mode_stat_delta_cost(int32_t delta);
void vp6e_encode_mv(VP6EncoderInstance* e, int32_t x, int32_t y, int32_t mode);
void vp6e_encode_mv_component(VP6EncoderInstance* e, int32_t component, int32_t value, int32_t predictor);
void vp6e_write_mode_probs(VP6EncoderInstance* e);
void vp6e_derive_mode_probs(VP6EncoderInstance* e);
void vp6e_choose_mv_prob_updates(VP6EncoderInstance* e);
void vp6e_write_mv_probs(VP6EncoderInstance* e);
// The vector model the frame's difference histograms give, without writing:
// each entry 255 x k0 / (k0 + k1) of its branch counts, made even (1 below
// 2), the current value where its counts are empty.
void vp6e_derive_mv_probs(const VP6EncoderInstance* e, VP6MvModel* out);
void vp6e_build_mv_cost_tables(VP6EncoderInstance* e);
void vp6e_build_mode_cost_tables(VP6EncoderInstance* e);
void vp6e_reset_decision_stats(VP6EncoderInstance* e);
uint32_t vp6e_mode_cost(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t mode);
// vp6e_mode_cost of every mode.
void vp6e_mode_costs(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t cost[VP6_MODE_COUNT]);
// Records the chosen mode of the macroblock at (row, col) with its vector (and
// for the four-vector mode the block modes and vectors already stored in its
// mb_info words 1-4): the mode counts, vector histograms and statistics the
// packer and the frame loop read.  Both mode decisions and the test fixture
// call it once per macroblock in raster order.
void vp6e_record_mb_choice(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t mode, VP6MotionVector mv,
                           uint32_t mode_cost_bits);
// The same when the near-vector fields already hold this macroblock's
// candidates of both frames; context is the last frame's search result.
void vp6e_record_mb_choice_near(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t mode, VP6MotionVector mv,
                                uint32_t mode_cost_bits, uint32_t context);

// Block coding.  The block operations act on block b (0..3 luma, 4 U, 5 V)
// of the macroblock the descriptors point at (vp6e_point_blocks), with the
// mode and vector set in the block descriptor.
void vp6e_point_blocks(VP6EncoderInstance* e, int32_t row, int32_t col);
void vp6e_set_block_modes(VP6EncoderInstance* e, const VP6MbInfo& info, bool key);
void vp6e_form_residual(VP6EncoderInstance* e, int32_t b);
void vp6e_predict_inter_block(VP6EncoderInstance* e, int16_t* out, int32_t b);
void vp6e_predict_block(VP6EncoderInstance* e, int32_t b);
// The 12 x 12 reference window (stride 16) around the block displaced by the
// full-pixel offset (fx, fy), loop-filtered where the reference's 8 x 8 grid
// crosses it.  ref is the co-located position in the reference plane.
void vp6e_predict_block_filtered(VP6EncoderInstance* e, const uint8_t* ref, int32_t fx, int32_t fy, int32_t b);
// Copies a 12 x 12 block of bytes (the processor's copy kernel).  The
// filtered window copies whole 16-byte rows instead, which the loop filter's
// loads then take at once.
void vp6e_copy12x12(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t dst_stride);
// The same window (rows 16 bytes apart; its 8 x 8 block starts at row 2,
// column 2), from the window cache while a decision has it on, else formed
// in e->window.
const uint8_t* vp6e_filtered_window(VP6EncoderInstance* e, const uint8_t* ref, int32_t fx, int32_t fy, int32_t b);
// Subtracts the predicted DC (times the DC factor) from the transform output;
// returns the prediction.
int16_t vp6e_predict_dc(VP6EncoderInstance* e, int32_t b);
// Codes block b on trial: adds its rate (1/64 bit, from the token cost
// tables) and distortion, updates the DC contexts, and with save_slot set
// keeps them in the trial slots of the block's mode.
void vp6e_encode_mb_blocks(VP6EncoderInstance* e, int32_t b, uint32_t* rate, uint32_t* distortion, int32_t save_slot);
uint32_t vp6e_filter_variance(const uint8_t* block, int32_t stride);
// The coding pass: analyse (predict, transform, quantise, tokenise, keep the
// blocks) and then reconstruct.  The two halves run apart in the frame core:
// every pass it re-codes only analyses, a new scan order only re-tokenises
// the kept blocks, and the last pass's blocks are reconstructed once.
void vp6e_encode_frame_mbs(VP6EncoderInstance* e);
// The same work for the macroblock at (row, col) alone, without the frame's
// set-up: the caller has reset the token statistics and the frame's and the
// row's DC contexts (and on a key frame set the key-frame models), and codes
// the macroblocks in raster order; the block runs close after the last.
void vp6e_encode_mb(VP6EncoderInstance* e, int32_t row, int32_t col);
void vp6e_analyse_frame_mbs(VP6EncoderInstance* e);
// The analysis keeps each block's transform for the frame's later passes;
// a new frame (new modes, vectors or source) starts by forgetting them.
void vp6e_forget_transforms(VP6EncoderInstance* e);
// The rate-distortion decision hands its chosen modes' transforms and
// predictions to the frame's coding passes (the block's kept transform for
// the coding passes, as a first pass would form it): begin notes the
// prediction settings the trials use, keep stores the macroblock's blocks
// after its choice.  The coding passes take them when the settings are still
// the same (vp6e_take_transforms; else, and for a key frame, they forget).
void vp6e_begin_transform_handover(VP6EncoderInstance* e);
void vp6e_keep_chosen_transforms(VP6EncoderInstance* e, int32_t row, int32_t col);
void vp6e_take_transforms(VP6EncoderInstance* e);
void vp6e_retokenise_frame_mbs(VP6EncoderInstance* e);
void vp6e_reconstruct_frame_mbs(VP6EncoderInstance* e);
// The residual value of every sample of a block whose only non-zero
// coefficient is its DC, dequantised with factor, as the inverse transforms
// of end-of-block selectors 2 and above form it.
int16_t vp6e_dc_only_residual(int16_t dc, int16_t factor);
void vp6e_reset_frame_contexts(VP6EncoderInstance* e);
void vp6e_reset_row_contexts(VP6EncoderInstance* e);

// Packing.
void vp6e_pack_frame(VP6EncoderInstance* e);
// The raw header and the boolean-coded header through the Huffman flag, into
// the header writer and the first-partition encoder the caller has started.
void vp6e_write_frame_header(VP6EncoderInstance* e);

// Walks the frame's token list block by block in coding order, writing each
// macroblock's mode and vectors first in inter frames.  code(plane, r, end)
// codes one block whose records start at index r and returns the index after
// them.
template <typename Code>
void vp6e_pack_blocks(VP6EncoderInstance* e, Code code) {
  const size_t end = e->token_count < e->token_capacity ? e->token_count : e->token_capacity;
  size_t r = 0;
  e->previous_coded_mode = 0;
  for (int32_t row = 0; row < e->mb_rows; ++row)
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      if (e->frame_type != VP6_FRAME_KEY) vp6e_write_mb_mode(e, row, col);
      for (int blk = 0; blk < 6 && r < end; ++blk) r = code(blk < 4 ? 0 : 1, r, end);
    }
}

// Frame loop.
int32_t vp6e_encode_key_frame(VP6EncoderInstance* e);
int32_t vp6e_encode_forced_key_frame(VP6EncoderInstance* e);
int32_t vp6e_encode_frame_core(VP6EncoderInstance* e);
uint32_t vp6e_key_frame_error(VP6EncoderInstance* e);
void vp6e_select_q(VP6EncoderInstance* e, int32_t q);
void vp6e_setup_frame(VP6EncoderInstance* e);
void vp6e_update_scan_order(VP6EncoderInstance* e);
int32_t vp6e_set_scaling_mode(VP6EncoderInstance* e);
// The same with the ratios given (h_num / h_den across, v_num / v_den down),
// which the frame header then carries: the coded size of the input scaled so
// (the buffers rebuilt when it changes, and then the next frame a key frame),
// the source loaded at it and the key target scaled with it.  Returns the new key target, or VP6E_ERR_PARAM (and
// changes nothing) for ratios the configured size cannot hold
// (vp6e_check_scaling), or VP6E_ERR_MEMORY when the rebuild failed.
int32_t vp6e_set_scaled_size(VP6EncoderInstance* e, uint32_t h_den, uint32_t h_num, uint32_t v_den, uint32_t v_num);
// Internal scaling by num / den (each at least 1): the coded size (whole
// macroblocks) of a picture side of `size` pixels scaled so.
int64_t vp6e_scaled_coded_size(int32_t size, uint32_t num, uint32_t den);
// The ratios an encoder configured for w x h codes safely: on each axis the
// scaled picture fits the coded size of w x h (the size its frame buffers and
// the caller's output buffer were given), and with `display` the display size
// that key frames then carry (den x side / num, in macroblocks) fits its byte.
// VP6E_OK, or VP6E_ERR_PARAM with *refusal (may be null) naming the term at
// fault by its configuration field and the range it could take.
int32_t vp6e_check_scaling(int32_t w, int32_t h, int32_t h_num, int32_t h_den, int32_t v_num, int32_t v_den,
                           bool display, VP6ConfigRefusal* refusal);

// The frame call around the frame paths.  begin: validates the picture and
// the output, runs the frame-rate reduction (VP6E_OK, or 0 for a skipped
// frame, or a negative VP6E_ERR_), loads nothing yet.  end: the accounting
// after a coded frame; returns the byte count or VP6E_ERR_OUTPUT.
int32_t vp6e_begin_frame(VP6EncoderInstance* e, const VP6InputImage* image, uint8_t* output, uint32_t capacity);
int32_t vp6e_end_frame(VP6EncoderInstance* e, int32_t* key_flag);

// Bits saved (1/256 bit, may be negative) by coding k0 zeros and k1 ones at
// new_p instead of old_p.  Taken in 64 bits: the counts of a large frame
// times a bit cost overflow 32 bits.
inline int64_t vp6e_update_savings(uint32_t k0, uint32_t k1, int old_p, int new_p) {
  const int64_t a = ((int64_t(k0) * VP6BitCost[old_p]) >> 8) + ((int64_t(k1) * VP6BitCost[255 - old_p]) >> 8);
  const int64_t b = ((int64_t(k0) * VP6BitCost[new_p]) >> 8) + ((int64_t(k1) * VP6BitCost[255 - new_p]) >> 8);
  return a - b;
}

// Cost in 1/64 bit of a token 0..11 (its extra bits included) at a band
// 0..5 (-1 for the DC), plane 0..1 and context 0..2, from the last
// estimate's tables (vp6e_estimate_token_costs).  Inline: a trial coding
// costs every token with it.
inline uint32_t vp6e_token_cost(const VP6EncoderInstance* e, uint32_t token, int32_t band, int32_t plane,
                                uint32_t context) {
  const int32_t table =
      band < 0 ? e->dc_token_cost[plane][token] : e->ac_token_cost[context][plane][uint32_t(band)][token];
  return 64u * vp6_token_extra_bits[token] + uint32_t(table);
}

inline int32_t vp6e_grid_pos(const VP6EncoderInstance* e, int32_t row, int32_t col) {
  return (row + 3) * e->mb_cols_stored + (col + 3);
}

// Bit p set when coefficient p of the 64 is non-zero.
inline uint64_t vp6e_nonzero_mask(const int16_t* c) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= uint64_t(uint16_t(~_mm_movemask_epi8(z))) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= uint64_t(c[i] != 0) << i;
  return mask;
#endif
}
