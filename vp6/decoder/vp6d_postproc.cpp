// The post-processing frame drivers: short or long deblocking of the last
// frame into the post-processing output, deringing by block activity, and
// film-grain noise, chosen by the post-processing kind.
#include <algorithm>
#include <cstring>

#include "vp6/decoder/vp6d_internal.h"
#include "vp6/decoder/vp6e_postproc.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

// Deringing thresholds on a block's activity as the long filter sums it.
constexpr int32_t kCopyBelow = 384;     // at most: copied
constexpr int32_t kStrongAbove = 2304;  // above: strong smoothing
constexpr int32_t kLumaBusy = 2880;     // kinds above 5: one strong pass and maybe two more
constexpr int32_t kVeryBusy = 5760;     // a neighbour above it (luma) or the block itself (chroma): three

// A single stride serves both pointers, so this view only suits two frames laid out alike.
// usable() compares their strides before a view is built.
struct PlaneView {
  const uint8_t* src;
  uint8_t* dst;
  int32_t stride, width, height;
};

// Plane 0 is Y, 1 is U and 2 is V. Dimensions and stride come from the source frame alone, and the
// destination supplies only its pointer.
PlaneView plane(const VP6FrameBuffer* s, VP6FrameBuffer* d, int p) {
  if (p == 0) return {s->y, d->y, s->y_stride, s->y_width, s->y_height};
  return {p == 1 ? s->u : s->v, p == 1 ? d->u : d->v, s->uv_stride, s->uv_width, s->uv_height};
}

// Copies just the visible width of each row, so the destination's border columns keep what they
// held.
void copy_rows(const PlaneView& v, int32_t first, int32_t count) {
  for (int32_t r = first; r < first + count; ++r)
    std::memcpy(v.dst + ptrdiff_t(r) * v.stride, v.src + ptrdiff_t(r) * v.stride, size_t(v.width));
}

// Source and destination of one coded size with planes, and a record whose
// counters cover every block of the picture.
bool usable(const VP6EncoderInstance* e, const VP6FrameBuffer* s, const VP6FrameBuffer* d) {
  const VP6PostProcessor* pp = e->postproc;
  if (!pp || !pp->block_activity || !pp->filter_table_buffer || !s || !d || !s->allocation || !d->allocation)
    return false;
  if (s->y_width != d->y_width || s->y_height != d->y_height || s->y_stride != d->y_stride ||
      s->uv_stride != d->uv_stride || s->y_width < 8 || s->y_height < 8)
    return false;
  // A 64 x 48 picture has 8 x 6 = 48 luma blocks and 12 per chroma plane, so it needs 72 counters.
  // The product is taken in 64 bits so that large dimensions cannot overflow before the
  // comparison.
  const int64_t luma = int64_t(s->y_width >> 3) * (s->y_height >> 3);
  return luma + 2 * (luma >> 2) <= pp->block_count;
}

}  // namespace

// Filters in place on the destination: each band of eight rows is copied from the source, then its
// block edges are filtered on the copy. It neither reads nor fills block_activity, so it leaves
// nothing for vp6_pp_dering_frame to work from.
void vp6_pp_deblock_frame_short(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!usable(e, src, dst)) return;
  VP6PostProcessor* pp = e->postproc;
  // The strength follows the running quantiser of the rate control, not pp->level as in the long
  // form. The clamp keeps the index inside the 64 limits.
  const int32_t q = std::clamp(e->rc.running_q, 0, 63);
  int32_t* table = vp6_pp_build_filter_lut(pp, vp6_pp_deblock_limits[q]);
  pp->filter_table = table;
  for (int p = 0; p < 3; ++p) {
    const PlaneView v = plane(src, dst, p);
    const int32_t cols = v.width >> 3, rows = v.height >> 3;
    const ptrdiff_t s = v.stride;
    for (int32_t j = 0; j < rows; ++j) {
      copy_rows(v, 8 * j, 8);
      uint8_t* row = v.dst + ptrdiff_t(8 * j) * s;
      // The band's first block is handled here because the loop below starts at block 1. Band 0
      // has no block above it, so it gets no horizontal-edge filtering.
      if (j > 0) vp6_pp_deblock_horiz_edge(pp, row, v.stride, table);
      for (int32_t k = 1; k < cols; ++k) {
        // The pointer starts two pixels left of the block edge: for k = 1 the edge is at column 8
        // and the call gets column 6.
        vp6_pp_deblock_vert_edge(pp, row + 8 * k - 2, v.stride, table);
        if (j > 0) vp6_pp_deblock_horiz_edge(pp, row + 8 * k, v.stride, table);
      }
    }
  }
}

