/*
 * Checks how symbol frequencies become Huffman codes: one call builds a node array, a second walks
 * it from node 0 to give each symbol its code and length. Exact bit strings are pinned for equal
 * frequencies, where only the order of merging ties decides the codes. The last test covers the
 * step before, from model probabilities to leaf frequencies.
 */
#include <gtest/gtest.h>

#include <string>

#include "vp6/encoder/vp6e_internal.h"

namespace {

std::string bits(const VP6HuffCode& c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += char('0' + ((c.code >> i) & 1));
  return s;
}

TEST(Huffman, TwelveEqualFrequencies) {
  int32_t f[12];
  for (int32_t& x : f) x = 7;
  uint16_t nodes[16][2];
  VP6HuffCode codes[12];
  vp6e_build_huffman_tree(nodes, f, 12);
  vp6e_assign_huffman_codes(nodes, 0, codes, 0, 0);
  // clang-format off
  const char* expected[12] = {"001", "000", "011", "010", "1101", "1100",
                              "1111", "1110", "1001", "1000", "1011", "1010"};
  for (int s = 0; s < 12; ++s) EXPECT_EQ(bits(codes[s]), expected[s]) << s;
}

TEST(Huffman, ZeroFrequencyCountsAsOne) {
  int32_t f[3] = {0, 5, 0};
  // clang-format on
  uint16_t nodes[4][2];
  VP6HuffCode codes[3];
  vp6e_build_huffman_tree(nodes, f, 3);
  // The builder writes the raised counts back into the caller's array. The two ones merge first
  // into 2, then join the 5, giving lengths 2, 1 and 2.
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(f[2], 1);
  vp6e_assign_huffman_codes(nodes, 0, codes, 0, 0);
  EXPECT_EQ(codes[1].length, 1);
  EXPECT_EQ(codes[0].length, 2);
  EXPECT_EQ(codes[2].length, 2);
}

TEST(Huffman, LeafFrequenciesFollowTheTree) {
  uint8_t p[11];
  for (uint8_t& x : p) x = 128;
  int32_t f[12];
  vp6e_token_leaf_freqs(p, f);
  EXPECT_EQ(f[VP6_TOKEN_EOB], 64);
  EXPECT_EQ(f[VP6_TOKEN_ZERO], 63);
  EXPECT_EQ(f[VP6_TOKEN_ONE], 63);
  uint8_t r[14];
  for (uint8_t& x : r) x = 255;
  int32_t rf[9];
  vp6e_run_leaf_freqs(r, rf);
  EXPECT_EQ(rf[0], 253);  // almost always a run of one
  EXPECT_EQ(rf[8], 0);
}

}  // namespace
