// Macroblock mode decision of inter frames: the frame set-up (cost factors,
// search thresholds, the real-time speed adaptation), the fast decision that
// compares prediction errors with weighted mode and vector costs, the
// rate-distortion decision that codes every candidate on trial, and the
// bookkeeping after each choice.
#include <algorithm>
#include <cstring>

#include "vp6/common/vp6e_cpu.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_prefetch.h"
#include "vp6/encoder/vp6e_rd.h"

// clang-format off
constexpr uint16_t vp6_sad_lambda[64] = {300, 250, 200, 180, 170, 160, 150, 145, 140, 130, 120, 114, 110, 102, 98, 95,
                                         90,  85,  80,  78,  76,  74,  72,  70,  68,  64,  62,  58,  56,  54,  52, 50,
                                         49,  48,  47,  46,  45,  44,  43,  42,  41,  40,  39,  38,  37,  36,  35, 34,
                                         33,  33,  32,  31,  30,  27,  24,  19,  17,  15,  12,  9,   7,   4,   2,  1};
const uint8_t vp6_intra_bias[64] = {47, 46, 45, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                                    27, 26, 25, 25, 24, 24, 23, 23, 22, 21, 21, 20, 19, 19, 18, 18,
                                    17, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10,
                                    9,  9,  9,  7,  6,  6,  5,  4,  4,  3,  3,  2,  1,  0,  0,  0};
const uint8_t vp6_intra_scale[64] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                     128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                     128, 128, 128, 128, 128, 128, 126, 122, 120, 118, 116, 114, 112, 110, 108, 106,
                                     104, 102, 100, 98,  94,  90,  88,  84,  80,  76,  72,  64,  56,  48,  32,  32};
// clang-format on

namespace {

// The four-vector penalty: its own values to index 7, then the SAD weight's.
constexpr auto make_split_bias() {
  struct Table {
    uint8_t at[64];
  } t{};
  const uint8_t low[8] = {250, 225, 210, 200, 195, 180, 165, 150};
  for (int q = 0; q < 64; ++q) t.at[q] = q < 8 ? low[q] : uint8_t(vp6_sad_lambda[q]);
  return t;
}
constexpr auto kSplitBias = make_split_bias();

}  // namespace

const uint8_t (&vp6_split_bias)[64] = kSplitBias.at;
const uint16_t vp6_mv_lambda_div[11] = {650, 500, 400, 300, 250, 200, 150, 100, 75, 50, 50};

const uint16_t vp6_rd_lambda[64] = {700, 650, 600, 550, 450, 450, 400, 375, 350, 325, 300, 275, 250, 225, 200, 190,
                                    180, 170, 160, 151, 142, 134, 126, 119, 112, 106, 100, 95,  90,  85,  80,  75,
                                    70,  66,  62,  58,  54,  50,  47,  44,  41,  38,  35,  33,  31,  29,  27,  25,
                                    23,  21,  19,  17,  15,  13,  11,  9,   7,   5,   3,   2,   3,   1,   1,   1};
const uint8_t vp6_rd_lambda_scale[11] = {120, 125, 130, 140, 150, 165, 180, 195, 200, 220, 36};
const uint8_t vp6_new_mv_bonus[11] = {36, 15, 12, 4, 3, 2, 1, 0, 0, 0, 0};

