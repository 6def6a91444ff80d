// The boolean decoder and the raw bit reader against the encoder's coders:
// everything written is read back exactly, the readers stop at the end of
// their data, and the edge cases of both.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vp6/decoder/vp6d_bool.h"
#include "vp6/encoder/vp6e_bool.h"

namespace {

// One coded item: a boolean at a probability, a literal of n bits, or a bit
// at one half.
struct Item {
  enum Kind { kBool, kLiteral, kHalf } kind;
  int32_t probability;  // kBool
  int32_t bits;         // kLiteral
  uint32_t value;
};

std::vector<Item> random_items(std::mt19937& rng, size_t count) {
  std::vector<Item> items;
  for (size_t i = 0; i < count; ++i) {
    Item it{};
    const uint32_t pick = rng() % 8;
    it.kind = pick < 5 ? Item::kBool : pick < 7 ? Item::kLiteral : Item::kHalf;
    // Skewed and extreme probabilities as much as plain ones.
    const uint32_t pk = rng() % 4;
    it.probability = pk == 0 ? 1 + int32_t(rng() % 3) : pk == 1 ? 253 + int32_t(rng() % 3) : 1 + int32_t(rng() % 255);
    it.bits = it.kind == Item::kLiteral ? 1 + int32_t(rng() % 16) : 1;
    const uint32_t r = rng();
    // Bits mostly follow the probability, so long runs of likely bits occur.
    if (it.kind == Item::kBool)
      it.value = (r % 256) >= uint32_t(it.probability) ? 1 : 0;
    else
      it.value = r & ((1u << it.bits) - 1);
    items.push_back(it);
  }
  return items;
}

std::vector<uint8_t> encode(const std::vector<Item>& items) {
  std::vector<uint8_t> buf(items.size() * 4 + 64);
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf.data(), uint32_t(buf.size()));
  for (const Item& it : items) {
    if (it.kind == Item::kBool)
      vp6e_bool_encode(&e, int(it.value), it.probability);
    else
      vp6e_encode_literal(&e, it.value, it.bits);  // the half-bits are literals of one bit
  }
  vp6e_bool_stop(&e);
  EXPECT_EQ(e.overflow, 0);
  buf.resize(e.pos);
  return buf;
}

TEST(BoolReader, ReadsBackWhatTheEncoderWroteAtRandomProbabilities) {
  std::mt19937 rng(20240611);
  for (const size_t count : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(30), size_t(300), size_t(20000)})
    for (int round = 0; round < 20; ++round) {
      const std::vector<Item> items = random_items(rng, count);
      // The partition in a buffer of exactly its size: any read past it is
      // caught by the sanitizer build.
      const std::vector<uint8_t> bytes = encode(items);
      const std::vector<uint8_t> exact(bytes);
      VP6BoolDecoder d;
      vp6_bool_decode_start(&d, exact.data(), uint32_t(exact.size()));
      for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        uint32_t got;
        if (it.kind == Item::kBool)
          got = uint32_t(vp6_bool_decode(&d, it.probability));
        else if (it.kind == Item::kLiteral)
          got = vp6_bool_decode_literal(&d, it.bits);
        else
          got = uint32_t(vp6_bool_decode_half(&d));
        ASSERT_EQ(got, it.value) << "item " << i << " of " << count << ", round " << round;
      }
      EXPECT_EQ(d.overrun, 0) << count;
    }
}

TEST(BoolReader, LiteralsFirstThenAnyProbability) {
  // A fresh decoder's first read at one half: the general step keeps the
  // state the encoder has, so a following bit at probability 1 or 255
  // still reads right.
  for (int32_t p : {1, 2, 127, 128, 129, 254, 255})
    for (uint32_t first = 0; first < 2; ++first)
      for (uint32_t second = 0; second < 2; ++second) {
        VP6BoolEncoder e{};
        std::vector<uint8_t> buf(16);
        vp6e_bool_start(&e, buf.data(), uint32_t(buf.size()));
        vp6e_encode_literal(&e, first, 1);
        vp6e_bool_encode(&e, int(second), p);
        vp6e_bool_encode(&e, 1, p);
        vp6e_bool_stop(&e);
        VP6BoolDecoder d;
        vp6_bool_decode_start(&d, buf.data(), e.pos);
        EXPECT_EQ(uint32_t(vp6_bool_decode_bit(&d)), first) << p;
        EXPECT_EQ(uint32_t(vp6_bool_decode(&d, p)), second) << p;
        EXPECT_EQ(vp6_bool_decode(&d, p), 1) << p;
      }
}

TEST(BoolReader, EdgeCases) {
  const uint8_t eighty[5] = {0x80, 0, 0, 0, 0};
  VP6BoolDecoder d;
  vp6_bool_decode_start(&d, eighty, 5);
  EXPECT_EQ(d.range, 255u);
  EXPECT_EQ(d.count, 8);
  EXPECT_EQ(d.pos, 4u);
  EXPECT_EQ(d.value, 0x80000000u);
  const int32_t want[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t b : want) EXPECT_EQ(vp6_bool_decode_half(&d), b);

  // Probability 255 with a window below 254 << 24: a 0, range 254, no shift.
  const uint8_t low[5] = {0xFD, 0xFF, 0xFF, 0xFF, 0};
  vp6_bool_decode_start(&d, low, 5);
  EXPECT_EQ(vp6_bool_decode(&d, 255), 0);
  EXPECT_EQ(d.range, 254u);
  EXPECT_EQ(d.count, 8);
  // Probability 1 with a window of at least 1 << 24: a 1, range 254, no shift.
  const uint8_t one[5] = {0x01, 0, 0, 0, 0};
  vp6_bool_decode_start(&d, one, 5);
  EXPECT_EQ(vp6_bool_decode(&d, 1), 1);
  EXPECT_EQ(d.range, 254u);
  EXPECT_EQ(d.count, 8);

  // A literal of no bits reads nothing.
  vp6_bool_decode_start(&d, eighty, 5);
  EXPECT_EQ(vp6_bool_decode_literal(&d, 0), 0u);
  EXPECT_EQ(vp6_bool_decode_literal(&d, -3), 0u);
  EXPECT_EQ(d.range, 255u);
  EXPECT_EQ(d.value, 0x80000000u);
}

