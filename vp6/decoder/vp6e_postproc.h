// The post-processing record of an instance and the post-processing level.
//
// The record is built with the frame-size buffers (vp6e_set_frame_size) so
// that a decoder-side instance, which shares the leading part of the encoder
// instance, finds it sized for the coded picture: the block-activity
// counters, the deblocking filter table and two frames of the coded size.
// The encoder itself never post-processes and never sets a budget.
#pragma once

#include <cstdint>

struct VP6EncoderInstance;

struct VP6PostProcessor {
  int32_t kind;                  // post-processing kind of the current call
  int32_t level;                 // post-processing level 0..63 of the current call
  int32_t* block_activity;       // one counter per 8 x 8 block: luma row by row, then U, then V
  void* unused;                  // no reader
  uint8_t* spare_table_buffer;   // 2048 bytes, allocated with the record, no reader
  int32_t* filter_table;         // entry 0 of the deblocking filter table (x = -256..255)
  uint8_t* filter_table_buffer;  // 2048 bytes: the filter table's 512 entries
  int32_t block_count;           // counters in block_activity (all blocks of the picture)
};

// Byte offset of entry 0 inside filter_table_buffer.
constexpr int32_t kVP6FilterTableCentre = 1024;

// The settings vp6e_set_postproc_level stores for kinds 5, 6 and 9.
enum : int32_t {
  VP6_PP_SETTING_KIND5 = 0,
  VP6_PP_SETTING_KIND6 = 1,
  VP6_PP_NOISE_SWITCH = 2,  // kind 9: 1 adds film-grain noise after deringing
};

// Applies one post-processing setting (kind, value):
//   0  value 9 acts as kind 1 with value 70; otherwise the budget becomes 0
//      and the level the value;
//   1  budget = value, and the level from the picture size and the processor
//      speed: x = sqrt(W x H) x 100 / (value x MHz / 100) gives 0 for
//      x > 150, 8 for x > 100, 4 for x > 90, 5 for x > 80, else 6 (a budget
//      or speed that leaves no time at all gives 0);
//   5, 6, 9  the value is stored in the kind's setting;
//   7  value is a const VP6InputImage*, copied into the last-frame and
//      golden frames;
//   other kinds change nothing.
// 0 when applied (also for the kinds that change nothing), VP6E_ERR_HANDLE for
// a null instance, VP6E_ERR_NULL for a null picture of kind 7 and
// VP6E_ERR_PARAM for a picture or an instance without frames that kind 7
// cannot copy.
int32_t vp6e_set_postproc_level(VP6EncoderInstance* e, int32_t kind, intptr_t value);

// The level rule of kind 1 alone.
int32_t vp6e_postproc_level_for(int32_t width, int32_t height, int32_t budget, int32_t cpu_mhz);

// Rebuilds the record and its two frames for the coded size (freeing the
// previous ones), after applying a non-zero budget with kind 1.  1 on
// success; 0 when any part could not be allocated, with nothing of the
// record left behind.
int32_t vp6e_alloc_postproc(VP6EncoderInstance* e);
// Frees the record and its frames; the pointers become null.
void vp6e_free_postproc(VP6EncoderInstance* e);
