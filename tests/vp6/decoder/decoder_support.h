// Test support for the decoder-side suites: decoder instances, what the
// encoder wrote into a frame (taken from its instance after the frame), real
// streams from our encoder, and frame pictures for the post-processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vp6/decoder/vp6d.h"
#include "vp6/encoder/vp6e_internal.h"

namespace vp6dtest {

// A decoder instance for the length of a test.
class Decoder {
 public:
  Decoder() : d_(vp6_create_decoder_instance()) {}
  ~Decoder() { vp6_free_decoder_instance(&d_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  VP6DecoderInstance* get() { return d_; }
  VP6EncoderInstance* whole() { return static_cast<VP6EncoderInstance*>(d_); }
  VP6EncoderInstance* operator->() { return whole(); }

  // Starts the header reader on the frame and reads the header.
  int32_t header(const uint8_t* frame, size_t size);
  int32_t header(const std::vector<uint8_t>& frame) { return header(frame.data(), frame.size()); }

 private:
  VP6DecoderInstance* d_;
};

// The header fields of one coded frame as the encoder wrote them, with the
// models it left for the next frame.
struct WrittenFrame {
  std::vector<uint8_t> bytes;
  bool key = false;
  int32_t q = 0, two = 0, huffman = 0;
  int32_t golden_refresh = -1;  // -1: not known to the test
  uint8_t version = 0, profile = 0, loop_filter_mode = 0;
  uint8_t filter_mode = 0, filter_mv_shift = 0, filter_selection = 0;
  int32_t filter_threshold = 0;
  int32_t mb_rows = 0, mb_cols = 0, display_rows = 0, display_cols = 0;
  uint32_t scaling_mode = 0;
  VP6ModeModel modes{};
  VP6MvModel mvs{};
};

// What the encoder instance wrote into `bytes`, its last packed frame.
WrittenFrame written(const VP6EncoderInstance* e, const uint8_t* bytes, size_t size);

// Compares the header a decoder read with what was written; the models are
// compared by the callers that read them.
void expect_header_read(VP6EncoderInstance* d, const WrittenFrame& w, const std::string& what);

// A key frame of two partitions with only its header, from the encoder's own
// header writer (quantiser 17, scaling mode 2, filter shift 5, selection 9),
// for sizes and settings the fixture does not reach.
std::vector<uint8_t> key_header(int32_t rows, int32_t cols, int32_t display_rows, int32_t display_cols, int32_t profile,
                                int32_t version, uint8_t filter_mode, int32_t threshold);

// A stream of real frames from our encoder (the inter-frame fixture with a
// plan that uses every mode), with what each frame's header says.
struct StreamOptions {
  int32_t width = 64, height = 48;
  int32_t profile = 0;  // 0, 3 or 4
  int32_t huffman = -1;
  int32_t fixed_scan_order = 0;
  int32_t frames = 6;
  int32_t q = 40;
  bool vary_filters = false;  // new filter settings in some inter frames (version 8)
};
std::vector<WrittenFrame> coded_stream(const StreamOptions& o);

}  // namespace vp6dtest
