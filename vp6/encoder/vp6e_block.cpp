// Block coding: prediction, residual, transform, DC prediction, quantisation,
// tokenising, inverse transform and reconstruction of every macroblock, and
// the same block coding on trial for the rate-distortion decision.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_prefetch.h"
#include "vp6/encoder/vp6e_rd.h"

namespace {

const VP6IdctSlot* idct_table(const VP6EncoderInstance* e) { return static_cast<const VP6IdctSlot*>(e->idct_table); }

// The plane of a frame that block b lies in.
uint8_t* plane_of(const VP6FrameBuffer* f, int32_t b) { return b < 4 ? f->y : (b == 4 ? f->u : f->v); }
const uint8_t* source_plane(const VP6EncoderInstance* e, int32_t b) {
  return b < 4 ? e->source.y : (b == 4 ? e->source.u : e->source.v);
}
const VP6FrameBuffer* reference_of(const VP6EncoderInstance* e, uint32_t mode) {
  return vp6_mode_ref_frame[mode] == 2 ? e->golden : e->last;
}

bool is_vector_mode(uint32_t m) { return m == 2 || m == 3 || m == 4 || m == 6 || m == 7 || m == 8 || m == 9; }

// Chroma vector of a four-vector macroblock: the rounded mean of the four
// luma vectors, in eighth chroma pixels.
int16_t chroma_component(int32_t s) { return int16_t(s >= 0 ? (s + 2) / 4 : (s - 2) / 4); }

}  // namespace

uint32_t vp6e_filter_variance(const uint8_t* p, int32_t stride) {
  int32_t sum = 0, sq = 0;
  for (int r = 0; r < 8; r += 2)
    for (int c = 0; c < 8; c += 2) {
      const int32_t px = p[ptrdiff_t(r) * stride + c];
      sum += px;
      sq += px * px;
    }
  return uint32_t((16 * sq - sum * sum) >> 8);
}

namespace {

// The 12 x 12 loop-filtered window of block b around the whole-pixel offset
// (fx, fy) into w, rows 16 bytes apart.
void filtered_window_into(const VP6EncoderInstance* e, uint8_t* w, const uint8_t* ref, int32_t fx, int32_t fy,
                          int32_t b) {
  const int32_t stride = e->blocks[b].ref_stride;
  // The window's rows are 16 bytes apart, so whole rows are copied: the four
  // bytes past its twelve columns come from the reference's border (48 luma
  // and 24 chroma pixels wide, more than the longest vector's reach plus
  // 16) and nothing reads them.  Whole-row stores also let the loop filter's
  // loads that follow be served from them at once.
  const uint8_t* src = ref + ptrdiff_t(fy - 2) * stride + (fx - 2);
  for (int r = 0; r < 12; ++r) std::memcpy(w + 16 * r, src + ptrdiff_t(r) * stride, 16);
  const uint32_t q = uint32_t(e->quant->index);
  if ((-fx) & 7) vp6_loop_filter_vert_edge(q, w + ((-fx) & 7) + 2, 16);
  if ((-fy) & 7) vp6_loop_filter_horiz_edge(q, w + (((-fy) & 7) + 2) * 16, 16);
}

}  // namespace

void vp6e_copy12x12(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t dst_stride) {
  vp6_copy12x12(src, dst, uint32_t(src_stride), uint32_t(dst_stride));
}

void vp6e_predict_block_filtered(VP6EncoderInstance* e, const uint8_t* ref, int32_t fx, int32_t fy, int32_t b) {
  filtered_window_into(e, e->window, ref, fx, fy, b);
}

const uint8_t* vp6e_filtered_window(VP6EncoderInstance* e, const uint8_t* ref, int32_t fx, int32_t fy, int32_t b) {
  VP6WindowCache& c = e->window_cache;
  if (!c.on) {
    filtered_window_into(e, e->window, ref, fx, fy, b);
    return e->window;
  }
  const uint8_t* origin = ref + ptrdiff_t(fy - 2) * e->blocks[b].ref_stride + (fx - 2);
  const int32_t n = std::min(c.count, VP6WindowCache::kEntries);
  for (int32_t i = 0; i < n; ++i)
    if (c.origin[i] == origin) return c.window[i];
  const int32_t slot = c.count++ % VP6WindowCache::kEntries;
  c.origin[slot] = origin;
  filtered_window_into(e, c.window[slot], ref, fx, fy, b);
  return c.window[slot];
}