namespace {

// The reference index of the near vectors and the vector cost tables.
enum : int32_t { kLast = 0, kGolden = 1 };

inline bool nonzero(VP6MotionVector v) { return (v.x | v.y) != 0; }
inline uint32_t clamp_error(uint64_t v) { return uint32_t(std::clamp<uint64_t>(v, 100, 20000)); }

// What both decisions know of the macroblock before its candidates.
struct Mb {
  int32_t row, col, pos;
  uint32_t context;               // the last frame's near-vector result
  uint32_t cost[VP6_MODE_COUNT];  // mode costs, 1/64 bit
  uint64_t v1;                    // intra error plus the weighted intra mode cost
  uint32_t intra;                 // clamped intra error
  uint64_t intra_measure;
};

Mb begin_mb(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* intra_sum) {
  Mb m;
  m.row = row;
  m.col = col;
  m.pos = vp6e_grid_pos(e, row, col);
  vp6e_point_blocks(e, row, col);
  m.context = vp6e_find_both_near_mvs(e, row, col);
  vp6e_mode_costs(e, row, col, m.cost);
  const uint32_t v = vp6e_intra_error(e);
  m.intra = clamp_error(v >> 8);
  *intra_sum += m.intra;
  const uint32_t sl = e->md.sad_lambda;
  m.v1 = uint64_t(v) + uint64_t(m.cost[VP6_MODE_INTRA]) * sl;
  const uint32_t bias = e->decision.previous_mode == VP6_MODE_INTRA ? e->md.intra_bias >> 1 : e->md.intra_bias;
  m.intra_measure = (m.v1 >> 7) * vp6_intra_scale[e->quant->index] + bias;
  e->md.measured.on = 1;
  e->md.measured.count = 0;
  return m;
}

void count_histogram(VP6EncoderInstance* e, uint64_t w) {
  const uint32_t bin = w >= (1u << 24) ? 127 : uint32_t(w >> 17);
  ++e->md.cost_histogram[bin];
}

// The error of luma block b for the last-frame zero, nearest or near vector,
// measured for this macroblock (the four-vector mode never reads errors of
// another macroblock).
uint32_t last_block_error(VP6EncoderInstance* e, uint32_t mode, int32_t b) {
  const VP6MotionVector v = mode == VP6_MODE_INTER_ZERO      ? VP6MotionVector{0, 0}
                            : mode == VP6_MODE_INTER_NEAREST ? e->nearest_mv[kLast]
                                                             : e->near_mv[kLast];
  uint32_t errs[4];
  vp6e_mb_prediction_error(e, e->last, v, errs);
  return errs[b];
}

uint64_t new_mv_measure(const VP6EncoderInstance* e, uint32_t s, uint32_t vc, uint32_t mode_cost) {
  return uint64_t(s) + uint64_t(vc) * ((s >> 13) + e->md.mv_lambda) + uint64_t(mode_cost) * e->md.sad_lambda;
}

// A candidate of a known vector: the zero vector or a neighbour's.
struct Candidate {
  uint32_t mode;
  VP6MotionVector mv;
};

// The candidates of known vectors, in the order both decisions try them:
// the last frame's zero, nearest and near vectors (none when the last frame
// is skipped), then the golden frame's.  A nearest or near vector of zero
// would repeat the zero candidate and is left out.  Returns the count.
int32_t known_candidates(const VP6EncoderInstance* e, Candidate out[6]) {
  int32_t n = 0;
  auto add = [&](uint32_t mode, VP6MotionVector v) {
    if (mode == VP6_MODE_INTER_ZERO || mode == VP6_MODE_GOLDEN_ZERO || nonzero(v)) out[n++] = {mode, v};
  };
  if (!e->skip_last_frame_modes) {
    add(VP6_MODE_INTER_ZERO, {0, 0});
    add(VP6_MODE_INTER_NEAREST, e->nearest_mv[kLast]);
    add(VP6_MODE_INTER_NEAR, e->near_mv[kLast]);
  }
  add(VP6_MODE_GOLDEN_ZERO, {0, 0});
  add(VP6_MODE_GOLDEN_NEAREST, e->nearest_mv[kGolden]);
  add(VP6_MODE_GOLDEN_NEAR, e->near_mv[kGolden]);
  return n;
}

inline bool on_last_frame(const Candidate& c) { return vp6_mode_ref_frame[c.mode] == 1; }

// The error measure of a known candidate: its prediction error plus its
// weighted mode cost.
uint64_t known_measure(VP6EncoderInstance* e, const Mb& m, const Candidate& c) {
  // No other candidate of the macroblock has this vector on this reference.
  const uint32_t err = vp6e_new_mb_prediction_error(e, on_last_frame(c) ? e->last : e->golden, c.mv);
  return err + uint64_t(m.cost[c.mode]) * e->md.sad_lambda;
}

// The candidates whose vector is searched, in the order both decisions try
// them: each with its reference, its vector cost table, whether the
// exhaustive search may follow the step search, and the error threshold
// above which it is tried.
struct NewVectorCandidate {
  uint32_t mode;
  bool golden;
  bool full_search;
  uint32_t VP6ModeDecision::*threshold;
};
const NewVectorCandidate kNewVectorCandidates[2] = {
    {VP6_MODE_INTER_NEW, false, true, &VP6ModeDecision::new_mv_threshold},
    {VP6_MODE_GOLDEN_NEW, true, false, &VP6ModeDecision::golden_new_mv_threshold},
};

// Whether a new-vector candidate is tried at all, with the best measure so
// far.
bool wanted(const VP6EncoderInstance* e, const NewVectorCandidate& c, uint64_t best) {
  return (c.golden || !e->skip_last_frame_modes) && best > e->md.*c.threshold;
}

// The new-vector search of a macroblock: the step search, and the exhaustive
// search after it when both errors exceed its threshold (with the block
// errors of the vector kept, when asked for).
uint32_t search_new_mv(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, uint64_t best, bool full_allowed,
                       VP6MotionVector* mv, uint32_t block_errors[4] = nullptr) {
  uint32_t s = vp6e_search_mb_vector(e, mode, ref, mv, block_errors);
  const uint32_t t = e->md.mb_full_search_threshold;
  if (full_allowed && s > t && best > t) {
    VP6MotionVector fv;
    uint32_t full_errors[4];
    const uint32_t f = vp6e_full_search_mb(e, mode, ref, &fv, block_errors ? full_errors : nullptr);
    if (f < s) {
      s = f;
      *mv = fv;
      if (block_errors) std::copy(full_errors, full_errors + 4, block_errors);
    }
  }
  return s;
}

// The searched vector of a new-vector candidate, its coding cost and the
// candidate's measure.
struct Searched {
  VP6MotionVector mv;
  uint32_t vector_cost;
  uint64_t measure;
};

Searched search_candidate(VP6EncoderInstance* e, const Mb& m, const NewVectorCandidate& c, uint64_t best) {
  Searched r;
  const uint32_t s = search_new_mv(e, int32_t(c.mode), c.golden ? e->golden : e->last, best, c.full_search, &r.mv);
  r.vector_cost = vp6e_mv_coding_cost(e, c.golden ? kGolden : kLast, r.mv);
  r.measure = new_mv_measure(e, s, r.vector_cost, m.cost[c.mode]);
  return r;
}

// The chosen mode's bookkeeping: the frame's error sums, the statistics the
// frame loop and the models read, the records the coder reads.
void finish_mb(VP6EncoderInstance* e, const Mb& m, uint32_t n, VP6MotionVector v, uint64_t w, uint32_t* inter_sum) {
  const uint64_t base = n == VP6_MODE_INTRA ? m.v1 : w;
  const uint64_t spent = uint64_t(m.cost[n]) * e->md.sad_lambda;
  const uint32_t inter = clamp_error((base > spent ? base - spent : 0) >> 8);
  *inter_sum += inter;
  VP6DecisionStats& ds = e->decision;
  if (n != VP6_MODE_INTER_ZERO && n != VP6_MODE_INTRA && n != VP6_MODE_GOLDEN_ZERO) {
    ds.moving_intra_error += m.intra;
    ds.moving_inter_error += inter;
  }
  e->md.measured.on = 0;
  // Nothing since begin_mb changed a neighbour: the near fields still hold
  // this macroblock's candidates.
  vp6e_record_mb_choice_near(e, m.row, m.col, n, v, m.cost[n], m.context);
  const uint32_t r = uint32_t(m.row + 3);
  if (r >= e->md.busy_row_first && r < e->md.busy_row_last && (n == VP6_MODE_INTRA || (w > 20480 && 2 * m.v1 < 5 * w)))
    ++ds.busy_mb_count;
}

// ---------------------------------------------------------------------------
// Prefetch
//
// A decision reads the source and reference rows of its macroblock for the
// first time in the frame, and without help each of those loads waits for
// memory.  The decision of a macroblock a little ahead asks for them.

// The rows the decision of the macroblock `col` places along row `row`
// (the rows after it when that is past the row's end) reads first: its
// source rows, both references' co-located rows (the zero vectors'), and
// the rows of the vector the macroblock above it chose, its likeliest
// nearest vector, with the two pixels around them that a filtered window
// reads.
__attribute__((always_inline)) inline void prefetch_decision(const VP6EncoderInstance* e, int32_t row, int32_t col) {
  if (col >= e->mb_cols) {
    col -= e->mb_cols;
    if (++row >= e->mb_rows) return;
  }
  const int32_t w = e->coded_width;
  const ptrdiff_t ys = e->y_stride;
  // With source rows a whole number of lines apart, a macroblock's source
  // rows are new only where they end on another line than the rows of the
  // one before it (which asked for its own).
  const uint8_t* src = e->source.y + ptrdiff_t(row * 16) * w + col * 16;
  if (w % 64 != 0 || col == 0 || ((reinterpret_cast<uintptr_t>(src) + 15) & 63) < 16)
    vp6e_prefetch_runs(src, w, 16, 16);
  const ptrdiff_t at = ptrdiff_t(row * 16) * ys + col * 16;
  vp6e_prefetch_runs(e->last->y + at, ys, 16, 16);
  vp6e_prefetch_runs(e->golden->y + at, ys, 16, 16);
  // The last-frame search's first steps reach up to 16 pixels from the
  // co-located block.  The rows below it are the next macroblock row's, which
  // no decision of this frame has read yet (those above were the row above's).
  vp6e_prefetch_runs(e->last->y + at + 16 * ys - 16, ys, 16, 48);
  const VP6MbInfo& above = e->mb_info[vp6e_grid_pos(e, row - 1, col)];
  const uint32_t mode = vp6_mb_mode(above);
  const VP6MotionVector v = vp6_mb_mv(above);
  if (mode >= VP6_MODE_COUNT || vp6_mode_ref_frame[mode] == 0 || !nonzero(v)) return;
  const VP6FrameBuffer* ref = vp6_mode_ref_frame[mode] == 1 ? e->last : e->golden;
  vp6e_prefetch_runs(ref->y + at + ptrdiff_t(v.y / 4 - 2) * ys + (v.x / 4 - 2), ys, 20, 20);
}

// ---------------------------------------------------------------------------
// The fast decision of one macroblock

void pick_mb_fast(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* inter_sum, uint32_t* intra_sum) {
  const Mb m = begin_mb(e, row, col, intra_sum);
  VP6ModeDecision& md = e->md;
  const uint32_t sl = md.sad_lambda;
  uint64_t w = m.intra_measure;
  uint32_t n = VP6_MODE_INTRA;
  VP6MotionVector best_v{0, 0};
  auto gate = [&](uint32_t mode) { return uint64_t(m.cost[mode]) * sl <= w; };
  auto offer = [&](uint32_t mode, uint64_t measure, VP6MotionVector v) {
    if (measure < w) {
      w = measure;
      n = mode;
      best_v = v;
    }
  };
  Candidate known[6];
  const int32_t count = known_candidates(e, known);
  for (int32_t i = 0; i < count; ++i)
    if (gate(known[i].mode)) offer(known[i].mode, known_measure(e, m, known[i]), known[i].mv);
  count_histogram(e, w);

  for (const NewVectorCandidate& c : kNewVectorCandidates)
    if (wanted(e, c, w) && gate(c.mode)) {
      const Searched r = search_candidate(e, m, c, w);
      offer(c.mode, r.measure, r.mv);
    }

  const bool skip = e->skip_last_frame_modes != 0;
  if (!skip && md.split_bias + uint64_t(m.cost[VP6_MODE_FOUR_MV]) * sl < w) {
    uint64_t t = uint64_t(m.cost[VP6_MODE_FOUR_MV]) * sl;
    const uint64_t p = 128ull * sl;
    uint32_t modes[4];
    VP6MotionVector vecs[4];
    for (int b = 0; b < 4; ++b) {
      uint64_t best = VP6E_NO_LIMIT;
      modes[b] = VP6_MODE_INTER_ZERO;
      vecs[b] = {0, 0};
      auto take = [&](uint64_t value, uint32_t mode, VP6MotionVector v) {
        if (value < best) {
          best = value;
          modes[b] = mode;
          vecs[b] = v;
        }
      };
      for (int32_t i = 0; i < count; ++i)
        if (on_last_frame(known[i])) take(last_block_error(e, known[i].mode, b) + p, known[i].mode, known[i].mv);
      if (best > md.block_search_threshold && best >= p) {
        VP6MotionVector v;
        const uint32_t f = best > md.block_full_search_threshold ? vp6e_full_search_block(e, e->last, &v, b)
                                                                 : vp6e_search_block_vector(e, e->last, &v, b);
        const uint64_t fp = f + p;
        take(fp + uint64_t(vp6e_mv_coding_cost(e, kLast, v)) * ((fp >> 13) + md.mv_lambda), VP6_MODE_INTER_NEW, v);
      }
      t += best;
    }
    if (t + md.split_bias < w) {
      n = VP6_MODE_FOUR_MV;
      w = t;
      for (int b = 0; b < 4; ++b) vp6e_store_block_mode(e, m.pos, b, vecs[b], modes[b]);
    }
  }
  finish_mb(e, m, n, best_v, w, inter_sum);
}

// ---------------------------------------------------------------------------
// The rate-distortion decision of one macroblock

// Codes the macroblock on trial as `mode` with vector v and makes it the
// best when its rate-distortion value is lower, or when both its error
// measure and its distortion are below half the best's.  extra_rate is
// what the mode codes beyond its mode bits and blocks (a new vector's cost
// less the new-vector bonus).
inline void rd_offer(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t mode, uint32_t mode_cost,
                     VP6MotionVector v, uint64_t measure, int64_t extra_rate, VP6RdBest* best) {
  vp6_set_mb(e->mb_info[vp6e_grid_pos(e, row, col)], mode, v);
  uint32_t r = 0, d = 0;
  vp6e_rd_trial_encode_mb(e, row, col, &r, &d);
  const int64_t rate = int64_t(r) + mode_cost + extra_rate;
  const uint64_t rr = uint64_t(std::max<int64_t>(rate, 0));
  const uint64_t j = vp6e_rd_value(e, rr, d);
  if (j < best->j || (measure < (best->e >> 1) && d < (best->d >> 1))) *best = {mode, v, j, rr, d, measure};
}

}  // namespace

