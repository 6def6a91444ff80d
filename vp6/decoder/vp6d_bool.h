// The two bit-level readers of a VP6 frame, the counterparts of the boolean
// encoder and the raw bit writer (vp6/encoder/vp6e_bool.h): VP6BoolDecoder
// reads the boolean-coded partitions at 8-bit probabilities, VP6BitReader the
// raw MSB-first header (and a Huffman-coded token partition).
//
// Both readers know the size of the data they were started on.  Bytes past
// the end read as zeros and are never loaded from memory; once a result
// depends on such a byte the reader's `overrun` flag is set and stays set, so
// a caller fed a truncated or hostile frame can tell.  A complete partition
// as the encoder writes it (with its five flush bytes) never sets the flag.
#pragma once

#include <cstdint>

struct VP6BoolDecoder {
  int32_t reserved;  // 0 after the start; no operation reads it
  uint32_t range;    // 255 after the start, then 128..255 (128..256 after a decode at one half)
  uint32_t value;    // 32-bit window on the data; its top 8 bits meet the split
  int32_t count;     // shifts until the next byte enters the window's low 8 bits (1..8)
  uint32_t pos;      // index of the next byte to enter the window
  const uint8_t* buffer;
  uint32_t size;    // bytes of the partition that may be read
  int32_t overrun;  // 1 once a decoded bit depended on data past the end
};

struct VP6BitReader {
  const uint8_t* buffer;
  uint32_t acc;     // the unread bits, left-aligned
  int32_t bits;     // valid bits in acc (32 after the start)
  uint32_t pos;     // index of the next byte to load
  uint32_t size;    // bytes that may be read
  int32_t overrun;  // 1 once a returned bit lay past the end
};

// Starts on `size` bytes at `partition` (null is an empty partition):
// range 255, count 8, the window = bytes 0..3 big-endian, pos 4.
void vp6_bool_decode_start(VP6BoolDecoder* d, const uint8_t* partition, uint32_t size);
// One bit at probability p of a 0, in 256ths (1..255; the low 8 bits are used).
int32_t vp6_bool_decode(VP6BoolDecoder* d, int32_t probability);
// One bit at one half with a single shift, as the writer's literals expect.
int32_t vp6_bool_decode_half(VP6BoolDecoder* d);
// The same as vp6_bool_decode_half, as a separate entry.
int32_t vp6_bool_decode_bit(VP6BoolDecoder* d);
// An n-bit unsigned value at one half, most significant bit first; 0 when
// n <= 0.  Bits beyond 32 shift out of the result.
uint32_t vp6_bool_decode_literal(VP6BoolDecoder* d, int32_t n);

// Starts on `size` bytes at `frame`: acc = bytes 0..3 big-endian, bits 32, pos 4.
void vp6_bits_read_start(VP6BitReader* r, const uint8_t* frame, uint32_t size);
// The next n bits (0..32; 0 for n <= 0, n above 32 reads 32), most
// significant first.
uint32_t vp6_bits_read(VP6BitReader* r, int32_t n);

// Does nothing.
void vp6_decoder_nop();
