// A table that decodes up to six bits of a Huffman code in one step: the
// node it leads to and how many bits that took.
#include "vp6/decoder/vp6e_huffman_lookup.h"

void vp6e_build_huffman_lookup(const uint16_t nodes[][2], int16_t lookup[64]) {
  if (!nodes || !lookup) return;
  for (uint32_t v = 0; v < 64; ++v) {
    uint32_t node = 0, depth = 0;
    while (depth < 6 && (node & 1) == 0) {
      node = nodes[node >> 1][(v >> depth) & 1];
      ++depth;
    }
    lookup[v] = int16_t(uint16_t((depth << 13) | node));
  }
}