namespace {

// What a block's prediction depended on beyond the reference, the vector and
// the quantiser, for a transform formed under one set of filter settings to
// serve under another: 0 nothing more (no interpolation, chroma, or a choice
// the vector alone makes), else the luma interpolation's choice: 1 two taps
// and 2 four taps for a filter variance against the threshold (bits 10 up),
// 3 four taps without one; with four taps the filter set in bits 2-9.
enum : uint32_t { kPredictionFixed = 0, kTwoTapsByVariance = 1, kFourTapsByVariance = 2, kFourTaps = 3 };

void predict_inter(VP6EncoderInstance* e, int16_t* out, int32_t b, uint32_t* kind) {
  const VP6BlockDesc& d = e->blocks[b];
  const VP6MotionVector v = d.mv;
  const int32_t fx = v.x / (1 << d.mv_shift), fy = v.y / (1 << d.mv_shift);
  const int32_t xf = v.x & d.mv_mask, yf = v.y & d.mv_mask;
  const uint8_t* base = plane_of(reference_of(e, d.mode), b) + d.ref_offset;
  const uint8_t* p1;
  int32_t stride;
  // Where no edge of the reference's block grid crosses the block the filtered
  // window is a plain copy of the reference: read the reference itself.
  if (e->profile != 0 && e->loop_filter_mode != 0 && (((-fx) & 7) | ((-fy) & 7)) != 0) {
    p1 = vp6e_filtered_window(e, base, fx, fy, b) + 2 * 16 + 2;
    stride = 16;
  } else {
    p1 = base + ptrdiff_t(fy) * d.ref_stride + fx;
    stride = d.ref_stride;
  }
  uint32_t how = kPredictionFixed;
  if (xf == 0 && yf == 0) {
    vp6_load8x8(p1, out, uint32_t(stride));
    if (kind) *kind = how;
    return;
  }
  const uint8_t* p2 = p1;
  if (xf) p2 += v.x > 0 ? 1 : -1;
  if (yf) p2 += v.y > 0 ? stride : -stride;
  int32_t bicubic = 0;
  int32_t selection = e->filter_selection;
  if (b < 4) {
    if (e->profile == 0) {
      selection = 14;
    } else if (e->filter_mode == 2) {
      // Long vectors interpolate bilinearly.  The limit holds for every
      // shift, 0 included (a limit of 2 quarter pixels): a standard decoder
      // reads the stream that way.
      const int32_t limit = 1 << (e->filter_mv_shift + 1);
      const int32_t ax = v.x < 0 ? -v.x : v.x, ay = v.y < 0 ? -v.y : v.y;
      if (ax > limit || ay > limit) {
        bicubic = 0;
      } else if (e->filter_threshold != 0) {
        const uint32_t variance = vp6e_filter_variance(p1, stride);
        bicubic = variance >= uint32_t(e->filter_threshold) ? 1 : 0;
        how = (bicubic ? kFourTapsByVariance : kTwoTapsByVariance) | variance << 10;
      } else {
        bicubic = 1;
        how = kFourTaps;
      }
    } else {
      bicubic = e->filter_mode == 1 ? 1 : 0;
      if (bicubic) how = kFourTaps;
    }
    if (bicubic) how |= uint32_t(selection & 0xFF) << 2;
  }
  if (kind) *kind = how;
  const int32_t scale = b < 4 ? 2 : 1;
  vp6_predict_bicubic(p1, p2, out, stride, xf * scale, yf * scale, bicubic, selection);
}

// Whether a prediction of that kind comes out the same under the current
// filter threshold and set (the other settings being the same).
bool same_prediction_now(const VP6EncoderInstance* e, uint32_t kind) {
  const uint32_t how = kind & 3;
  if (how == kPredictionFixed) return true;
  const int32_t threshold = e->filter_threshold;
  bool four_taps;
  if (how == kFourTaps) {
    if (e->filter_mode == 2 && threshold != 0) return false;  // its variance was never taken
    four_taps = true;
  } else {
    four_taps = threshold == 0 || (kind >> 10) >= uint32_t(threshold);
  }
  if (four_taps != (how != kTwoTapsByVariance)) return false;
  return !four_taps || ((kind >> 2) & 0xFF) == uint32_t(e->filter_selection & 0xFF);
}

}  // namespace

void vp6e_predict_inter_block(VP6EncoderInstance* e, int16_t* out, int32_t b) { predict_inter(e, out, b, nullptr); }

namespace {

// The residual of block b; a vector-mode block's prediction is also copied to
// keep when it is given, so the reconstruction need not form it again.
void form_residual(VP6EncoderInstance* e, int32_t b, int16_t* keep, uint32_t* kind = nullptr) {
  const VP6BlockDesc& d = e->blocks[b];
  const uint8_t* src = source_plane(e, b) + d.src_offset;
  if (kind) *kind = kPredictionFixed;
  if (is_vector_mode(d.mode)) {
    // The prediction becomes the residual in place.
    predict_inter(e, e->residual, b, kind);
    if (keep) std::memcpy(keep, e->residual, 128);
    vp6_sub_pred16(src, e->residual, uint32_t(d.src_stride));
  } else if (d.mode == VP6_MODE_INTRA) {
    vp6_sub8x8_128(src, e->residual, 0, 0, d.src_stride);
  } else {
    vp6_sub8x8(src, plane_of(reference_of(e, d.mode), b) + d.ref_offset, e->residual, 0, 0, d.src_stride, d.ref_stride);
  }
}

}  // namespace

void vp6e_form_residual(VP6EncoderInstance* e, int32_t b) { form_residual(e, b, nullptr); }

void vp6e_predict_block(VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  uint8_t* dst = plane_of(e->recon, b) + d.ref_offset;
  if (is_vector_mode(d.mode)) {
    vp6e_predict_inter_block(e, e->pred16, b);
    vp6_recon_pred16(e->pred16, d.recon_residual, dst, uint32_t(d.ref_stride));
  } else if (d.mode == VP6_MODE_INTRA) {
    vp6_recon_intra(e->residual, dst, d.recon_residual, uint32_t(d.ref_stride));
  } else {
    vp6_recon_inter(e->residual, dst, plane_of(reference_of(e, d.mode), b) + d.ref_offset, d.recon_residual,
                    uint32_t(d.ref_stride));
  }
}

namespace {

// The DC prediction of block b from its neighbours' contexts.
int32_t dc_predictor(const VP6BlockDesc& d) {
  const uint16_t r = vp6_mode_ref_frame[d.mode];
  int32_t p = d.last_dc[r];
  const bool above = d.above->ref_frame == r, left = d.left->ref_frame == r;
  if (above) p = d.above->dc;
  if (left) {
    p = d.left->dc;
    if (above) p = (int32_t(d.above->dc) + d.left->dc) / 2;
  }
  return p;
}

}  // namespace

int16_t vp6e_predict_dc(VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  const int32_t p = dc_predictor(d);
  // 16-bit arithmetic, on the whole first row so the quantiser's loads of it
  // meet one store.
#if defined(__SSE2__)
  __m128i* row = reinterpret_cast<__m128i*>(e->dct);
  _mm_storeu_si128(row, _mm_sub_epi16(_mm_loadu_si128(row), _mm_cvtsi32_si128(int32_t(uint16_t(p * d.dequant[0])))));
#else
  e->dct[0] = int16_t(e->dct[0] - p * d.dequant[0]);
#endif
  return int16_t(p);
}

