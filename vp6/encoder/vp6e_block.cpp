// Block coding: prediction, residual, transform, DC prediction, quantisation,
// tokenising, inverse transform and reconstruction of every macroblock, and
// the same block coding on trial for the rate-distortion decision.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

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

void vp6e_predict_block_filtered(VP6EncoderInstance* e, const uint8_t* ref, int32_t fx, int32_t fy, int32_t b) {
  const int32_t stride = e->blocks[b].ref_stride;
  uint8_t* w = e->window;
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

void vp6e_predict_inter_block(VP6EncoderInstance* e, int16_t* out, int32_t b) {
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
    vp6e_predict_block_filtered(e, base, fx, fy, b);
    p1 = e->window + 2 * 16 + 2;
    stride = 16;
  } else {
    p1 = base + ptrdiff_t(fy) * d.ref_stride + fx;
    stride = d.ref_stride;
  }
  if (xf == 0 && yf == 0) {
    vp6_load8x8(p1, out, uint32_t(stride));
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
      if (ax > limit || ay > limit)
        bicubic = 0;
      else if (e->filter_threshold != 0)
        bicubic = vp6e_filter_variance(p1, stride) >= uint32_t(e->filter_threshold) ? 1 : 0;
      else
        bicubic = 1;
    } else {
      bicubic = e->filter_mode == 1 ? 1 : 0;
    }
  }
  const int32_t scale = b < 4 ? 2 : 1;
  vp6_predict_bicubic(p1, p2, out, stride, xf * scale, yf * scale, bicubic, selection);
}

