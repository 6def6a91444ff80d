// Motion search: the full-pixel step and exhaustive searches, the half- and
// quarter-pixel refinements, and the prediction error of a vector.  The 8 x 8
// interpolation scratch block is the instance's own (pred8), so that encoders
// on different threads never share one.
#include <algorithm>
#include <cstdlib>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace {

inline VP6MotionVector predicted_mv(const VP6EncoderInstance* e, int32_t mode) {
  const int k = mode == VP6_MODE_GOLDEN_NEW ? 1 : 0;
  return e->nearest_index[k] < 2 ? e->nearest_mv[k] : VP6MotionVector{0, 0};
}

inline int32_t cost_index(int32_t d) { return std::clamp(d, -255, 255) + 255; }

inline uint32_t vector_cost(const VP6EncoderInstance* e, int32_t x, int32_t y, VP6MotionVector p) {
  return uint32_t(e->mv_cost[0][cost_index(int16_t(x - p.x))] + e->mv_cost[1][cost_index(int16_t(y - p.y))]);
}

// The costs of the vectors within `reach` quarter pixels of the origin, when
// none of them needs the table's clamp: its rows read straight, else nothing.
struct NearCosts {
  const int32_t *x = nullptr, *y = nullptr;
  NearCosts(const VP6EncoderInstance* e, VP6MotionVector p, int32_t reach) {
    if (std::abs(p.x) + reach <= 255 && std::abs(p.y) + reach <= 255) {
      x = e->mv_cost[0] + 255 - p.x;
      y = e->mv_cost[1] + 255 - p.y;
    }
  }
  explicit operator bool() const { return x != nullptr; }
  uint32_t operator()(int32_t vx, int32_t vy) const { return uint32_t(x[vx] + y[vy]); }
};

inline uint32_t value_of(uint32_t sad, uint32_t c) {
  uint32_t t = sad + (c >> 2);
  return t + ((c * t) >> 14);
}

// The search value of a sub-pixel candidate whose vector costs c: its error is
// the bilinear SAD of the block (for a macroblock, of its four 8 x 8 quarters).
uint32_t subpel_value(const uint8_t* src, int32_t src_stride, const uint8_t* ref, int32_t ref_stride, VP6MotionVector v,
                      int32_t size, uint32_t c) {
  const uint8_t *p1, *p2;
  vp6e_mv_ref_pointers(ref, ref_stride, v, &p1, &p2);
  const int32_t xf = 2 * (v.x & 3), yf = 2 * (v.y & 3);
  const auto& sad = size == 8 ? vp6_subpel_sad8x8 : vp6_subpel_sad16x16;
  return value_of(sad(src, src_stride, p1, p2, ref_stride, xf, yf, VP6E_NO_LIMIT), c);
}

}  // namespace

int32_t vp6e_first_search_step(int32_t coded_width, VP6MotionVector p) {
  if (coded_width >= 480 && (p.x >= 48 || p.x <= -48 || p.y >= 48 || p.y <= -48)) return 0;
  return p.x > -16 && p.x < 16 && p.y > -16 && p.y < 16 ? 2 : 1;
}

