/*
 * Converts or copies pictures into one reused YUV 4:2:0 frame and encodes them with libx264.
 * Create checks the settings and opens the codec; both encode methods number the frame from
 * framesIn_ and pass it to Send, which also delivers the packets that are ready. Finish takes the
 * same path with a null frame. A picture may yield no packet or several, since the encoder can
 * hold pictures back.
 */
#include "host/encoders/h264_encoder.h"

#include <algorithm>

#include "host/encoders/library_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace host {

VResult H264Encoder::Create(const H264EncoderSettings& s, std::unique_ptr<H264Encoder>* out) {
  if (!out) return kVErrNullPointer;
  SilenceLibraryLog();
  out->reset();
  // Width and height must be even because 4:2:0 stores one chroma sample for each 2x2 block.
  if (s.width == 0 || s.height == 0 || (s.width & 1) || (s.height & 1) || s.width > 16384 || s.height > 16384 ||
      s.frameRateNumerator == 0 || s.frameRateDenominator == 0 || s.bitRate == 0 || s.threads < 0)
    return kVErrOutOfRange;
  std::unique_ptr<H264Encoder> e(new H264Encoder(s));
  const VResult r = e->Open();
  if (r != kVOk) return r;
  *out = std::move(e);
  return kVOk;
}

VResult H264Encoder::Open() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return kVErrCreateFailed;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) return kVErrOutOfMemory;
  ctx_->width = int(settings_.width);
  ctx_->height = int(settings_.height);
  ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
  // The time base is one frame period, so pts is simply the picture number.
  ctx_->time_base = AVRational{int(settings_.frameRateDenominator), int(settings_.frameRateNumerator)};
  ctx_->framerate = AVRational{int(settings_.frameRateNumerator), int(settings_.frameRateDenominator)};
  ctx_->bit_rate = settings_.bitRate;
  ctx_->gop_size = int(std::max<uint32_t>(1, settings_.keyFrameInterval));
  ctx_->keyint_min = ctx_->gop_size;
  ctx_->max_b_frames = settings_.bFrames ? 3 : 0;
  ctx_->thread_count = settings_.threads;
  // Parameter sets come once, as the decoder configuration, not in the stream.
  ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(ctx_->priv_data, "preset", settings_.preset.c_str(), 0);
  // Scene cuts would put IDR pictures where the settings did not ask.
  av_opt_set(ctx_->priv_data, "x264-params", "scenecut=0", 0);
  if (avcodec_open2(ctx_, codec, nullptr) < 0) return kVErrCreateFailed;
  frame_->format = ctx_->pix_fmt;
  frame_->width = ctx_->width;
  frame_->height = ctx_->height;
  if (av_frame_get_buffer(frame_, 0) < 0) return kVErrOutOfMemory;
  return kVOk;
}

H264Encoder::~H264Encoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

const uint8_t* H264Encoder::Config(uint32_t* size) const {
  if (size) *size = uint32_t(ctx_->extradata_size);
  return ctx_->extradata;
}

VResult H264Encoder::Start() {
  if (finished_) return kVErrNotReady;
  if (!ctx_->extradata || ctx_->extradata_size <= 0) return kVErrStartFailed;
  output_.Deliver(ctx_->extradata, uint32_t(ctx_->extradata_size), kPacketConfig, 0);
  return kVOk;
}

uint64_t H264Encoder::Microseconds(int64_t pts) const {
  if (pts <= 0) return 0;
  // At 30000/1001, picture 3 gives 3 * 1001 / 30000 s = 100100 microseconds.
  return uint64_t(av_rescale_q(pts, ctx_->time_base, AVRational{1, 1000000}));
}

