// Operations of the frame loop, the rate control, the two passes, the motion
// search and the mode decision, shared between their sources and the tests.
#pragma once

#include <cstdint>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

constexpr uint32_t VP6E_NO_LIMIT = 1u << 28;  // a missing value, or no early exit

// ---------------------------------------------------------------------------
// Motion search

void vp6e_init_motion_search(VP6EncoderInstance* e);
// The step the step search starts at for the predicted vector p (quarter
// pixels) at a coded width: 0 (16 pixels), 1 (8) or 2 (4).  A wide picture
// with a long predicted vector starts at 16; a short one at 4.
int32_t vp6e_first_search_step(int32_t coded_width, VP6MotionVector p);
void vp6e_init_search_sites(VP6EncoderInstance* e);
uint32_t vp6e_step_search8(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size,
                           const uint8_t** best_ref);
uint32_t vp6e_step_search4(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size,
                           const uint8_t** best_ref);
int32_t vp6e_subpel_refine(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, uint32_t* best, int32_t size,
                           int32_t shift);
int32_t vp6e_no_refine(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                       int32_t ref_stride, VP6MotionVector* mv, uint32_t* best, int32_t size, int32_t shift);
// The exhaustive full-pixel search of a 16 x 16 or 8 x 8 block.
uint32_t vp6e_full_search_pel(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                              const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size);
// The searches of the current macroblock (the block descriptors point at it).
uint32_t vp6e_search_mb_vector(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, VP6MotionVector* mv,
                               uint32_t block_errors[4]);
uint32_t vp6e_full_search_mb(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, VP6MotionVector* mv,
                             uint32_t block_errors[4]);
uint32_t vp6e_search_block_vector(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector* mv, int32_t block);
uint32_t vp6e_full_search_block(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector* mv, int32_t block);
// The luma prediction error of a vector (and of each block), taken from what
// the current decision measured where it measured this vector already; the
// second form is for a vector the decision has not measured.
uint32_t vp6e_mb_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                  uint32_t block_errors[4]);
uint32_t vp6e_new_mb_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv);
uint32_t vp6e_block_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                     int32_t block);
// The same through the block's loop-filtered reference window (where a grid
// edge of the reference crosses the displaced block; elsewhere the window is
// the reference itself), as the decisions measure a frame that filters.
uint32_t vp6e_block_prediction_error_filtered(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                              int32_t block);
// The residual variance of an 8 x 8 source block against the bilinear
// prediction between p1 and p2 (fractions in eighths), interpolated in the
// instance's scratch block.  Inline: every error measure of a fractional
// vector takes it.
inline uint32_t vp6e_bilinear_block_error(VP6EncoderInstance* e, const uint8_t* src, int32_t src_stride,
                                          const uint8_t* p1, const uint8_t* p2, int32_t ref_stride, int32_t xfrac,
                                          int32_t yfrac) {
  uint8_t* pred = e->pred8;
  vp6_predict_bilinear(p1, p2, pred, ref_stride, xfrac, yfrac);
  return vp6_diff_variance8x8(src, src_stride, pred, pred, 8);
}
// The two reference pointers of a vector from the co-located position.
void vp6e_mv_ref_pointers(const uint8_t* ref, int32_t stride, VP6MotionVector mv, const uint8_t** p1,
                          const uint8_t** p2);
// The search value of a candidate: its SAD with the weighted vector cost.
uint32_t vp6e_search_value(const VP6EncoderInstance* e, int32_t mode, uint32_t sad, int32_t x, int32_t y);
// Cost (1/64 bit) of coding vector v for a mode's reference frame.
uint32_t vp6e_mv_coding_cost(const VP6EncoderInstance* e, int32_t frame_index, VP6MotionVector v);

// ---------------------------------------------------------------------------
// Mode decision

// The weights of the decisions by quantiser index (0 the coarsest): of a
// mode cost against a prediction error, of the intra bias and of the
// four-vector penalty (both << 12), and the intra error's scale (128 = 1);
// the vector-cost divisor by the share of vector macroblocks in tenths.
extern const uint16_t vp6_sad_lambda[64];
extern const uint8_t vp6_intra_bias[64];
extern const uint8_t (&vp6_split_bias)[64];
extern const uint8_t vp6_intra_scale[64];
extern const uint16_t vp6_mv_lambda_div[11];
uint32_t vp6e_pick_frame_modes(VP6EncoderInstance* e, uint32_t* inter_error_sum, uint32_t* intra_error_sum);
void vp6e_pick_modes_fast(VP6EncoderInstance* e, uint32_t* inter_error_sum, uint32_t* intra_error_sum);
void vp6e_pick_modes_rd(VP6EncoderInstance* e, uint32_t* inter_error_sum, uint32_t* intra_error_sum);
uint32_t vp6e_intra_error(VP6EncoderInstance* e);
void vp6e_store_block_mode(VP6EncoderInstance* e, int32_t position, int32_t block, VP6MotionVector mv,
                           uint32_t block_mode);
