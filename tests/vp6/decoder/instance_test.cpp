// The frame-size buffers of an instance: the reference frames with their
// scratch pointers and the input-size record, the per-macroblock arrays, and
// the block descriptors bound to them; each on its own, under allocation
// failures, and as the frame-size set-up of the decoder's header reader and
// of the encoder runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vp6/decoder/decoder_support.h"
#include "vp6/common/vp6e_mem.h"
#include "vp6/encoder/vp6e.h"

namespace vp6dtest {
namespace {

bool aligned32(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

// A reference frame of the coded size with its 48-pixel border, planes where
// the one allocation puts them.
void expect_reference_frame(const VP6FrameBuffer* f, int32_t w, int32_t h, const std::string& what) {
  ASSERT_NE(f, nullptr) << what;
  ASSERT_NE(f->allocation, nullptr) << what;
  EXPECT_TRUE(aligned32(f->allocation)) << what;
  EXPECT_EQ(f->y_width, w) << what;
  EXPECT_EQ(f->y_height, h) << what;
  EXPECT_EQ(f->y_stride, w + 96) << what;
  EXPECT_EQ(f->uv_width, w / 2) << what;
  EXPECT_EQ(f->uv_height, h / 2) << what;
  EXPECT_EQ(f->uv_stride, (w + 96) / 2) << what;
  EXPECT_EQ(f->border, 48) << what;
  const ptrdiff_t s = ptrdiff_t(w + 96) * (h + 96);
  EXPECT_EQ(f->y - f->allocation, 48 * ptrdiff_t(f->y_stride + 1)) << what;
  EXPECT_EQ(f->u - f->allocation, s + 24 * ptrdiff_t(f->uv_stride + 1)) << what;
  EXPECT_EQ(f->v - f->u, ptrdiff_t(f->uv_stride) * (h / 2 + 48)) << what;
}

// The frame records and scratch pointers as vp6_alloc_decoder_frame_buffers
// leaves them: reconstruction, last, golden and the input-size record in the
// instance's four slots, the scratch at the reconstruction's, golden's and
// last frame's allocations.
void expect_frames(VP6EncoderInstance* e, int32_t w, int32_t h, const std::string& what) {
  EXPECT_EQ(e->recon, &e->frame_store[0]) << what;
  EXPECT_EQ(e->last, &e->frame_store[1]) << what;
  EXPECT_EQ(e->golden, &e->frame_store[2]) << what;
  expect_reference_frame(e->recon, w, h, what + " reconstruction");
  expect_reference_frame(e->golden, w, h, what + " golden");
  expect_reference_frame(e->last, w, h, what + " last");
  if (!e->recon || !e->golden || !e->last) return;
  EXPECT_NE(e->recon->allocation, e->golden->allocation) << what;
  EXPECT_NE(e->golden->allocation, e->last->allocation) << what;
  EXPECT_EQ(e->frame_scratch[0], e->recon->allocation) << what;
  EXPECT_EQ(e->frame_scratch[1], e->golden->allocation) << what;
  EXPECT_EQ(e->frame_scratch[2], e->last->allocation) << what;
}

void expect_no_frames(VP6EncoderInstance* e, const std::string& what) {
  EXPECT_EQ(e->recon, nullptr) << what;
  EXPECT_EQ(e->last, nullptr) << what;
  EXPECT_EQ(e->golden, nullptr) << what;
  EXPECT_EQ(e->input_frame, nullptr) << what;
  for (const VP6FrameBuffer& f : e->frame_store) EXPECT_EQ(f.allocation, nullptr) << what;
  for (uint8_t* s : e->frame_scratch) EXPECT_EQ(s, nullptr) << what;
}

struct SizeCase {
  const char* name;
  int32_t width, height;
};

const SizeCase kSizes[] = {{"one_macroblock", 16, 16}, {"qcif", 176, 144}, {"qvga", 320, 240}, {"wide", 480, 64}};

// Gives a fresh decoder instance the geometry the frame-size set-up derives
// for a coded size, without running it.
void set_geometry(VP6EncoderInstance* e, int32_t w, int32_t h) {
  e->coded_width = w;
  e->coded_height = h;
  e->block_cols = w / 8;
  e->block_rows = h / 8;
  e->mb_cols = w / 16;
  e->mb_rows = h / 16;
  e->mb_cols_stored = e->mb_cols + 6;
  e->mb_rows_stored = e->mb_rows + 6;
  e->y_stride = w + 96;
  e->uv_stride = (w + 96) / 2;
}

TEST(DecoderBuffers, ReferenceFramesOfTheCodedSizeAndAnInputRecordWithoutPlanes) {
  for (const SizeCase& c : kSizes) {
    Decoder dec;
    ASSERT_NE(dec.get(), nullptr);
    VP6EncoderInstance* e = dec.whole();
    set_geometry(e, c.width, c.height);
    const int64_t live = vp6e_mem_live_blocks();
    ASSERT_EQ(vp6_alloc_decoder_frame_buffers(dec.get()), 1) << c.name;
    EXPECT_EQ(vp6e_mem_live_blocks(), live + 3) << c.name;
    expect_frames(e, c.width, c.height, c.name);
    // The input-size frame is a record only: the header reader sizes it.
    ASSERT_EQ(e->input_frame, &e->frame_store[3]) << c.name;
    EXPECT_EQ(e->input_frame->allocation, nullptr) << c.name;
    EXPECT_EQ(e->input_frame->y, nullptr) << c.name;
    EXPECT_EQ(e->input_frame->y_width, 0) << c.name;
    EXPECT_EQ(vp6_clear_frame_buffer(e->input_frame), 0) << c.name;
    // A second call replaces the frames rather than adding to them.
    ASSERT_EQ(vp6_alloc_decoder_frame_buffers(dec.get()), 1) << c.name;
    EXPECT_EQ(vp6e_mem_live_blocks(), live + 3) << c.name;
    expect_frames(e, c.width, c.height, std::string(c.name) + " again");
    vp6_free_decoder_frame_buffers(dec.get());
    expect_no_frames(e, c.name);
    EXPECT_EQ(vp6e_mem_live_blocks(), live) << c.name;
  }
}

void expect_no_mb_arrays(VP6EncoderInstance* e, const std::string& what) {
  EXPECT_EQ(e->block_area, nullptr) << what;
  for (VP6DcContext* a : e->above_ctx) EXPECT_EQ(a, nullptr) << what;
  EXPECT_EQ(e->mb_modes, nullptr) << what;
  EXPECT_EQ(e->mb_mvs, nullptr) << what;
  for (const VP6BlockDesc& b : e->blocks) EXPECT_EQ(b.coeffs, nullptr) << what;
}

TEST(DecoderBuffers, MacroblockArraysOfTheGrid) {
  for (const SizeCase& c : kSizes) {
    Decoder dec;
    VP6EncoderInstance* e = dec.whole();
    set_geometry(e, c.width, c.height);
    const int64_t live = vp6e_mem_live_blocks();
    ASSERT_EQ(vp6_alloc_decoder_mb_buffers(dec.get()), 1) << c.name;
    EXPECT_EQ(vp6e_mem_live_blocks(), live + 6) << c.name;
    ASSERT_NE(e->block_area, nullptr);
    EXPECT_TRUE(aligned32(e->block_area)) << c.name;
    for (int b = 0; b < 6; ++b) EXPECT_EQ(e->blocks[b].coeffs, e->block_area + 64 * b) << c.name << " block " << b;
    for (int i = 0; i < 384; ++i) ASSERT_EQ(e->block_area[i], 0) << c.name;
    const size_t positions = size_t(c.width / 16 + 6) * size_t(c.height / 16 + 6);
    for (size_t i = 0; i < positions; ++i) {
      ASSERT_EQ(e->mb_modes[i], VP6_MODE_INTRA) << c.name << " position " << i;
      ASSERT_EQ(e->mb_mvs[i].x, 0) << c.name;
      ASSERT_EQ(e->mb_mvs[i].y, 0) << c.name;
    }
    // The above rows reach 8 entries past the block columns (under the
    // sanitizers a shorter row fails here).
    const int32_t luma = c.width / 8 + 8, chroma = c.width / 16 + 8;
    EXPECT_EQ(e->above_ctx[0][luma - 1].nonzero, 0) << c.name;
    EXPECT_EQ(e->above_ctx[1][chroma - 1].nonzero, 0) << c.name;
    EXPECT_EQ(e->above_ctx[2][chroma - 1].nonzero, 0) << c.name;
    e->above_ctx[0][luma - 1].dc = 1;
    e->above_ctx[2][chroma - 1].dc = 1;
    vp6_free_decoder_mb_buffers(dec.get());
    expect_no_mb_arrays(e, c.name);
    EXPECT_EQ(vp6e_mem_live_blocks(), live) << c.name;
  }
}

// Whichever allocation fails, the routine answers 0 and leaves nothing: not
// the set it was making, nor the earlier set it freed first.
TEST(DecoderBuffers, AllocationFailuresLeaveNothing) {
  const struct {
    const char* name;
    int32_t (*alloc)(VP6DecoderInstance*);
    int32_t allocations;
    void (*expect_none)(VP6EncoderInstance*, const std::string&);
  } routines[] = {{"frames", vp6_alloc_decoder_frame_buffers, 3, expect_no_frames},
                  {"macroblock arrays", vp6_alloc_decoder_mb_buffers, 6, expect_no_mb_arrays}};
  for (const auto& r : routines) {
    for (int32_t n = 1; n <= r.allocations; ++n) {
      const std::string what = std::string(r.name) + ", allocation " + std::to_string(n);
      Decoder dec;
      set_geometry(dec.whole(), 64, 48);
      ASSERT_EQ(r.alloc(dec.get()), 1) << what;
      const int64_t live = vp6e_mem_live_blocks() - r.allocations;
      vp6e_mem_fail_after(n);
      EXPECT_EQ(r.alloc(dec.get()), 0) << what;
      vp6e_mem_fail_after(0);
      r.expect_none(dec.whole(), what);
      EXPECT_EQ(vp6e_mem_live_blocks(), live) << what;
    }
  }
  // An instance without a size has no grid to hold.
  Decoder dec;
  const int64_t live = vp6e_mem_live_blocks();
  EXPECT_EQ(vp6_alloc_decoder_mb_buffers(dec.get()), 0);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
}

// What each of the six descriptors is bound to.
void expect_descriptors(VP6EncoderInstance* e, const std::string& what) {
  struct Want {
    int32_t plane, ref_stride, src_stride, mv_shift, mv_mask;
    int16_t* dequant;
    int16_t* last_dc;
    VP6DcContext* left;
  };
  const int32_t w = e->coded_width;
  const Want want[6] = {
      {0, e->y_stride, w, 2, 3, e->quant->dequant_y, e->last_dc[0], &e->left_ctx[0]},
      {0, e->y_stride, w, 2, 3, e->quant->dequant_y, e->last_dc[0], &e->left_ctx[0]},
      {0, e->y_stride, w, 2, 3, e->quant->dequant_y, e->last_dc[0], &e->left_ctx[1]},
      {0, e->y_stride, w, 2, 3, e->quant->dequant_y, e->last_dc[0], &e->left_ctx[1]},
      {1, e->uv_stride, w / 2, 3, 7, e->quant->dequant_uv, e->last_dc[1], &e->left_ctx[2]},
      {1, e->uv_stride, w / 2, 3, 7, e->quant->dequant_uv, e->last_dc[2], &e->left_ctx[3]},
  };
  for (int b = 0; b < 6; ++b) {
    const VP6BlockDesc& d = e->blocks[b];
    const std::string at = what + " block " + std::to_string(b);
    EXPECT_EQ(d.plane, want[b].plane) << at;
    EXPECT_EQ(d.ref_stride, want[b].ref_stride) << at;
    EXPECT_EQ(d.src_stride, want[b].src_stride) << at;
    EXPECT_EQ(d.mv_shift, want[b].mv_shift) << at;
    EXPECT_EQ(d.mv_mask, want[b].mv_mask) << at;
    EXPECT_EQ(d.dequant, want[b].dequant) << at;
    EXPECT_EQ(d.last_dc, want[b].last_dc) << at;
    EXPECT_EQ(d.left, want[b].left) << at;
    EXPECT_EQ(d.coeffs, e->block_area + 64 * b) << at;
    EXPECT_EQ(d.above, nullptr) << at;
    EXPECT_EQ(d.mv.x, 0) << at;
    EXPECT_EQ(d.mv.y, 0) << at;
  }
}

TEST(DecoderBuffers, BlockDescriptorsBoundByPlane) {
  for (const SizeCase& c : kSizes) {
    Decoder dec;
    VP6EncoderInstance* e = dec.whole();
    set_geometry(e, c.width, c.height);
    // Without the coefficient blocks nothing is bound.
    EXPECT_EQ(vp6_bind_block_descriptors(dec.get()), 0) << c.name;
    EXPECT_EQ(e->blocks[0].dequant, nullptr) << c.name;
    ASSERT_EQ(vp6_alloc_decoder_mb_buffers(dec.get()), 1) << c.name;
    for (int b = 0; b < 6; ++b) e->blocks[b].mv = {5, -5};
    std::memset(e->block_area, 0x5a, 768);
    EXPECT_EQ(vp6_bind_block_descriptors(dec.get()), c.width) << c.name;
    expect_descriptors(e, c.name);
    for (int i = 0; i < 384; ++i) ASSERT_EQ(e->block_area[i], 0) << c.name;
  }
}

// Both sides' frame-size set-up is made of these routines: a key frame read
// by the header reader, and an encoder started at a size, leave the buffers
// they describe.
TEST(DecoderBuffers, TheFrameSizeSetUpOfBothSidesLeavesThem) {
  Decoder dec;
  ASSERT_EQ(dec.header(key_header(3, 4, 3, 5, 0, 6, 0, 0)), 1);  // 64 x 48 coded, 80 wide shown
  expect_frames(dec.whole(), 64, 48, "header");
  expect_descriptors(dec.whole(), "header");
  ASSERT_EQ(dec->input_frame, &dec->frame_store[3]);
  EXPECT_EQ(dec->input_frame->y_width, 80);
  EXPECT_EQ(dec->input_frame->border, 16);

  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (176 << 16) | 144;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  expect_frames(e, 176, 144, "encoder");
  expect_descriptors(e, "encoder");
  EXPECT_EQ(e->input_frame, nullptr);  // the input is of the coded size
  vp6e_stop_encoder(&e);
}

}  // namespace
}  // namespace vp6dtest
