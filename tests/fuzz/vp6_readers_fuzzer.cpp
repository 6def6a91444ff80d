// Fuzzes the VP6 decoder-side readers and the post-processor.
//
// Input: one control byte, then frames, each a 16-bit big-endian length and
// that many bytes (a short last frame takes what is left).  Every frame goes
// to a fresh heap buffer of exactly its size, so a read past its end is
// caught, and is read as a decoder would: the header; for an inter frame the
// mode and vector model updates and every macroblock's mode and vectors.
// Control bit 0 also runs the raw readers over the frame at widths taken
// from it; bits 1..3 choose a post-processing kind (0: none) run after every
// frame read, with the level from bits 4..7 and the frame's bytes as the
// picture.  One decoder instance per input, bounded in size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vp6/decoder/vp6d.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

void raw_readers(const std::vector<uint8_t>& f) {
  VP6BitReader r;
  vp6_bits_read_start(&r, f.data(), uint32_t(f.size()));
  VP6BoolDecoder b;
  vp6_bool_decode_start(&b, f.data(), uint32_t(f.size()));
  for (size_t i = 0; i < f.size() && i < 512; ++i) {
    const int32_t n = int32_t(f[i] % 34);  // 0..33: past 32 as well
    vp6_bits_read(&r, n);
    vp6_bool_decode_literal(&b, n);
    vp6_bool_decode(&b, f[i]);
    vp6_bool_decode_half(&b);
  }
}

void fill_picture(VP6FrameBuffer* fb, const std::vector<uint8_t>& f) {
  if (!fb || !fb->allocation || f.empty()) return;
  size_t k = 0;
  for (int32_t y = 0; y < fb->y_height; ++y)
    for (int32_t x = 0; x < fb->y_width; ++x) fb->y[y * fb->y_stride + x] = f[k++ % f.size()];
  for (uint8_t* p : {fb->u, fb->v})
    for (int32_t y = 0; y < fb->uv_height; ++y)
      for (int32_t x = 0; x < fb->uv_width; ++x) p[y * fb->uv_stride + x] = f[k++ % f.size()];
  vp6e_extend_frame_borders(fb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  VP6DecoderInstance* d = vp6_create_decoder_instance();
  if (!d) return 0;
  d->max_macroblocks = 16 * 16;
  VP6EncoderInstance* e = static_cast<VP6EncoderInstance*>(d);
  size_t at = 1;
  for (int frames = 0; at < size && frames < 16; ++frames) {
    size_t len = size - at;
    if (len >= 2) {
      const size_t want = size_t(data[at]) << 8 | data[at + 1];
      at += 2;
      len = want < size - at ? want : size - at;
    }
    const std::vector<uint8_t> frame(data + at, data + at + len);
    at += len;
    if (control & 1) raw_readers(frame);
    vp6_bits_read_start(&d->header_reader, frame.data(), uint32_t(frame.size()));
    if (vp6_decode_frame_header(d) != 1) continue;
    if (e->frame_type == 0) {
      vp6_decoder_key_frame_models(d);
    } else {
      vp6_decode_mode_probs(d);
      vp6_decode_mv_probs(d);
      d->previous_mode = 0;
      for (int32_t r = 0; r < e->mb_rows; ++r)
        for (int32_t c = 0; c < e->mb_cols; ++c) vp6_decode_mb_mode_mv(d, r, c);
    }
    const int32_t kind = (control >> 1) & 7;
    if (kind != 0) {
      fill_picture(e->last, frame);
      e->postproc_settings[VP6_PP_NOISE_SWITCH] = control >> 7;
      e->rc.running_q = frame.empty() ? 0 : frame[0] & 63;
      vp6_postprocess(d, kind == 1 ? 8 : kind, int32_t(control >> 4) * 4);
    }
  }
  vp6_free_decoder_instance(&d);
  return 0;
}
