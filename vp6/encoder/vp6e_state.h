// Per-instance state of the motion search, the mode decision and the two
// passes.  Included by vp6e_internal.h, whose instance record holds one of
// each; kept apart so that the instance header stays readable.
#pragma once

#include <cstdint>
#include <cstdio>

struct VP6EncoderInstance;
struct VP6MotionVector;

// ---------------------------------------------------------------------------
// Motion search

struct VP6SearchSite {
  int32_t x, y;    // full pixels
  int32_t offset;  // y x luma reference stride + x
};

// Full-pixel step search: returns the best search value, the vector (quarter
// pixels) and the reference position it points at.
using VP6StepSearchFn = uint32_t (*)(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                                     const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size,
                                     const uint8_t** best_ref);
// Sub-pixel refinement around *mv (quarter pixels); ref is the co-located
// reference position.  Returns the index of the site it moved to (0: none).
using VP6RefineFn = int32_t (*)(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                                const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, uint32_t* best,
                                int32_t size, int32_t shift);

struct VP6SearchState {
  VP6StepSearchFn step_search;
  VP6RefineFn half_pel_refine, quarter_pel_refine;
  VP6SearchSite sites8[5][8];
  VP6SearchSite sites4[5][4];
  int32_t offsets8[5][8], offsets4[5][4];  // the sites' offsets, for the macroblock SAD kernel
  int8_t subpel_sites[9][2];
  int32_t stride;  // the luma reference stride the offsets belong to
};

// ---------------------------------------------------------------------------
// Mode decision: cost factors, thresholds and the timing of the real-time
// speed adaptation.

// How the modes of an inter frame are decided: by prediction errors and
// weighted costs, or by coding every candidate on trial.
enum VP6DecisionKind : uint8_t {
  VP6_DECISION_FAST = 0,
  VP6_DECISION_RD = 1,
};

// The per-block luma prediction errors one macroblock's decision measured, by
// reference and vector: a vector measured twice (a search ending on a known
// candidate's vector, the four-vector mode's blocks) is measured once.
struct VP6MeasuredErrors {
  static constexpr int32_t kEntries = 12;  // more than one decision measures
  int32_t on;                              // set for the duration of one macroblock's decision
  int32_t count;
  const void* ref[kEntries];
  uint32_t vector[kEntries];        // x in the low half, y in the high half
  uint32_t block[kEntries + 1][4];  // the last one for a vector not kept
};

struct VP6ModeDecision {
  VP6DecisionKind kind;
  uint32_t sad_lambda, mv_lambda, intra_bias, split_bias, mv_fraction_index;
  uint32_t new_mv_threshold, golden_new_mv_threshold, block_search_threshold;
  uint32_t block_full_search_threshold, mb_full_search_threshold;
  int32_t speed_step;
  uint32_t mode_decision_time;
  uint32_t cost_histogram[128];
  uint32_t busy_row_first, busy_row_last;
  VP6MeasuredErrors measured;
};

// ---------------------------------------------------------------------------
// The quantised blocks of the last coding pass, kept so that a new scan
// order re-tokenises them and the reconstruction runs once, after the last
// pass, instead of once per pass.

struct VP6CodedBlocks {
  int16_t* coeffs;       // 64 per block, zig-zag order, the DC as tokenised (DC prediction removed)
  int16_t* pred;         // 64 per block: the motion-compensated prediction of a vector-mode block
  int16_t* dct;          // 64 per block: the transform of its residual, kept across the frame's passes
  uint8_t* dct_state;    // per block: 0 none kept, else what the kept transform is valid for
  uint16_t* largest_ac;  // per block: the largest AC magnitude of the kept transform
  int16_t* dc_pred;      // the DC prediction of each block
  uint8_t* eob;          // each block's inverse-transform selector under the last tokenisation
  void* block;           // the one allocation behind them
  int32_t blocks;
  // The prediction settings under which a decision kept transforms (valid
  // for the frame it decided): profile, loop filter, filter mode and vector
  // shift.
  uint32_t* prediction_kind;  // per block: what a handed-over prediction depended on
  int32_t handed_over;
  int32_t handover_settings[4];
};

// ---------------------------------------------------------------------------
// Two passes

// One statistics record: the columns of a statistics line.
struct VP6FirstPassStats {
  int32_t frame, count, key, golden;
  double bits_per_mb, sq_bits_per_mb, inter, intra, motion, var_x, var_y, pct_motion, pct_new_motion, pct_golden;
};

struct VP6TwoPassState {
  VP6FirstPassStats current, total;
  std::FILE* frame_file;
  std::FILE* summary_file;
  int32_t writing;  // the files were created by a first pass
  char frame_path[1024], summary_path[1024];
  long next_line;  // second pass: where the next frame's line starts
  int32_t frames_in_file;
  int32_t frames_left;        // in the current section
  int32_t section_by_length;  // the section was cut at the maximum key distance
  int32_t key_boost;          // sixteenths
  int32_t start_q, kept_quality_floor;
  double bit_balance, inter_total, frames_remaining;
  int32_t error;         // a statistics file could not be written or read as required
  int32_t error_number;  // the errno of the first failed write of a first pass
};