void vp6e_rd_trial_encode_mb(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* rate, uint32_t* distortion);

// ---------------------------------------------------------------------------
// Rate control

// Predicted bits per 8 x 8 block at an index for the current frame type.
double vp6e_estimate_bits(const VP6EncoderInstance* e, int32_t q);
void vp6e_regulate_q(VP6EncoderInstance* e, int64_t target_bits);
void vp6e_update_rate_correction(VP6EncoderInstance* e, uint32_t bits);
void vp6e_set_rate_correction(VP6EncoderInstance* e, uint32_t bits);
uint32_t vp6e_rd_cost(const VP6EncoderInstance* e, uint32_t bits, uint32_t distortion);
// The inter frame's target, base floor and ceiling from the buffer model.
void vp6e_inter_frame_target(VP6EncoderInstance* e, int32_t* base_floor);
// The accounting after a coded frame of `bits` bits.
void vp6e_post_frame_accounting(VP6EncoderInstance* e, uint32_t bits);
// Its key-frame budget update after a key frame of `bits` bits (of the frame
// just packed, frame_bits, without them): the key history (sizes, distances,
// the key bytes), the inter target it gives, frames since key 1.
void vp6e_update_bit_accounting(VP6EncoderInstance* e, uint32_t bits);
void vp6e_update_bit_accounting(VP6EncoderInstance* e);
// The buffer levels of a dropped frame.
void vp6e_drop_update(VP6EncoderInstance* e);
// The inter target: (rate - key share) / frame rate, never below 1.
int32_t vp6e_inter_target_for(int64_t rate, int32_t frame_rate, int32_t key_target, int32_t key_frequency);

extern const uint8_t vp6_key_q_boost[64];

// ---------------------------------------------------------------------------
// Two passes

// Opens the statistics files for the pass mode: 1, or a negative VP6E_ERR_
// (a second pass whose files are missing or malformed).
int32_t vp6e_open_secondpass(VP6EncoderInstance* e, const char* frame_path, const char* summary_path,
                             int32_t fixed_names);
void vp6e_close_stats(VP6EncoderInstance* e);
void vp6e_write_firstpass_stats(VP6EncoderInstance* e);
// Reads ahead and plans the frame; VP6E_OK, or VP6E_ERR_STATS when the
// frame file holds no line for this frame.
int32_t vp6e_secondpass_plan(VP6EncoderInstance* e);
void vp6e_finish_stats(VP6EncoderInstance* e);
void vp6e_average_stats(VP6FirstPassStats* s);
void vp6e_zero_stats(VP6FirstPassStats* s);
void vp6e_accumulate_stats(VP6FirstPassStats* sum, const VP6FirstPassStats* s);
// One statistics line, written and read independently of the locale.
// format: returns the length written into buf (at most cap - 1).
int32_t vp6e_format_stats(const VP6FirstPassStats* s, char* buf, int32_t cap);
bool vp6e_parse_stats(const char* line, VP6FirstPassStats* s);
// One record line written to, or read from, a statistics file: false when
// the write failed, or when no whole record line could be read (the record
// then keeps what it held).
bool vp6e_print_stats(std::FILE* f, const VP6FirstPassStats* s);
bool vp6e_read_stats(std::FILE* f, VP6FirstPassStats* s);

// ---------------------------------------------------------------------------
// Frame loop

int32_t vp6e_encode_inter_frame(VP6EncoderInstance* e);
// The prediction filters' limit (the largest filter set) and variance
// threshold by the frame's quantiser index.
extern const uint8_t (&vp6_filter_limit)[64];
extern const uint8_t (&vp6_filter_threshold)[64];
// Rebuilds the buffers of a coded size (rounded up to whole macroblocks); the
// next frame is a key frame.  VP6E_OK, or VP6E_ERR_MEMORY (the instance failed).
int32_t vp6e_rebuild_coded_size(VP6EncoderInstance* e, int32_t width, int32_t height);