void vp6e_point_blocks(VP6EncoderInstance* e, int32_t row, int32_t col) {
  const int32_t w = e->coded_width;
  for (int b = 0; b < 4; ++b) {
    VP6BlockDesc& d = e->blocks[b];
    const int32_t y = row * 16 + (b >> 1) * 8, x = col * 16 + (b & 1) * 8;
    d.src_offset = uint32_t(y * w + x);
    d.ref_offset = uint32_t(y * e->y_stride + x);
    d.above = &e->above_ctx[0][2 * (col + 3) + (b & 1)];
  }
  for (int b = 4; b < 6; ++b) {
    VP6BlockDesc& d = e->blocks[b];
    d.src_offset = uint32_t(row * 8 * (w / 2) + col * 8);
    d.ref_offset = uint32_t(row * 8 * e->uv_stride + col * 8);
    d.above = &e->above_ctx[b - 3][col + 3];
  }
}

void vp6e_set_block_modes(VP6EncoderInstance* e, const VP6MbInfo& info, bool key) {
  const uint32_t mode = key ? uint32_t(VP6_MODE_INTRA) : std::min<uint32_t>(vp6_mb_mode(info), 9);
  e->block_mb_mode = mode;
  if (mode == VP6_MODE_FOUR_MV) {
    int32_t sx = 0, sy = 0;
    for (int b = 0; b < 4; ++b) {
      VP6BlockDesc& d = e->blocks[b];
      d.mv = vp6_block_mv(info, b);
      // A zero-vector block predicts from the co-located block directly.
      d.mode =
          vp6_block_mode(info, b) == VP6_MODE_INTER_ZERO ? uint32_t(VP6_MODE_INTER_ZERO) : uint32_t(VP6_MODE_FOUR_MV);
      sx += d.mv.x;
      sy += d.mv.y;
    }
    const VP6MotionVector c{chroma_component(sx), chroma_component(sy)};
    for (int b = 4; b < 6; ++b) {
      e->blocks[b].mv = c;
      e->blocks[b].mode = VP6_MODE_FOUR_MV;
    }
  } else {
    const VP6MotionVector v = key ? VP6MotionVector{0, 0} : vp6_mb_mv(info);
    for (VP6BlockDesc& d : e->blocks) {
      d.mv = v;
      d.mode = mode;
    }
  }
}

void vp6e_reset_frame_contexts(VP6EncoderInstance* e) {
  const int32_t n[3] = {e->coded_width / 8 + 8, e->coded_width / 16 + 8, e->coded_width / 16 + 8};
  for (int p = 0; p < 3; ++p)
    for (int32_t i = 0; i < n[p]; ++i) e->above_ctx[p][i] = {0, 4, 0};
  const int16_t first[3] = {0, 128, 128};
  for (int p = 0; p < 3; ++p) {
    e->last_dc[p][0] = first[p];
    e->last_dc[p][1] = 0;
    e->last_dc[p][2] = 0;
  }
}

void vp6e_reset_row_contexts(VP6EncoderInstance* e) {
  for (VP6DcContext& c : e->left_ctx) c = {0, 4, 0};
}

namespace {

// Whether block b's prediction reads a loop-filtered window, and so depends
// on the quantiser through the filter's bounding value.
bool prediction_filtered(const VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  if (!is_vector_mode(d.mode) || e->profile == 0 || e->loop_filter_mode == 0) return false;
  const int32_t fx = d.mv.x / (1 << d.mv_shift), fy = d.mv.y / (1 << d.mv_shift);
  return (((-fx) & 7) | ((-fy) & 7)) != 0;
}

// The largest AC magnitude of a transform in natural order (every
// coefficient but element 0); -32768 counts as 32768.
inline uint16_t largest_ac(const int16_t* x) {
#if defined(__SSE2__)
  // The greater of the greatest value and the negated least, the DC lane
  // counted as zero (which neither can pass the wrong way).
  __m128i hi = _mm_slli_si128(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), 2), 2);
  __m128i lo = hi;
  for (int i = 8; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    hi = _mm_max_epi16(hi, v);
    lo = _mm_min_epi16(lo, v);
  }
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint16_t(std::max<int32_t>(int16_t(_mm_cvtsi128_si32(hi)), -int32_t(int16_t(_mm_cvtsi128_si32(lo)))));
#else
  uint16_t m = 0;
  for (int i = 1; i < 64; ++i) m = std::max<uint16_t>(m, uint16_t(x[i] < 0 ? -int32_t(x[i]) : x[i]));
  return m;
#endif
}

// Where a coding pass keeps block b: its quantised coefficients, its
// prediction, and its transform with what the transform is valid for and
// its largest AC magnitude.
struct KeptBlock {
  int16_t* coeffs;
  int16_t* pred;
  int16_t* dct;
  uint8_t* state;
  uint16_t* largest;
};

KeptBlock kept_block(VP6EncoderInstance* e, size_t k) {
  VP6CodedBlocks& c = e->coded;
  return {c.coeffs + 64 * k, c.pred + 64 * k, c.dct + 64 * k, c.dct_state + k, c.largest_ac + k};
}

// What a trial transform of block b's current prediction is found by: its
// reference and its vector (zero for a mode without one).
inline uint64_t trial_key(const VP6BlockDesc& d) {
  const VP6MotionVector mv = is_vector_mode(d.mode) ? d.mv : VP6MotionVector{0, 0};
  return uint64_t(vp6_mode_ref_frame[d.mode]) << 32 | uint64_t(uint16_t(mv.x)) << 16 | uint16_t(mv.y);
}

