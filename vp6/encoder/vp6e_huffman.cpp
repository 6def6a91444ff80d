// Huffman-coded tokens of the simple profile.  The codes are not sent: both
// ends build them from the coefficient model the frame has just sent.
#include <cstring>

#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_token_syntax.h"

// Walks the token decision tree, giving each leaf the product of its branch probabilities in 1/256
// units. Every product is truncated at once, so regrouping the factors could change a frequency
// and with it the codes. With p[0] = p[1] = 128, EOB gets 64 and ZERO gets 128 * 127 >> 8 = 63.
void vp6e_token_leaf_freqs(const uint8_t p[11], int32_t f[12]) {
  auto q = [&](int n) { return 255 - int32_t(p[n]); };
  auto mul = [](int32_t a, int32_t b) { return (a * b) >> 8; };
  f[VP6_TOKEN_EOB] = mul(p[0], p[1]);
  f[VP6_TOKEN_ZERO] = mul(p[0], q(1));
  f[VP6_TOKEN_ONE] = mul(p[2], q(0));
  const int32_t r = mul(q(2), q(0));
  const int32_t t = mul(p[3], r);
  f[VP6_TOKEN_TWO] = mul(p[4], t);
  f[VP6_TOKEN_THREE] = mul(p[5], mul(q(4), t));
  f[VP6_TOKEN_FOUR] = mul(q(5), mul(q(4), t));
  const int32_t k = mul(q(3), r);
  f[VP6_TOKEN_CAT1] = mul(p[7], mul(p[6], k));
  f[VP6_TOKEN_CAT2] = mul(q(7), mul(p[6], k));
  const int32_t k2 = mul(q(6), k);
  f[VP6_TOKEN_CAT3] = mul(p[9], mul(p[8], k2));
  f[VP6_TOKEN_CAT4] = mul(q(9), mul(p[8], k2));
  const int32_t k3 = mul(q(8), k2);
  f[VP6_TOKEN_CAT5] = mul(p[10], k3);
  f[VP6_TOKEN_CAT6] = mul(q(10), k3);
}

// Entries 0 to 7 stand for runs of one to eight zeros, entry 8 for longer ones, whose remainder
// follows as plain bits. Only p[0] to p[7] are read.
void vp6e_run_leaf_freqs(const uint8_t p[14], int32_t f[9]) {
  auto q = [&](int n) { return 255 - int32_t(p[n]); };
  auto mul = [](int32_t a, int32_t b) { return (a * b) >> 8; };
  const int32_t a = mul(p[0], p[1]);
  f[0] = mul(p[2], a);
  f[1] = mul(q(2), a);
  const int32_t b = mul(p[0], q(1));
  f[2] = mul(p[3], b);
  f[3] = mul(q(3), b);
  const int32_t c = mul(p[5], mul(q(0), p[4]));
  f[4] = mul(p[6], c);
  f[5] = mul(q(6), c);
  const int32_t d = mul(q(5), mul(q(0), p[4]));
  f[6] = mul(p[7], d);
  f[7] = mul(q(7), d);
  f[8] = mul(q(0), q(4));
}

// Repeatedly joins the two rarest entries under a new node until one is left. Odd ids 2i + 1 are
// leaves for symbol i, even ids 2k are internal nodes. The list holds 16 entries, so n must not
// exceed 16, and nodes needs n - 1 rows.
void vp6e_build_huffman_tree(uint16_t nodes[][2], int32_t* freqs, int32_t n) {
  struct Entry {
    int32_t freq;
    uint16_t id;
  };
  Entry list[16];
  int32_t len = 0;
  // Each entry goes before the first one whose frequency is not smaller, so
  // among equal frequencies the later one comes first.
  auto insert = [&](Entry x) {
    int32_t i = 0;
    while (i < len && list[i].freq < x.freq) ++i;
    std::memmove(list + i + 1, list + i, sizeof(Entry) * size_t(len - i));
    list[i] = x;
    ++len;
  };
  for (int32_t i = 0; i < n; ++i) {
    // This writes to the caller's array, and the parent sums count the raised value too.
    if (freqs[i] == 0) freqs[i] = 1;
    insert({freqs[i], uint16_t(2 * i + 1)});
  }
  // Filling downwards through n - 1 joins puts the root at index 0, where code assignment starts.
  int32_t next = n - 2;  // internal node k is numbered 2k and stored at index k
  while (len > 1) {
    const Entry a = list[0], b = list[1];
    std::memmove(list, list + 2, sizeof(Entry) * size_t(len - 2));
    len -= 2;
    nodes[next][0] = a.id;
    nodes[next][1] = b.id;
    insert({a.freq + b.freq, uint16_t(2 * next)});
    --next;
  }
}

// Descends from an internal node, appending 0 for the first child and 1 for the second. A leaf
// reached by second, first, second gets code 5 with length 3.
void vp6e_assign_huffman_codes(const uint16_t nodes[][2], uint32_t node, VP6HuffCode* codes, uint32_t code,
                               uint32_t depth) {
  for (int side = 0; side < 2; ++side) {
    const uint32_t child = nodes[node / 2][side];
    const uint32_t c = 2 * code + uint32_t(side);
    if (child & 1)
      codes[child >> 1] = {c, uint8_t(depth + 1)};
    else
      vp6e_assign_huffman_codes(nodes, child, codes, c, depth + 1);
  }
}