void vp6e_rd_try_new_mv(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, int32_t row, int32_t col,
                        uint32_t mode_cost, VP6RdBest* best, bool full_search_allowed, uint32_t block_errors[4]) {
  VP6MotionVector mv;
  const uint32_t s = search_new_mv(e, mode, ref, best->e, full_search_allowed, &mv, block_errors);
  const uint32_t vc = vp6e_mv_coding_cost(e, mode == VP6_MODE_GOLDEN_NEW ? kGolden : kLast, mv);
  rd_offer(e, row, col, uint32_t(mode), mode_cost, mv, new_mv_measure(e, s, vc, mode_cost),
           int64_t(vc) - vp6_new_mv_bonus[e->md.mv_fraction_index], best);
}

void vp6e_rd_pick_mb_mode(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* inter_sum, uint32_t* intra_sum) {
  const Mb m = begin_mb(e, row, col, intra_sum);
  // The trials of this macroblock share their transforms.
  VP6TrialTransforms& transforms = e->trial_transforms;
  transforms.on = 1;
  std::memset(transforms.count, 0, sizeof transforms.count);
  VP6ModeDecision& md = e->md;
  const uint32_t sl = md.sad_lambda;
  VP6MbInfo& info = e->mb_info[m.pos];

  // Intra is the first trial, so always the best so far.
  VP6RdBest best{VP6_MODE_INTRA, {0, 0}, UINT64_MAX, 0, 0, m.intra_measure};
  rd_offer(e, row, col, VP6_MODE_INTRA, m.cost[VP6_MODE_INTRA], {0, 0}, m.intra_measure, 0, &best);
  Candidate known[6];
  const int32_t count = known_candidates(e, known);
  for (int32_t i = 0; i < count; ++i)
    rd_offer(e, row, col, known[i].mode, m.cost[known[i].mode], known[i].mv, known_measure(e, m, known[i]), 0, &best);
  count_histogram(e, best.e);

  for (const NewVectorCandidate& c : kNewVectorCandidates)
    if (wanted(e, c, best.e))
      vp6e_rd_try_new_mv(e, int32_t(c.mode), c.golden ? e->golden : e->last, row, col, m.cost[c.mode], &best,
                         c.full_search, nullptr);

  const bool skip = e->skip_last_frame_modes != 0;
  if (!skip && md.split_bias + uint64_t(m.cost[VP6_MODE_FOUR_MV]) * sl < best.e) {
    const uint64_t p = 128ull * sl;
    uint64_t t = uint64_t(m.cost[VP6_MODE_FOUR_MV]) * sl;
    VP6RdBlockBest blocks[4];
    uint64_t vector_rate = 0;
    for (int b = 0; b < 4; ++b) {
      VP6RdBlockBest& bb = blocks[b];
      bb = {VP6_MODE_INTER_ZERO, {0, 0}, VP6E_NO_LIMIT, VP6E_NO_LIMIT, 0};
      for (int32_t i = 0; i < count; ++i)
        if (on_last_frame(known[i]))
          vp6e_rd_try_block_mode(e, b, known[i].mode, known[i].mv, uint64_t(last_block_error(e, known[i].mode, b)) + p,
                                 0, &bb);
      VP6MotionVector v;
      const uint32_t f = bb.d > md.block_full_search_threshold ? vp6e_full_search_block(e, e->last, &v, b)
                                                               : vp6e_search_block_vector(e, e->last, &v, b);
      const uint32_t vc = vp6e_mv_coding_cost(e, kLast, v);
      const uint64_t fp = uint64_t(f) + p;
      vp6e_rd_try_block_mode(e, b, VP6_MODE_INTER_NEW, v, fp + uint64_t(vc) * ((fp >> 13) + md.mv_lambda), vc, &bb);
      t += bb.d;
      vector_rate += bb.vector_cost;
    }
    for (int b = 0; b < 4; ++b) vp6e_store_block_mode(e, m.pos, b, blocks[b].mv, blocks[b].mode);
    vp6_set_mb(info, VP6_MODE_FOUR_MV, blocks[3].mv);
    uint32_t rate = 0, dist = 0;
    vp6e_rd_trial_encode_mb(e, row, col, &rate, &dist);
    const uint64_t r = uint64_t(rate) + m.cost[VP6_MODE_FOUR_MV] + 4 * 128 + vector_rate;
    const uint64_t j = vp6e_rd_value(e, r, dist);
    if (j < best.j) best = {VP6_MODE_FOUR_MV, blocks[3].mv, j, r, dist, t};
  }

  transforms.on = 0;
  if (best.mode != VP6_MODE_FOUR_MV) vp6_set_mb(info, best.mode, best.mv);
  finish_mb(e, m, best.mode, best.mv, best.e, inter_sum);
  // The next macroblock predicts its DC from the chosen coding of this one.
  for (int b = 0; b < 6; ++b) {
    VP6BlockDesc& d = e->blocks[b];
    const VP6TrialSlot& s = e->trial_slots[best.mode][b];
    *d.above = s.above;
    *d.left = s.left;
    d.last_dc[0] = s.last_intra_dc;
  }
  vp6e_keep_chosen_transforms(e, row, col);
}

