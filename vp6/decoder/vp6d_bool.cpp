// The boolean decoder and the raw bit reader.
#include "vp6/decoder/vp6d_bool.h"

namespace {

inline uint8_t byte_at(const uint8_t* buffer, uint32_t size, uint32_t pos) { return pos < size ? buffer[pos] : 0; }

inline uint32_t word_at(const uint8_t* buffer, uint32_t size, uint32_t pos) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t p = pos + i;
    w = (w << 8) | (p >= pos ? byte_at(buffer, size, p) : 0);  // p < pos: the index wrapped
  }
  return w;
}

// Brings the next byte into the window's low 8 bits.
inline void load_byte(VP6BoolDecoder* d) {
  d->value |= byte_at(d->buffer, d->size, d->pos);
  if (d->pos != UINT32_MAX) ++d->pos;
  d->count = 8;
}

// A decision reads the window's top 8 bits: the data bits from position S =
// 8 (pos - 4) + 8 - count on.  They must all lie inside the partition.
inline void check_window(VP6BoolDecoder* d) {
  const int64_t end_bit = 8 * int64_t(d->pos) - d->count - 16;
  if (end_bit > 8 * int64_t(d->size)) d->overrun = 1;
}

}  // namespace

void vp6_bool_decode_start(VP6BoolDecoder* d, const uint8_t* partition, uint32_t size) {
  d->reserved = 0;
  d->buffer = partition;
  d->size = partition ? size : 0;
  d->overrun = 0;
  d->range = 255;
  d->count = 8;
  d->value = word_at(d->buffer, d->size, 0);
  d->pos = 4;
}

int32_t vp6_bool_decode(VP6BoolDecoder* d, int32_t probability) {
  check_window(d);
  const uint32_t split = 1 + (((d->range - 1) * (uint32_t(probability) & 255)) >> 8);
  const uint32_t big = split << 24;
  int32_t bit;
  if (d->value >= big) {
    bit = 1;
    d->value -= big;
    d->range -= split;
  } else {
    bit = 0;
    d->range = split;
  }
  while (d->range < 128) {
    d->range <<= 1;
    d->value <<= 1;
    if (--d->count == 0) load_byte(d);
  }
  return bit;
}

int32_t vp6_bool_decode_half(VP6BoolDecoder* d) {
  // Only the range of a fresh decoder is 255, and there the one-shift step
  // would leave a range of 256 that later decodes at probabilities other
  // than one half misread.  The general step at 128 gives the same bit and a
  // state the encoder's literal also has.
  if (d->range == 255) return vp6_bool_decode(d, 128);
  check_window(d);
  const uint32_t split = (d->range + 1) >> 1;
  const uint32_t big = split << 24;
  int32_t bit;
  if (d->value >= big) {
    bit = 1;
    d->range = 2 * (d->range - split);
    d->value = 2 * (d->value - big);
  } else {
    bit = 0;
    d->range = 2 * split;
    d->value = 2 * d->value;
  }
  if (--d->count == 0) load_byte(d);
  return bit;
}

int32_t vp6_bool_decode_bit(VP6BoolDecoder* d) { return vp6_bool_decode_half(d); }

uint32_t vp6_bool_decode_literal(VP6BoolDecoder* d, int32_t n) {
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = (v << 1) | uint32_t(vp6_bool_decode_half(d));
  return v;
}

void vp6_bits_read_start(VP6BitReader* r, const uint8_t* frame, uint32_t size) {
  r->buffer = frame;
  r->size = frame ? size : 0;
  r->overrun = 0;
  r->acc = word_at(r->buffer, r->size, 0);
  r->bits = 32;
  r->pos = 4;
}

uint32_t vp6_bits_read(VP6BitReader* r, int32_t n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  uint32_t result;
  if (r->bits >= n) {
    // n < 32 here unless all 32 bits are left.
    result = n == 32 ? r->acc : r->acc >> (32 - n);
    r->acc = n == 32 ? 0 : r->acc << n;
    r->bits -= n;
  } else {
    const int32_t a = n - r->bits;                                            // 1..32
    const uint32_t high = r->bits > 0 ? (r->acc >> (32 - r->bits)) << a : 0;  // a < 32 when bits > 0
    r->acc = word_at(r->buffer, r->size, r->pos);
    r->pos = r->pos <= UINT32_MAX - 4 ? r->pos + 4 : UINT32_MAX;
    result = high | (r->acc >> (32 - a));
    r->acc = a == 32 ? 0 : r->acc << a;
    r->bits = 32 - a;
  }
  // Bits handed out so far: every loaded bit but the ones still in acc.
  if (8 * int64_t(r->pos) - r->bits > 8 * int64_t(r->size)) r->overrun = 1;
  return result;
}

void vp6_decoder_nop() {}