namespace {

// The residual of block b; a vector-mode block's prediction is also copied to
// keep when it is given, so the reconstruction need not form it again.
void form_residual(VP6EncoderInstance* e, int32_t b, int16_t* keep) {
  const VP6BlockDesc& d = e->blocks[b];
  const uint8_t* src = source_plane(e, b) + d.src_offset;
  if (is_vector_mode(d.mode)) {
    // The prediction becomes the residual in place.
    vp6e_predict_inter_block(e, e->residual, b);
    if (keep) std::memcpy(keep, e->residual, 128);
    vp6_sub_pred16(src, e->residual, uint32_t(d.src_stride));
  } else if (d.mode == VP6_MODE_INTRA) {
    vp6_sub8x8_128(src, e->residual, 0, 0, d.src_stride);
  } else {
    vp6_sub8x8(src, plane_of(reference_of(e, d.mode), b) + d.ref_offset, e->residual, 0, 0, d.src_stride,
               d.ref_stride);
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

int16_t vp6e_predict_dc(VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  const uint16_t r = vp6_mode_ref_frame[d.mode];
  int32_t p = d.last_dc[r];
  const bool above = d.above->ref_frame == r, left = d.left->ref_frame == r;
  if (above) p = d.above->dc;
  if (left) {
    p = d.left->dc;
    if (above) p = (int32_t(d.above->dc) + d.left->dc) / 2;
  }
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
      d.mode = vp6_block_mode(info, b) == VP6_MODE_INTER_ZERO ? uint32_t(VP6_MODE_INTER_ZERO)
                                                              : uint32_t(VP6_MODE_FOUR_MV);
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

// Transform and quantise block b; returns the predicted DC.  keep receives
// the prediction of a vector-mode block when it is given.
// Whether block b's prediction reads a loop-filtered window, and so depends
// on the quantiser through the filter's bounding value.
bool prediction_filtered(const VP6EncoderInstance* e, int32_t b) {
  const VP6BlockDesc& d = e->blocks[b];
  if (!is_vector_mode(d.mode) || e->profile == 0 || e->loop_filter_mode == 0) return false;
  const int32_t fx = d.mv.x / (1 << d.mv_shift), fy = d.mv.y / (1 << d.mv_shift);
  return (((-fx) & 7) | ((-fy) & 7)) != 0;
}

// The transform of block b's residual into e->dct.  With a cache (64
// coefficients and a state byte for the block) a transform an earlier pass
// of the frame formed from the same prediction is taken from it: the state
// is 1 for a prediction that does not depend on the quantiser, 2 + the loop
// filter's bounding value for one that does.
void transform(VP6EncoderInstance* e, int32_t b, int16_t* keep, int16_t* cached, uint8_t* state) {
  if (!cached) {
    VP6TrialTransforms& t = e->trial_transforms;
    if (!t.on) {
      form_residual(e, b, keep);
      vp6_fdct8x8(e->residual, e->dct);
      return;
    }
    const VP6BlockDesc& d = e->blocks[b];
    const uint16_t ref = vp6_mode_ref_frame[d.mode];
    const VP6MotionVector mv = is_vector_mode(d.mode) ? d.mv : VP6MotionVector{0, 0};
    for (int i = 0; i < t.count[b]; ++i) {
      const VP6TrialTransforms::Entry& x = t.entry[b][i];
      if (x.ref == ref && x.mv.x == mv.x && x.mv.y == mv.y) {
        std::memcpy(e->dct, x.dct, 128);
        return;
      }
    }
    form_residual(e, b, keep);
    vp6_fdct8x8(e->residual, e->dct);
    if (t.count[b] < VP6TrialTransforms::kPerBlock) {
      VP6TrialTransforms::Entry& x = t.entry[b][t.count[b]++];
      std::memcpy(x.dct, e->dct, 128);
      x.mv = mv;
      x.ref = ref;
    }
    return;
  }
  const uint8_t wanted =
      prediction_filtered(e, b) ? uint8_t(2 + vp6_loop_filter_bounds[e->quant->index & 63]) : uint8_t(1);
  if (*state != wanted) {
    form_residual(e, b, keep);
    vp6_fdct8x8(e->residual, cached);
    *state = wanted;
  }
  std::memcpy(e->dct, cached, 128);
}

// Whether a DC level L of a block without AC levels changes no pixel: the
// DC-only inverse transform adds (L x factor + 15) >> 5 to every pixel, and
// the block's DC would be the prediction p alone with no level coded.
inline bool dc_level_is_void(int32_t level, int16_t p, int32_t factor) {
  return ((int32_t(level + p) * factor + 15) >> 5) == ((int32_t(p) * factor + 15) >> 5);
}

// The quantised block goes to out, or to the block's own coefficients.
int16_t transform_and_quantise(VP6EncoderInstance* e, int32_t b, int16_t* keep = nullptr,
                               int16_t* cached = nullptr, uint8_t* state = nullptr, int16_t* out = nullptr) {
  VP6BlockDesc& d = e->blocks[b];
  transform(e, b, keep, cached, state);
  const int16_t p = vp6e_predict_dc(e, b);
  int16_t* c = out ? out : d.coeffs;
  vp6_quantize_block(e->quant, e->dct, c, b);
  // The token alphabet covers -2048..2046; the reconstruction uses the
  // value that is coded.  The same pass notes whether any AC level is left.
  bool ac = false;
#if defined(__SSE2__)
  const __m128i lo = _mm_set1_epi16(-2048), hi = _mm_set1_epi16(2046);
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    __m128i* v = reinterpret_cast<__m128i*>(c + i);
    const __m128i x = _mm_min_epi16(_mm_max_epi16(_mm_loadu_si128(v), lo), hi);
    _mm_storeu_si128(v, x);
    any = _mm_or_si128(any, i == 0 ? _mm_srli_si128(x, 2) : x);
  }
  ac = _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
#else
  for (int i = 0; i < 64; ++i) {
    const int16_t v = c[i] < -2048 ? int16_t(-2048) : c[i];
    c[i] = v > 2046 ? int16_t(2046) : v;
    ac |= i > 0 && c[i] != 0;
  }
#endif
  // At the finest quantisers the DC step is so small that the DC-only inverse
  // transform rounds a level of one or two away: such a level changes no pixel
  // and only costs bits (and a block re-coded that way never settles).
  if (!ac && c[0] != 0 && std::abs(int32_t(c[0])) * d.dequant[0] < 32 && dc_level_is_void(c[0], p, d.dequant[0]))
    c[0] = 0;
  return p;
}

// The reconstructed quantised DC into the block's contexts.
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

inline uint32_t token_context(uint32_t t) { return t == 0 ? 0 : (t == 1 ? 1 : 2); }

// The sum of the squares of 64 transform coefficients.  A pair of squares
// of 16-bit values is at most 2^31, so each pair sum is taken unsigned and
// added in 64 bits.
inline uint64_t block_energy(const int16_t* x) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  __m128i acc = z;
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i pairs = _mm_madd_epi16(v, v);
    acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(pairs, z), _mm_unpackhi_epi32(pairs, z)));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  return lanes[0] + lanes[1];
#else
  uint64_t s = 0;
  for (int i = 0; i < 64; ++i) s += uint64_t(int64_t(x[i]) * x[i]);
  return s;
#endif
}

}  // namespace