// Reads from the source and writes to the destination, plane by plane, leaving one activity value
// per block in pp->block_activity. vp6_pp_dering_frame depends on those values, so this has to run
// first on the same picture.
void vp6_pp_deblock_frame(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!usable(e, src, dst)) return;
  VP6PostProcessor* pp = e->postproc;
  const int32_t cols = src->y_width >> 3, rows = src->y_height >> 3, n = cols * rows;
  // The counters are cleared for each frame so that sums from the previous picture cannot leak
  // into the deringing decisions. The length is the amount usable() has already checked against
  // block_count.
  std::memset(pp->block_activity, 0, sizeof(int32_t) * size_t(n + 2 * (n >> 2)));
  // The table of the plain form whatever the processor: the long filter's
  // plain form reads it, its MMX form computes the same response.
  pp->filter_table = vp6_pp_build_filter_lut_c(pp, vp6_pp_deblock_limits[pp->level]);
  uint32_t first = 0;
  for (int p = 0; p < 3; ++p) {
    const PlaneView v = plane(src, dst, p);
    // Chroma has half the luma blocks each way, rounded down, so its product never exceeds the n
    // >> 2 counters reserved per plane: 5 x 3 luma blocks give 2 x 1 chroma blocks against a
    // reserve of 3.
    const int32_t c = p == 0 ? cols : cols / 2, r = p == 0 ? rows : rows / 2;
    // A picture one block wide or high has no whole chroma block. Without this skip, r = 0 would
    // make the copies below start at row -4.
    if (c <= 0 || r <= 0) continue;
    const ptrdiff_t s = v.stride;
    // The top four rows lie above the first filtered edge and are taken over unchanged.
    copy_rows(v, 0, 4);
    // Each call works at the edge on top of row j but is given the counters of the block row above
    // it: with c = 8 and j = 3 the index is first + 16, the start of row 2. The last row's
    // counters are left for vp6_pp_deblock_last_row.
    for (int32_t j = 1; j < r; ++j)
      vp6_pp_deblock_horiz_edge_long(pp, v.src + 8 * j * s, v.dst + 8 * j * s, v.stride, uint32_t(c),
                                     first + uint32_t((j - 1) * c), vp6_pp_limit_table);
    // The bottom half of the last block row has no edge below it: with r = 6 these are rows 44 to
    // 47.
    copy_rows(v, 8 * (r - 1) + 4, 4);
    vp6_pp_deblock_last_row(pp, v.src + 8 * (r - 1) * s, v.dst + 8 * (r - 1) * s, v.stride, uint32_t(c),
                            first + uint32_t((r - 1) * c), vp6_pp_limit_table);
    // Moves on to the next plane's counters, which keeps the order Y, U, V without gaps.
    first += uint32_t(c * r);
  }
}

