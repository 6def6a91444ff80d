/*
 * Packs the bits of a frame into byte buffers in two ways. The arithmetic coder narrows an
 * interval, held as low and range, by each bit's probability, and sends finished bytes out through
 * the inline steps in the header, which call back here when an addition carries into bytes already
 * written. The raw writer collects fields in a 32-bit accumulator and stores it four bytes at a
 * time. Each writer needs its start call first and its stop or flush last, since pos is the full
 * length only then.
 */
#include "vp6/encoder/vp6e_bool.h"

// clang-format off
const int32_t VP6BitCost[256] = {
    2047, 2047, 1791, 1641, 1535, 1452, 1385, 1328, 1279, 1235, 1196, 1161, 1129, 1099, 1072, 1046,
    1023, 1000, 979, 959, 940, 922, 905, 889, 873, 858, 843, 829, 816, 803, 790, 778,
    767, 755, 744, 733, 723, 713, 703, 693, 684, 675, 666, 657, 649, 641, 633, 625,
    617, 609, 602, 594, 587, 580, 573, 567, 560, 553, 547, 541, 534, 528, 522, 516,
    511, 505, 499, 494, 488, 483, 477, 472, 467, 462, 457, 452, 447, 442, 437, 433,
    428, 424, 419, 415, 410, 406, 401, 397, 393, 389, 385, 381, 377, 373, 369, 365,
    361, 357, 353, 349, 346, 342, 338, 335, 331, 328, 324, 321, 317, 314, 311, 307,
    304, 301, 297, 294, 291, 288, 285, 281, 278, 275, 272, 269, 266, 263, 260, 257,
    255, 252, 249, 246, 243, 240, 238, 235, 232, 229, 227, 224, 221, 219, 216, 214,
    211, 208, 206, 203, 201, 198, 196, 194, 191, 189, 186, 184, 181, 179, 177, 174,
    172, 170, 168, 165, 163, 161, 159, 156, 154, 152, 150, 148, 145, 143, 141, 139,
    137, 135, 133, 131, 129, 127, 125, 123, 121, 119, 117, 115, 113, 111, 109, 107,
    105, 103, 101, 99, 97, 95, 93, 92, 90, 88, 86, 84, 82, 81, 79, 77,
    75, 73, 72, 70, 68, 66, 65, 63, 61, 60, 58, 56, 55, 53, 51, 50,
    48, 46, 45, 43, 41, 40, 38, 37, 35, 33, 32, 30, 29, 27, 25, 24,
    22, 21, 19, 18, 16, 15, 13, 12, 10, 9, 7, 6, 4, 3, 1, 1,};
// clang-format on

namespace {

inline void put_byte(uint8_t* buf, uint32_t capacity, uint32_t pos, uint8_t value, int32_t* overflow) {
  // Nothing here clears the flag, so one lost byte marks the whole run until the next start call.
  if (pos < capacity)
    buf[pos] = value;
  else
    *overflow = 1;
}

}  // namespace

void vp6e_bool_start(VP6BoolEncoder* e, uint8_t* buffer, uint32_t capacity) {
  e->low = 0;
  e->range = 255;
  // At -24 the first byte completes after 24 shifts, when the 8 starting bits of low reach bits 24
  // to 31.
  e->count = -24;
  e->pos = 0;
  e->buffer = buffer;
  // With a null buffer pos still counts every byte, but nothing is stored and overflow is set.
  e->capacity = buffer ? capacity : 0;
  e->overflow = 0;
}

void vp6e_bool_carry(uint8_t* buffer, uint32_t capacity, uint32_t pos) {
  // Trailing 0xFF bytes become 0x00.  A carry never runs past byte 0, since
  // the coded value stays below 1.0.
  uint32_t i = pos;
  // Bytes 12 FF FF become 13 00 00.
  while (i > 0) {
    --i;
    if (i >= capacity) continue;  // bytes that were never stored
    if (buffer[i] == 0xFF) {
      buffer[i] = 0;
    } else {
      ++buffer[i];
      return;
    }
  }
}

void vp6e_bool_encode(VP6BoolEncoder* e, int bit, int probability) { vp6e_bool_put(e, bit, probability); }

void vp6e_bool_encode_zero(VP6BoolEncoder* e, int probability) { vp6e_bool_encode(e, 0, probability); }
void vp6e_bool_encode_one(VP6BoolEncoder* e, int probability) { vp6e_bool_encode(e, 1, probability); }

void vp6e_encode_literal(VP6BoolEncoder* e, uint32_t value, int n) {
  for (int b = n - 1; b >= 0; --b) vp6e_bool_encode(e, int((value >> b) & 1), 128);
}

void vp6e_bool_stop(VP6BoolEncoder* e) {
  // The carry sits just above the pending bits: at count -8 these fill bits 0 to 23, so it is bit
  // 24.
  const uint32_t carry_bit = 1u << (32 + e->count);
  if (e->low & carry_bit) {
    vp6e_bool_carry(e->buffer, e->capacity, e->pos);
    e->low &= ~carry_bit;
  }
  e->low <<= -e->count;
  for (int i = 0; i < 4; ++i)
    put_byte(e->buffer, e->capacity, e->pos + uint32_t(i), uint8_t(e->low >> (24 - 8 * i)), &e->overflow);
  put_byte(e->buffer, e->capacity, e->pos + 4, 0, &e->overflow);
  e->pos += 5;
}

void vp6e_bits_start(VP6BitWriter* w, uint8_t* buffer, uint32_t capacity) {
  w->buffer = buffer;
  w->capacity = buffer ? capacity : 0;
  w->acc = 0;
  w->free = 32;
  w->pos = 0;
  w->overflow = 0;
}

void vp6e_bits_put(VP6BitWriter* w, uint32_t value, int n) {
  if (n <= 0) return;
  if (n < 32) value &= (1u << n) - 1;
  w->free -= n;
  if (w->free >= 0) {
    // free < 32 here because n >= 1, so the shift is defined.
    w->acc |= value << w->free;
    return;
  }
  const int spill = -w->free;  // 1..32 bits that do not fit
  // With free = 3 and n = 8, spill is 5: the top 3 bits complete acc, and the low 5 start the next
  // one at free = 27.
  w->acc |= spill < 32 ? value >> spill : 0;
  for (int i = 0; i < 4; ++i)
    put_byte(w->buffer, w->capacity, w->pos + uint32_t(i), uint8_t(w->acc >> (24 - 8 * i)), &w->overflow);
  w->pos += 4;
  w->free += 32;
  w->acc = w->free < 32 ? value << w->free : 0;
}

void vp6e_bits_flush(VP6BitWriter* w) {
  int shift = 24;
  // Ten pending bits leave free at 22, which steps to 30 and 38, so two bytes go out.
  while (w->free < 32) {
    put_byte(w->buffer, w->capacity, w->pos, uint8_t(w->acc >> shift), &w->overflow);
    ++w->pos;
    shift -= 8;
    w->free += 8;
  }
  w->free = 32;
  w->acc = 0;
}
