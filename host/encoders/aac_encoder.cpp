/*
 * Collects interleaved float samples into frames of the encoder's size and turns them into raw AAC
 * packets with times. Create opens libavcodec, Start hands out the configuration,
 * EncodeInterleaved fills pending_ and passes full frames to SendBuffered, and Finish sends the
 * rest. SendBuffered and Finish both call Drain, which delivers whatever packets are ready. After
 * Finish, Start and EncodeInterleaved answer kVErrNotReady.
 */
#include "host/encoders/aac_encoder.h"

#include <algorithm>

#include "host/encoders/library_log.h"
#include "platform/foundation/system.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace host {

std::vector<uint32_t> AacEncoder::SampleRates() {
  std::vector<uint32_t> rates;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec && codec->supported_samplerates)
    for (const int* r = codec->supported_samplerates; *r != 0; ++r)
      if (*r > 0 && *r <= int(kMaxSampleRate)) rates.push_back(uint32_t(*r));
  std::sort(rates.begin(), rates.end());
  return rates;
}

VResult AacEncoder::Create(const AacEncoderSettings& s, std::unique_ptr<AacEncoder>* out) {
  if (!out) return kVErrNullPointer;
  SilenceLibraryLog();
  // Emptied before the range checks, so settings that are refused leave no earlier encoder in
  // *out.
  out->reset();
  if ((s.channels != 1 && s.channels != 2) || s.sampleRate == 0 || s.sampleRate > kMaxSampleRate || s.bitRate == 0)
    return kVErrOutOfRange;
  std::unique_ptr<AacEncoder> e(new AacEncoder(s));
  // When Open stops halfway, e's destructor frees what was allocated; the libav free functions
  // accept null pointers.
  const VResult r = e->Open();
  if (r != kVOk) return r;
  *out = std::move(e);
  return kVOk;
}

VResult AacEncoder::Open() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return kVErrCreateFailed;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) return kVErrOutOfMemory;
  ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx_->sample_rate = int(settings_.sampleRate);
  av_channel_layout_default(&ctx_->ch_layout, int(settings_.channels));
  ctx_->bit_rate = settings_.bitRate;
  // A time base of one sample period lets pts count samples.
  ctx_->time_base = AVRational{1, int(settings_.sampleRate)};
  ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the AudioSpecificConfig as extradata
  if (avcodec_open2(ctx_, codec, nullptr) < 0) return kVErrCreateFailed;
  frame_->format = ctx_->sample_fmt;
  // frame_size is known only after avcodec_open2, and av_frame_get_buffer sizes the planes from
  // the fields set here.
  frame_->nb_samples = ctx_->frame_size;
  if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0) return kVErrOutOfMemory;
  frame_->sample_rate = ctx_->sample_rate;
  if (av_frame_get_buffer(frame_, 0) < 0) return kVErrOutOfMemory;
  return kVOk;
}

AacEncoder::~AacEncoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

uint32_t AacEncoder::FrameSize() const { return uint32_t(ctx_->frame_size); }
uint32_t AacEncoder::Delay() const { return uint32_t(std::max(0, ctx_->initial_padding)); }

const uint8_t* AacEncoder::Config(uint32_t* size) const {
  if (size) *size = uint32_t(ctx_->extradata_size);
  return ctx_->extradata;
}

VResult AacEncoder::Start() {
  if (finished_) return kVErrNotReady;
  if (!ctx_->extradata || ctx_->extradata_size <= 0) return kVErrStartFailed;
  output_.Deliver(ctx_->extradata, uint32_t(ctx_->extradata_size), kPacketConfig, 0);
  return kVOk;
}

VResult AacEncoder::Drain() {
  for (;;) {
    const int r = avcodec_receive_packet(ctx_, packet_);
    // EAGAIN means the encoder wants more input, AVERROR_EOF that draining is complete; neither is
    // a failure.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return kVErrGeneric;
    // The first packet starts at minus the priming delay: times count from it.
    const int64_t pts = packet_->pts + ctx_->initial_padding;
    // With 1024 priming samples at 44100 Hz, pts -1024 gives 0 and pts 0 gives 1024 * 1000000 /
    // 44100 = 23220 microseconds, rounded.
    const uint64_t us = pts > 0 ? uint64_t(av_rescale(pts, 1000000, ctx_->sample_rate)) : 0;
    output_.Deliver(packet_->data, uint32_t(packet_->size), kPacketData, us);
    ++packetsOut_;
    av_packet_unref(packet_);
  }
  return kVOk;
}

VResult AacEncoder::SendBuffered(size_t frames) {
  // The encoder may still hold a reference to the last frame's buffer, so it must be made writable
  // before the planes are overwritten.
  if (av_frame_make_writable(frame_) < 0) return kVErrOutOfMemory;
  const size_t ch = settings_.channels;
  frame_->nb_samples = int(frames);
  for (size_t c = 0; c < ch; ++c) {
    float* plane = reinterpret_cast<float*>(frame_->data[c]);
    // In stereo, sample 3 of the second channel comes from pending_ index 3 * 2 + 1 = 7.
    for (size_t i = 0; i < frames; ++i) plane[i] = pending_[i * ch + c];
  }
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(frames * ch));
  frame_->pts = nextPts_;
  nextPts_ += int64_t(frames);
  if (avcodec_send_frame(ctx_, frame_) < 0) return kVErrGeneric;
  return Drain();
}

VResult AacEncoder::EncodeInterleaved(const float* samples, size_t frames) {
  if (finished_) return kVErrNotReady;
  if (!samples && frames) return kVErrNullPointer;
  pending_.insert(pending_.end(), samples, samples + frames * settings_.channels);
  const size_t frameSize = size_t(ctx_->frame_size);
  // If 1500 frames arrive while pending_ is empty and frameSize is 1024, 1024 are sent and 476
  // wait for the next call or Finish.
  while (pending_.size() >= frameSize * settings_.channels) {
    const VResult r = SendBuffered(frameSize);
    if (r != kVOk) return r;
  }
  return kVOk;
}

VResult AacEncoder::Finish() {
  if (finished_) return kVOk;
  // Set first, so a repeated Finish returns kVOk without sending again, even after a failure.
  finished_ = true;
  if (!pending_.empty()) {
    // Only this last frame may be shorter than frame_size.
    const VResult r = SendBuffered(pending_.size() / settings_.channels);
    if (r != kVOk) return r;
  }
  if (avcodec_send_frame(ctx_, nullptr) < 0) return kVErrGeneric;
  return Drain();
}

VResult AacEncoder::GetAudioOutputProperties(AudioOutputProperties* r) const {
  if (!r) return kVErrNullPointer;
  *r = AudioOutputProperties{};
  r->size = sizeof(AudioOutputProperties);
  r->sampleRate = settings_.sampleRate;
  r->samplesPerFrame = uint32_t(ctx_->frame_size);
  r->channelLayout = settings_.channels == 1 ? kHostChannelsMono : kHostChannelsStereo;
  r->sampleSizeCode = Quarry::kRookSampleSize16;
  r->entrySampleRate = settings_.sampleRate;
  r->bitRate = double(settings_.bitRate);
  r->encoderDelay.kind = kHostTimeTicks;
  // Ticks are 100 ns: 1024 samples at 44100 Hz give 1024 * 10000000 / 44100 = 232199, rounded
  // down.
  r->encoderDelay.value.ticks = int64_t(Delay()) * 10000000 / int64_t(settings_.sampleRate);
  r->bitRateValid = 1;
  return kVOk;
}

}  // namespace host