namespace {

template <int kSites>
uint32_t step_search(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                     int32_t ref_stride, VP6MotionVector* mv, int32_t size, const uint8_t** best_ref,
                     const VP6SearchSite (*sites)[kSites], const int32_t (*offsets)[kSites]) {
  const auto& sad = size == 16 ? vp6_sad16x16 : vp6_sad8x8;
  uint32_t best = sad(src, src_stride, ref, ref_stride, 0, VP6E_NO_LIMIT);
  const uint8_t* centre = ref;
  int32_t cx = 0, cy = 0;
  const VP6MotionVector p = predicted_mv(e, mode);
  const int first = vp6e_first_search_step(e->coded_width, p);
  // The site offsets were built for the luma reference stride; a chroma or
  // foreign stride would need its own (nothing searches one).
  const bool own_stride = ref_stride == e->search.stride;
  // A macroblock's sites of one step share their source rows.  Every SAD is
  // whole (the 16 x 16 forms never stop early), so the sites' order of
  // comparison below is all that decides.
  const bool together = size == 16 && own_stride;
  // The steps reach 31 pixels at most.
  const NearCosts near(e, p, 4 * 31);
  for (int step = first; step < 5; ++step) {
    const uint8_t* best_pos = centre;
    int32_t bx = cx, by = cy;
    uint32_t sads[kSites];
    if (together) vp6_sad16x16_sites(src, src_stride, centre, ref_stride, offsets[step], kSites, sads);
    for (int i = 0; i < kSites; ++i) {
      const VP6SearchSite& s = sites[step][i];
      const uint8_t* cand = centre + (own_stride ? s.offset : s.y * ref_stride + s.x);
      const uint32_t a = together ? sads[i] : sad(src, src_stride, cand, ref_stride, 0, best);
      const int32_t x = cx + s.x, y = cy + s.y;
      const uint32_t v = value_of(a, near ? near(4 * x, 4 * y) : vector_cost(e, 4 * x, 4 * y, p));
      if (v < best) {
        best = v;
        best_pos = cand;
        bx = x;
        by = y;
      }
    }
    centre = best_pos;
    cx = bx;
    cy = by;
  }
  *mv = {int16_t(4 * cx), int16_t(4 * cy)};
  if (best_ref) *best_ref = centre;
  return best;
}

int32_t search_radius(const VP6EncoderInstance* e) { return e->coded_width < 480 ? 15 : 31; }

// The source and co-located reference positions of luma block b (or of the
// whole macroblock for b = -1).
const uint8_t* luma_source(const VP6EncoderInstance* e, int32_t b) {
  return e->source.y + e->blocks[b < 0 ? 0 : b].src_offset;
}
const uint8_t* luma_reference(const VP6EncoderInstance* e, const VP6FrameBuffer* ref, int32_t b) {
  return ref->y + e->blocks[b < 0 ? 0 : b].ref_offset;
}

// The refinement stages after a full-pixel result, each only while the value
// is non-zero.
void refine(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride, const uint8_t* ref,
            int32_t ref_stride, VP6MotionVector* mv, uint32_t value, int32_t size) {
  if (value != 0) e->search.half_pel_refine(e, mode, src, src_stride, ref, ref_stride, mv, &value, size, 1);
  if (value != 0) e->search.quarter_pel_refine(e, mode, src, src_stride, ref, ref_stride, mv, &value, size, 0);
}

// What the errors of a vector's luma blocks share: the block grid lies on
// multiples of 8, so the whole-pixel offset, the fractions, the second
// pointer's direction (vp6e_mv_ref_pointers' rule, taken once for the four
// blocks and their windows) and whether a grid edge crosses the blocks are
// the vector's alone.
struct VectorPlan {
  int32_t fx, fy;  // whole pixels, truncated toward zero
  int32_t xf, yf;  // quarter-pixel fractions
  int32_t sx, sy;  // the second pointer's step: -1, 0 or 1 pixel or row
  bool window;     // read through the loop-filtered window
  VectorPlan(VP6MotionVector v, bool filtered)
      : fx(v.x / 4),
        fy(v.y / 4),
        xf(v.x & 3),
        yf(v.y & 3),
        sx(xf ? (v.x > 0 ? 1 : -1) : 0),
        sy(yf ? (v.y > 0 ? 1 : -1) : 0),
        window(filtered && (((-fx) & 7) | ((-fy) & 7)) != 0) {}
};

// The error of one luma block for a vector: the residual variance against the
// prediction, through the loop-filtered window when the frame filters.
uint32_t block_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, const VectorPlan& v, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  const uint8_t* src = e->source.y + d.src_offset;
  const uint8_t* base = ref->y + d.ref_offset;
  const uint8_t* p1;
  int32_t stride;
  // A window that no grid edge crosses is the reference itself.
  if (v.window) {
    p1 = vp6e_filtered_window(e, base, v.fx, v.fy, b) + 2 * 16 + 2;
    stride = 16;
  } else {
    p1 = base + ptrdiff_t(v.fy) * d.ref_stride + v.fx;
    stride = d.ref_stride;
  }
  if (v.xf == 0 && v.yf == 0) return vp6_diff_variance8x8(src, d.src_stride, p1, p1, stride);
  return vp6e_bilinear_block_error(e, src, d.src_stride, p1, p1 + v.sx + v.sy * stride, stride, 2 * v.xf, 2 * v.yf);
}