void vp6e_encode_mb_blocks(VP6EncoderInstance* e, int32_t b, uint32_t* rate, uint32_t* distortion,
                           int32_t save_slot) {
  VP6BlockDesc& d = e->blocks[b];
  const int16_t p = transform_and_quantise(e, b);
  const int16_t* q = d.coeffs;
  const int plane = d.plane;

  // Rate, from the token cost tables of the last coding pass: the non-zero
  // coefficients come from a mask, which in scan order also gives the runs
  // of zeros between them and whether the block ends in one.
  const uint64_t nz = vp6e_nonzero_mask(q);
  uint64_t in_scan = 0;
  for (uint64_t m = nz & ~uint64_t(1); m; m &= m - 1) in_scan |= uint64_t(1) << e->scan_index[__builtin_ctzll(m)];
  const VP6TokenEntry dc = vp6_token_table[q[0]];
  uint32_t bits = 64u * vp6_token_bits[dc.token] + uint32_t(e->dc_token_cost[plane][dc.token]);
  uint32_t c = token_context(dc.token);
  int32_t i = 1;
  for (uint64_t m = in_scan; m; m &= m - 1) {
    const int32_t next = __builtin_ctzll(m);
    if (next > i) {
      bits += uint32_t(e->ac_token_cost[c][plane][vp6_coeff_band[i]][VP6_TOKEN_ZERO]) +
              uint32_t(e->run_cost[i >= 6][next - i]);
      i = next;
      c = 0;
    }
    const VP6TokenEntry t = vp6_token_table[q[e->coeff_order[i]]];
    bits += 64u * vp6_token_bits[t.token] + uint32_t(e->ac_token_cost[c][plane][vp6_coeff_band[i]][t.token]);
    ++i;
    c = token_context(t.token);
  }
  if (i < 64) bits += uint32_t(e->ac_token_cost[c][plane][vp6_coeff_band[i]][VP6_TOKEN_EOB]);
  *rate += bits;

  // Distortion: the quantisation error of the DC-predicted coefficients.  A
  // zero level leaves the coefficient itself as the error, so the sum is the
  // block's energy with the terms of the non-zero levels exchanged.
  uint64_t err = block_energy(e->dct);
  for (uint64_t m = nz; m; m &= m - 1) {
    const int k = __builtin_ctzll(m);
    const int64_t x = e->dct[vp6_coeff_zigzag[k]];
    const int64_t diff = int64_t(q[k]) * d.dequant[k] - x;
    err = err - uint64_t(x * x) + uint64_t(diff * diff);
  }
  *distortion += uint32_t(std::min<uint64_t>(4 * err, UINT32_MAX));

  store_dc(d, p);
  if (save_slot) {
    VP6TrialSlot& slot = e->trial_slots[e->block_mb_mode][b];
    slot.above = *d.above;
    slot.left = *d.left;
    slot.last_intra_dc = d.last_dc[0];
  }
}

namespace {

// Runs `per_block(mb index, block)` over the frame in coding order with the
// block descriptors and contexts as a coding pass sets them.
template <typename PerBlock>
void walk_frame(VP6EncoderInstance* e, bool set_modes, PerBlock per_block) {
  const bool key = e->frame_type == 0;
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

void vp6e_analyse_frame_mbs(VP6EncoderInstance* e) {
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  if (e->frame_type == 0) vp6e_set_key_frame_models(e);
  VP6CodedBlocks& kept = e->coded;
  walk_frame(e, true, [&](int32_t mb, int32_t b) {
    VP6BlockDesc& d = e->blocks[b];
    const size_t k = block_index(mb, b);
    int16_t* coded = kept.coeffs + 64 * k;
    const int16_t p = transform_and_quantise(e, b, kept.pred + 64 * k, kept.dct + 64 * k, kept.dct_state + k, coded);
    kept.dc_pred[k] = p;
    kept.eob[k] = vp6e_count_coeff_stats(e, coded, d.plane, &d.above->nonzero, &d.left->nonzero);
    store_dc_value(d, int16_t(coded[0] + p));
  });
  vp6e_close_block_runs(e);
  update_coding_time(e, t0);
}

void vp6e_retokenise_frame_mbs(VP6EncoderInstance* e) {
  if (e->frame_type == 0) vp6e_set_key_frame_models(e);
  VP6CodedBlocks& kept = e->coded;
  walk_frame(e, false, [&](int32_t mb, int32_t b) {
    VP6BlockDesc& d = e->blocks[b];
    const size_t k = block_index(mb, b);
    kept.eob[k] = vp6e_count_coeff_stats(e, kept.coeffs + 64 * k, d.plane, &d.above->nonzero, &d.left->nonzero);
  });
  vp6e_close_block_runs(e);
}

int16_t vp6e_dc_only_residual(int16_t dc, int16_t factor) {
  const auto c4 = [](int32_t x) { return int32_t(uint32_t(46341) * uint32_t(x)) >> 16; };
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

void vp6e_reconstruct_frame_mbs(VP6EncoderInstance* e) {
  const VP6IdctSlot* idct = idct_table(e);
  const VP6CodedBlocks& kept = e->coded;
  walk_frame(e, true, [&](int32_t mb, int32_t b) {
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
  });
}

void vp6e_forget_transforms(VP6EncoderInstance* e) {
  if (e->coded.dct_state) std::memset(e->coded.dct_state, 0, size_t(e->coded.blocks));
}

void vp6e_encode_frame_mbs(VP6EncoderInstance* e) {
  vp6e_forget_transforms(e);
  vp6e_analyse_frame_mbs(e);
  vp6e_reconstruct_frame_mbs(e);
}