namespace {

// The thresholds of the real-time speed adaptation (VP6E_SPEED_REALTIME).
void adapt_speed(VP6EncoderInstance* e) {
  VP6ModeDecision& md = e->md;
  const uint32_t fps = uint32_t(std::max(e->rc.frame_rate, 1));
  const uint32_t budget = ((1000000u / fps) * uint32_t(16 - std::clamp(e->cfg.mode_decision_level, 0, 16))) >> 4;
  const uint32_t other = e->mb_coding_time + e->packing_time;
  const int32_t before = md.speed_step;
  if (budget <= other) {
    md.speed_step = 16;
  } else {
    const uint32_t spare = budget - other;
    if (md.mode_decision_time == 0) {
      md.speed_step = 4;
    } else if (spare < md.mode_decision_time) {
      md.speed_step += 3;
      md.mode_decision_time = 0;
    } else if (uint64_t(spare) * 100 > 130ull * md.mode_decision_time) {
      md.speed_step -= 1;
      md.mode_decision_time = 0;
    }
    md.speed_step = std::clamp(md.speed_step, 4, 16);
  }
  if (md.speed_step != before) md.mode_decision_time = 0;
  const int32_t s = md.speed_step;
  e->search.step_search = vp6e_step_search4;
  e->search.quarter_pel_refine = vp6e_no_refine;
  e->search.half_pel_refine = s < 14 ? vp6e_subpel_refine : vp6e_no_refine;
  md.golden_new_mv_threshold = VP6E_NO_LIMIT;
  md.block_search_threshold = VP6E_NO_LIMIT;
  md.block_full_search_threshold = VP6E_NO_LIMIT;
  if (s == 4) {
    md.new_mv_threshold = 102400;
    md.mb_full_search_threshold = 4096000;
  } else {
    const uint32_t limit = uint32_t((e->mb_rows + 2) * (e->mb_cols + 2) * (s - 6));
    uint32_t sum = 0, i = 0;
    for (; i < 128; ++i) {
      sum += md.cost_histogram[i];
      if (10 * sum > limit) break;
    }
    md.new_mv_threshold = (i + 1) << 17;
    md.mb_full_search_threshold = s < 12 ? (i + 1) << 23 : VP6E_NO_LIMIT;
  }
  std::memset(md.cost_histogram, 0, sizeof md.cost_histogram);
}

}  // namespace