// Within a rate-distortion decision: the trial transform of block b's
// current prediction, null when no trial formed it yet.
VP6TrialTransforms::Entry* trial_transform(VP6EncoderInstance* e, int32_t b) {
  VP6TrialTransforms& t = e->trial_transforms;
  const uint64_t key = trial_key(e->blocks[b]);
  for (int i = 0; i < t.count[b]; ++i)
    if (t.key[b][i] == key) return &t.entry[b][i];
  return nullptr;
}

// A new trial transform of block b's current prediction; null when the
// decision's table is full.  Most trials code the block as its DC alone from
// the entry, so the transform goes to the entry only.
VP6TrialTransforms::Entry* form_trial_transform(VP6EncoderInstance* e, int32_t b) {
  VP6TrialTransforms& t = e->trial_transforms;
  if (t.count[b] >= VP6TrialTransforms::kPerBlock) return nullptr;
  const VP6BlockDesc& d = e->blocks[b];
  t.key[b][t.count[b]] = trial_key(d);
  VP6TrialTransforms::Entry* x = &t.entry[b][t.count[b]++];
  form_residual(e, b, x->pred, &x->kind);
  vp6_fdct8x8(e->residual, x->dct);
  x->largest = largest_ac(x->dct);
  x->ac_energy = UINT64_MAX;  // taken when a DC-only trial first needs it
  x->has_pred = is_vector_mode(d.mode);
  x->results = 0;
  return x;
}

// The state of a kept transform whose prediction went through the loop
// filter: 2 + the filter's bounding value at this quantiser (a prediction the
// quantiser does not change has state 1).
inline uint8_t filtered_transform_state(const VP6EncoderInstance* e) {
  return uint8_t(2 + vp6_loop_filter_bounds[e->quant->index & 63]);
}

// The transform of block b's residual, with its largest AC magnitude.  A
// coding pass keeps it: a transform an earlier pass of the frame formed from
// the same prediction is taken from there (the state is 1 for a prediction
// that does not depend on the quantiser, 2 + the loop filter's bounding value
// for one that does), and the kept copy is returned.  Elsewhere it goes to
// e->dct; within a rate-distortion decision `trial` holds the trial
// transform of the prediction (taken from it when it is not null, else
// formed and set).
const int16_t* transform(VP6EncoderInstance* e, int32_t b, const KeptBlock* kept, uint16_t* largest,
                         VP6TrialTransforms::Entry** trial) {
  if (!kept) {
    VP6TrialTransforms::Entry* x = trial ? *trial : nullptr;
    if (!x && trial) *trial = x = form_trial_transform(e, b);
    if (x) {
      std::memcpy(e->dct, x->dct, 128);
      *largest = x->largest;
      return e->dct;
    }
    form_residual(e, b, nullptr);
    vp6_fdct8x8(e->residual, e->dct);
    *largest = largest_ac(e->dct);
    return e->dct;
  }
  const uint8_t wanted = prediction_filtered(e, b) ? filtered_transform_state(e) : uint8_t(1);
  if (*kept->state != wanted) {
    form_residual(e, b, kept->pred);
    vp6_fdct8x8(e->residual, kept->dct);
    *kept->largest = largest_ac(kept->dct);
    *kept->state = wanted;
  }
  *largest = *kept->largest;
  return kept->dct;
}

// Whether a DC level L of a block without AC levels changes no pixel: the
// DC-only inverse transform adds (L x factor + 15) >> 5 to every pixel, and
// the block's DC would be the prediction p alone with no level coded.
inline bool dc_level_is_void(int32_t level, int16_t p, int32_t factor) {
  return ((int32_t(level + p) * factor + 15) >> 5) == ((int32_t(p) * factor + 15) >> 5);
}

// The DC of a plane's block as the block quantiser quantises it.
inline int16_t quantise_dc(const VP6QuantizerTables* t, int pl, int32_t x) {
  const int32_t bin = t->zbin[pl][0];
  const int64_t r = t->rounding[pl][0], m = t->recip[pl][0];
  if (x >= bin) return int16_t(((int64_t(x) + r) * m) >> 16);
  if (x <= -int64_t(bin)) return int16_t(-int16_t(((int64_t(-x) + r) * m) >> 16));
  return 0;
}

// The token alphabet covers -2048..2046; the reconstruction uses the value
// that is coded.
inline int16_t clamp_level(int32_t v) { return int16_t(std::clamp(v, -2048, 2046)); }

// The quantised block goes to the kept coefficients of a coding pass, or to
// the block's own.  Returns the predicted DC; *ac_levels tells whether any AC
// level is left.
int16_t transform_and_quantise(VP6EncoderInstance* e, int32_t b, const KeptBlock* kept = nullptr,
                               uint64_t* levels = nullptr, VP6TrialTransforms::Entry** trial = nullptr) {
  VP6BlockDesc& d = e->blocks[b];
  uint16_t largest;
  const int16_t* x = transform(e, b, kept, &largest, trial);
  int16_t* c = kept ? kept->coeffs : d.coeffs;
  int16_t p;
  uint64_t nz;
  const VP6QuantizerTables* t = e->quant;
  const int32_t lowest = t->lowest_ac_bin[b >= 4 ? 1 : 0];
  if (largest < lowest) {
    // Every AC coefficient lies inside every zero bin the quantiser could
    // give it: the block quantises to its DC alone.
    p = int16_t(dc_predictor(d));
    const int16_t dc = int16_t(x[0] - p * d.dequant[0]);
    if (!kept) e->dct[0] = dc;
    vp6_zero_block16(c);
    c[0] = clamp_level(quantise_dc(t, b >= 4 ? 1 : 0, dc));
    nz = c[0] != 0;
  } else {
    if (kept) std::memcpy(e->dct, x, 128);
    p = vp6e_predict_dc(e, b);
    nz = vp6_quantize_block_mask(t, e->dct, c, b, lowest);
    // The token alphabet covers -2048..2046 (a clamp changes no level to or
    // from zero); only the finest quantisers reach past it.
    if (!t->levels_fit)
      for (uint64_t m = nz; m; m &= m - 1) c[__builtin_ctzll(m)] = clamp_level(c[__builtin_ctzll(m)]);
  }
  // At the finest quantisers the DC step is so small that the DC-only inverse
  // transform rounds a level of one or two away: such a level changes no pixel
  // and only costs bits (and a block re-coded that way never settles).
  if (nz == 1 && std::abs(int32_t(c[0])) * d.dequant[0] < 32 && dc_level_is_void(c[0], p, d.dequant[0])) {
    c[0] = 0;
    nz = 0;
  }
  if (levels) *levels = nz;
  return p;
}

