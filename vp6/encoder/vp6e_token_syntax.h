// The boolean-coded token syntax of one block, record by record: the packer
// codes every block of a frame with it, on a local copy of the token
// partition's encoder, so it is inline.
#pragma once

#include <cstdint>

#include "vp6/encoder/vp6e_internal.h"

// Probabilities of the extra bits of tokens category 1 to 6, most
// significant first.
// clang-format off
inline constexpr uint8_t kVp6CategoryProbs[6][11] = {
    {159},
    {165, 145},
    {173, 148, 140},
    {176, 155, 140, 135},
    {180, 157, 141, 134, 130},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}};
// clang-format on

// The tree path of each non-zero token from node 2 on: the node of each
// branch and, bit k, the branch taken.
struct VP6TokenPath {
  uint8_t length;
  uint8_t bits;
  uint8_t node[5];
};
// clang-format off
inline constexpr VP6TokenPath kVp6TokenPaths[11] = {
    {0, 0, {}},
    {1, 0b0, {2}},
    {3, 0b001, {2, 3, 4}},
    {4, 0b0101, {2, 3, 4, 5}},
    {4, 0b1101, {2, 3, 4, 5}},
    {4, 0b0011, {2, 3, 6, 7}},
    {4, 0b1011, {2, 3, 6, 7}},
    {5, 0b00111, {2, 3, 6, 8, 9}},
    {5, 0b10111, {2, 3, 6, 8, 9}},
    {5, 0b01111, {2, 3, 6, 8, 10}},
    {5, 0b11111, {2, 3, 6, 8, 10}}};
// clang-format on

// The context of the token after token t: 0 after a zero, 1 after a one, 2
// after any larger token.
inline uint32_t vp6e_token_context(uint32_t t) { return t < 2 ? t : 2; }

// Writes one token (not zero, not end of block) from the tree node 2 on, its
// extra bits and its sign.
inline void vp6e_put_token_tail(VP6BoolEncoder* b, const uint8_t* p, uint32_t token, uint32_t value) {
  const VP6TokenPath& path = kVp6TokenPaths[token];
  for (int k = 0; k < path.length; ++k) vp6e_bool_put(b, (path.bits >> k) & 1, p[path.node[k]]);
  if (token >= VP6_TOKEN_CAT1) {
    const int c = int(token) - VP6_TOKEN_CAT1, n = vp6_token_extra_bits[token];
    const uint32_t extra = value >> 1;
    for (int k = 0; k < n; ++k) vp6e_bool_put(b, int((extra >> (n - 1 - k)) & 1), kVp6CategoryProbs[c][k]);
  }
  vp6e_bool_put(b, int(value & 1), 128);
}

// Writes the length - 1 of a run of zeros with the run model's 14
// probabilities.
inline void vp6e_put_run(VP6BoolEncoder* b, const uint8_t* p, uint32_t v) {
  if (v < 8) {
    const int four = v >= 4;
    vp6e_bool_put(b, four, p[0]);
    const int n = four ? 4 : 0;  // the subtree of runs 5..8 starts at node 4
    if (four) vp6e_bool_put(b, 0, p[4]);
    const int two = (v >> 1) & 1;
    vp6e_bool_put(b, two, p[1 + n]);
    vp6e_bool_put(b, int(v & 1), p[2 + n + two]);
  } else {
    vp6e_bool_put(b, 1, p[0]);
    vp6e_bool_put(b, 1, p[4]);
    for (int k = 0; k < 6; ++k) vp6e_bool_put(b, int(((v - 8) >> k) & 1), p[8 + k]);
  }
}

// Codes the token record t of a block at scan position *pos (0 the DC) in
// context *context: at the DC with the set dc (its first five nodes those of
// the neighbours' context), at an AC position with the plane's set
// ac[context][band] and a run of zeros with the run model of its first
// position (run[0] below position 6, run[1] from it).  Moves *pos past the
// coefficients the record stands for and sets *context for the next record;
// returns false for an end of block, which ends the block.
inline bool vp6e_encode_block_tokens(VP6BoolEncoder* b, const VP6TokenRecord& t, const uint8_t* dc,
                                     const uint8_t (*ac)[6][11], const uint8_t (*run)[14], int32_t* pos,
                                     uint32_t* context) {
  const int32_t i = *pos;
  if (i != 0) {
    const uint8_t* ap = ac[*context][vp6_coeff_band[i]];
    if (t.token == VP6_TOKEN_EOB) {
      vp6e_bool_put_zeros(b, {ap[0], ap[1]});
      return false;
    }
    if (t.token == VP6_TOKEN_ZERO) {
      vp6e_bool_put(b, 0, ap[0]);
      vp6e_bool_put(b, 1, ap[1]);
      vp6e_put_run(b, run[i >= 6], t.value);
      *pos = i + int32_t(t.value) + 1;
      *context = 0;
      return true;
    }
    // After a run of zeros a non-zero token is certain: node 0 is not sent.
    if (!(i > 1 && *context == 0)) vp6e_bool_put(b, 1, ap[0]);
    vp6e_put_token_tail(b, ap, t.token, t.value);
    *context = vp6e_token_context(t.token);
    *pos = i + 1;
    return true;
  }
  // The DC.  A zero DC is the one bit at node 0: no end of block comes before
  // an AC position.
  if (t.token == VP6_TOKEN_EOB) {
    vp6e_bool_put_zeros(b, {dc[0], dc[1]});
    return false;
  }
  if (t.token == VP6_TOKEN_ZERO) {
    vp6e_bool_put(b, 0, dc[0]);
  } else {
    vp6e_bool_put(b, 1, dc[0]);
    vp6e_put_token_tail(b, dc, t.token, t.value);
  }
  *context = vp6e_token_context(t.token);
  *pos = 1;
  return true;
}
