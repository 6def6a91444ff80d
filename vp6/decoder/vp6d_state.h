// The decoder's own state: the leading part of every VP6 instance.
//
// A VP6EncoderInstance (vp6/encoder/vp6e_internal.h) derives from
// VP6DecoderInstance, so this record heads every encoder instance, and every
// decoder instance is created as a whole VP6EncoderInstance.  The state both
// sides share (the coded geometry, the quantiser tables, the bitstream
// switches, the mode, vector and coefficient models, the frames and the
// post-processing record) stays where the encoder declares it; the decoder
// routines reach it through the whole instance.  Only what the encoder never
// needs lives here.
#pragma once

#include <cstdint>

#include "vp6/decoder/vp6d_bool.h"

struct VP6DecoderInstance {
  VP6BitReader header_reader;       // started on the frame's first byte by the caller
  VP6BoolDecoder bool_decoder;      // the first partition's decoder
  int32_t second_partition_offset;  // the raw 16-bit offset of the last header that carried one
  int32_t block_size[2];            // 8 and 8
  int32_t previous_mode;            // the mode of the last macroblock read (the caller sets the first one's)
  int32_t current_mode;             // the mode of the macroblock being read
  // The most macroblocks a key frame may ask for, coded or displayed (0: any
  // size the header can describe, 255 x 255).  A reader of untrusted streams
  // bounds the memory a single header can make it allocate.
  int32_t max_macroblocks;
  // The plane blocks of the reconstruction, golden and last frames as they
  // were allocated, in that order (null without frames).  They stay with
  // the allocations, not with the roles: once the encoder swaps its
  // reconstruction and last frames, an entry may be the frame the next one
  // predicts from, so only a step that runs before any frame is coded may
  // use them as scratch.
  uint8_t* frame_scratch[3];
};