// The reconstructed quantised DC into the block's contexts.
void store_dc_value(VP6BlockDesc& d, int16_t dc) {
  const uint16_t r = vp6_mode_ref_frame[d.mode];
  d.last_dc[r] = dc;
  d.above->ref_frame = d.left->ref_frame = r;
  d.above->dc = d.left->dc = dc;
}

// The block's own quantised DC plus its prediction, kept in its coefficients.
void store_dc(VP6BlockDesc& d, int16_t p) {
  d.coeffs[0] = int16_t(d.coeffs[0] + p);
  store_dc_value(d, d.coeffs[0]);
}

}  // namespace

namespace {

// At the first trial of a rate-distortion decision: the rows of the
// macroblock after this one that the next decision's zero-vector trials read
// straight from the source and both references (the searches before them
// need not have visited the golden frame there).
__attribute__((always_inline)) inline void prefetch_next_decision(const VP6EncoderInstance* e) {
  const VP6BlockDesc& d = e->blocks[0];
  const int32_t w = e->coded_width;
  const int32_t x = int32_t(d.src_offset % uint32_t(w)), y = int32_t(d.src_offset / uint32_t(w));
  if (x + 16 >= w) return;
  const ptrdiff_t ys = e->y_stride, cs = e->uv_stride;
  const ptrdiff_t s = ptrdiff_t(y / 2) * (w / 2) + (x + 16) / 2, c = ptrdiff_t(y / 2) * cs + (x + 16) / 2;
  vp6e_prefetch_run_ends(e->source.y + d.src_offset + 16, w, 16, 16);
  vp6e_prefetch_run_ends(e->source.u + s, w / 2, 8, 8);
  vp6e_prefetch_run_ends(e->source.v + s, w / 2, 8, 8);
  for (const VP6FrameBuffer* f : {e->last, e->golden}) {
    vp6e_prefetch_rows(f->y + d.ref_offset + 16, ys, 16);
    vp6e_prefetch_rows(f->u + c, cs, 8);
    vp6e_prefetch_rows(f->v + c, cs, 8);
  }
}

// The contexts block b's trial left, kept for its macroblock mode.
void keep_trial_slot(VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  VP6TrialSlot& slot = e->trial_slots[e->block_mb_mode][b];
  // Field by field: the trial has just stored the contexts' reference and DC
  // in 2-byte pieces, which a load of a whole record cannot take from the
  // store buffer (it waits for them to reach the cache).
  slot.above.nonzero = d.above->nonzero;
  slot.above.ref_frame = d.above->ref_frame;
  slot.above.dc = d.above->dc;
  slot.left.nonzero = d.left->nonzero;
  slot.left.ref_frame = d.left->ref_frame;
  slot.left.dc = d.left->dc;
  slot.last_intra_dc = d.last_dc[0];
}

}  // namespace

void vp6e_encode_mb_blocks(VP6EncoderInstance* e, int32_t b, uint32_t* rate, uint32_t* distortion, int32_t save_slot) {
  VP6BlockDesc& d = e->blocks[b];
  // Within one decision a block with the same prediction and the same
  // predicted DC codes alike: an earlier trial's result serves.
  VP6TrialTransforms::Entry* trial = nullptr;
  if (e->trial_transforms.on) {
    if (b == 0 && e->trial_transforms.count[0] == 0) prefetch_next_decision(e);
    trial = trial_transform(e, b);
    if (!trial) trial = form_trial_transform(e, b);
    if (trial) {
      const int16_t pd = int16_t(dc_predictor(d));
      for (int i = 0; i < trial->results; ++i) {
        const VP6TrialTransforms::Result& r = trial->result[i];
        if (r.dc_prediction != pd) continue;
        *rate += r.rate;
        *distortion += r.distortion;
        d.coeffs[0] = r.dc_level;
        store_dc(d, pd);
        if (save_slot) keep_trial_slot(e, b);
        return;
      }
      if (trial->largest < e->quant->lowest_ac_bin[d.plane]) {
        // The block quantises to its DC alone (as transform_and_quantise
        // finds): the DC's token and the end of block right after it, and
        // the AC coefficients' energy as their error.
        const int32_t factor = d.dequant[0];
        const int16_t x0 = int16_t(trial->dct[0] - pd * factor);
        int16_t level = clamp_level(quantise_dc(e->quant, d.plane, x0));
        if (level != 0 && std::abs(int32_t(level)) * factor < 32 && dc_level_is_void(level, pd, factor)) level = 0;
        const VP6TokenEntry dc = vp6_token_table[level];
        const uint32_t bits =
            vp6e_token_cost(e, dc.token, -1, d.plane, 0) +
            vp6e_token_cost(e, VP6_TOKEN_EOB, vp6_coeff_band[1], d.plane, vp6e_token_context(dc.token));
        const int64_t diff = int64_t(level) * factor - x0;
        if (trial->ac_energy == UINT64_MAX)
          trial->ac_energy = vp6e_block_energy(trial->dct) - uint64_t(int64_t(trial->dct[0]) * trial->dct[0]);
        const uint32_t dist = uint32_t(std::min<uint64_t>(4 * (trial->ac_energy + uint64_t(diff * diff)), UINT32_MAX));
        *rate += bits;
        *distortion += dist;
        if (trial->results < VP6TrialTransforms::kResults) trial->result[trial->results++] = {pd, level, bits, dist};
        d.coeffs[0] = level;
        store_dc(d, pd);
        if (save_slot) keep_trial_slot(e, b);
        return;
      }
      // The general path below takes the transform from the entry.
    }
  }
  uint64_t nz;
  const int16_t p = transform_and_quantise(e, b, nullptr, &nz, e->trial_transforms.on ? &trial : nullptr);
  const int16_t* q = d.coeffs;
  const uint32_t bits = vp6e_block_token_cost(e, q, d.plane, nz);
  *rate += bits;
  const uint32_t block_distortion = vp6e_block_distortion(e->dct, q, d.dequant, nz);
  *distortion += block_distortion;
  if (trial && trial->results < VP6TrialTransforms::kResults)
    trial->result[trial->results++] = {p, q[0], bits, block_distortion};

  store_dc(d, p);
  if (save_slot) keep_trial_slot(e, b);
}