VResult H264Encoder::Send(AVFrame* frame) {
  if (avcodec_send_frame(ctx_, frame) < 0) return kVErrGeneric;
  for (;;) {
    const int r = avcodec_receive_packet(ctx_, packet_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return kVErrGeneric;
    // The payload belongs to packet_ and is released just below, so a callback that needs it
    // longer must copy it. With B-frames, decoding order differs from display order and these
    // times can step back.
    output_.Deliver(packet_->data, uint32_t(packet_->size), kPacketData, Microseconds(packet_->pts));
    ++packetsOut_;
    av_packet_unref(packet_);
  }
  return kVOk;
}

VResult H264Encoder::EncodeI420(const uint8_t* const planes[3], const int strides[3]) {
  if (finished_) return kVErrNotReady;
  if (!planes || !strides || !planes[0] || !planes[1] || !planes[2]) return kVErrNullPointer;
  // Earlier pictures may still be referenced inside the encoder; without this, writing the new one
  // could change them.
  if (av_frame_make_writable(frame_) < 0) return kVErrOutOfMemory;
  for (int p = 0; p < 3; ++p) {
    // Chroma planes are half size each way, 160x120 for 320x240. Rows are copied one by one
    // because the caller's stride and the frame's linesize can differ.
    const int w = p ? ctx_->width / 2 : ctx_->width;
    const int h = p ? ctx_->height / 2 : ctx_->height;
    for (int y = 0; y < h; ++y)
      std::copy_n(planes[p] + size_t(y) * strides[p], w, frame_->data[p] + size_t(y) * frame_->linesize[p]);
  }
  frame_->pts = int64_t(framesIn_++);
  return Send(frame_);
}

VResult H264Encoder::EncodeBGRA(const uint8_t* pixels, int rowBytes) {
  if (finished_) return kVErrNotReady;
  if (!pixels) return kVErrNullPointer;
  if (av_frame_make_writable(frame_) < 0) return kVErrOutOfMemory;
  const int w = ctx_->width, h = ctx_->height;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = pixels + size_t(y) * rowBytes;
    uint8_t* ly = frame_->data[0] + size_t(y) * frame_->linesize[0];
    for (int x = 0; x < w; ++x) {
      const int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
      // The weights sum to 220: white gives (220 * 255 + 128) / 256 + 16 = 235, black gives 16.
      ly[x] = uint8_t((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* lu = frame_->data[1] + size_t(y) * frame_->linesize[1];
    uint8_t* lv = frame_->data[2] + size_t(y) * frame_->linesize[2];
    for (int x = 0; x < w / 2; ++x) {
      int b = 0, g = 0, r = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          // Chroma x = 5, y = 3 with dx = 1, dy = 0 reads row 6 at byte 4 * 11 = 44.
          const uint8_t* px = pixels + size_t(2 * y + dy) * rowBytes + 4 * (2 * x + dx);
          b += px[0];
          g += px[1];
          r += px[2];
        }
      // b, g and r are sums of four pixels, so the divisor is 4 * 256 and 512 is half of it. For
      // grey the weights cancel and both planes get 128; pure blue gives U = (112 * 1020 + 512) /
      // 1024 + 128 = 240.
      lu[x] = uint8_t((-38 * r - 74 * g + 112 * b + 512) / 1024 + 128);
      lv[x] = uint8_t((112 * r - 94 * g - 18 * b + 512) / 1024 + 128);
    }
  }
  frame_->pts = int64_t(framesIn_++);
  return Send(frame_);
}

VResult H264Encoder::Finish() {
  if (finished_) return kVOk;
  // Set before Send, so a second Finish never sends the null frame again.
  finished_ = true;
  return Send(nullptr);
}

// The bit rate is the one asked for, not a measured one.
VResult H264Encoder::GetVideoOutputProperties(VideoOutputProperties* r) const {
  if (!r) return kVErrNullPointer;
  *r = VideoOutputProperties{};
  r->size = sizeof(VideoOutputProperties);
  r->frameRateNumerator = settings_.frameRateNumerator;
  r->frameRateDenominator = settings_.frameRateDenominator;
  r->width = settings_.width;
  r->height = settings_.height;
  r->bitRate = double(settings_.bitRate);
  r->bitRateValid = 1;
  return kVOk;
}

}  // namespace host
