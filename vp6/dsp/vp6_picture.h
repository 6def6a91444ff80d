// Planar YUV 4:2:0 pictures shared by the VP6 code, the FLV core's codec
// wrapper and the post-processing routines.
//
// VP6InputImage is the border-less head of VP6FrameBuffer: a frame buffer can
// be handed wherever an input image is expected.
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
  uint8_t* u;
  uint8_t* v;
};

struct VP6FrameBuffer {
  int32_t y_width;
  int32_t y_height;
  int32_t y_stride;  // y_width + 2 x border
  int32_t uv_width;
  int32_t uv_height;
  int32_t uv_stride;  // uv_width + border
  uint8_t* y;         // first visible luma pixel
  uint8_t* u;         // first visible Cb pixel
  uint8_t* v;         // first visible Cr pixel
  uint8_t* allocation;  // the one block holding all three planes, or null
  int32_t border;       // luma margin on every side; chroma margin is half
};

static_assert(offsetof(VP6FrameBuffer, y_width) == offsetof(VP6InputImage, y_width));
static_assert(offsetof(VP6FrameBuffer, y) == offsetof(VP6InputImage, y));
static_assert(offsetof(VP6FrameBuffer, v) == offsetof(VP6InputImage, v));