uint32_t vp6e_intra_error(VP6EncoderInstance* e) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v += vp6_variance8x8(e->source.y + e->blocks[b].src_offset, e->blocks[b].src_stride);
  return v;
}

void vp6e_store_block_mode(VP6EncoderInstance* e, int32_t position, int32_t block, VP6MotionVector mv,
                           uint32_t block_mode) {
  vp6_set_block(e->mb_info[position], block, block_mode, mv);
}

void vp6e_rd_trial_encode_mb(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* rate, uint32_t* distortion) {
  vp6e_save_mb_context(e);
  vp6e_set_block_modes(e, e->mb_info[vp6e_grid_pos(e, row, col)], false);
  for (int b = 0; b < 6; ++b) vp6e_encode_mb_blocks(e, b, rate, distortion, 1);
  vp6e_restore_mb_context(e);
}

void vp6e_pick_modes_fast(VP6EncoderInstance* e, uint32_t* inter_sum, uint32_t* intra_sum) {
  for (int32_t row = 0; row < e->mb_rows; ++row)
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      prefetch_decision(e, row, col + kVp6ePrefetchAhead);
      pick_mb_fast(e, row, col, inter_sum, intra_sum);
    }
}

void vp6e_pick_modes_rd(VP6EncoderInstance* e, uint32_t* inter_sum, uint32_t* intra_sum) {
  // The trials code every candidate's blocks through the windows its error
  // measure formed (the fast decision's candidates share too few to pay).
  VP6WindowCache& windows = e->window_cache;
  windows.on = 1;
  vp6e_begin_transform_handover(e);
  vp6e_reset_frame_contexts(e);
  for (int32_t row = 0; row < e->mb_rows; ++row) {
    vp6e_reset_row_contexts(e);
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      windows.count = 0;
      prefetch_decision(e, row, col + kVp6ePrefetchAhead);
      vp6e_rd_pick_mb_mode(e, row, col, inter_sum, intra_sum);
    }
  }
  windows.on = 0;
}