// Picks a copy, a normal smoothing or one or more strong passes for each 8 x 8 block from the
// activity left by vp6_pp_deblock_frame. Source and destination may be the same frame, which is
// how vp6_postprocess calls it.
void vp6_pp_dering_frame(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!usable(e, src, dst)) return;
  VP6PostProcessor* pp = e->postproc;
  // The counters are indexed with these counts, so they line up with what the deblocker wrote when
  // both equal the source plane's own block counts.
  const int32_t rows = std::min(e->block_rows, src->y_height >> 3);
  const int32_t cols = std::min(e->block_cols, src->y_width >> 3);
  const uint32_t level = uint32_t(pp->level);
  const int32_t* act = pp->block_activity;
  auto smooth = [&](const uint8_t* s, uint8_t* t, int32_t stride, int32_t a, bool busy, int strong_passes) {
    if (busy) {
      // Only the first pass reads the source; later ones must read the destination, or they would
      // discard the pass before.
      for (int i = 0; i < strong_passes; ++i)
        vp6_pp_block_smooth_strong(pp, i == 0 ? s : t, t, uint32_t(stride), level, vp6_pp_smooth_strength);
    } else if (a > kStrongAbove) {
      vp6_pp_block_smooth_strong(pp, s, t, uint32_t(stride), level, vp6_pp_smooth_strength);
    } else if (a <= kCopyBelow) {
      // In place, a quiet block already holds its result. An activity of 384 still ends here,
      // while 385 to 2304 gets the normal smoothing.
      if (s != t) vp6_copy8x8(s, t, uint32_t(stride));
    } else {
      vp6_pp_block_smooth(pp, s, t, uint32_t(stride), level, vp6_pp_smooth_strength);
    }
  };
  const bool busy_kind = pp->kind > 5;
  // Luma: the busiest blocks, and their neighbours' activity, decide the
  // number of strong passes.
  const ptrdiff_t ys = src->y_stride;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t k = 0; k < cols; ++k) {
      const int32_t a = act[i * cols + k];
      const bool busy = busy_kind && a > kLumaBusy;
      int passes = 1;
      if (busy) {
        // Only the neighbours are tested here, with guards at the picture edges. For kind 6, a
        // block at 3000 beside one at 6000 gets three passes, whereas a block at 6000 among quiet
        // neighbours gets one.
        const bool near_busy =
            (k > 0 && act[i * cols + k - 1] > kVeryBusy) || (k + 1 < cols && act[i * cols + k + 1] > kVeryBusy) ||
            (i + 1 < rows && act[(i + 1) * cols + k] > kVeryBusy) || (i > 0 && act[(i - 1) * cols + k] > kVeryBusy);
        passes = near_busy ? 3 : 1;
      }
      const ptrdiff_t at = 8 * i * ys + 8 * k;
      smooth(src->y + at, dst->y + at, src->y_stride, a, busy, passes);
    }
  const int32_t crow = rows / 2, ccol = cols / 2;
  const ptrdiff_t cs = src->uv_stride;
  // The U counters follow the luma ones directly, and the plane loop steps on by crow * ccol to
  // reach V.
  const int32_t* cact = act + rows * cols;
  for (int p = 0; p < 2; ++p, cact += crow * ccol)
    for (int32_t i = 0; i < crow; ++i)
      for (int32_t k = 0; k < ccol; ++k) {
        const int32_t a = cact[i * ccol + k];
        const ptrdiff_t at = 8 * i * cs + 8 * k;
        const uint8_t* s = (p == 0 ? src->u : src->v) + at;
        uint8_t* t = (p == 0 ? dst->u : dst->v) + at;
        // Chroma looks at no neighbours: above 5760 a block gets three strong passes for kinds
        // over 5, otherwise the ordinary thresholds decide.
        smooth(s, t, src->uv_stride, a, busy_kind && a > kVeryBusy, 3);
      }
}

// Reads the last frame and writes postproc_frames[0], leaving the last frame itself unfiltered.
// Without a record, with unusable frames, or for kinds 0 and 1, the output frame keeps its earlier
// content.
void vp6_postprocess(VP6DecoderInstance* d, int32_t kind, int32_t level) {
  VP6EncoderInstance* e = vp6d_whole(d);
  VP6PostProcessor* pp = e->postproc;
  if (!pp) return;
  pp->kind = kind;
  // vp6_pp_deblock_frame uses the level as a table index without a check of its own, so it has to
  // be within 0 to 63 here.
  pp->level = std::clamp(level, 0, 63);
  const VP6FrameBuffer* s = e->last;
  VP6FrameBuffer* out = &e->postproc_frames[0];
  if (!usable(e, s, out)) return;
  auto noise = [&] {
    if (e->postproc_settings[VP6_PP_NOISE_SWITCH] == 1)
      vp6_pp_add_noise(out->y, uint32_t(out->y_width), uint32_t(out->y_height), out->y_stride, pp->level);
  };
  // The borders are refilled from the deblocked picture before the deringing runs in place on that
  // same frame.
  auto deblock_and_dering = [&] {
    vp6_pp_deblock_frame(d, s, out);
    vp6e_extend_frame_borders(out);
    vp6_pp_dering_frame(d, out, out);
  };
  switch (kind) {
    case 0:
    case 1:
      break;
    case 4:
      vp6_pp_deblock_frame(d, s, out);
      break;
    case 5:
    // Kinds 5 and 6 part only inside the deringing, where the extra strong passes need a kind
    // above 5.
    case 6:
      deblock_and_dering();
      noise();
      break;
    case 7:
      vp6_pp_deblock_frame(d, s, out);
      noise();
      break;
    case 8:
      vp6_pp_deblock_frame_short(d, s, out);
      break;
    // Every kind not listed, such as 2, 3 or 9, lands here and gets deblocking and deringing
    // without noise.
    default:
      deblock_and_dering();
      break;
  }
}
