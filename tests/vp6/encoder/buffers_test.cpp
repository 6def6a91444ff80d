/*
 * Tests the memory layer and the picture buffers built on it. Allocation tests compare the live
 * block count with a baseline and make an allocation fail on purpose, so leaks on error paths show
 * up. Frame buffer tests check where the planes lie inside one block, how edges spread into the
 * borders and how a copy treats pictures of another size. The last test starts an encoder and
 * checks the sizes it derives from its configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vp6/common/vp6e_mem.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

TEST(MemoryLayer, AlignedPlainAndResized) {
  // Later counts are relative to this baseline, so blocks that are already live do not matter.
  const int64_t live = vp6e_mem_live_blocks();
  void* a = vp6e_mem_alloc_aligned(64, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live + 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  std::memset(a, 1, 100);
  vp6e_mem_free(a);
  EXPECT_EQ(vp6e_mem_alloc_aligned(48, 10), nullptr);  // not a power of two
  uint8_t* p = static_cast<uint8_t*>(vp6e_mem_calloc(10, 10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  p = static_cast<uint8_t*>(vp6e_mem_realloc(p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live + 1);  // a resize is the same block
  EXPECT_EQ(vp6e_mem_realloc(p, 0), nullptr);   // frees
  vp6e_mem_free(nullptr);
  // The product does not fit in size_t, so the call must return null and count no block.
  EXPECT_EQ(vp6e_mem_calloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
  // Makes the next allocation fail, and only that one: the realloc below, which acts as a plain
  // allocation on null, succeeds again.
  vp6e_mem_fail_after(1);
  EXPECT_EQ(vp6e_mem_alloc(8), nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
  void* after = vp6e_mem_realloc(nullptr, 8);
  EXPECT_NE(after, nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live + 1);
  vp6e_mem_free(after);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
}

// The byte operations on an 8-byte window 0 1 2 ... 7 of a 16-byte block
// filled with 0xEE outside it: each returns its destination and changes
// exactly the bytes it names.
struct ByteOpCase {
  const char* name;
  int op;        // 0 copy, 1 set, 2 move
  int dst, src;  // offsets into the block; src unused by set
  size_t count;
  int value;
  const char* want;  // the 16 bytes after the operation, "." for 0xEE
};

TEST(MemoryLayer, ByteOperationsTouchExactlyTheirBytes) {
  // In move_forward_overlapping the six bytes 012345 go from offset 4 to offset 6, leaving 01 in
  // front: 01012345. A copy that overwrote its source first would repeat 01 instead. Set keeps
  // only the low byte of its value, so 0x100 + 'y' stores 'y'.
  const ByteOpCase cases[] = {
      {"copy_apart", 0, 12, 4, 3, 0, "....01234567012."},
      {"copy_nothing", 0, 0, 4, 0, 0, "....01234567...."},
      {"set_inside", 1, 5, 0, 2, 'x', "....0xx34567...."},
      {"set_low_byte_of_value", 1, 0, 0, 1, 0x100 + 'y', "y...01234567...."},
      {"set_nothing", 1, 4, 0, 0, 'z', "....01234567...."},
      {"move_forward_overlapping", 2, 6, 4, 6, 0, "....01012345...."},
      {"move_backward_overlapping", 2, 2, 4, 6, 0, "..0123454567...."},
      {"move_onto_itself", 2, 4, 4, 8, 0, "....01234567...."},
  };
  for (const ByteOpCase& c : cases) {
    uint8_t block[16];
    std::memset(block, 0xEE, sizeof block);
    // The window starts at offset 4, leaving four filler bytes on each side to reveal stray
    // writes.
    for (int i = 0; i < 8; ++i) block[4 + i] = uint8_t('0' + i);
    void* r = nullptr;
    switch (c.op) {
      case 0:
        r = vp6e_mem_copy(block + c.dst, block + c.src, c.count);
        break;
      case 1:
        r = vp6e_mem_set(block + c.dst, c.value, c.count);
        break;
      default:
        r = vp6e_mem_move(block + c.dst, block + c.src, c.count);
        break;
    }
    EXPECT_EQ(r, block + c.dst) << c.name;
    std::string got;
    // No case may write 0xEE itself, as it would read as an untouched byte.
    for (uint8_t b : block) got += b == 0xEE ? '.' : char(b);
    EXPECT_EQ(got, c.want) << c.name;
  }
  // Nothing to do needs no memory.
  EXPECT_EQ(vp6e_mem_copy(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(vp6e_mem_set(nullptr, 0, 0), nullptr);
  EXPECT_EQ(vp6e_mem_move(nullptr, nullptr, 0), nullptr);
}

TEST(FrameBuffer, LayoutOf320x240) {
  VP6FrameBuffer f{};
  ASSERT_EQ(vp6e_alloc_frame_buffer(&f, 320, 240, 48), 0);
  // The border is added on both sides: 320 + 2 * 48 = 416 for luma, and half of each for chroma,
  // 160 + 2 * 24 = 208.
  EXPECT_EQ(f.y_stride, 416);
  EXPECT_EQ(f.uv_stride, 208);
  // The luma plane with its borders: 240 + 2 * 48 = 336 rows.
  const size_t s = 416 * 336;
  // The first pixel lies 48 rows down and 48 columns in, 48 * 416 + 48 = 48 * 417. Chroma follows
  // the same rule with 24 and 208.
  EXPECT_EQ(f.y - f.allocation, ptrdiff_t(48 * 417));
  EXPECT_EQ(f.u - f.allocation, ptrdiff_t(s + 24 * 209));
  EXPECT_EQ(f.v - f.u, ptrdiff_t(208 * (120 + 48)));
  // The last byte of the 210080-byte block is the spare row's end.
  f.allocation[416 + s * 3 / 2 - 1] = 1;
  EXPECT_EQ(vp6e_alloc_frame_buffer(&f, 32, 32, 16), 0);  // frees the old planes first
  EXPECT_EQ(vp6e_free_frame_buffer(&f), 0);
  EXPECT_EQ(f.allocation, nullptr);
  // A null buffer or a zero size gives -2, while running out of memory gives -1 and leaves the
  // allocation pointer null.
  EXPECT_EQ(vp6e_alloc_frame_buffer(nullptr, 16, 16, 48), -2);
  EXPECT_EQ(vp6e_free_frame_buffer(nullptr), -1);
  VP6FrameBuffer g{};
  const int64_t live = vp6e_mem_live_blocks();
  EXPECT_EQ(vp6e_alloc_frame_buffer(&g, 0, 16, 48), -2);
  vp6e_mem_fail_after(1);
  EXPECT_EQ(vp6e_alloc_frame_buffer(&g, 16, 16, 48), -1);
  EXPECT_EQ(g.allocation, nullptr);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
}

TEST(FrameBuffer, BordersRepeatTheEdges) {
  VP6FrameBuffer f{};
  ASSERT_EQ(vp6e_alloc_frame_buffer(&f, 16, 16, 48), 0);
  // The 256 luma pixels all differ, so a border byte taken from the wrong place is noticed.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) f.y[r * f.y_stride + c] = uint8_t(r * 16 + c);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) f.u[r * f.uv_stride + c] = f.v[r * f.uv_stride + c] = uint8_t(r * 8 + c);
  vp6e_extend_frame_borders(&f);
  for (int r = -48; r < 64; ++r)
    for (int c = -48; c < 64; ++c) {
      // Clamping gives the nearest picture pixel: row -48, column 63 becomes row 0, column 15,
      // value 15.
      const int rr = std::clamp(r, 0, 15), cc = std::clamp(c, 0, 15);
      ASSERT_EQ(f.y[r * f.y_stride + c], rr * 16 + cc) << r << "," << c;
    }
  for (int r = -24; r < 32; ++r)
    for (int c = -24; c < 32; ++c) {
      const int rr = std::clamp(r, 0, 7), cc = std::clamp(c, 0, 7);
      ASSERT_EQ(f.u[r * f.uv_stride + c], rr * 8 + cc);
      ASSERT_EQ(f.v[r * f.uv_stride + c], rr * 8 + cc);
    }
  vp6e_free_frame_buffer(&f);
  VP6FrameBuffer z{};
  ASSERT_EQ(vp6e_alloc_frame_buffer(&z, 16, 16, 0), 0);
  // With no border there is nothing to fill, so the 9 must not spread to its neighbour. The test
  // never sets y[1]; its 0 comes from the allocation.
  z.y[0] = 9;
  vp6e_extend_frame_borders(&z);
  EXPECT_EQ(z.y[1], 0);
  vp6e_free_frame_buffer(&z);
}

TEST(FrameBuffer, CopyOfASmallerPictureKeepsTheRest) {
  VP6FrameBuffer f{};
  ASSERT_EQ(vp6e_alloc_frame_buffer(&f, 32, 32, 16), 0);
  // Marks all 64 luma rows, 32 plus a border of 16 above and below, so that pixels outside the
  // copied area can be recognised.
  std::memset(f.allocation, 7, size_t(f.y_stride) * 64);
  for (int r = 0; r < 32; ++r) std::memset(f.y + r * f.y_stride, 7, 32);
  std::vector<uint8_t> y(16 * 8, 200), u(8 * 4, 100), v(8 * 4, 50);
  VP6InputImage small{16, 8, 16, 8, 4, 8, y.data(), u.data(), v.data()};
  vp6e_copy_frame(&small, &f);
  // The last copied pixel is at row 7, column 15; the next two checks look just right of and just
  // below the copied area.
  EXPECT_EQ(f.y[7 * f.y_stride + 15], 200);
  EXPECT_EQ(f.y[7 * f.y_stride + 16], 7);
  EXPECT_EQ(f.y[8 * f.y_stride + 0], 7);
  EXPECT_EQ(f.y[-1], 200);  // margin built from the destination's own edges
  EXPECT_EQ(f.u[3 * f.uv_stride + 7], 100);
  // A larger picture is cut to the destination.
  std::vector<uint8_t> big(64 * 64, 1);
  // All three planes can share one buffer, as the 32 by 32 chroma needs less than the 64 by 64
  // luma.
  VP6InputImage large{64, 64, 64, 32, 32, 32, big.data(), big.data(), big.data()};
  vp6e_copy_frame(&large, &f);
  EXPECT_EQ(f.y[31 * f.y_stride + 31], 1);
  vp6e_free_frame_buffer(&f);
}

TEST(InstanceGeometry, Of320x240) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width goes in the upper 16 bits and height in the lower.
  c.frame_size = (320 << 16) | 240;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  EXPECT_EQ(e->block_cols, 40);
  EXPECT_EQ(e->block_rows, 30);
  // 40 * 30 = 1200 luma blocks of 8 by 8 plus 600 chroma blocks, six for each of the 300
  // macroblocks.
  EXPECT_EQ(e->all_blocks, 1800);
  EXPECT_EQ(e->mb_total, 300);
  // 20 by 15 macroblocks plus three on each side, matching the 48-pixel border: 416 / 16 = 26 and
  // 336 / 16 = 21.
  EXPECT_EQ(e->mb_cols_stored, 26);
  EXPECT_EQ(e->mb_rows_stored, 21);
  EXPECT_EQ(e->y_stride, 416);
  EXPECT_EQ(e->uv_stride, 208);
  EXPECT_EQ(e->input_frame, nullptr);  // the input size is the coded size
  // Takes the address of the pointer so that it can clear it.
  vp6e_stop_encoder(&e);
  EXPECT_EQ(e, nullptr);
}

}  // namespace
