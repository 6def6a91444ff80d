// The 6-bit decoding lookup of a Huffman token tree.
#pragma once

#include <cstdint>

// For every 6-bit value v, walks the tree (the node array of
// vp6e_build_huffman_tree: node 0 the root, 2i + 1 leaf i, 2k internal node
// k) from the root, taking bit 0 of v at the root, bit 1 below it and so on
// (0 left, 1 right), and stops at a leaf or after six bits.  lookup[v] holds
// (depth << 13) | the node number reached, as a 16-bit pattern: depths of 4
// and more set the sign bit, so readers take the entry as uint16_t.  Nothing
// for a null tree or table.
void vp6e_build_huffman_lookup(const uint16_t nodes[][2], int16_t lookup[64]);