namespace {

// Runs `per_block(mb index, block)` over the frame in coding order with the
// block descriptors and contexts as a coding pass sets them.
template <typename PerBlock>
__attribute__((always_inline)) inline void walk_frame(VP6EncoderInstance* e, bool set_modes, PerBlock per_block) {
  const bool key = e->frame_type == VP6_FRAME_KEY;
  vp6e_reset_frame_contexts(e);
  int32_t mb = 0;
  for (int32_t row = 0; row < e->mb_rows; ++row) {
    vp6e_reset_row_contexts(e);
    for (int32_t col = 0; col < e->mb_cols; ++col, ++mb) {
      vp6e_point_blocks(e, row, col);
      if (set_modes) vp6e_set_block_modes(e, e->mb_info[vp6e_grid_pos(e, row, col)], key);
      for (int b = 0; b < 6; ++b) per_block(mb, b);
    }
  }
}

inline size_t block_index(int32_t mb, int32_t b) { return size_t(mb) * 6 + size_t(b); }

void update_coding_time(VP6EncoderInstance* e, uint32_t t0) {
  uint32_t t1 = 0;
  vp6e_read_tsc(&t1);
  const uint32_t elapsed = e->cpu_mhz > 0 ? (t1 - t0) / uint32_t(e->cpu_mhz) : 0;
  e->mb_coding_time = e->mb_coding_time == 0 ? elapsed : (elapsed + 7 * e->mb_coding_time) >> 3;
}

}  // namespace

namespace {

// Asks the caches for the source and reference rows the residuals of the
// macroblock at position mb will read, unless the frame's kept transforms
// serve all its blocks.  A hint only: no result depends on it.
__attribute__((always_inline)) inline void prefetch_prediction(const VP6EncoderInstance* e, int32_t mb) {
  if (mb >= e->mb_total) return;
  const VP6CodedBlocks& kept = e->coded;
  const uint8_t filtered_state = filtered_transform_state(e);
  bool needed = !kept.dct_state;
  for (int b = 0; b < 6 && !needed; ++b) {
    const uint8_t s = kept.dct_state[block_index(mb, b)];
    needed = s != 1 && s != filtered_state;
  }
  if (!needed) return;
  const int32_t row = mb / e->mb_cols, col = mb % e->mb_cols;
  // The source rows the residuals take (whole lines of 16 luma pixels).
  const int32_t w = e->coded_width;
  vp6e_prefetch_run_ends(e->source.y + ptrdiff_t(row * 16) * w + col * 16, w, 16, 16);
  const ptrdiff_t s = ptrdiff_t(row * 8) * (w / 2) + col * 8;
  vp6e_prefetch_run_ends(e->source.u + s, w / 2, 8, 8);
  vp6e_prefetch_run_ends(e->source.v + s, w / 2, 8, 8);
  const VP6MbInfo& info = e->mb_info[vp6e_grid_pos(e, row, col)];
  const uint32_t mode = std::min<uint32_t>(vp6_mb_mode(info), 9);
  if (mode == VP6_MODE_INTRA) return;
  const VP6FrameBuffer* ref = reference_of(e, mode);
  // The macroblock's vector (the four-vector mode's blocks stay near it), in
  // whole pixels rounded down, and the filter's two-pixel margins.
  const VP6MotionVector v = is_vector_mode(mode) ? vp6_mb_mv(info) : VP6MotionVector{0, 0};
  // The rows' right ends; their left ends are about where the macroblock
  // before ended, and only the first of a row asks for them.
  const uint8_t* y = ref->y + ptrdiff_t(row * 16 + (v.y >> 2) - 2) * e->y_stride + (col * 16 + (v.x >> 2) - 2);
  const ptrdiff_t c = ptrdiff_t(row * 8 + (v.y >> 3) - 2) * e->uv_stride + (col * 8 + (v.x >> 3) - 2);
  vp6e_prefetch_rows(y + 20, e->y_stride, 21);
  vp6e_prefetch_rows(ref->u + c + 12, e->uv_stride, 13);
  vp6e_prefetch_rows(ref->v + c + 12, e->uv_stride, 13);
  if (col == 0) {
    vp6e_prefetch_rows(y, e->y_stride, 21);
    vp6e_prefetch_rows(ref->u + c, e->uv_stride, 13);
    vp6e_prefetch_rows(ref->v + c, e->uv_stride, 13);
  }
}

// The same for the pass's own records of the blocks of the macroblock at
// position mb (their transforms and levels): each pass walks them all, far
// more than the caches hold.
__attribute__((always_inline)) inline void prefetch_kept(const VP6EncoderInstance* e, int32_t mb) {
  if (mb >= e->mb_total) return;
  const VP6CodedBlocks& kept = e->coded;
  const size_t k = block_index(mb, 0);
  vp6e_prefetch_rows(reinterpret_cast<const uint8_t*>(kept.dct + 64 * k), 64, 12);
  vp6e_prefetch_rows(reinterpret_cast<const uint8_t*>(kept.coeffs + 64 * k), 64, 12);
}

}  // namespace

