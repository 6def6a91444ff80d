// The 6-bit Huffman lookup and the table building of a whole model.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "vp6/decoder/vp6e_huffman_lookup.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

// The code of a symbol with its bits reversed, so that bit 0 is the first
// branch taken from the root.
uint32_t first_bit_low(const VP6HuffCode& c) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < c.length; ++i) r |= ((c.code >> (c.length - 1 - i)) & 1u) << i;
  return r;
}

uint32_t entry(const int16_t* table, uint32_t v) { return uint16_t(table[v]); }

// Checks a lookup against the codes of the same tree: a value reaches a leaf
// exactly when the leaf's code (of at most six bits) starts it, and
// otherwise stops after six bits inside the tree, on the way to a longer code.
void check_against_codes(const int16_t lookup[64], const VP6HuffCode* codes, int32_t n) {
  for (uint32_t v = 0; v < 64; ++v) {
    const uint32_t depth = entry(lookup, v) >> 13, node = entry(lookup, v) & 0x1FFF;
    int32_t leaf = -1;
    bool longer = false;
    for (int32_t s = 0; s < n; ++s) {
      const uint32_t len = codes[s].length;
      const uint32_t prefix = len < 6 ? len : 6;
      if ((first_bit_low(codes[s]) & ((1u << prefix) - 1)) != (v & ((1u << prefix) - 1))) continue;
      if (len <= 6)
        leaf = s;
      else
        longer = true;
    }
    if (leaf >= 0) {
      EXPECT_EQ(node, uint32_t(2 * leaf + 1)) << v;
      EXPECT_EQ(depth, codes[leaf].length) << v;
    } else {
      EXPECT_TRUE(longer) << v;
      EXPECT_EQ(depth, 6u) << v;
      EXPECT_EQ(node & 1, 0u) << v;  // an internal node
      EXPECT_LT(node / 2, uint32_t(n - 1)) << v;
    }
  }
}

TEST(HuffmanLookup, TwelveEqualFrequencies) {
  // Symbols 0-3 have 3-bit codes (1: 000, 0: 001, 3: 010, 2: 011), 4-11
  // 4-bit codes (9: 1000 ... 6: 1111).
  int32_t f[12];
  for (int32_t& x : f) x = 5;
  uint16_t nodes[11][2];
  vp6e_build_huffman_tree(nodes, f, 12);
  int16_t lookup[64];
  vp6e_build_huffman_lookup(nodes, lookup);
  // 000 -> symbol 1 (leaf 3) whatever the bits after the third.
  for (uint32_t v : {0u, 8u, 56u}) EXPECT_EQ(entry(lookup, v), (3u << 13) | 3u) << v;
  // 001 (first bit 0, second 0, third 1: v = 4) -> symbol 0 (leaf 1).
  EXPECT_EQ(entry(lookup, 4), (3u << 13) | 1u);
  // 1000 (v = 1) -> symbol 9 (leaf 19), 1111 (v = 15) -> symbol 6 (leaf 13):
  // depth 4 sets the sign bit of the 16-bit entry.
  EXPECT_EQ(entry(lookup, 1), (4u << 13) | 19u);
  EXPECT_EQ(entry(lookup, 15), (4u << 13) | 13u);
  EXPECT_LT(lookup[1], 0);
  VP6HuffCode codes[12];
  vp6e_assign_huffman_codes(nodes, 0, codes, 0, 0);
  check_against_codes(lookup, codes, 12);
}

TEST(HuffmanLookup, EveryShapeOfTree) {
  // Random frequencies, the run tree's nine symbols, and chains deeper than
  // six bits.
  std::mt19937 rng(4242);
  std::vector<std::vector<int32_t>> cases;
  for (int i = 0; i < 40; ++i) {
    const int32_t n = i % 2 ? 12 : 9;
    std::vector<int32_t> f(static_cast<size_t>(n));
    for (int32_t& x : f) x = std::uniform_int_distribution<int32_t>(0, i % 3 ? 255 : 65025)(rng);
    cases.push_back(f);
  }
  std::vector<int32_t> chain(12), equal2(2, 1);
  for (int32_t s = 0; s < 12; ++s) chain[size_t(s)] = 1 << s;
  cases.push_back(chain);
  cases.push_back(equal2);
  for (std::vector<int32_t>& f : cases) {
    const int32_t n = int32_t(f.size());
    uint16_t nodes[16][2];
    vp6e_build_huffman_tree(nodes, f.data(), n);
    VP6HuffCode codes[12];
    vp6e_assign_huffman_codes(nodes, 0, codes, 0, 0);
    int16_t lookup[64];
    vp6e_build_huffman_lookup(nodes, lookup);
    check_against_codes(lookup, codes, n);
  }
  int16_t untouched[64] = {};
  vp6e_build_huffman_lookup(nullptr, untouched);  // ignored
  for (int16_t x : untouched) EXPECT_EQ(x, 0);
}

// The tables of one model built directly, for comparison.
void table_of(const uint8_t* probs, bool run, VP6HuffCode* out) {
  int32_t f[12];
  const int32_t n = run ? 9 : 12;
  if (run)
    vp6e_run_leaf_freqs(probs, f);
  else
    vp6e_token_leaf_freqs(probs, f);
  uint16_t nodes[16][2];
  vp6e_build_huffman_tree(nodes, f, n);
  vp6e_assign_huffman_codes(nodes, 0, out, 0, 0);
}

bool same(const VP6HuffCode* a, const VP6HuffCode* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (a[i].code != b[i].code || a[i].length != b[i].length) return false;
  return true;
}

TEST(HuffmanTables, EveryTableComesFromItsModel) {
  auto e = std::make_unique<VP6EncoderInstance>();
  std::mt19937 rng(99);
  auto fill = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
  };
  fill(&e->coeff.dc_probs[0][0], sizeof e->coeff.dc_probs);
  fill(&e->coeff.ac_probs[0][0][0][0], sizeof e->coeff.ac_probs);
  fill(&e->coeff.run_probs[0][0], sizeof e->coeff.run_probs);
  vp6e_build_huffman_tables(e.get());
  VP6HuffCode want[12];
  for (int plane = 0; plane < 2; ++plane) {
    table_of(e->coeff.dc_probs[plane], false, want);
    EXPECT_TRUE(same(e->huff.dc[plane], want, 12)) << "dc " << plane;
  }
  for (int model = 0; model < 2; ++model) {
    table_of(e->coeff.run_probs[model], true, want);
    EXPECT_TRUE(same(e->huff.run[model], want, 9)) << "run " << model;
  }
  // The AC tables are indexed context first; the model plane first.
  for (int ctx = 0; ctx < 3; ++ctx)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band) {
        table_of(e->coeff.ac_probs[plane][ctx][band], false, want);
        EXPECT_TRUE(same(e->huff.ac[ctx][plane][band], want, 12)) << ctx << " " << plane << " " << band;
      }
  // Every table is a complete prefix code: the Kraft sum is exactly 1.
  auto kraft = [](const VP6HuffCode* c, int32_t n) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += uint64_t(1) << (32 - c[i].length);
    return sum;
  };
  EXPECT_EQ(kraft(e->huff.dc[1], 12), uint64_t(1) << 32);
  EXPECT_EQ(kraft(e->huff.run[0], 9), uint64_t(1) << 32);
  EXPECT_EQ(kraft(e->huff.ac[2][1][5], 12), uint64_t(1) << 32);
}

}  // namespace
