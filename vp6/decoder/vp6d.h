// The decoder-side VP6 routines: the decoder instance, the frame-header
// reader, the mode, motion-vector and model readers, and the post-processing
// frame drivers.  They read the bitstream the encoder writes (vp6/encoder)
// and stand beside it; nothing in the writer calls them, and no frame-level
// decoder drives them (the tests and the fuzz target do).
//
// A decoder instance is a whole encoder instance whose leading part is the
// decoder's own state (vp6d_state.h); the routines below that take a
// VP6DecoderInstance run on encoder instances too.
#pragma once

#include <cstdint>

#include "vp6/common/vp6e_image.h"
#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/decoder/vp6d_bool.h"
#include "vp6/decoder/vp6d_state.h"
#include "vp6/encoder/vp6e_quant.h"

struct VP6MotionVector;

// ---- Instance ------------------------------------------------------------------

// A new instance with no frame size yet: block buffers and quantiser tables
// allocated, block size 8 x 8, the post-processing budget 70 (the frame-size
// set-up then chooses the level from the processor speed), the coefficient
// probabilities cleared.  The first call runs the codec's process-wide
// set-up, so the slots are filled.  Null when memory ran out.
VP6DecoderInstance* vp6_create_decoder_instance();
// Frees everything the instance holds and nulls the handle (null is allowed).
void vp6_free_decoder_instance(VP6DecoderInstance** handle);
// The frame-size buffers (vp6d_buffers.cpp), from the instance's coded
// geometry; each frees the previous set first.  The encoder's frame-size
// set-up runs them too.
//
// Reference frames of the coded size (reconstruction, golden, last; border
// 48, allocated in that order), d->frame_scratch at their three allocations
// in the same order, and an input-size frame record without planes.  1, or 0
// when memory ran out (nothing of them left, every pointer null).
int32_t vp6_alloc_decoder_frame_buffers(VP6DecoderInstance* d);
void vp6_free_decoder_frame_buffers(VP6DecoderInstance* d);
// The six coefficient blocks (one 768-byte block, cleared, each descriptor's
// coeffs at its 128 bytes), the above-context rows (block columns + 8 for
// luma, block columns / 2 + 8 for each chroma plane) and the per-macroblock
// mode (all intra) and vector (all zero) arrays of the stored grid.  1, or 0
// when memory ran out or the instance has no grid (nothing of them left).
int32_t vp6_alloc_decoder_mb_buffers(VP6DecoderInstance* d);
void vp6_free_decoder_mb_buffers(VP6DecoderInstance* d);
// Binds the six block descriptors (four luma in raster order, U, V) to their
// plane's dequantiser table, coefficient block, last-DC and left contexts,
// reference and source strides and vector shift and mask, clears the block
// area and the vectors; returns the coded width (0 without block buffers or
// quantiser tables, which it leaves alone).
int32_t vp6_bind_block_descriptors(VP6DecoderInstance* d);
// Block size 8 x 8; returns 8.
int32_t vp6_set_block_size(VP6DecoderInstance* d);
// The key-frame models a decoder starts every key frame with: the default
// mode and vector models, every macroblock intra with a zero vector.
void vp6_decoder_key_frame_models(VP6DecoderInstance* d);

// Luma 0 over y_stride x y_height bytes from the Y pointer, chroma 128 over
// uv_stride x uv_height bytes from each chroma pointer; 0, or -1 for a null
// record (a record without planes is left as it is).
int32_t vp6_clear_frame_buffer(VP6FrameBuffer* fb);

// ---- Frame header ------------------------------------------------------------

// Reads the header of the frame the caller started d->header_reader on
// (vp6_bits_read_start with the whole frame): the raw bits, the second
// partition offset when there is one, the boolean-coded fields, and starts
// d->bool_decoder on the first partition (bounded by the second partition's
// offset when there is one).  A key frame of a new coded size rebuilds the
// instance's size-dependent buffers; every header refreshes the dequantiser
// tables for its quantiser.  Returns
//   1  the header was read;
//   0  a key frame of version above 8 or with its reserved bit set (the
//      frame type, the partition flag, version and profile are stored;
//      nothing else changes), a key frame of 0 macroblock rows or columns
//      or of more coded or displayed macroblocks than d->max_macroblocks
//      (when set), a frame whose header runs past the end of the data (the
//      reader's overrun flag tells), an inter frame before any key frame
//      gave a size, or a key frame whose buffers could not be allocated (the
//      instance is then left without a size).
int32_t vp6_decode_frame_header(VP6DecoderInstance* d);
// Rebuilds the coefficient order and the dequantiser tables when the
// quantiser index differs from the one they were built for.
void vp6_update_dequant(VP6QuantizerTables* tables);

// ---- Modes, vectors and models (inter frames, first partition) ---------------

// The mode-model update, then the derived same-mode and tree probabilities.
void vp6_decode_mode_probs(VP6DecoderInstance* d);
// The motion-vector model update.
void vp6_decode_mv_probs(VP6DecoderInstance* d);
// One macroblock's mode and vectors (macroblock row and column, 0-based, as
// the writer's vp6e_write_mb_mode takes them), stored in the block
// descriptors and at the macroblock's position in mb_modes and mb_mvs.
// 1, or 0 (nothing read) for a position outside the coded picture or an
// instance without a frame size.
int32_t vp6_decode_mb_mode_mv(VP6DecoderInstance* d, int32_t row, int32_t col);
// One vector for mode 2 (last frame) or 6 (golden frame): the two component
// differences added to the mode's predictor.
void vp6_decode_mv(VP6DecoderInstance* d, VP6MotionVector* out, int32_t mode);
// One mode after `previous` (0..9) in context 0..2; no vectors.
int32_t vp6_decode_mode(VP6DecoderInstance* d, int32_t previous, int32_t context);
// One four-vector block sub-mode: literal 2 mapped to 0, 2, 3, 4.
int32_t vp6_decode_block_mode(VP6DecoderInstance* d);
// One delta of the mode-model update.
int32_t vp6_decode_mode_stat_delta(VP6DecoderInstance* d);

// ---- Post-processing frame drivers --------------------------------------------

// Post-processes the instance's last frame into its post-processing output
// frame by kind: 0, 1 nothing; 4 long deblocking; 7 long deblocking and
// noise; 8 short deblocking; 5, 6 as 2 then noise; 2, 3 and any other kind
// long deblocking, border extension and deringing.  Noise is added only when
// the noise switch (post-processing setting 9) is 1.  The level is clamped
// into 0..63 before it is stored in the record.  Nothing happens without a
// post-processing record and frames of the coded size.
void vp6_postprocess(VP6DecoderInstance* d, int32_t kind, int32_t level);
// The drivers vp6_postprocess runs (source and destination of one size,
// with borders; the record sized for them).  The short one takes its limit
// from the running quantiser, the long one from the record's level.
void vp6_pp_deblock_frame_short(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst);
void vp6_pp_deblock_frame(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst);
void vp6_pp_dering_frame(VP6DecoderInstance* d, const VP6FrameBuffer* src, VP6FrameBuffer* dst);
