/*
 * Exercises a boolean arithmetic encoder and a plain bit writer through their full call order:
 * start on a buffer with a stated capacity, put bits, then stop or flush before the bytes are
 * examined. Round trips feed the bytes to a local reader that must be given the same probabilities
 * in the same order as the encoder. Other tests compare the encoder state between two ways of
 * coding the same bits, or fill the buffer with a marker to show which bytes were written.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vp6/encoder/vp6e_bool.h"

namespace {

// A boolean decoder written from the coder's arithmetic, to read back what
// the encoder wrote.
class BoolReader {
 public:
  BoolReader(const uint8_t* p, size_t n) : p_(p), n_(n) { value_ = (next() << 8) | next(); }
  int read(int prob) {
    // With range 255 and prob 128 the split is 1 + (254 * 128 >> 8) = 128. For prob 0 to 255 and a
    // range of at least 128 it stays between 1 and range - 1, so neither bit value can leave an
    // empty range.
    const uint32_t split = 1 + (((range_ - 1) * uint32_t(prob)) >> 8);
    const uint32_t big = split << 8;
    int bit;
    if (value_ >= big) {
      bit = 1;
      range_ -= split;
      value_ -= big;
    } else {
      bit = 0;
      range_ = split;
    }
    // Doubles range until it is at least 128 again. Eight shifts leave the low byte of value_
    // zero, which is why the next input byte can simply be ORed in.
    while (range_ < 128) {
      value_ <<= 1;
      range_ <<= 1;
      if (++bits_ == 8) {
        bits_ = 0;
        value_ |= next();
      }
    }
    return bit;
  }

 private:
  // Reads past the end give zeros, because the reader looks ahead of the bit it is decoding.
  uint32_t next() { return pos_ < n_ ? p_[pos_++] : 0; }
  const uint8_t* p_;
  size_t n_, pos_ = 0;
  uint32_t value_ = 0, range_ = 255;
  int bits_ = 0;
};

TEST(BoolEncoder, EmptyPartitionIsFiveZeroBytes) {
  uint8_t buf[8];
  // The 0xAA fill separates zeros that stop wrote from bytes it left alone.
  std::fill(std::begin(buf), std::end(buf), 0xAA);
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf, sizeof buf);
  vp6e_bool_stop(&e);
  EXPECT_EQ(e.pos, 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[5], 0xAA);
}

TEST(BoolEncoder, LiteralAtHalfProbabilityIsTheBitsThemselves) {
  uint8_t buf[16] = {};
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf, sizeof buf);
  // The first bit is the only one: a top byte of 0x80 just reaches the split of 128, and the seven
  // zeros after it add nothing.
  vp6e_encode_literal(&e, 0x80, 8);
  vp6e_bool_stop(&e);
  EXPECT_EQ(buf[0], 0x80);
}

TEST(BoolEncoder, RoundTripsRandomBitsAtEveryProbability) {
  std::mt19937 rng(7);
  std::vector<std::pair<int, int>> bits;
  for (int i = 0; i < 200000; ++i) {
    // The bit is 0 in p cases of 256, so p = 0 gives only ones and p = 255 gives a one in a single
    // case of 256.
    const int p = int(rng() % 256);
    // Skewed bits, so runs of 0xFF output bytes and carries happen.
    const int b = int(rng() % 256) >= p ? 1 : 0;
    bits.emplace_back(b, p);
  }
  // Allows two output bits for each coded bit, plus slack; the overflow check below confirms it
  // was enough.
  std::vector<uint8_t> buf(bits.size() / 4 + 64);
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf.data(), uint32_t(buf.size()));
  for (auto [b, p] : bits) vp6e_bool_encode(&e, b, p);
  vp6e_bool_stop(&e);
  ASSERT_FALSE(e.overflow);
  EXPECT_EQ(buf[e.pos - 1], 0);
  BoolReader r(buf.data(), e.pos);
  // Stops at the first mismatch, since a wrong bit puts the reader out of step for the rest.
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(r.read(bits[i].second), bits[i].first) << i;
}

TEST(BoolEncoder, CarryRunsThroughFFBytes) {
  // Even bits give random bytes: 0xFF bytes appear, and carries run through them.
  std::vector<uint8_t> buf(65536);
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf.data(), uint32_t(buf.size()));
  std::vector<int> bits;
  std::mt19937 rng(3);
  for (int i = 0; i < 400000; ++i) bits.push_back(int(rng() & 1));
  for (int b : bits) vp6e_bool_encode(&e, b, 128);
  vp6e_bool_stop(&e);
  int ff_runs = 0;
  // Counts neighbouring 0xFF pairs, to prove that this seed really produces the runs the test is
  // about.
  for (uint32_t i = 1; i < e.pos; ++i) ff_runs += buf[i] == 0xFF && buf[i - 1] == 0xFF;
  EXPECT_GT(ff_runs, 0);
  BoolReader r(buf.data(), e.pos);
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(r.read(128), bits[i]) << i;
}

// Runs of zeros coded at once give the bytes of one bit at a time: long
// shifts across several bytes (probability 1), carries into 0xFF runs from
// the ones between, and the capacity limit.
TEST(BoolEncoder, ZeroRunsMatchSingleBits) {
  std::mt19937 rng(11);
  for (const uint32_t capacity : {65536u, 40u}) {
    // Both buffers extend past either capacity with the same fill, so the final comparison also
    // covers bytes beyond the limit.
    std::vector<uint8_t> one(65536 + 16, 0x5A), run(65536 + 16, 0x5A);
    VP6BoolEncoder a{}, b{};
    vp6e_bool_start(&a, one.data(), capacity);
    vp6e_bool_start(&b, run.data(), capacity);
    // A quarter of the draws are 1 or 255. A zero at probability 1 shrinks range to 1 and needs
    // seven shifts, so three in a row need 21.
    auto prob = [&] { return rng() % 4 == 0 ? int(rng() % 2 ? 1 : 255) : int(1 + rng() % 255); };
    for (int i = 0; i < 20000; ++i) {
      if (rng() % 3 == 0) {
        const int bit = int(rng() & 1), p = prob();
        vp6e_bool_put(&a, bit, p);
        vp6e_bool_put(&b, bit, p);
      } else if (rng() % 2) {
        const int p0 = prob(), p1 = prob();
        vp6e_bool_put(&a, 0, p0);
        vp6e_bool_put(&a, 0, p1);
        vp6e_bool_put_zeros(&b, {p0, p1});
      } else {
        const int p0 = prob(), p1 = prob(), p2 = prob();
        vp6e_bool_put(&a, 0, p0);
        vp6e_bool_put(&a, 0, p1);
        vp6e_bool_put(&a, 0, p2);
        vp6e_bool_put_zeros(&b, {p0, p1, p2});
      }
      // Comparing the state after each step names the step that diverged, which the final bytes
      // could not.
      ASSERT_EQ(a.low, b.low) << i;
      ASSERT_EQ(a.range, b.range) << i;
      ASSERT_EQ(a.count, b.count) << i;
      ASSERT_EQ(a.pos, b.pos) << i;
    }
    vp6e_bool_stop(&a);
    vp6e_bool_stop(&b);
    EXPECT_EQ(a.overflow, b.overflow);
    EXPECT_EQ(a.overflow != 0, capacity == 40u);
    EXPECT_EQ(one, run) << capacity;
  }
}

TEST(BoolEncoder, NeverWritesPastItsCapacity) {
  uint8_t buf[40];
  std::fill(std::begin(buf), std::end(buf), 0x5A);
  VP6BoolEncoder e{};
  vp6e_bool_start(&e, buf, 32);
  for (int i = 0; i < 1000; ++i) vp6e_bool_encode(&e, i & 1, 128);
  vp6e_bool_stop(&e);
  EXPECT_TRUE(e.overflow);
  // pos keeps counting after the buffer is full, so it is not the stored length once overflow is
  // set.
  EXPECT_GT(e.pos, 32u);
  for (int i = 32; i < 40; ++i) EXPECT_EQ(buf[i], 0x5A);
}

TEST(BoolEncoder, CostMode) {
  // Costs are in 1/256 bit: a chance of 16 in 256 is four bits, 4 * 256 - 1 = 1023.
  EXPECT_EQ(VP6BitCost[2], 1791);
  EXPECT_EQ(VP6BitCost[16], 1023);
  EXPECT_EQ(VP6BitCost[64], 511);
  EXPECT_EQ(VP6BitCost[128], 255);
  EXPECT_EQ(VP6BitCost[192], 105);
  EXPECT_EQ(VP6BitCost[240], 22);
  EXPECT_EQ(VP6BitCost[254], 1);
  EXPECT_EQ(VP6BitCost[0], 2047);
  EXPECT_EQ(VP6BitCost[255], 1);
  VP6BoolEncoder e{};
  uint8_t buf[8] = {};
  vp6e_bool_start(&e, buf, sizeof buf);
  e.cost_mode = 1;
  e.cost = 0;
  // The unlikely one adds 2047 and the likely zero below adds 1, while pos stays 0 because nothing
  // is written.
  vp6e_bool_write_or_cost(&e, 1, 255);
  EXPECT_EQ(e.cost, 2047u);
  vp6e_bool_write_or_cost(&e, 0, 255);
  EXPECT_EQ(e.cost, 2048u);
  EXPECT_EQ(e.pos, 0u);
}

TEST(BitWriter, ThirtyTwoBitsWaitForTheFlush) {
  uint8_t buf[16] = {};
  VP6BitWriter w{};
  vp6e_bits_start(&w, buf, sizeof buf);
  vp6e_bits_put(&w, 0xDEADBEEF, 32);
  EXPECT_EQ(w.pos, 0u);
  // A further 32 bits with no free bit left: the first word goes out whole.
  vp6e_bits_put(&w, 0x01234567, 32);
  EXPECT_EQ(w.pos, 4u);
  vp6e_bits_flush(&w);
  EXPECT_EQ(w.pos, 8u);
  const uint8_t expected[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
  EXPECT_TRUE(std::equal(expected, expected + 8, buf));
}

TEST(BitWriter, PartialBytePaddedWithZeros) {
  uint8_t buf[16] = {};
  VP6BitWriter w{};
  vp6e_bits_start(&w, buf, sizeof buf);
  vp6e_bits_put(&w, 1, 1);
  vp6e_bits_put(&w, 0x5, 3);
  vp6e_bits_put(&w, 0x1FF, 9);
  // 13 bits are pending, so the flush adds three zero bits to complete the second byte.
  vp6e_bits_flush(&w);
  EXPECT_EQ(w.pos, 2u);
  EXPECT_EQ(buf[0], 0xDF);  // 1 101 1111
  EXPECT_EQ(buf[1], 0xF8);  // 11111 000
}

TEST(BitWriter, NeverWritesPastItsCapacity) {
  uint8_t buf[12];
  std::fill(std::begin(buf), std::end(buf), 0x5A);
  VP6BitWriter w{};
  vp6e_bits_start(&w, buf, 8);
  for (int i = 0; i < 10; ++i) vp6e_bits_put(&w, 0xFFFFFFFF, 32);
  vp6e_bits_flush(&w);
  EXPECT_TRUE(w.overflow);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(buf[i], 0x5A);
}

}  // namespace