namespace {

// Block b of the macroblock at position mb (raster order) as a coding pass
// analyses it: predicted, transformed (or its kept transform taken),
// quantised and tokenised into the frame's statistics and token list, its
// levels kept for the reconstruction and its DC in the contexts.
__attribute__((always_inline)) inline void analyse_block(VP6EncoderInstance* e, int32_t mb, int32_t b) {
  VP6CodedBlocks& kept = e->coded;
  VP6BlockDesc& d = e->blocks[b];
  const size_t k = block_index(mb, b);
  const KeptBlock block = kept_block(e, k);
  uint64_t levels;
  const int16_t p = transform_and_quantise(e, b, &block, &levels);
  const int16_t* coded = block.coeffs;
  kept.dc_pred[k] = p;
  kept.eob[k] =
      levels > 1 ? vp6e_count_block_stats(e, coded, levels & ~uint64_t(1), d.plane, &d.above->nonzero, &d.left->nonzero)
                 : vp6e_count_dc_stats(e, coded[0], d.plane, &d.above->nonzero, &d.left->nonzero);
  store_dc_value(d, int16_t(coded[0] + p));
}

}  // namespace

void vp6e_analyse_frame_mbs(VP6EncoderInstance* e) {
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  if (e->frame_type == VP6_FRAME_KEY) vp6e_set_key_frame_models(e);
  const bool inter = e->frame_type != VP6_FRAME_KEY;
  walk_frame(e, true, [&](int32_t mb, int32_t b) {
    if (b == 0) {
      if (inter) prefetch_prediction(e, mb + kVp6ePrefetchAhead);
      prefetch_kept(e, mb + kVp6ePrefetchAhead);
    }
    analyse_block(e, mb, b);
  });
  vp6e_close_block_runs(e);
  update_coding_time(e, t0);
}

void vp6e_retokenise_frame_mbs(VP6EncoderInstance* e) {
  if (e->frame_type == VP6_FRAME_KEY) vp6e_set_key_frame_models(e);
  VP6CodedBlocks& kept = e->coded;
  walk_frame(e, false, [&](int32_t mb, int32_t b) {
    VP6BlockDesc& d = e->blocks[b];
    const size_t k = block_index(mb, b);
    kept.eob[k] = vp6e_count_coeff_stats(e, kept.coeffs + 64 * k, d.plane, &d.above->nonzero, &d.left->nonzero);
  });
  vp6e_close_block_runs(e);
}

int16_t vp6e_dc_only_residual(int16_t dc, int16_t factor) {
  const auto c4 = [](int32_t x) { return int32_t(uint32_t(vp6dsp::cosines::kC4) * uint32_t(x)) >> 16; };
  const int32_t row = int16_t(c4(int16_t(int32_t(dc) * factor)));
  return int16_t((c4(row) + 8) >> 4);
}

namespace {

// No coefficient but the DC (position 0 of the zig-zag block) is non-zero.
inline bool only_dc(const int16_t* c) {
#if defined(__SSE2__)
  __m128i any = _mm_slli_si128(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 2), 2);
  for (int i = 8; i < 64; i += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
  for (int i = 1; i < 64; ++i)
    if (c[i]) return false;
  return true;
#endif
}

}  // namespace

namespace {

// Asks the caches for the rows the reconstruction of the macroblock at
// position mb writes, its kept blocks, and for a zero-vector mode the
// reference rows it adds its residual to (a vector mode's prediction is kept).
__attribute__((always_inline)) inline void prefetch_reconstruction(const VP6EncoderInstance* e, int32_t mb) {
  if (mb >= e->mb_total) return;
  const int32_t row = mb / e->mb_cols, col = mb % e->mb_cols;
  const ptrdiff_t ys = e->y_stride, cs = e->uv_stride;
  const ptrdiff_t y = ptrdiff_t(row * 16) * ys + col * 16, c = ptrdiff_t(row * 8) * cs + col * 8;
  const VP6FrameBuffer* out = e->recon;
  vp6e_prefetch_rows(out->y + y, ys, 16);
  vp6e_prefetch_rows(out->u + c, cs, 8);
  vp6e_prefetch_rows(out->v + c, cs, 8);
  // The blocks' kept levels and predictions, which the last analysis wrote
  // a whole frame of blocks ago.
  const VP6CodedBlocks& kept = e->coded;
  const size_t k = block_index(mb, 0);
  const bool key = e->frame_type == VP6_FRAME_KEY;
  vp6e_prefetch_rows(reinterpret_cast<const uint8_t*>(kept.coeffs + 64 * k), 64, 12);
  if (!key) vp6e_prefetch_rows(reinterpret_cast<const uint8_t*>(kept.pred + 64 * k), 64, 12);
  __builtin_prefetch(kept.eob + k);
  __builtin_prefetch(kept.dc_pred + k);
  if (key) return;
  const uint32_t mode = std::min<uint32_t>(vp6_mb_mode(e->mb_info[vp6e_grid_pos(e, row, col)]), 9);
  if (mode != VP6_MODE_INTER_ZERO && mode != VP6_MODE_GOLDEN_ZERO) return;
  const VP6FrameBuffer* ref = reference_of(e, mode);
  vp6e_prefetch_rows(ref->y + y, ys, 16);
  vp6e_prefetch_rows(ref->u + c, cs, 8);
  vp6e_prefetch_rows(ref->v + c, cs, 8);
}

}  // namespace