TEST(BoolReader, StopsAtTheEndOfItsData) {
  // Starting on fewer than four bytes loads zeros for the rest and nothing
  // from memory; a decision that needs them sets the flag.
  const std::vector<uint8_t> two = {0xFF, 0xFF};
  VP6BoolDecoder d;
  vp6_bool_decode_start(&d, two.data(), 2);
  EXPECT_EQ(d.value, 0xFFFF0000u);
  for (int i = 0; i < 8; ++i) vp6_bool_decode_half(&d);  // the first byte's bits
  EXPECT_EQ(d.overrun, 0);
  for (int i = 0; i < 200; ++i) vp6_bool_decode(&d, 128);
  EXPECT_EQ(d.overrun, 1);

  vp6_bool_decode_start(&d, nullptr, 100);  // no data at all
  EXPECT_EQ(d.size, 0u);
  EXPECT_EQ(vp6_bool_decode(&d, 128), 0);
  EXPECT_EQ(d.overrun, 1);
  EXPECT_EQ(vp6_bool_decode_literal(&d, 32), 0u);

  // Every cut of a real partition: the decoder never reads past the cut,
  // and a cut that removes bytes the decisions need is reported.
  std::mt19937 rng(7);
  const std::vector<Item> items = random_items(rng, 200);
  const std::vector<uint8_t> bytes = encode(items);
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
    vp6_bool_decode_start(&d, part.data(), uint32_t(part.size()));
    bool right = true;
    for (const Item& it : items) {
      const uint32_t got = it.kind == Item::kBool ? uint32_t(vp6_bool_decode(&d, it.probability))
                                                  : vp6_bool_decode_literal(&d, it.kind == Item::kHalf ? 1 : it.bits);
      right = right && got == it.value;
    }
    if (cut == bytes.size()) {
      EXPECT_TRUE(right);
      EXPECT_EQ(d.overrun, 0);
    } else if (cut + 5 <= bytes.size()) {
      // Without the flush bytes the last decisions lack data.
      EXPECT_EQ(d.overrun, 1) << cut;
    }
    if (!d.overrun) {
      EXPECT_TRUE(right) << cut;
    }
  }
}

TEST(BitReader, ReadsBackWhatTheWriterWrote) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    const size_t count = rng() % 400;
    std::vector<std::pair<uint32_t, int32_t>> fields;
    std::vector<uint8_t> buf(count * 4 + 8);
    VP6BitWriter w{};
    vp6e_bits_start(&w, buf.data(), uint32_t(buf.size()));
    for (size_t i = 0; i < count; ++i) {
      const int32_t n = 1 + int32_t(rng() % 32);
      const uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1);
      vp6e_bits_put(&w, v, n);
      fields.push_back({v, n});
    }
    vp6e_bits_flush(&w);
    const std::vector<uint8_t> exact(buf.begin(), buf.begin() + w.pos);
    VP6BitReader r;
    vp6_bits_read_start(&r, exact.data(), uint32_t(exact.size()));
    for (size_t i = 0; i < fields.size(); ++i)
      ASSERT_EQ(vp6_bits_read(&r, fields[i].second), fields[i].first) << "field " << i << " round " << round;
    EXPECT_EQ(r.overrun, 0);
  }
}

TEST(BitReader, EdgeCases) {
  const uint8_t g[1] = {0x47};
  VP6BitReader r;
  vp6_bits_read_start(&r, g, 1);
  EXPECT_EQ(vp6_bits_read(&r, 1), 0u);
  EXPECT_EQ(vp6_bits_read(&r, 6), 35u);
  EXPECT_EQ(vp6_bits_read(&r, 1), 1u);
  EXPECT_EQ(r.overrun, 0);
  EXPECT_EQ(vp6_bits_read(&r, 1), 0u);  // past the one byte: a zero, reported
  EXPECT_EQ(r.overrun, 1);

  // Across the 32-bit boundary: three bits left join the top two of the next word.
  const uint8_t words[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0};
  vp6_bits_read_start(&r, words, 8);
  EXPECT_EQ(vp6_bits_read(&r, 29), (1u << 29) - 1);
  EXPECT_EQ(r.bits, 3);
  EXPECT_EQ(vp6_bits_read(&r, 5), 0x1Eu);  // 111 then 10
  EXPECT_EQ(r.pos, 8u);
  EXPECT_EQ(r.bits, 30);

  // 0 and 32 bits at once, and 32 bits with nothing left in the word: no
  // shift by 32 anywhere (the sanitizer build checks).
  vp6_bits_read_start(&r, words, 8);
  EXPECT_EQ(vp6_bits_read(&r, 0), 0u);
  EXPECT_EQ(vp6_bits_read(&r, 32), 0xFFFFFFFFu);
  EXPECT_EQ(r.bits, 0);
  EXPECT_EQ(vp6_bits_read(&r, 32), 0x80000000u);
  EXPECT_EQ(r.overrun, 0);
  EXPECT_EQ(vp6_bits_read(&r, 40), 0u);  // more than 32 reads 32, all past the end
  EXPECT_EQ(r.overrun, 1);

  vp6_bits_read_start(&r, nullptr, 5);
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(vp6_bits_read(&r, 8), 0u);
  EXPECT_EQ(r.overrun, 1);
}

}  // namespace
