/*
 * Encodes short streams, records what a frame's header should say, and checks a decoder's state
 * against that record. coded_stream drives the encoder fixture over moving pictures and has
 * written take the record once a frame is packed, before the next one changes the instance.
 * key_header does without the fixture and builds a lone header from a bare instance. A suite
 * passes the recorded bytes to Decoder::header, then calls expect_header_read with the same record
 * before it reads any models.
 */
#include "tests/vp6/decoder/decoder_support.h"

#include <gtest/gtest.h>

#include "tests/vp6/encoder/vp6e_fixture.h"

namespace vp6dtest {

// The frame is read in place: expect_header_read finds the bool decoder's buffer inside it, so the
// bytes must outlive later reads from this decoder.
int32_t Decoder::header(const uint8_t* frame, size_t size) {
  vp6_bits_read_start(&d_->header_reader, frame, uint32_t(size));
  return vp6_decode_frame_header(d_);
}

WrittenFrame written(const VP6EncoderInstance* e, const uint8_t* bytes, size_t size) {
  WrittenFrame w;
  w.bytes.assign(bytes, bytes + size);
  w.key = e->frame_type == 0;
  w.q = e->quant->index;
  // Profile 0 counts as two partitions even with the flag off.
  w.two = e->force_two_partitions != 0 || e->profile == 0;
  w.huffman = e->huffman_tokens != 0;
  w.golden_refresh = -1;  // the frame loop clears it once the frame is done
  w.version = e->version;
  w.profile = e->profile;
  w.loop_filter_mode = e->loop_filter_mode;
  w.filter_mode = e->filter_mode;
  w.filter_mv_shift = e->filter_mv_shift;
  w.filter_selection = e->filter_selection;
  w.filter_threshold = e->filter_threshold;
  w.mb_rows = e->mb_rows;
  w.mb_cols = e->mb_cols;
  // The display size in macroblocks, as the key-frame header gives it.
  if ((e->scale_h_den > 1 || e->scale_v_den > 1) && !e->cfg.auto_resize && !e->control_scaling) {
    // Multiplying first keeps the fraction: 384 lines at 5 over 4 give 1920 / 4 = 480, so 30
    // macroblocks.
    w.display_rows = int32_t((e->scale_v_den * uint32_t(e->input_height) / e->scale_v_num) >> 4);
    w.display_cols = int32_t((e->scale_h_den * uint32_t(e->input_width) / e->scale_h_num) >> 4);
  } else {
    w.display_rows = e->input_height >> 4;
    w.display_cols = e->input_width >> 4;
  }
  w.scaling_mode = e->scaling_mode;
  // Copies, so that coding the next frame cannot change what this record holds.
  w.modes = e->mode_model;
  w.mvs = e->mv_model;
  return w;
}

// Needs the decoder that has just read w.bytes itself, not a copy of them, because the partition
// start is compared as a pointer.
void expect_header_read(VP6EncoderInstance* d, const WrittenFrame& w, const std::string& what) {
  EXPECT_EQ(d->frame_type, w.key ? 0 : 1) << what;
  EXPECT_EQ(d->quant->index, w.q) << what;
  EXPECT_EQ(d->quant->built_index, w.q) << what;
  EXPECT_EQ(d->force_two_partitions, w.two) << what;
  EXPECT_EQ(d->huffman_tokens, w.huffman) << what;
  EXPECT_EQ(d->version, w.version) << what;
  EXPECT_EQ(d->profile, w.profile) << what;
  EXPECT_EQ(d->mb_rows, w.mb_rows) << what;
  EXPECT_EQ(d->mb_cols, w.mb_cols) << what;
  EXPECT_EQ(d->input_height, 16 * w.display_rows) << what;
  EXPECT_EQ(d->input_width, 16 * w.display_cols) << what;
  if (w.key) {
    EXPECT_EQ(d->scaling_mode, w.scaling_mode) << what;
  }
  if (!w.key && w.golden_refresh >= 0) {
    EXPECT_EQ(d->golden_refresh, w.golden_refresh) << what;
  }
  if (w.profile != 0) {
    if (!w.key) {
      EXPECT_EQ(d->loop_filter_mode, w.loop_filter_mode) << what;
    }
    EXPECT_EQ(d->filter_mode, w.filter_mode) << what;
    // Up to version 7 the selection is not sent and the decoder is expected to hold 16.
    EXPECT_EQ(d->filter_selection, w.version > 7 ? w.filter_selection : 16) << what;
    if (w.filter_mode == 2) {
      EXPECT_EQ(d->filter_threshold, w.filter_threshold) << what;
      EXPECT_EQ(d->filter_mv_shift, w.filter_mv_shift) << what;
    }
  }
  // The first partition starts right after the raw header and ends where
  // the second one begins.
  const uint32_t first = w.key ? (w.two ? 4 : 2) : (w.two ? 3 : 1);
  EXPECT_EQ(d->bool_decoder.buffer, w.bytes.data() + first) << what;
  if (w.two) {
    // The two bytes before the first partition hold the second one's offset, high byte first and
    // counted from the frame start: 0x01 0x2C is 300, which leaves 296 bytes after a 4-byte raw
    // header.
    EXPECT_EQ(uint32_t(d->second_partition_offset), uint32_t(w.bytes[first - 2]) << 8 | w.bytes[first - 1]) << what;
    EXPECT_EQ(d->bool_decoder.size, uint32_t(d->second_partition_offset) - first) << what;
  } else {
    EXPECT_EQ(d->bool_decoder.size, w.bytes.size() - first) << what;
  }
  EXPECT_EQ(d->header_reader.overrun, 0) << what;
  EXPECT_EQ(d->bool_decoder.overrun, 0) << what;
}

std::vector<uint8_t> key_header(int32_t rows, int32_t cols, int32_t display_rows, int32_t display_cols, int32_t profile,
                                int32_t version, uint8_t filter_mode, int32_t threshold) {
  VP6EncoderInstance e{};
  VP6QuantizerTables q{};
  q.index = 17;
  e.quant = &q;
  e.frame_type = 0;
  e.profile = uint8_t(profile);
  e.version = uint8_t(version);
  e.mb_rows = rows;
  e.mb_cols = cols;
  e.input_height = display_rows * 16;
  e.input_width = display_cols * 16;
  e.scale_h_den = e.scale_h_num = e.scale_v_den = e.scale_v_num = 1;
  e.scaling_mode = 2;
  e.filter_mode = filter_mode;
  e.filter_threshold = threshold;
  e.filter_mv_shift = 5;
  e.filter_selection = 9;
  e.force_two_partitions = 1;
  std::vector<uint8_t> out(64);
  // Four raw bytes, then the first partition: the key-frame layout with two partitions that
  // expect_header_read also assumes.
  vp6e_bits_start(&e.header_writer, out.data(), 4);
  vp6e_bool_start(&e.bool1, out.data() + 4, 60);
  vp6e_write_frame_header(&e);
  vp6e_bool_stop(&e.bool1);
  // The offset goes in after the bool coder has stopped, since its length is not final until then.
  // It equals the size of the returned frame, so the second partition is empty.
  vp6e_bits_put(&e.header_writer, e.bool1.pos + 4, 16);
  vp6e_bits_flush(&e.header_writer);
  out.resize(4 + e.bool1.pos);
  return out;
}

namespace {

// Vectors of every length class of the vector syntax, up to the 8-bit extremes.
// clang-format off
const VP6MotionVector kVectors[] = {{0, 0},  {1, -3},   {-5, 7},   {7, 0},    {8, -8},     {-9, 15},
                                    {16, 17}, {-31, 33}, {63, -65}, {100, -99}, {127, -128}, {-128, 127}};
constexpr int kVectorCount = int(sizeof kVectors / sizeof kVectors[0]);

// Depends on position and frame number alone, so a stream comes out the same on each run. In frame
// 2 the modes of the first row start 0, 1, 1, 1, 2.
vp6test::MbChoice every_mode(int32_t row, int32_t col, int32_t frame, int32_t cols) {
  vp6test::MbChoice c;
  const int32_t k = row * cols + col + frame;
  // Runs of the same mode now and then, so "same as before" is coded too.
  c.mode = uint32_t((k / (1 + frame % 3)) % 10);
  // 7 shares no factor with the 12 vectors, so neighbours along a row step through the whole
  // table: 0, 7, 2, 9 and so on.
  c.mv = kVectors[(k * 7 + row) % kVectorCount];
  static const uint32_t kBlockModes[4] = {0, 2, 3, 4};
  // clang-format on
  for (int b = 0; b < 4; ++b) {
    c.block_mode[b] = kBlockModes[(k + b) % 4];
    // The four blocks get different vectors: for k = 0, entries 5, 8, 11 and 2.
    c.block_mv[b] = kVectors[(k + 3 * b + 5) % kVectorCount];
  }
  return c;
}

// New loop-filter and prediction-filter settings in some inter frames (the
// prediction filter's only up from version 8, which sends them).
void new_filter_settings(VP6EncoderInstance* e, int32_t f) {
  if (f % 3 == 0) return;
  e->loop_filter_mode = uint8_t(f % 4 == 1 ? 0 : 2);
  if (e->version <= 7) return;
  // Multiples of 3 have returned above, so this sets mode 1 or 2, never 0.
  e->filter_mode = uint8_t(f % 3);
  e->filter_threshold = (f * 5) % 32;
  e->filter_mv_shift = uint8_t(f % 8);
  e->filter_selection = uint8_t(f % 16);
}

}  // namespace

std::vector<WrittenFrame> coded_stream(const StreamOptions& o) {
  vp6test::FixtureOptions fo;
  fo.width = o.width;
  fo.height = o.height;
  fo.profile = o.profile;
  fo.huffman = o.huffman;
  fo.fixed_scan_order = o.fixed_scan_order;
  if (o.vary_filters) fo.tweak = new_filter_settings;
  vp6test::Fixture fx(fo);
  std::vector<WrittenFrame> frames;
  if (!fx.ok()) return frames;
  for (int32_t f = 0; f < o.frames; ++f) {
    vp6test::Picture p = vp6test::moving_picture(o.width, o.height, f);
    // The second key frame, at 4, makes the decoder go from inter frames back to a key frame in
    // the same stream.
    const bool key = f == 0 || f == 4;
    // The quantiser moves on with each frame and wraps below 64: from 40 it runs 40, 47, 54, 61,
    // 4.
    const int32_t q = (o.q + 7 * f) % 64;
    auto plan = [&](int32_t r, int32_t c) { return every_mode(r, c, f, fx.instance()->mb_cols); };
    const int32_t n = key ? fx.key(p, q) : fx.inter(p, q, plan, f % 3 == 2);
    // A failed frame drops the whole stream, and callers see an empty vector, as they do when the
    // fixture does not start.
    if (n <= 0) return {};
    frames.push_back(written(fx.instance(), fx.frame().data(), fx.frame().size()));
    // The same condition that was passed to fx.inter; key frames keep -1, which the comparison
    // skips.
    if (!key) frames.back().golden_refresh = f % 3 == 2;
  }
  return frames;
}

}  // namespace vp6dtest