namespace {

// Block b of the macroblock at position mb reconstructed from its kept
// levels (the last analysis's) into the reconstruction frame.
__attribute__((always_inline)) inline void reconstruct_block(VP6EncoderInstance* e, const VP6IdctSlot* idct, int32_t mb,
                                                             int32_t b) {
  const VP6CodedBlocks& kept = e->coded;
  VP6BlockDesc& d = e->blocks[b];
  const size_t k = block_index(mb, b);
  const int16_t* coded = kept.coeffs + 64 * k;
  const int16_t dc = int16_t(coded[0] + kept.dc_pred[k]);
  // Most blocks carry their DC alone; every transform past the DC-only one
  // turns such a block into one value.
  if (kept.eob[k] >= 2 && only_dc(coded)) {
    const int16_t r = vp6e_dc_only_residual(dc, d.dequant[0]);
#if defined(__SSE2__)
    // Whole-register stores: the reconstruction reads the block back in
    // 8-byte pieces at once.
    const __m128i v = _mm_set1_epi16(r);
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d.recon_residual + i), v);
#else
    for (int i = 0; i < 64; ++i) d.recon_residual[i] = r;
#endif
  } else {
    std::memcpy(d.coeffs, coded, 128);
    d.coeffs[0] = dc;
    idct[kept.eob[k]](d.coeffs, d.dequant, d.recon_residual);
  }
  // The last analysis pass formed this block's prediction with the same
  // references, vector and quantiser.
  if (is_vector_mode(d.mode))
    vp6_recon_pred16(kept.pred + 64 * k, d.recon_residual, plane_of(e->recon, b) + d.ref_offset,
                     uint32_t(d.ref_stride));
  else
    vp6e_predict_block(e, b);
}

}  // namespace

void vp6e_reconstruct_frame_mbs(VP6EncoderInstance* e) {
  const VP6IdctSlot* idct = idct_table(e);
  walk_frame(e, true, [&](int32_t mb, int32_t b) {
    if (b == 0) prefetch_reconstruction(e, mb + kVp6ePrefetchAhead);
    reconstruct_block(e, idct, mb, b);
  });
}

void vp6e_forget_transforms(VP6EncoderInstance* e) {
  if (e->coded.dct_state) std::memset(e->coded.dct_state, 0, size_t(e->coded.blocks));
  e->coded.handed_over = 0;
}

namespace {

// The settings a kept prediction must share with the coding passes; the
// filter threshold and set may differ where the prediction's kind allows.
void prediction_settings(const VP6EncoderInstance* e, int32_t s[4]) {
  s[0] = e->profile;
  s[1] = e->loop_filter_mode;
  s[2] = e->filter_mode;
  s[3] = e->filter_mv_shift;
}

}  // namespace

void vp6e_begin_transform_handover(VP6EncoderInstance* e) {
  e->coded.handed_over = e->coded.dct_state != nullptr;
  prediction_settings(e, e->coded.handover_settings);
}

void vp6e_keep_chosen_transforms(VP6EncoderInstance* e, int32_t row, int32_t col) {
  VP6CodedBlocks& kept = e->coded;
  if (!kept.handed_over) return;
  vp6e_set_block_modes(e, e->mb_info[vp6e_grid_pos(e, row, col)], false);
  const size_t mb = size_t(row) * size_t(e->mb_cols) + size_t(col);
  const uint8_t filtered_state = filtered_transform_state(e);
  for (int b = 0; b < 6; ++b) {
    const size_t k = block_index(int32_t(mb), b);
    // Every mode was tried, so its blocks' transforms are there unless the
    // table of the decision was full.
    const VP6TrialTransforms::Entry* x = trial_transform(e, b);
    const bool vector = is_vector_mode(e->blocks[b].mode);
    if (!x || (vector && !x->has_pred)) {
      kept.dct_state[k] = 0;
      continue;
    }
    std::memcpy(kept.dct + 64 * k, x->dct, 128);
    if (vector) std::memcpy(kept.pred + 64 * k, x->pred, 128);
    kept.largest_ac[k] = x->largest;
    kept.prediction_kind[k] = x->kind;
    kept.dct_state[k] = prediction_filtered(e, b) ? filtered_state : uint8_t(1);
  }
}

void vp6e_take_transforms(VP6EncoderInstance* e) {
  VP6CodedBlocks& kept = e->coded;
  int32_t now[4];
  prediction_settings(e, now);
  if (!kept.handed_over || e->frame_type == VP6_FRAME_KEY || !std::equal(now, now + 4, kept.handover_settings)) {
    vp6e_forget_transforms(e);
    return;
  }
  // The decision predicted under the filter threshold and set of its own
  // frame start: a luma interpolation those decided is kept only where they
  // decide it alike now.
  for (int32_t k = 0; k < kept.blocks; ++k)
    if (kept.dct_state[k] && !same_prediction_now(e, kept.prediction_kind[k])) kept.dct_state[k] = 0;
  kept.handed_over = 0;
}

void vp6e_encode_mb(VP6EncoderInstance* e, int32_t row, int32_t col) {
  vp6e_point_blocks(e, row, col);
  vp6e_set_block_modes(e, e->mb_info[vp6e_grid_pos(e, row, col)], e->frame_type == VP6_FRAME_KEY);
  const int32_t mb = row * e->mb_cols + col;
  for (int b = 0; b < 6; ++b) analyse_block(e, mb, b);
  const VP6IdctSlot* idct = idct_table(e);
  for (int b = 0; b < 6; ++b) reconstruct_block(e, idct, mb, b);
}

void vp6e_encode_frame_mbs(VP6EncoderInstance* e) {
  vp6e_forget_transforms(e);
  vp6e_analyse_frame_mbs(e);
  vp6e_reconstruct_frame_mbs(e);
}
