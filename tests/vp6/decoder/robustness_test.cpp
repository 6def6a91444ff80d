// Every reader fed truncated and random frames: no read outside the data (the
// sanitizer build checks each one in a buffer of exactly its size), no hang,
// and a truncation that removes data the header needs is reported.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/vp6/decoder/decoder_support.h"

namespace vp6dtest {
namespace {

// Everything the readers can take from one frame: the header, and for an
// inter frame the model updates and every macroblock's mode and vectors (in
// frames of one partition the coefficient model comes first, so those are
// read from whatever follows).  *header_overrun: a reader ran out in the
// header.
int32_t read_all(Decoder& dec, const std::vector<uint8_t>& frame, bool* header_overrun = nullptr) {
  const int32_t ok = dec.header(frame);
  if (header_overrun) *header_overrun = dec->header_reader.overrun || dec->bool_decoder.overrun;
  if (ok != 1) return ok;
  if (dec->frame_type == 0) {
    vp6_decoder_key_frame_models(dec.get());
    return ok;
  }
  vp6_decode_mode_probs(dec.get());
  vp6_decode_mv_probs(dec.get());
  dec.get()->previous_mode = 0;
  for (int32_t r = 0; r < dec->mb_rows; ++r)
    for (int32_t c = 0; c < dec->mb_cols; ++c) EXPECT_EQ(vp6_decode_mb_mode_mv(dec.get(), r, c), 1);
  return ok;
}

std::vector<WrittenFrame> sample_frames() {
  std::vector<WrittenFrame> all;
  StreamOptions o;
  o.frames = 4;
  for (int32_t profile : {0, 4}) {
    o.profile = profile;
    for (WrittenFrame& f : coded_stream(o)) all.push_back(std::move(f));
  }
  return all;
}

TEST(Robustness, TruncatedFramesAtATableOfLengths) {
  const std::vector<WrittenFrame> frames = sample_frames();
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i < frames.size(); ++i) {
    const WrittenFrame& w = frames[i];
    const size_t n = w.bytes.size();
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 24, n / 4, n / 2, n - 6, n - 5, n - 1, n};
    for (size_t len : lengths) {
      if (len > n) continue;
      Decoder dec;
      // An inter frame needs the size its key frame gave.
      if (!w.key) {
        ASSERT_EQ(dec.header(frames[i - i % 4].bytes), 1);
      }
      const std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + ptrdiff_t(len));
      bool overrun = false;
      const int32_t ok = read_all(dec, cut, &overrun);
      const std::string what =
          "frame " + std::to_string(i) + " cut at " + std::to_string(len) + " of " + std::to_string(n);
      if (len == n) {
        EXPECT_EQ(ok, 1) << what;
        EXPECT_FALSE(overrun) << what;
      }
      // A raw header cut short is refused and reported.
      const size_t raw = w.key ? (w.two ? 4 : 2) : (w.two ? 3 : 1);
      if (len < raw) {
        EXPECT_EQ(ok, 0) << what;
        EXPECT_TRUE(overrun) << what;
      }
      EXPECT_EQ(ok == 0, overrun) << what;
    }
  }
}

TEST(Robustness, RandomFrames) {
  std::mt19937 rng(555);
  const std::vector<WrittenFrame> frames = sample_frames();
  ASSERT_FALSE(frames.empty());
  std::unique_ptr<Decoder> fresh;
  for (int round = 0; round < 3000; ++round) {
    // One instance carries its state through a few hundred frames.
    if (round % 300 == 0) fresh = std::make_unique<Decoder>();
    Decoder& dec = *fresh;
    dec.get()->max_macroblocks = 64;
    // Start from a real key frame half of the time, so inter frames get read.
    if (round % 2) dec.header(frames[0].bytes);
    std::vector<uint8_t> data(rng() % 96);
    for (uint8_t& b : data) b = uint8_t(rng());
    // Real frames with bytes flipped, as often as pure noise.
    if (round % 3 == 0) {
      data = frames[size_t(rng()) % frames.size()].bytes;
      for (int k = 0; k < 4; ++k) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
      data.resize(rng() % (data.size() + 1));
    }
    read_all(dec, data);
  }
}

TEST(Robustness, HostileSizesAndOffsets) {
  // A key frame that asks for 255 x 255 macroblocks is refused by a bounded
  // instance before anything is allocated.
  Decoder dec;
  dec.get()->max_macroblocks = 40 * 40;
  EXPECT_EQ(dec.header(key_header(255, 255, 255, 255, 0, 6, 0, 0)), 0);
  EXPECT_EQ(dec->last, nullptr);
  // The display size is allocated for too (the input-size frame).
  EXPECT_EQ(dec.header(key_header(2, 2, 255, 255, 0, 6, 0, 0)), 0);
  EXPECT_EQ(dec->last, nullptr);
  EXPECT_EQ(dec.header(key_header(2, 2, 40, 40, 0, 6, 0, 0)), 1);
  // A second-partition offset that points into the raw header leaves the
  // first partition empty: a zero read is reported, nothing read past it.
  std::vector<uint8_t> f = key_header(2, 2, 2, 2, 0, 6, 0, 0);
  f[2] = 0;
  f[3] = 1;
  EXPECT_EQ(dec.header(f), 0);
  EXPECT_EQ(dec->bool_decoder.size, 0u);
  EXPECT_EQ(dec->bool_decoder.overrun, 1);
  // An offset past the end bounds the partition by the frame.
  f = key_header(2, 2, 2, 2, 0, 6, 0, 0);
  f[2] = 0xFF;
  f[3] = 0xFF;
  EXPECT_EQ(dec.header(f), 1);
  EXPECT_EQ(dec->bool_decoder.size, f.size() - 4);
}

}  // namespace
}  // namespace vp6dtest