// Codes a run of n blocks, n at least 1, with a prefix that tells the decoder how many bits
// follow. For n = 8 it writes 110 and then 01; the last form, with six extra bits, reaches n = 74.
void vp6e_put_block_run_count(VP6BitWriter* w, uint32_t n) {
  if (n <= 2) {
    vp6e_bits_put(w, n - 1, 2);
  } else if (n <= 6) {
    vp6e_bits_put(w, 2, 2);
    vp6e_bits_put(w, n - 3, 2);
  } else if (n <= 10) {
    vp6e_bits_put(w, 6, 3);
    vp6e_bits_put(w, n - 7, 2);
  } else {
    vp6e_bits_put(w, 7, 3);
    vp6e_bits_put(w, n - 11, 6);
  }
}

namespace {

void build_table(VP6HuffCode* codes, int32_t* freqs, int32_t n) {
  uint16_t nodes[16][2];
  vp6e_build_huffman_tree(nodes, freqs, n);
  vp6e_assign_huffman_codes(nodes, 0, codes, 0, 0);
}

void put_code(VP6BitWriter* w, const VP6HuffCode& c) { vp6e_bits_put(w, c.code, c.length); }

// A non-zero token: its code, then its extra bits and its sign (the low bits
// of the value word, extra bits first).
void put_token(VP6BitWriter* w, const VP6HuffCode* table, const VP6TokenRecord& t) {
  put_code(w, table[t.token]);
  vp6e_bits_put(w, t.value, vp6_token_bits[t.token]);
}

}  // namespace

// The scratch array f is refilled before each table because building a tree may alter it. Note
// that the AC models are indexed by plane first, the AC tables by context first.
void vp6e_build_huffman_tables(VP6EncoderInstance* e) {
  int32_t f[12];
  for (int plane = 0; plane < 2; ++plane) {
    vp6e_token_leaf_freqs(e->coeff.dc_probs[plane], f);
    build_table(e->huff.dc[plane], f, 12);
  }
  for (int model = 0; model < 2; ++model) {
    vp6e_run_leaf_freqs(e->coeff.run_probs[model], f);
    build_table(e->huff.run[model], f, 9);
  }
  for (int c = 0; c < 3; ++c)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band) {
        vp6e_token_leaf_freqs(e->coeff.ac_probs[plane][c][band], f);
        build_table(e->huff.ac[c][plane][band], f, 12);
      }
}

void vp6e_pack_tokens_huffman(VP6EncoderInstance* e) {
  // The model goes out before the tables are built, since the decoder can derive matching codes
  // only from the model it has received.
  vp6e_write_coeff_model_update(e);
  vp6e_build_huffman_tables(e);
  VP6BitWriter* w = &e->bits2;
  vp6e_pack_blocks(e, [&](int plane, size_t r, size_t end) {
    const VP6TokenRecord& dc = e->tokens[r++];
    if (dc.token == VP6_TOKEN_ZERO) {
      // Only the block that starts a run of zero DCs carries the run.
      if (dc.value != 0) {
        put_code(w, e->huff.dc[plane][VP6_TOKEN_ZERO]);
        vp6e_put_block_run_count(w, dc.value);
      }
    } else {
      put_token(w, e->huff.dc[plane], dc);
    }
    // The DC token, even a zero one, selects the context of the first AC table.
    uint32_t ctx = vp6e_token_context(dc.token);
    int l = 1;
    // l is the coefficient position. A block whose tokens reach position 63 ends without an EOB
    // code.
    while (l <= 63 && r < end) {
      const VP6TokenRecord& t = e->tokens[r++];
      // Bands from 3 upwards share the table of band 3.
      const int band = vp6_coeff_band[l] < 3 ? vp6_coeff_band[l] : 3;
      const VP6HuffCode* table = e->huff.ac[ctx][plane][band];
      if (t.token == VP6_TOKEN_EOB) {
        // Right after the DC, only the block that starts a run carries it.
        if (l > 1) {
          put_code(w, table[VP6_TOKEN_EOB]);
        } else if (t.value != 0) {
          put_code(w, table[VP6_TOKEN_EOB]);
          vp6e_put_block_run_count(w, t.value);
        }
        break;
      }
      if (t.token == VP6_TOKEN_ZERO) {
        put_code(w, table[VP6_TOKEN_ZERO]);
        // The run table depends on where the run starts: positions 1 to 5 use the first, 6 and
        // above the second.
        const VP6HuffCode* run = e->huff.run[l >= 6];
        if (t.value < 8) {
          put_code(w, run[t.value]);
        } else {
          // The value is the run length less one. Eleven zeros have value 10: entry 8 is written,
          // then 2 in six bits, and l moves on by 11.
          put_code(w, run[8]);
          vp6e_bits_put(w, t.value - 8, 6);
        }
        l += int(t.value) + 1;
        ctx = 0;
        continue;
      }
      put_token(w, table, t);
      ctx = vp6e_token_context(t.token);
      ++l;
    }
    // The index after the last consumed record goes back to the block walker.
    return r;
  });
}