uint32_t block_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector v, int32_t b, bool filtered) {
  return block_error(e, ref, VectorPlan(v, filtered), b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void vp6e_init_search_sites(VP6EncoderInstance* e) {
  const int32_t stride = e->y_stride;
  for (int k = 0; k < 5; ++k) {
    const int32_t s = 16 >> k;
    const int32_t four[4][2] = {{0, -s}, {-s, 0}, {s, 0}, {0, s}};
    for (int i = 0; i < 4; ++i) {
      e->search.sites4[k][i] = {four[i][0], four[i][1], four[i][1] * stride + four[i][0]};
      e->search.offsets4[k][i] = e->search.sites4[k][i].offset;
    }
  }
  e->search.stride = stride;
}

void vp6e_init_motion_search(VP6EncoderInstance* e) {
  const int32_t stride = e->y_stride;
  for (int k = 0; k < 5; ++k) {
    const int32_t s = 16 >> k;
    const int32_t eight[8][2] = {{-s, -s}, {0, -s}, {s, -s}, {-s, 0}, {s, 0}, {-s, s}, {0, s}, {s, s}};
    for (int i = 0; i < 8; ++i) {
      e->search.sites8[k][i] = {eight[i][0], eight[i][1], eight[i][1] * stride + eight[i][0]};
      e->search.offsets8[k][i] = e->search.sites8[k][i].offset;
    }
  }
  vp6e_init_search_sites(e);
  // clang-format off
  static const int8_t kSubpel[9][2] = {{0, 0},  {0, -1}, {-1, 0}, {1, 0}, {0, 1},
                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  std::copy(&kSubpel[0][0], &kSubpel[0][0] + 18, &e->search.subpel_sites[0][0]);
  e->search.step_search = vp6e_step_search8;
  e->search.half_pel_refine = vp6e_subpel_refine;
  e->search.quarter_pel_refine = vp6e_subpel_refine;
}

// ---------------------------------------------------------------------------
// Stages

void vp6e_mv_ref_pointers(const uint8_t* ref, int32_t stride, VP6MotionVector v, const uint8_t** p1,
                          const uint8_t** p2) {
  const uint8_t* a = ref + ptrdiff_t(v.y / 4) * stride + v.x / 4;
  const uint8_t* b = a;
  if (v.x & 3) b += v.x > 0 ? 1 : -1;
  if (v.y & 3) b += v.y > 0 ? stride : -stride;
  *p1 = a;
  *p2 = b;
}

uint32_t vp6e_search_value(const VP6EncoderInstance* e, int32_t mode, uint32_t sad, int32_t x, int32_t y) {
  return value_of(sad, vector_cost(e, x, y, predicted_mv(e, mode)));
}

uint32_t vp6e_mv_coding_cost(const VP6EncoderInstance* e, int32_t k, VP6MotionVector v) {
  const VP6MotionVector p = e->nearest_index[k] < 2 ? e->nearest_mv[k] : VP6MotionVector{0, 0};
  // clang-format on
  return vector_cost(e, v.x, v.y, p);
}

uint32_t vp6e_step_search8(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size,
                           const uint8_t** best_ref) {
  return step_search<8>(e, mode, src, src_stride, ref, ref_stride, mv, size, best_ref, e->search.sites8,
                        e->search.offsets8);
}

uint32_t vp6e_step_search4(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size,
                           const uint8_t** best_ref) {
  return step_search<4>(e, mode, src, src_stride, ref, ref_stride, mv, size, best_ref, e->search.sites4,
                        e->search.offsets4);
}

int32_t vp6e_subpel_refine(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                           const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, uint32_t* best, int32_t size,
                           int32_t shift) {
  const VP6MotionVector p = predicted_mv(e, mode);
  int32_t chosen = 0;
  const NearCosts near(e, p, std::max(std::abs(mv->x), std::abs(mv->y)) + (1 << shift));
  // A macroblock's eight candidates share their filter passes.
  uint32_t sads[8];
  if (size == 16)
    vp6_subpel_sad16x16_sites(src, src_stride, ref, ref_stride, mv->x, mv->y, 1 << shift, e->search.subpel_sites + 1,
                              sads);
  for (int i = 1; i <= 8; ++i) {
    const VP6MotionVector c{int16_t(mv->x + e->search.subpel_sites[i][0] * (1 << shift)),
                            int16_t(mv->y + e->search.subpel_sites[i][1] * (1 << shift))};
    const uint32_t cost = near ? near(c.x, c.y) : vector_cost(e, c.x, c.y, p);
    const uint32_t v =
        size == 16 ? value_of(sads[i - 1], cost) : subpel_value(src, src_stride, ref, ref_stride, c, size, cost);
    if (v < *best) {
      *best = v;
      chosen = i;
    }
  }
  mv->x = int16_t(mv->x + e->search.subpel_sites[chosen][0] * (1 << shift));
  mv->y = int16_t(mv->y + e->search.subpel_sites[chosen][1] * (1 << shift));
  return chosen;
}

int32_t vp6e_no_refine(VP6EncoderInstance*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t, VP6MotionVector*,
                       uint32_t*, int32_t, int32_t) {
  return 0;
}

uint32_t vp6e_full_search_pel(VP6EncoderInstance* e, int32_t mode, const uint8_t* src, int32_t src_stride,
                              const uint8_t* ref, int32_t ref_stride, VP6MotionVector* mv, int32_t size) {
  const auto& sad = size == 16 ? vp6_sad16x16 : vp6_sad8x8;
  const VP6MotionVector p = predicted_mv(e, mode);
  const int32_t r = search_radius(e);
  uint32_t best = UINT32_MAX;
  int32_t bx = 0, by = 0;
  for (int32_t y = -r; y <= r; ++y) {
    const uint8_t* row = ref + ptrdiff_t(y) * ref_stride;
    for (int32_t x = -r; x <= r; ++x) {
      const uint32_t v =
          value_of(sad(src, src_stride, row + x, ref_stride, 0, VP6E_NO_LIMIT), vector_cost(e, 4 * x, 4 * y, p));
      if (v < best) {
        best = v;
        bx = x;
        by = y;
      }
    }
  }
  *mv = {int16_t(4 * bx), int16_t(4 * by)};
  return best;
}

// ---------------------------------------------------------------------------
// Searches of the mode decision

namespace {

// The per-block errors of mv on ref, kept in the decision's record while a
// decision runs.  Within one the errors of a vector stay what they were (the
// source, the references, the quantiser and the filter settings are fixed),
// so where `reuse` asks, a vector it measured already is not measured again.
const uint32_t* mb_block_errors(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv, bool reuse) {
  VP6MeasuredErrors& m = e->md.measured;
  const uint32_t key = uint32_t(uint16_t(mv.x)) | uint32_t(uint16_t(mv.y)) << 16;
  int32_t slot = VP6MeasuredErrors::kEntries;
  if (m.on) {
    if (reuse)
      for (int32_t i = 0; i < m.count; ++i)
        if (m.vector[i] == key && m.ref[i] == ref) return m.block[i];
    if (m.count < VP6MeasuredErrors::kEntries) slot = m.count++;
  }
  const bool filtered = e->loop_filter_mode != 0 && e->md.speed_step <= 8 && e->profile != 0;
  uint32_t* out = m.block[slot];
  const VectorPlan plan(mv, filtered);
  for (int b = 0; b < 4; ++b) out[b] = block_error(e, ref, plan, b);
  if (slot < VP6MeasuredErrors::kEntries) {
    m.vector[slot] = key;
    m.ref[slot] = ref;
  }
  return out;
}

uint32_t total(const uint32_t* errs, uint32_t block_errors[4]) {
  if (block_errors) std::copy(errs, errs + 4, block_errors);
  return errs[0] + errs[1] + errs[2] + errs[3];
}

}  // namespace

uint32_t vp6e_mb_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                  uint32_t block_errors[4]) {
  return total(mb_block_errors(e, ref, mv, true), block_errors);
}

uint32_t vp6e_new_mb_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv) {
  return total(mb_block_errors(e, ref, mv, false), nullptr);
}

uint32_t vp6e_block_prediction_error(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                     int32_t block) {
  return block_error(e, ref, mv, block, false);
}

uint32_t vp6e_block_prediction_error_filtered(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector mv,
                                              int32_t block) {
  return block_error(e, ref, mv, block, true);
}

uint32_t vp6e_search_mb_vector(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, VP6MotionVector* mv,
                               uint32_t block_errors[4]) {
  const uint8_t* src = luma_source(e, -1);
  const uint8_t* co = luma_reference(e, ref, -1);
  const uint8_t* best_ref = co;
  const uint32_t v = e->search.step_search(e, mode, src, e->coded_width, co, e->y_stride, mv, 16, &best_ref);
  refine(e, mode, src, e->coded_width, co, e->y_stride, mv, v, 16);
  vp6_clear_simd_state();
  return vp6e_mb_prediction_error(e, ref, *mv, block_errors);
}

uint32_t vp6e_full_search_mb(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, VP6MotionVector* mv,
                             uint32_t block_errors[4]) {
  const uint8_t* src = luma_source(e, -1);
  const uint8_t* co = luma_reference(e, ref, -1);
  const uint32_t v = vp6e_full_search_pel(e, mode, src, e->coded_width, co, e->y_stride, mv, 16);
  refine(e, mode, src, e->coded_width, co, e->y_stride, mv, v, 16);
  vp6_clear_simd_state();
  return vp6e_mb_prediction_error(e, ref, *mv, block_errors);
}

uint32_t vp6e_search_block_vector(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector* mv,
                                  int32_t block) {
  const VP6BlockDesc& d = e->blocks[block];
  const uint8_t* src = luma_source(e, block);
  const uint8_t* co = luma_reference(e, ref, block);
  const uint8_t* best_ref = co;
  const uint32_t v =
      e->search.step_search(e, VP6_MODE_INTER_NEW, src, d.src_stride, co, d.ref_stride, mv, 8, &best_ref);
  refine(e, VP6_MODE_INTER_NEW, src, d.src_stride, co, d.ref_stride, mv, v, 8);
  return vp6e_block_prediction_error(e, ref, *mv, block);
}

uint32_t vp6e_full_search_block(VP6EncoderInstance* e, const VP6FrameBuffer* ref, VP6MotionVector* mv, int32_t block) {
  const VP6BlockDesc& d = e->blocks[block];
  const uint8_t* src = luma_source(e, block);
  const uint8_t* co = luma_reference(e, ref, block);
  const uint32_t v = vp6e_full_search_pel(e, VP6_MODE_INTER_NEW, src, d.src_stride, co, d.ref_stride, mv, 8);
  refine(e, VP6_MODE_INTER_NEW, src, d.src_stride, co, d.ref_stride, mv, v, 8);
  return vp6e_block_prediction_error(e, ref, *mv, block);
}