uint32_t vp6e_rd_cost(const VP6EncoderInstance* e, uint32_t bits, uint32_t distortion) {
  return uint32_t(vp6e_rd_value(e, bits, distortion));
}

uint32_t vp6e_pick_frame_modes(VP6EncoderInstance* e, uint32_t* inter_sum, uint32_t* intra_sum) {
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  VP6ModeDecision& md = e->md;
  VP6DecisionStats& ds = e->decision;
  const uint32_t k = ds.mb_count ? std::min<uint32_t>(uint32_t(uint64_t(ds.mv_mb_count) * 10 / ds.mb_count), 10) : 0;
  md.mv_fraction_index = k;
  const uint32_t moving_intra = ds.moving_intra_error, moving_inter = ds.moving_inter_error;
  vp6e_reset_decision_stats(e);
  ds.moving_intra_error = moving_intra;
  ds.moving_inter_error = moving_inter;
  *inter_sum = *intra_sum = 0;

  const int32_t q = e->quant->index;
  md.sad_lambda = vp6_sad_lambda[q];
  md.mv_lambda = (uint32_t(vp6_sad_lambda[q]) << 8) / vp6_mv_lambda_div[k];
  md.intra_bias = uint32_t(vp6_intra_bias[q]) << 12;
  md.split_bias = uint32_t(vp6_split_bias[q]) << 12;

  switch (e->cfg.speed_level) {
    case VP6E_SPEED_BEST:
      md.kind = VP6_DECISION_RD;
      md.mb_full_search_threshold = 1228800;
      md.block_full_search_threshold = 163840;
      md.new_mv_threshold = md.golden_new_mv_threshold = 102400;
      md.block_search_threshold = 81920;
      break;
    case VP6E_SPEED_GOOD:
    case VP6E_SPEED_GOOD_RD:
      if (e->cfg.speed_level == VP6E_SPEED_GOOD_RD) md.kind = VP6_DECISION_RD;
      md.mb_full_search_threshold = 4096000;
      md.block_full_search_threshold = VP6E_NO_LIMIT;
      md.new_mv_threshold = md.golden_new_mv_threshold = 102400;
      md.block_search_threshold = 204800;
      break;
    case VP6E_SPEED_REALTIME:
      md.block_full_search_threshold = VP6E_NO_LIMIT;
      adapt_speed(e);
      break;
    default:
      break;
  }
  const uint32_t rows = uint32_t(e->mb_rows + 6);
  md.busy_row_first = (rows - 6) / 6 + 2;
  md.busy_row_last = (5 * rows - 30) / 6 + 2;

  if (md.kind == VP6_DECISION_RD)
    vp6e_pick_modes_rd(e, inter_sum, intra_sum);
  else
    vp6e_pick_modes_fast(e, inter_sum, intra_sum);

  vp6_clear_simd_state();
  uint32_t t1 = 0;
  vp6e_read_tsc(&t1);
  const uint32_t elapsed = e->cpu_mhz > 0 ? (t1 - t0) / uint32_t(e->cpu_mhz) : 0;
  md.mode_decision_time = md.mode_decision_time == 0 ? elapsed : (elapsed + 7 * md.mode_decision_time) >> 3;
  return 0;
}
