// Planar YUV 4:2:0 pictures of the VP6 code.
//
// VP6InputImage is what callers hand to vp6e_compress_frame: sizes and the
// three plane pointers, no border.  VP6FrameBuffer begins with the same nine
// fields and adds the allocation that holds the planes and a replicated
// border around each of them, so motion-compensated prediction may read
// outside the visible picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct VP6InputImage {
  int32_t y_width;
  int32_t y_height;
  int32_t y_stride;
  int32_t uv_width;
  int32_t uv_height;
  int32_t uv_stride;
  uint8_t* y;
  uint8_t* u;  // Cb
  uint8_t* v;  // Cr
};

struct VP6FrameBuffer {
  int32_t y_width;
  int32_t y_height;
  int32_t y_stride;   // y_width + 2 x border
  int32_t uv_width;   // y_width / 2
  int32_t uv_height;  // y_height / 2
  int32_t uv_stride;  // uv_width + border
  uint8_t* y;         // first visible pixel of each plane
  uint8_t* u;
  uint8_t* v;
  uint8_t* allocation;  // the one block holding all three planes, null when none
  int32_t border;       // margin in luma pixels; chroma margin = border / 2
};

static_assert(offsetof(VP6FrameBuffer, y) == offsetof(VP6InputImage, y));
static_assert(offsetof(VP6FrameBuffer, v) == offsetof(VP6InputImage, v));

// Frees a previous allocation of fb, sets every field and allocates the planes
// (32-byte aligned, zero-filled).  0 on success, -1 when memory ran out, -2 for
// a null record or a size that is not positive.
int32_t vp6e_alloc_frame_buffer(VP6FrameBuffer* fb, int32_t width, int32_t height, int32_t border);
// Frees the planes and clears the pointers; 0, or -1 for a null record.
int32_t vp6e_free_frame_buffer(VP6FrameBuffer* fb);
// Fills the margins of all three planes from their edge pixels.
void vp6e_extend_frame_borders(VP6FrameBuffer* fb);
// Copies a picture's visible planes (a VP6InputImage or a VP6FrameBuffer) into
// dst, then refreshes dst's margins.  Rows and columns beyond the destination's
// visible size are not copied.
void vp6e_copy_frame(const VP6InputImage* src, VP6FrameBuffer* dst);
