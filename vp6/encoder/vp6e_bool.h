// The boolean (arithmetic) encoder and the raw MSB-first bit writer that carry
// every bit of a VP6 frame.
//
// Both write into a buffer of known capacity: a byte that would land at or
// past the capacity is not written and sets `overflow`, and coding goes on
// counting, so the caller learns the frame did not fit without any write out
// of bounds.
#pragma once

#include <cstdint>

struct VP6BoolEncoder {
  uint32_t low;    // low end of the interval, with the pending output bits
  uint32_t range;  // interval width, 128..255 between calls
  int32_t count;   // negative count of bit positions until the next output byte
  uint32_t pos;    // bytes written (or that would have been written)
  uint8_t* buffer;
  int32_t cost_mode;  // non-zero: calls add costs and write nothing
  uint32_t cost;      // cost accumulator, 1/256 bit
  uint32_t capacity;
  int32_t overflow;
};

struct VP6BitWriter {
  uint32_t pos;  // bytes written
  int32_t free;  // free bit positions in the accumulator
  uint32_t acc;  // pending bits, left-aligned
  uint8_t* buffer;
  uint32_t capacity;
  int32_t overflow;
};

// Cost in 1/256 bit of coding a 0 at probability p (p/256 = chance of a 0);
// a 1 at p costs VP6BitCost[255 - p].
extern const int32_t VP6BitCost[256];

void vp6e_bool_start(VP6BoolEncoder* e, uint8_t* buffer, uint32_t capacity);
void vp6e_bool_encode(VP6BoolEncoder* e, int bit, int probability);
void vp6e_bool_encode_zero(VP6BoolEncoder* e, int probability);
void vp6e_bool_encode_one(VP6BoolEncoder* e, int probability);
inline void vp6e_bool_cost(VP6BoolEncoder* e, int bit, int probability) {
  e->cost += uint32_t(VP6BitCost[bit ? 255 - probability : probability]);
}
// Codes the low n bits of value, most significant first, at probability 128.
void vp6e_encode_literal(VP6BoolEncoder* e, uint32_t value, int n);
// Flushes: afterwards pos is the partition's length (including 5 flush bytes).
void vp6e_bool_stop(VP6BoolEncoder* e);

void vp6e_bits_start(VP6BitWriter* w, uint8_t* buffer, uint32_t capacity);
// Appends the low n bits of value (n = 1..32).
void vp6e_bits_put(VP6BitWriter* w, uint32_t value, int n);
// Writes the pending bits as whole bytes, the last padded with zero bits.
void vp6e_bits_flush(VP6BitWriter* w);

// Writes or costs one bit, as the encoder's cost mode says.
inline void vp6e_bool_write_or_cost(VP6BoolEncoder* e, int bit, int probability) {
  if (e->cost_mode)
    vp6e_bool_cost(e, bit, probability);
  else
    vp6e_bool_encode(e, bit, probability);
}
