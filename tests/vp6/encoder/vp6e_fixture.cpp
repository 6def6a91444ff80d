/*
 * Drives the encoder one frame at a time with the quantiser and macroblock modes chosen by the
 * caller, and collects the results as a stream that can be checked by decoding it. Key and inter
 * frames take the same path: begin the frame, set its type and flags, load the input, fix the
 * quantiser, set up, then finish. They share one encoder instance, so each frame builds on the
 * state left by the one before. The recorder keeps coded frames and cropped reconstructions side
 * by side, and its check returns frame hashes of both for the caller to compare.
 */
#include "tests/vp6/encoder/vp6e_fixture.h"

#include <errno.h>

#include <cstring>

namespace vp6test {

Fixture::Fixture(const FixtureOptions& o) : o_(o) {
  vp6e_global_init();
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width goes in the upper 16 bits and height in the lower: 176 x 144 gives 0x00B00090.
  c.frame_size = (o.width << 16) | o.height;
  c.profile = o.profile;
  c.prefilter_level = o.prefilter;
  c.fixed_scan_order = o.fixed_scan_order;
  c.fixed_quantiser = 1;
  c.quality = 63 - 32;
  if (!vp6e_start_encoder(&e_, &c)) e_ = nullptr;
  if (e_) {
    e_->huffman_override = o.huffman;
    // The test chooses every quantiser: no bounds for the re-coding loop to
    // act on (no buffer model, a target no frame reaches).
    e_->rc.buffer_model = 0;
  }
  // The capacity is asked for whole macroblocks, so 40 x 30 counts as 48 x 32.
  out_.resize(vp6e_frame_capacity((o.width + 15) & ~15, (o.height + 15) & ~15) + 4096);
}

Fixture::~Fixture() { vp6e_stop_encoder(&e_); }

namespace {

void set_q(VP6EncoderInstance* e, int32_t q) {
  e->quant->index = q;
  vp6e_update_quantizer(e->quant);
}

}  // namespace

// If the frame cannot begin, the status is returned at once and frame_ still holds the previous
// frame's bytes.
int32_t Fixture::key(Picture& source, int32_t q) {
  VP6InputImage img = source.image();
  const int32_t begun = vp6e_begin_frame(e_, &img, out_.data(), uint32_t(out_.size()));
  if (begun != VP6E_OK) return begun;
  e_->first_frame = 0;
  e_->forced_key = 0;
  e_->frame_type = 0;
  e_->golden_refresh = 1;
  vp6e_load_input_frame(e_, 1);
  e_->width_flag = e_->coded_width >= 480;
  e_->inter_error = e_->intra_error = vp6e_key_frame_error(e_);
  set_q(e_, q);
  e_->rc.frame_target = 1 << 29;
  vp6e_setup_frame(e_);
  return finish();
}

int32_t Fixture::inter(Picture& source, int32_t q, const ModePlan& plan, bool golden_refresh) {
  VP6InputImage img = source.image();
  const int32_t begun = vp6e_begin_frame(e_, &img, out_.data(), uint32_t(out_.size()));
  if (begun != VP6E_OK) return begun;
  e_->frame_type = 1;
  e_->golden_refresh = golden_refresh ? 1 : 0;
  // The hook runs after the type and golden flag are set, so it can override them, and before the
  // input is loaded. The count starts at 1 and advances only when a hook is installed.
  if (o_.tweak) o_.tweak(e_, ++inter_frames_);
  vp6e_load_input_frame(e_, 0);
  vp6e_reset_decision_stats(e_);
  for (int32_t row = 0; row < e_->mb_rows; ++row)
    for (int32_t col = 0; col < e_->mb_cols; ++col) {
      const MbChoice c = plan(row, col);
      VP6MbInfo& info = e_->mb_info[vp6e_grid_pos(e_, row, col)];
      // Clears the low 20 bits of the four block words for every mode and keeps the upper 12; only
      // a four-vector choice then sets the blocks.
      for (int b = 0; b < 4; ++b) info.word[b + 1] &= ~0xFFFFFu;
      if (c.mode == VP6_MODE_FOUR_MV)
        for (int b = 0; b < 4; ++b) vp6_set_block(info, b, c.block_mode[b], c.block_mv[b]);
      vp6e_record_mb_choice(e_, row, col, c.mode, c.mv, vp6e_mode_cost(e_, row, col, c.mode));
    }
  set_q(e_, q);
  e_->rc.frame_target = 1 << 29;
  vp6e_setup_frame(e_);
  return finish();
}

int32_t Fixture::finish() {
  int32_t key = 0;
  const int32_t n = vp6e_end_frame(e_, &key);
  // A zero or negative result leaves frame_ empty, while the caller still gets the value itself.
  frame_.assign(out_.begin(), out_.begin() + (n > 0 ? n : 0));
  return n;
}

Picture Fixture::reconstruction() const { return Picture::from_frame(*e_->last, e_->coded_width, e_->coded_height); }

StreamRecorder::StreamRecorder(const std::string& name, int32_t width, int32_t height, int32_t coded_width,
                               int32_t coded_height)
    : name_(name),
      width_(width),
      height_(height),
      coded_width_(coded_width),
      coded_height_(coded_height),
      flv_(width, height, false) {}

void StreamRecorder::add(const std::vector<uint8_t>& frame, bool key, const Picture& reconstruction) {
  flv_.add(frame.data(), frame.size(), key);
  // The decoder shows the picture size that the FLV tag gives: the coded
  // picture without the rounding margin.
  reconstruction.crop(width_, height_).append_to(raw_);
}

namespace {

// One folder per test program under the fixture's own: the suites of several
// programs record streams of the same names at the same time.
std::string recorder_path(const std::string& name) {
  return output_path_in((std::string(BRISK_TEST_OUTPUT_DIR) + "/" + program_invocation_short_name).c_str(), name);
}

}  // namespace

StreamCheck StreamRecorder::check() const {
  StreamCheck c;
  c.flv = recorder_path(name_ + ".flv");
  c.raw = recorder_path(name_ + ".recon.yuv");
  flv_.save(c.flv);
  write_file(c.raw, raw_);
  c.decoded = decode_framemd5(c.flv);
  c.ours = raw_framemd5(c.raw, width_, height_);
  return c;
}

}  // namespace vp6test
