// The post-processing record of an instance and the post-processing level.
#include "vp6/decoder/vp6e_postproc.h"

#include <cmath>
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

// Takes the pointer by reference so that the owner's own copy becomes null and no stale address
// stays in the record or the instance.
template <typename T>
void release(T*& p) {
  vp6e_mem_free(p);
  p = nullptr;
}

// Returns null when the allocation fails; vp6e_alloc_postproc tests all its blocks together
// afterwards.
uint8_t* zeroed_block(size_t bytes) {
  auto* p = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, bytes));
  if (p) std::memset(p, 0, bytes);
  return p;
}

// The picture pointer itself must already be known to be non-null. Chroma sizes of zero pass, but
// all three plane pointers are required, and a stride may not be shorter than its row.
bool copyable(const VP6InputImage* img) {
  return img->y && img->u && img->v && img->y_width > 0 && img->y_height > 0 && img->uv_width >= 0 &&
         img->uv_height >= 0 && img->y_stride >= img->y_width && img->uv_stride >= img->uv_width;
}

}  // namespace

// For 640 x 480 with budget 70 at 600 MHz, speed is 420 and x is about 132, which gives 8. At 1000
// MHz, x drops to about 79 and the result is 6.
int32_t vp6e_postproc_level_for(int32_t width, int32_t height, int32_t budget, int32_t cpu_mhz) {
  // The time the budget buys on this processor, against the picture's size.
  const double speed = double(budget) * double(cpu_mhz) / 100.0;
  // A zero or negative speed ends here, ahead of the division. The factors are converted to double
  // before multiplying, so large integers do not overflow.
  if (!(speed > 0.0)) return 0;
  const double x = std::sqrt(double(width) * double(height)) * 100.0 / speed;
  if (x > 150.0) return 0;
  if (x > 100.0) return 8;
  if (x > 90.0) return 4;
  if (x > 80.0) return 5;
  return 6;
}

int32_t vp6e_set_postproc_level(VP6EncoderInstance* e, int32_t kind, intptr_t value) {
  if (!e) return VP6E_ERR_HANDLE;
  switch (kind) {
    case 0:
      if (value == 9) return vp6e_set_postproc_level(e, 1, 70);
      // A zero budget marks the level as chosen by hand: vp6e_alloc_postproc then leaves it alone
      // instead of deriving it again for a new size.
      e->postproc_budget = 0;
      e->postproc_level = int32_t(value);
      return 0;
    case 1:
      e->postproc_budget = int32_t(value);
      e->postproc_level = vp6e_postproc_level_for(e->coded_width, e->coded_height, e->postproc_budget, e->cpu_mhz);
      return 0;
    case 5:
      e->postproc_settings[VP6_PP_SETTING_KIND5] = int32_t(value);
      return 0;
    case 6:
      e->postproc_settings[VP6_PP_SETTING_KIND6] = int32_t(value);
      return 0;
    case 9:
      e->postproc_settings[VP6_PP_NOISE_SWITCH] = int32_t(value);
      return 0;
    case 7: {
      const auto* img = reinterpret_cast<const VP6InputImage*>(value);
      if (!img) return VP6E_ERR_NULL;
      if (!copyable(img) || !e->last || !e->golden || !e->last->allocation || !e->golden->allocation)
        return VP6E_ERR_PARAM;
      vp6e_copy_frame(img, e->last);
      vp6e_copy_frame(img, e->golden);
      return 0;
    }
    default:
      return 0;
  }
}

// The buffers go before the record, since their pointers live in it. filter_table points into the
// middle of filter_table_buffer, so it is only cleared, never freed.
void vp6e_free_postproc(VP6EncoderInstance* e) {
  if (!e) return;
  for (VP6FrameBuffer& f : e->postproc_frames) vp6e_free_frame_buffer(&f);
  if (VP6PostProcessor* pp = e->postproc) {
    release(pp->block_activity);
    release(pp->spare_table_buffer);
    release(pp->filter_table_buffer);
    pp->filter_table = nullptr;
    release(e->postproc);
  }
}

int32_t vp6e_alloc_postproc(VP6EncoderInstance* e) {
  if (!e) return 0;
  // The level of kind 1 depends on the coded size, so a stored budget is applied again whenever
  // the record is rebuilt.
  if (e->postproc_budget != 0) vp6e_set_postproc_level(e, 1, e->postproc_budget);
  vp6e_free_postproc(e);
  auto* pp = static_cast<VP6PostProcessor*>(vp6e_mem_calloc(1, sizeof(VP6PostProcessor)));
  if (!pp) return 0;
  // Attached before its parts exist, so that a failure further down can be undone by
  // vp6e_free_postproc.
  e->postproc = pp;
  pp->block_count = e->all_blocks;
  // At least one counter is requested, so a picture without blocks does not turn into a zero-byte
  // allocation.
  const size_t counters = size_t(e->all_blocks > 0 ? e->all_blocks : 1);
  pp->block_activity = reinterpret_cast<int32_t*>(zeroed_block(counters * sizeof(int32_t)));
  pp->spare_table_buffer = zeroed_block(2048);
  pp->filter_table_buffer = zeroed_block(2048);
  // An all-zero table is the table of limit 0: every fallback filter leaves
  // its pixels as they are until the deblocker builds the table it needs.
  if (pp->filter_table_buffer)
    pp->filter_table = reinterpret_cast<int32_t*>(pp->filter_table_buffer + kVP6FilterTableCentre);
  // A record missing any part would send the post-processor into null or
  // undersized buffers: a partial record counts as a failed set-up.
  bool ok = pp->block_activity && pp->spare_table_buffer && pp->filter_table_buffer;
  // Once something has failed, the short circuit skips the remaining frame allocations.
  for (VP6FrameBuffer& f : e->postproc_frames)
    ok = ok && vp6e_alloc_frame_buffer(&f, e->coded_width, e->coded_height, 48) == 0;
  if (!ok) {
    vp6e_free_postproc(e);
    return 0;
  }
  return 1;
}
