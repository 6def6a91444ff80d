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
// Adds 1 to the `pos` bytes already written to buffer (those below capacity).
void vp6e_bool_carry(uint8_t* buffer, uint32_t capacity, uint32_t pos);

// Shifts low up to the byte boundary the count gives and writes the byte
// completed there; low keeps the 24 bits below it, count starts a new byte.
// Only this shift can see a carry in bit 31 (low stays below 2^31 until
// then), so that is where the carry goes into the bytes written.
inline void vp6e_bool_complete_byte(VP6BoolEncoder* e) {
  e->low <<= -e->count - 1;
  if (e->low & 0x80000000u) vp6e_bool_carry(e->buffer, e->capacity, e->pos);
  e->low <<= 1;
  if (e->pos < e->capacity)
    e->buffer[e->pos] = uint8_t(e->low >> 24);
  else
    e->overflow = 1;
  ++e->pos;
  e->low &= 0xFFFFFF;
  e->count = -8;
}

// One bit, inline: the token loops run it on a local copy of the encoder,
// whose fields then stay in registers.  vp6e_bool_encode is this step.
inline void vp6e_bool_put(VP6BoolEncoder* e, int bit, int probability) {
  const uint32_t split = 1 + (((e->range - 1) * uint32_t(probability)) >> 8);
  const uint32_t range = bit ? e->range - split : split;
  e->low += bit ? split : 0;
  // Renormalise by all s bit positions at once (none while range >= 128).
  const int s = __builtin_clz(range) - 24;
  e->range = range << s;
  int shift = s;
  if (e->count + s >= 0) {  // a byte completes, at most one
    shift += e->count;
    vp6e_bool_complete_byte(e);
  }
  e->low <<= shift;
  e->count += shift;
}

// Zeros at probabilities p[0..N-1], in order, as N vp6e_bool_put calls code
// them: a zero leaves low as it is, so the renormalising shifts of the run
// add up and go into low (and out as bytes) at once.
template <int N>
inline void vp6e_bool_put_zeros(VP6BoolEncoder* e, const int (&p)[N]) {
  uint32_t range = e->range;
  int shift = 0;
  for (int k = 0; k < N; ++k) {
    const uint32_t split = 1 + (((range - 1) * uint32_t(p[k])) >> 8);
    const int s = __builtin_clz(split) - 24;
    range = split << s;
    shift += s;
  }
  e->range = range;
  while (e->count + shift >= 0) {
    shift += e->count;
    vp6e_bool_complete_byte(e);
  }
  e->low <<= shift;
  e->count += shift;
}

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
