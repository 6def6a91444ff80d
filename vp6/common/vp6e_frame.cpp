// Frame buffers with replicated borders, and the frame copy.
#include <cstring>

#include "vp6/common/vp6e_image.h"
#include "vp6/common/vp6e_mem.h"

int32_t vp6e_alloc_frame_buffer(VP6FrameBuffer* fb, int32_t width, int32_t height, int32_t border) {
  if (!fb) return -2;
  // Runs before the size check, so a rejected size also loses the old planes. The allocation field
  // must therefore already be null or hold a live block of the memory layer.
  vp6e_free_frame_buffer(fb);
  if (width <= 0 || height <= 0 || border < 0 || width > 65536 || height > 65536 || border > 4096) return -2;
  fb->y_width = width;
  fb->y_height = height;
  fb->y_stride = width + 2 * border;
  fb->uv_width = width / 2;
  fb->uv_height = height / 2;
  fb->uv_stride = fb->uv_width + border;
  fb->border = border;
  const size_t s = size_t(fb->y_stride) * size_t(height + 2 * border);
  // Luma takes s bytes and the two chroma planes together half as much, with one extra luma stride
  // on top. A 16x16 picture with border 32 has stride 80, s = 6400 and 9680 bytes in all. The
  // size_t arithmetic matters, as the largest accepted sizes push s past 32 bits.
  const size_t bytes = size_t(fb->y_stride) + s * 3 / 2;
  uint8_t* base = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, bytes));
  if (!base) {
    fb->y = fb->u = fb->v = nullptr;
    return -1;
  }
  std::memset(base, 0, bytes);
  fb->allocation = base;
  fb->y = base + size_t(border) * size_t(fb->y_stride + 1);
  // In the 16x16 example uv_stride is 40, so u lies at 6400 + 16 * 41 = 7056 and v another 40 * (8
  // + 32) = 1600 bytes on.
  fb->u = base + s + size_t(border / 2) * size_t(fb->uv_stride + 1);
  fb->v = fb->u + size_t(fb->uv_stride) * size_t(fb->uv_height + border);
  return 0;
}

int32_t vp6e_free_frame_buffer(VP6FrameBuffer* fb) {
  if (!fb) return -1;
  vp6e_mem_free(fb->allocation);
  fb->allocation = nullptr;
  fb->y = fb->u = fb->v = nullptr;
  return 0;
}

namespace {

void extend_plane(uint8_t* p, int32_t w, int32_t h, int32_t s, int32_t m) {
  if (m <= 0 || w <= 0 || h <= 0) return;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* row = p + ptrdiff_t(r) * s;
    std::memset(row - m, row[0], size_t(m));
    std::memset(row + w, row[w - 1], size_t(m));
  }
  // These start in the left margin, which the loop above has already filled. Copying whole strides
  // of s bytes therefore fills the corners too, and relies on s covering w plus both margins.
  const uint8_t* first = p - m;
  const uint8_t* last = p + ptrdiff_t(h - 1) * s - m;
  for (int32_t k = 0; k < m; ++k) {
    std::memcpy(p + ptrdiff_t(k - m) * s - m, first, size_t(s));
    std::memcpy(p + ptrdiff_t(h + k) * s - m, last, size_t(s));
  }
}

void copy_plane(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride, int32_t w, int32_t h) {
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(dst + ptrdiff_t(r) * dst_stride, src + ptrdiff_t(r) * src_stride, size_t(w));
}

}  // namespace

void vp6e_extend_frame_borders(VP6FrameBuffer* fb) {
  if (!fb || !fb->y) return;
  const int32_t n = fb->border;
  extend_plane(fb->y, fb->y_width, fb->y_height, fb->y_stride, n);
  extend_plane(fb->u, fb->y_width / 2, fb->y_height / 2, fb->y_stride / 2, n / 2);
  extend_plane(fb->v, fb->y_width / 2, fb->y_height / 2, fb->y_stride / 2, n / 2);
}

void vp6e_copy_frame(const VP6InputImage* src, VP6FrameBuffer* dst) {
  if (!src || !dst || !dst->y || !src->y || !src->u || !src->v) return;
  // A larger source is cut to the destination's visible area so the copy can
  // never run into the margins or past the allocation.
  const int32_t w = src->y_width < dst->y_width ? src->y_width : dst->y_width;
  const int32_t h = src->y_height < dst->y_height ? src->y_height : dst->y_height;
  const int32_t cw = src->uv_width < dst->uv_width ? src->uv_width : dst->uv_width;
  const int32_t ch = src->uv_height < dst->uv_height ? src->uv_height : dst->uv_height;
  if (w > 0 && h > 0) copy_plane(src->y, src->y_stride, dst->y, dst->y_stride, w, h);
  if (cw > 0 && ch > 0) {
    copy_plane(src->u, src->uv_stride, dst->u, dst->uv_stride, cw, ch);
    copy_plane(src->v, src->uv_stride, dst->v, dst->uv_stride, cw, ch);
  }
  // Margins are rebuilt from dst's own edges, not the source's. After a smaller source, the pixels
  // it did not cover keep their old values, and the margins on those sides repeat them.
  vp6e_extend_frame_borders(dst);
}
