// The encode of a push writer: the start of a pass, the pushed frames and
// audio buffers, the packets of the engine and of the host's encoders, and
// the end of a pass with its statistics files.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "flvcore/video_codec_vp6.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "platform/lumiframe/lumiframe.h"
#include "shell/error_report.h"
#include "shell/host_time.h"
#include "shell/push_writer.h"
#include "shell/result_codes.h"

namespace {

// Runs one pass of an encode. BeginWrite collects the settings, opens the output and starts the
// host's encoders, the engine and the container, in that order; PushData then feeds frames and
// sound either to a host encoder or to the engine. Encoded packets of both come back through the
// thunks to OnPacket, where the multiplexer turns them into tags that QueuePackets gives to the
// engine. EndWrite drains all this, and FinishPass adds the clean-up of the statistics files.
// lock_ guards the engine and the writer, packetLock_ the state of the packet road; where both are
// needed, lock_ is taken first, and both must be re-entrant.
constexpr uint32_t kRecordSize = 72;
// Below this many free bytes on the output's drive a push is refused.
constexpr uint64_t kMinFreeBytes = 0x500000;
// DescribeSource picks one of these two by the alpha setting. The value becomes the source's video
// flags and, through PixelFormatToLumiframeCode, also the target format of the frame conversion in
// PushData.
constexpr uint32_t kVideoFlagsAlpha = 0x80000;
constexpr uint32_t kVideoFlagsOpaque = 0x80;
// A video packet whose flags reach this value is a piece with more to follow; the piece that
// completes it has lower flags. OnPacket joins them.
constexpr uint32_t kPacketPiece = 256;
// What the two Fill methods return for a buffer without bytes, after setting no more than the four
// leading fields.
constexpr int16_t kNoData = -39;

// The first letter goes into the top byte: "dura" becomes 0x64757261. The cast through uint8_t
// keeps a letter above 127 from spreading its sign bit over the others.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

HostTime ZeroTime() {
  HostTime t{};
  t.kind = kHostTimeMilliseconds;
  return t;
}

// Both arguments are evaluated before the call, so a closing step passed as b runs even when a
// already holds a failure. EndWrite relies on this.
VResult FirstFailure(VResult a, VResult b) { return a != kVOk ? a : b; }

// The FLV core's statuses cross the interface as result codes: the write
// stream's own codes pass unchanged, the core's are 32-bit values of their own.
VResult FromStatus(FLVCore::Status s) { return VResult(uint32_t(s)); }

}  // namespace

// ---- the start of a pass ----

namespace {

// The selected codec of the stream of that kind becomes slot's (the one
// held from an earlier encode goes), with its input properties, vault and
// id (0xFFFFFFFF when it gives none); false when there is no such stream.
bool TakeStreamCodec(CFLVMultiplexer* multiplexer, uint32_t kind, RefPtr<IVCodecInfo>& slot,
                     RefPtr<IVInputProperties>& input, RefPtr<IVPropertyVault>& vault,
                     uint32_t& id) {
  slot.Reset();
  id = 0xFFFFFFFFu;
  RefPtr<CFLVMedia> stream = multiplexer ? multiplexer->StreamOfKind(kind) : RefPtr<CFLVMedia>();
  if (!stream) return false;
  stream->GetSelectedCodec(slot.Out());
  // A stream without a codec still counts as present: the result is true while slot is null, so
  // callers test the codec separately.
  if (!slot) return true;
  // After a failed call the pointer is emptied, so StartPass can tell by a null test whether there
  // are properties to read.
  if (slot->GetInputProperties(kind, 0, input.Out()) != kVOk) input.Detach();
  if (slot->GetPropertyVault(vault.Out()) != kVOk) vault.Detach();
  if (slot->GetCodecID(&id) != kVOk) id = 0xFFFFFFFFu;
  return true;
}

}  // namespace

// lock_ stays held through the whole start. EndWrite and QueuePackets take it again on the same
// thread, which is why it must be re-entrant.
VResult CFLVPushWriter::BeginWrite(uint32_t pass) {
  ScopedLock guard(lock_);
  // A pass nobody ended goes first, so nothing of it stays attached.
  if (begun_) EndWrite(pass, 0, 0);
  // Set before the start is tried, so that after a failed start EndWrite still ends whatever had
  // begun.
  begun_ = true;
  engineBegun_ = false;
  converting_ = false;
  startResult_ = kVOk;
  // No exception leaves this method; each becomes a result code, which EndWrite later reports as
  // the pass's first failure.
  try {
    startResult_ = StartPass(pass);
  } catch (const std::bad_alloc&) {
    startResult_ = kVErrOutOfMemory;
  } catch (...) {
    startResult_ = kVErrException;
  }
  pushable_ = startResult_ == kVOk;
  if (startResult_ != kVOk) {
    // No packet of a failed start is kept for later, nor taken afterwards.
    ScopedLock road(packetLock_);
    starting_ = false;
    accepting_ = false;
    early_.clear();
  }
  return startResult_;
}

// The order counts. The settings must be complete before the multiplexer and the engine get them,
// the output must be open before the engine gets its destination, and the host's encoders start
// before the container because its audio track is described by what they report.
VResult CFLVPushWriter::StartPass(uint32_t pass) {
  hasVideo_ = hasAudio_ = false;
  videoDuration_ = audioDuration_ = ZeroTime();
  EncoderSettings settings;
  // Later passes keep the list, as they read the statistics that pass 1 wrote under these names.
  if (pass == 1) DeleteTemporaryFiles();

  RefPtr<IVInputProperties> videoInput, audioInput;
  RefPtr<IVPropertyVault> videoVault, audioVault;
  uint32_t videoId = 0, audioId = 0;
  hasVideo_ = TakeStreamCodec(multiplexer_.Get(), kStreamVideo, videoCodec_, videoInput, videoVault,
                              videoId);
  if (videoCodec_) {
    ReadVideoSettings(videoVault.Get(), &settings);
    if (auto advanced =
            QueryAs<IVFLVAdvancedVideoCodec>(videoCodec_.Get(), IID_IVFLVAdvancedVideoCodec)) {
      videoOutput_ = VideoOutputProperties{};
      videoOutput_.size = sizeof videoOutput_;
      // A valid bit rate reported by the codec replaces the one read from its vault.
      if (advanced->GetVideoOutputProperties(&videoOutput_) == kVOk && videoOutput_.bitRateValid)
        settings.videoDataRate = TruncateToU32(videoOutput_.bitRate);
    }
    // Any other id, including the 0xFFFFFFFF of a codec that gave none, counts as Spark.
    settings.videoCodec = videoId == kCodecIdVP6    ? kVideoCodecVP6
                          : videoId == kCodecIdH264 ? kVideoCodecH264
                                                    : kVideoCodecSpark;
    if (settings.videoCodec == kVideoCodecVP6) {
      // Names are made once, in the first of two passes. The list then holds the picture's file
      // and its .sst companion, followed by the same pair for alpha if it is encoded.
      if (settings.passCount == 2 && pass == 1) {
        const std::u16string name = Quarry::PathUtilities::GetAutoFileName(
            Quarry::PathUtilities::RookGetTempFolder(), u"flv_", u".fpf");
        if (name.empty()) return kVErrStartFailed;
        temporaryFiles_.push_back(name);
        temporaryFiles_.push_back(name + u".sst");
        // The alpha stream's pass writes its own pair beside them (the
        // engine names them after the picture's file).
        if (settings.encodeAlpha) {
          const std::u16string alpha = Quarry::StringUtils::VPathToUTF16(
              FLVCore::AlphaStatsPath(Quarry::StringUtils::VUTF16ToPath(name)));
          temporaryFiles_.push_back(alpha);
          temporaryFiles_.push_back(alpha + u".sst");
        }
      }
      // The picture's file must be the first in the list, because pass 2 finds it again by that
      // position. In a one-pass encode the list was emptied above and no file is set.
      if (!temporaryFiles_.empty())
        settings.firstPassFile = Quarry::StringUtils::VUTF16ToPath(temporaryFiles_.front());
    }
  }
  // With a pass count of 2, pass 1 is not the last: hasAudio_ then becomes false and PushData
  // takes sound buffers without using them.
  lastPass_ = settings.passCount == int32_t(pass);

  // The codec is fetched before lastPass_ is tested, so audioCodec_ and its settings are renewed
  // in each pass, even one that writes no sound.
  hasAudio_ = TakeStreamCodec(multiplexer_.Get(), kStreamAudio, audioCodec_, audioInput, audioVault,
                              audioId) &&
              lastPass_;
  if (audioCodec_) {
    ReadAudioSettings(audioVault.Get(), &settings);
    // Three ids count as AAC, and every other audio codec as MP3, whose samples go to the engine
    // instead of a host encoder.
    const bool aac = audioId == kCodecIdAAC1 || audioId == kCodecIdAAC2 || audioId == kCodecIdAACA;
    settings.audioCodec = aac ? kAudioCodecAAC : kAudioCodecMP3;
  }

  // Frame counts among the markers are counted at this encode's rate, so it
  // is read before they are turned into cue points.
  float fps = 0.0f;
  // A failed read, a NaN, an infinity or a negative rate becomes 0, which the code below treats as
  // an unknown rate.
  if (videoInput && (videoInput->GetFrameRate(&fps) != kVOk || !std::isfinite(fps) || fps < 0))
    fps = 0.0f;
  sourceFrameRate_ = fps;
  uint32_t markers = 0;
  if (timeline_ && timeline_->GetMarkerCount(&markers) == kVOk && markers > 0) {
    RefPtr<IVTimeline> codecTimeline;
    // The codec's own timeline is optional; without one the markers are passed on with a null
    // pointer.
    if (!videoCodec_ || videoCodec_->GetTimeline(codecTimeline.Out()) != kVOk)
      codecTimeline.Detach();
    AppendMarkerCuePoints(*timeline_.Get(), codecTimeline.Get(), double(fps), settings.cuePoints);
  }
  {
    // The declared length; 0 (a pipe) is unknown, and the end is then
    // found when the encode ends.
    HostTime declared{};
    // The longer of the two streams sets the end, so a cue point that lies in the sound after the
    // last picture is kept.
    double endMs = 0.0;
    if (videoInput && videoInput->GetVideoDuration(&declared) == kVOk)
      endMs = std::max(endMs, ConvertTime(&declared, 1000.0));
    if (audioInput && audioInput->GetAudioDuration(&declared) == kVOk)
      endMs = std::max(endMs, ConvertTime(&declared, 1000.0));
    // Less than one millisecond counts as unknown; otherwise a declared length of 0 would remove
    // every cue point. A length of 10000.4 ms becomes 10000, and a cue point at exactly 10000 is
    // already past the end.
    if (endMs >= 1.0) LeaveOutCuePointsPastTheEnd(settings.cuePoints, TruncateToU64(endMs + 0.5));
  }

  // The output.
  const bool alpha = settings.encodeAlpha;
  FLVCore::Destination* destination = nullptr;
  // The tests run from left to right: the multiplexer is asked for its destination only after the
  // output has opened. Any of the failures is reported as a file that can't be created.
  if (!hasOutputPath_ || outputPath_.empty() ||
      multiplexer_->OpenOutput(outputPath_.c_str()) != kVOk ||
      multiplexer_->GetDestination(&destination) != kVOk) {
    const std::u16string path = hasOutputPath_ ? outputPath_ : std::u16string();
    return ReportError(kVErrDiskFull, kLexonCannotCreateFile, "w", path.c_str());
  }
  uint32_t length = 0;
  // Asked twice, first for the length and then for the text. From here on outputPath_ is the path
  // as the multiplexer gives it, and the host's encoders and the free space check use that one.
  if (multiplexer_->GetOutputPath(nullptr, &length) == kVOk && length != 0) {
    std::u16string path(length, u'\0');
    multiplexer_->GetOutputPath(path.data(), &length);
    outputPath_ = path;
  }
  outputFolder_ = Quarry::PathUtilities::RookGetFullFolderPath(outputPath_);
  multiplexer_->SetEncoderSettings(settings);

  VResult r = DescribeSource(videoInput.Get(), audioInput.Get(), alpha);
  if (r != kVOk) return r;

  // The engine.
  EncoderSettings copy = settings;
  // Pass-through means that the host's codec encodes and calls back with finished packets, while
  // the engine only queues and writes them. PushData, StartHostEncoders and EndWrite all choose
  // their way by these two flags.
  videoPassThrough_ = copy.encodeVideo && copy.videoCodec > 2;
  audioPassThrough_ = copy.encodeAudio && copy.audioCodec != kAudioCodecMP3;
  engine_->SetEncoderSettings(copy, FLVCore::kSettingsWithCuePoints);
  // The writer is itself the engine's source: the engine can ask for track properties through
  // GetTrackProperty, which answers from what DescribeSource has just filled in.
  if (engine_->SetSource(static_cast<FLVCore::Source*>(this)) != FLVCore::kOk)
    return kVErrStartFailed;
  engine_->SetDestination(destination);
  EncoderSettings* mine = nullptr;
  if (engine_->GetEncoderSettings(&mine, 3) != FLVCore::kOk || !mine) return kVErrOutOfMemory;
  // engineSettings_ takes over the pointer. EndWrite looks up the names of cue points in it, so it
  // must last until then.
  engineSettings_.reset(mine);
  {
    // The road is reset before any encoder receives a callback, since a packet may arrive while
    // its encoder is still starting. With accepting_ and starting_ both set, such a packet is
    // parked in early_ and not written ahead of the header.
    ScopedLock road(packetLock_);
    videoKind_ = engineSettings_->videoCodec;
    audioKind_ = engineSettings_->audioCodec;
    f4v_ = multiplexer_->MuxStateType() == kMuxTypeF4V;
    // Only an FLV with H.264 pictures from the host sends its sound through avcOrder_ too; in
    // other cases sound tags go straight to the engine.
    soundFollowsPictures_ =
        !f4v_ && hasVideo_ && videoPassThrough_ && videoKind_ == kVideoCodecH264;
    // A one-time flag: TakeCueShift clears it once the delay is known, so the cue points are moved
    // once per encode.
    cuesFollowPictures_ = soundFollowsPictures_;
    audioDelayMs_ = 0;
    accumulated_.clear();
    joinFailed_ = false;
    early_.clear();
    avcOrder_.Clear();
    roadResult_ = kVOk;
    sawMedia_ = false;
    lastVideoTime_ = lastAudioTime_ = 0;
    accepting_ = true;
    starting_ = true;
  }
  if ((r = StartHostEncoders(pass)) != kVOk) return r;
  return StartEngineAndContainer(pass);
}

// Needs hasVideo_, hasAudio_ and sourceFrameRate_ from StartPass. The defaults set first stand
// where the host has no input properties to offer, and both streams are described before the
// engine begins, which receives these descriptions.
VResult CFLVPushWriter::DescribeSource(IVInputProperties* video, IVInputProperties* audio,
                                       bool alpha) {
  aspectNumerator_ = aspectDenominator_ = 1;
  sampleRate_ = 48000;
  pixelFormat_ = 32;
  RefPtr<IVInputProperties2> video2;
  if (video) {
    video->GetFrameSize(&width_, &height_);
    // The height goes first in this call, unlike in GetFrameSize above.
    SetFrameSize(int32_t(height_), int32_t(width_));
    video->GetPixelFormat(&pixelFormat_);
    SetFrameRate(double(sourceFrameRate_));
    video->GetVideoDuration(&videoDuration_);
    video2 = QueryAs<IVInputProperties2>(video, IID_IVInputProperties2);
  }
  videoFlags_ = alpha ? kVideoFlagsAlpha : kVideoFlagsOpaque;
  SetVideoFlags(videoFlags_);
  uint32_t layout = kHostChannelsStereo;
  if (audio) {
    audio->GetChannelLayout(&layout);
    audio->GetSampleRate(&sampleRate_);
    audio->GetBitsPerSample(&bitsPerSample_);
    audio->GetAudioDuration(&audioDuration_);
  }
  // Any layout other than mono counts as two channels, and so does a source without audio
  // properties.
  channels_ = layout == kHostChannelsMono ? 1 : 2;
  SetAudioFormat(int32_t(bitsPerSample_), double(sampleRate_), int32_t(channels_));
  if (video2) video2->GetAspectRatio(&aspectNumerator_, &aspectDenominator_);

  if (hasVideo_) {
    // A frame that has no layout ends the start here, before its size goes into the description or
    // a buffer is allocated for it.
    const std::optional<FrameLayout> layoutOf = ComputeFrameLayout(width_, height_, pixelFormat_);
    if (!layoutOf) return kVErrOutOfRange;
    rowBytes_ = layoutOf->rowBytes;
    // Rates within 0.02 of 29.97 count 1001 units a second, all others 600. At 30 frames a second,
    // 0.03 away, a frame lasts 600 / 30 = 20 units.
    videoTimeScale_ = std::fabs(sourceFrameRate_ - 29.97f) < 0.02f ? 1001 : 600;
    videoDescription_ = FLVCore::VideoSampleDescription{};
    videoDescription_.recordSize = sizeof videoDescription_;
    std::memcpy(videoDescription_.format, "raw ", 4);
    videoDescription_.width = int16_t(width_);
    videoDescription_.height = int16_t(height_);
    // A 16.16 fixed-point number: 0x48 in the upper half is 72.
    videoDescription_.horizontalResolution = videoDescription_.verticalResolution = 0x480000;
    videoDescription_.dataSize = layoutOf->dataSize;
    videoDescription_.depth = int16_t(layoutOf->bitsPerPixel);
    videoDescription_.colorTableId = -1;
    // A duration of 0 is an unknown length (a source read from a pipe): the
    // stream is described all the same, and onMetaData says 0.
    duration_ = TruncateToU64(ConvertTime(&videoDuration_, 1000.0));
    FLVCore::StreamRecord record;
    record.kind = kStreamVideo;
    record.trackValue = videoTimeScale_;
    const uint32_t words[3] = {0x10001, 32, rowBytes_};
    std::memcpy(record.format + 8, words, sizeof words);
    streams_.push_back(record);
    // The index is set once; a record added when it is already set leaves it alone.
    if (videoStreamIndex_ == -1) videoStreamIndex_ = int64_t(streams_.size() - 1);
    // The old buffer is given up before the new one is allocated, so that two full frames needn't
    // be held at once and no old picture is copied over.
    frameBuffer_.clear();
    frameBuffer_.shrink_to_fit();
    try {
      frameBuffer_.resize(size_t(layoutOf->bufferBytes));
    } catch (const std::bad_alloc&) {
      return kVErrOutOfMemory;
    }
    frameRowBytes_ = layoutOf->bufferRowBytes;
  }
  if (hasAudio_) {
    audioDescription_ = FLVCore::AudioSampleDescription{};
    audioDescription_.recordSize = sizeof audioDescription_;
    std::memcpy(audioDescription_.format, "twos", 4);
    audioDescription_.dataReferenceIndex = 1;
    audioDescription_.version = 1;
    audioDescription_.channels = int16_t(channels_);
    audioDescription_.sampleSize = int16_t(bitsPerSample_);
    // The rate is stored as 16.16 fixed point, which has room for 65535 at most: 44100 becomes
    // 0xAC440000, while 96000 is set to the largest value instead of losing its upper bits in the
    // shift.
    audioDescription_.sampleRate = sampleRate_ < 65536 ? sampleRate_ << 16 : 0xFFFFFFFFu;
    const uint64_t ms = TruncateToU64(ConvertTime(&audioDuration_, 1000.0));
    FLVCore::StreamRecord record;
    record.kind = kStreamAudio;
    record.trackValue = bitsPerSample_;
    record.format[0] = uint8_t(channels_);
    record.format[1] = 16;
    std::memcpy(record.format + 12, &sampleRate_, sizeof sampleRate_);
    streams_.push_back(record);
    if (audioStreamIndex_ == -1) audioStreamIndex_ = int64_t(streams_.size() - 1);
    duration_ = std::max(duration_, ms);
  }
  return kVOk;
}

// Each codec gets its callback before BeginPass, so that no packet of its start is lost. The begun
// flag is set as soon as BeginPass succeeds: if a later step fails, EndWrite still ends that pass,
// and it leaves alone a codec that never began.
VResult CFLVPushWriter::StartHostEncoders(uint32_t pass) {
  VResult r = kVOk;
  if (videoCodec_ && videoPassThrough_) {
    auto advanced =
        QueryAs<IVFLVAdvancedVideoCodec>(videoCodec_.Get(), IID_IVFLVAdvancedVideoCodec);
    if (advanced) advanced->SetPacketCallback(&HostVideoPacketThunk, this);
    videoCodec_->SetOutputPath(outputPath_.c_str());
    if ((r = videoCodec_->BeginPass(pass)) != kVOk) return r;
    hostVideoBegun_ = true;
    if (advanced && (r = advanced->PreparePass(pass)) != kVOk) return r;
  }
  if (audioCodec_ && audioPassThrough_) {
    auto advanced = QueryAs<AdvancedAudioCodec>(audioCodec_.Get(), IID_AdvancedAudioCodec);
    if (advanced && (r = advanced->SetPacketCallback(&HostAudioPacketThunk, this)) != kVOk)
      return r;
    audioCodec_->SetOutputPath(outputPath_.c_str());
    if ((r = audioCodec_->BeginPass(pass)) != kVOk) return r;
    hostAudioBegun_ = true;
    if (advanced) {
      audioOutput_ = AudioOutputProperties{};
      audioOutput_.size = sizeof audioOutput_;
      if ((r = advanced->GetAudioOutputProperties(&audioOutput_)) != kVOk) return r;
      if ((r = advanced->PreparePass(pass)) != kVOk) return r;
    }
    // The delay goes to the engine in whole milliseconds, cut off and not rounded: 46.4 becomes
    // 46. StartEngineAndContainer reads it back from there.
    engine_->SetAudioDelay(TruncateToI32(ConvertTime(&audioOutput_.encoderDelay, 1000.0)));
  }
  return kVOk;
}

VResult CFLVPushWriter::StartEngineAndContainer(uint32_t pass) {
  engine_->SetVideoPacketCallback(&VideoPacketThunk, this);
  engine_->SetAudioPacketCallback(&AudioPacketThunk, this);
  // Set before Begin, so that EndWrite calls the engine's End even when Begin fails halfway.
  engineBegun_ = true;
  if (engine_->Begin(&videoDescription_, &audioDescription_, int32_t(pass)) != FLVCore::kOk)
    return kVErrStartFailed;
  // When the engine takes the samples itself, it alone knows the output format, and only after
  // Begin. For a pass-through codec, StartHostEncoders has already asked the codec.
  if (!audioPassThrough_) engine_->GetAudioFormat(&audioOutput_);
  // Starting at 0 makes the first push of each pass look at the drive.
  pushCounter_ = 0;
  // Paired with LF_Terminate in EndWrite; converting_ remembers that the call is owed.
  LF_Initialize();
  converting_ = true;
  // The container counts 90000 units a second, so a delay in milliseconds is multiplied by 90: 23
  // ms are 2070 units.
  const double videoUnits = ConvertTime(&videoDuration_, 90000.0);
  const double audioUnits = ConvertTime(&audioDuration_, 90000.0);
  const double duration = audioUnits > videoUnits ? audioUnits : videoUnits;
  const int32_t delay = engine_->GetAudioDelay();
  VResult r = multiplexer_->InitContainer(hasAudio_, hasVideo_, duration, 90000, delay * 90);
  if (r != kVOk) return r;
  if (hasVideo_) multiplexer_->SetVideoTrack(videoOutput_, duration, 90000);
  if (hasAudio_) multiplexer_->SetAudioTrack(audioOutput_, duration, 90000);
  {
    ScopedLock road(packetLock_);
    // Must be set before any parked picture is replayed, because OnPacket adds this delay to the
    // time of H.264 pictures.
    audioDelayMs_ = delay;
  }
  // The decoder configurations the host's encoders gave at their start
  // belong before the container's header and into the engine's new queue.
  ReplayEarlyPackets(true);
  // Frees the tags an earlier encode may have left before the engine fills the list anew. Their
  // number is needed for the metadata track, which is added ahead of the header.
  FreeCuePointTags(pendingCues_);
  if (engine_->AddCuePoints(pendingCues_) != FLVCore::kOk) return kVErrOutOfMemory;
  multiplexer_->AddMetadataTrack(duration, 90000, uint32_t(pendingCues_.size()));
  r = multiplexer_->WriteHeader();
  if (f4v_ && r != kVOk) return r;
  uint32_t length = 0;
  // Asked first for the length, then for the content. The metadata goes out as a sample at time 0,
  // after the header and before the parked media, which is replayed only below.
  if (engine_->GetMetaData(nullptr, &length) == FLVCore::kOk && length != 0) {
    std::vector<uint8_t> body(length);
    if (engine_->GetMetaData(body.data(), &length) == FLVCore::kOk)
      multiplexer_->AddSample(2, body.data(), length, 0, 0, nullptr);
  }
  // This second replay ends the start: it clears starting_, and from then on packets are no longer
  // parked.
  ReplayEarlyPackets(false);
  return kVOk;
}

// Called twice during the start, first for the configurations (flags 0), then for everything else.
// The packets are moved out under packetLock_ in the order they came but sent on after it is
// released, because OnPacket goes on to take lock_.
void CFLVPushWriter::ReplayEarlyPackets(bool configurations) {
  std::vector<EarlyPacket> packets;
  {
    ScopedLock road(packetLock_);
    // Cleared in the same locked section that empties the list; otherwise a packet parked just
    // after the last collection would be left lying there.
    if (!configurations) starting_ = false;
    for (auto it = early_.begin(); it != early_.end();) {
      if ((it->flags == 0) == configurations) {
        packets.push_back(std::move(*it));
        it = early_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The final true marks the packets as early and so keeps OnPacket from parking them again, as
  // starting_ is still set in the first round.
  for (const EarlyPacket& p : packets)
    OnPacket(p.video, p.bytes.data(), uint32_t(p.bytes.size()), p.flags, p.time, true);
}

// ---- frames and audio buffers ----

VResult CFLVPushWriter::PushData(uint32_t kind, uint32_t index, void** data, uint32_t* byteCount,
                                 uint32_t* formatWord, HostTime* time, uint32_t last) {
  // A buffer goes either to the host's codec as it came or to the engine, video after a conversion
  // into frameBuffer_. This method takes lock_ only around the engine's calls: a host codec that
  // delivers packets from another thread needs that lock for QueuePackets while EncodeSample is
  // running.
  if (!data || !byteCount || !time) return kVErrNullPointer;
  if (!pushable_) return kVErrNotReady;
  // The drive is looked at on the first push and then on every eighth.
  if (hasOutputPath_ && pushCounter_.load() % 8 == 0) {
    const uint64_t free =
        freeSpace_ ? freeSpace_(outputFolder_) : Quarry::Folder::GetFreeSpaceOnDisk(outputFolder_);
    // A free space of 0 is not taken for a full drive; a push is refused from 1 up to 0x4FFFFF
    // bytes.
    if (free != 0 && free < kMinFreeBytes)
      return ReportError(kVErrDiskFull, kLexonDiscSpaceUnavailable, nullptr);
  }
  // Counted only after the check, so a refused push leaves the counter where it was and the next
  // push looks at the drive again.
  ++pushCounter_;
  if (kind == kStreamVideo) {
    if (!hasVideo_) return kVErrBadStreamKind;
    if (videoCodec_ && videoPassThrough_)
      return videoCodec_->EncodeSample(kStreamVideo, index, data, byteCount, formatWord, last,
                                       *time);
    if (!*data || !formatWord) return kVErrNullPointer;
    // The source must hold every row the conversion reads.
    const uint64_t row = *formatWord;
    const uint64_t visible = uint64_t(width_) * 4;
    // The last row needs only its visible part, without padding. A picture of 640 by 480 with rows
    // of 2600 bytes must hold 2600 * 479 + 2560 = 1247960 bytes. The 64-bit arithmetic keeps the
    // product from wrapping.
    if (row < visible || uint64_t(*byteCount) < row * (height_ - 1) + visible) return kVErrBadData;
    if (LF_Convert(*data, int32_t(row), PixelFormatToLumiframeCode(pixelFormat_),
                   frameBuffer_.data(), int32_t(frameRowBytes_),
                   PixelFormatToLumiframeCode(videoFlags_), int32_t(width_), int32_t(height_),
                   4) != kLFOk)
      return kVErrBadData;
    FLVCore::SampleParams params{};
    FillVideoSampleParams(&params, frameBuffer_.data(), *byteCount, *time);
    const void* frame = frameBuffer_.data();
    ScopedLock guard(lock_);
    return FromStatus(
        engine_->PushVideoFrame(&frame, *byteCount, int32_t(frameRowBytes_), &params));
  }
  if (kind == kStreamAudio) {
    // Sound pushed in an earlier pass is accepted and dropped, so the host can push the same data
    // in each pass.
    if (!lastPass_) return kVOk;
    if (!hasAudio_) return kVErrBadStreamKind;
    if (audioCodec_ && audioPassThrough_)
      return audioCodec_->EncodeSample(kStreamAudio, index, data, byteCount, formatWord, last,
                                       *time);
    // An empty buffer may come with a null pointer; one with bytes may not.
    if (*byteCount != 0 && !*data) return kVErrNullPointer;
    FLVCore::SampleParams params{};
    FillAudioSampleParams(&params, *data, *byteCount, *time);
    const void* samples = *data;
    ScopedLock guard(lock_);
    return FromStatus(
        engine_->PushAudio(&samples, *byteCount, formatWord ? *formatWord : 0, &params));
  }
  // A buffer that is neither video nor audio is accepted and ignored.
  return kVOk;
}

int16_t CFLVPushWriter::FillVideoSampleParams(FLVCore::SampleParams* params, const void* data,
                                              uint32_t byteCount, const HostTime& time) {
  params->recordSize = kRecordSize;
  params->trackId = VideoTrackId();
  params->flag = 1;
  params->reserved2 = 0;
  if (byteCount == 0) return kNoData;
  // The frame's own time, in whole milliseconds rounded to the nearest: the
  // track's time scale (600 or 1001 units a second) is too coarse for the
  // stamps, which it would cut short and, above 600 frames a second, repeat.
  const std::optional<int64_t> ms = HostTimeRoundedMs(time, double(sourceFrameRate_));
  // Where the time has no value in milliseconds, or one beyond 32 bits (about 24.8 days),
  // timeScale and time both become 0 and sampleTime, in the track's own units, is the time that
  // remains.
  const bool exact = ms && *ms >= INT32_MIN && *ms <= INT32_MAX;
  params->timeScale = exact ? 1000 : 0;
  params->time = exact ? int32_t(*ms) : 0;
  params->sampleTime = TruncateToI32(ConvertTime(&time, double(videoTimeScale_)));
  params->data = data;
  params->size = byteCount;
  params->sampleDescription = &videoDescription_;
  params->mediaType = FLVCore::kMediaVideo;
  params->reserved1 = 0;
  params->sampleCount = 1;
  // An unknown rate gives a duration of 0 and avoids the division. At 23.976 frames a second, 600
  // / 23.976 is cut to 25 units.
  params->frameDuration =
      sourceFrameRate_ > 0 ? TruncateToU32(double(videoTimeScale_) / double(sourceFrameRate_)) : 0;
  return 0;
}

int16_t CFLVPushWriter::FillAudioSampleParams(FLVCore::SampleParams* params, const void* data,
                                              uint32_t byteCount, const HostTime& time) {
  params->recordSize = kRecordSize;
  params->trackId = AudioTrackId();
  params->flag = 1;
  params->reserved2 = 0;
  if (byteCount == 0) return kNoData;
  // Sound is stamped in whole seconds, with the fraction cut off: 2.7 seconds become 2.
  const int32_t seconds = TruncateToI32(ConvertTime(&time, 1.0));
  params->timeScale = 0;
  params->time = seconds;
  params->sampleTime = seconds;
  params->data = data;
  params->size = byteCount;
  params->sampleDescription = &audioDescription_;
  params->mediaType = FLVCore::kMediaSound;
  params->reserved1 = 0;
  const int32_t perFrame =
      int32_t(audioDescription_.sampleSize) * int32_t(audioDescription_.channels);
  // The count is of sample frames across all channels: 4096 bytes of 16-bit stereo are 4096 * 8 /
  // 32 = 1024. The product is made in 64 bits, as a large buffer times 8 would overflow 32.
  params->sampleCount = perFrame > 0 ? uint32_t(int64_t(byteCount) * 8 / perFrame) : 0;
  params->frameDuration = 1;
  return 0;
}

// The engine's questions about a track. The selector decides how much is written to value: one
// byte for "ucfg", twelve for "dura" and four for the others, so the caller must offer that much
// room.
FLVCore::Status CFLVPushWriter::GetTrackProperty(uint32_t trackId, uint32_t selector, void* value) {
  if (!value) return FLVCore::kBadParameter;
  // An id of 0 means that there is no such track, so a question about track 0 matches neither
  // stream.
  const bool audio = trackId == AudioTrackId() && AudioTrackId() != 0;
  const bool video = trackId == VideoTrackId() && VideoTrackId() != 0;
  if (selector == FourCC("ucfg") && (audio || video)) {
    *static_cast<uint8_t*>(value) = 1;
    return FLVCore::kOk;
  }
  auto put = [&](uint32_t word, size_t at) {
    std::memcpy(static_cast<uint8_t*>(value) + at, &word, 4);
  };
  if (audio) {
    if (selector == FourCC("dura")) {
      // Three words: the length in units, a 0, and the units per second. Ten seconds of sound at
      // 48000 Hz give 480000, 0 and 48000.
      put(TruncateToU32(ConvertTime(&audioDuration_, double(sampleRate_))), 0);
      put(0, 4);
      put(sampleRate_, 8);
    } else if (selector == FourCC("tmsc")) {
      put(sampleRate_, 0);
    } else if (selector == FourCC("ssir")) {
      put(audioDescription_.sampleRate, 0);
    } else {
      return FLVCore::kBadParameter;
    }
    return FLVCore::kOk;
  }
  if (video) {
    if (selector == FourCC("dura")) {
      // The video track answers with its own duration.
      put(TruncateToU32(ConvertTime(&videoDuration_, double(videoTimeScale_))), 0);
      put(0, 4);
      put(videoTimeScale_, 8);
    } else if (selector == FourCC("tmsc")) {
      put(videoTimeScale_, 0);
    } else if (selector == FourCC("wdth")) {
      // Width and height are given as 16.16 fixed point: 640 becomes 0x02800000.
      put(width_ << 16, 0);
    } else if (selector == FourCC("hegt")) {
      put(height_ << 16, 0);
    } else {
      return FLVCore::kBadParameter;
    }
    return FLVCore::kOk;
  }
  return FLVCore::kBadParameter;
}

// ---- packets ----

void CFLVPushWriter::VideoPacketThunk(const void* payload, int32_t size, int32_t flags,
                                      int64_t time, void* user) {
  // The engine's packets carry milliseconds; the road counts microseconds.
  if (user && size >= 0 && time >= 0)
    static_cast<CFLVPushWriter*>(user)->OnVideoPacket(static_cast<const uint8_t*>(payload),
                                                      uint32_t(size), uint32_t(flags),
                                                      uint64_t(time) * 1000);
}

void CFLVPushWriter::AudioPacketThunk(const void* payload, int32_t size, int32_t flags,
                                      int64_t time, void* user) {
  // Negative sizes and times are dropped, since the casts below would turn them into huge unsigned
  // numbers. A packet at 40 ms goes on as 40000.
  if (user && size >= 0 && time >= 0)
    static_cast<CFLVPushWriter*>(user)->OnAudioPacket(static_cast<const uint8_t*>(payload),
                                                      uint32_t(size), uint32_t(flags),
                                                      uint64_t(time) * 1000);
}

void CFLVPushWriter::HostVideoPacketThunk(const uint8_t* payload, uint32_t size, uint32_t flags,
                                          uint64_t time, void* user) {
  // Unlike the engine's packets, the host's are passed on with their time unscaled, as they
  // already count in the road's unit.
  if (user) static_cast<CFLVPushWriter*>(user)->OnVideoPacket(payload, size, flags, time);
}

void CFLVPushWriter::HostAudioPacketThunk(const uint8_t* payload, uint32_t size, uint32_t flags,
                                          uint64_t time, void* user) {
  if (user) static_cast<CFLVPushWriter*>(user)->OnAudioPacket(payload, size, flags, time);
}

void CFLVPushWriter::OnVideoPacket(const uint8_t* payload, uint32_t size, uint32_t flags,
                                   uint64_t time) {
  OnPacket(true, payload, size, flags, time);
}

void CFLVPushWriter::OnAudioPacket(const uint8_t* payload, uint32_t size, uint32_t flags,
                                   uint64_t time) {
  OnPacket(false, payload, size, flags, time);
}

// The first failure is the one kept. WriteDueCue calls this while OnPacket holds packetLock_, so
// that lock must be re-entrant. EndWrite puts the value into the pass's result.
void CFLVPushWriter::NoteRoadFailure(VResult r) {
  if (r == kVOk) return;
  ScopedLock road(packetLock_);
  if (roadResult_ == kVOk) roadResult_ = r;
}

void CFLVPushWriter::LeaveOutCuePointsPastTheEnd(std::vector<CuePoint>& cuePoints, uint64_t endMs) {
  auto past = [&](const CuePoint& c) { return c.time >= endMs; };
  // The warnings come before the removal, because remove_if leaves the names behind its new end in
  // an unspecified state.
  for (const CuePoint& c : cuePoints)
    if (past(c)) WarnCuePointLeftOut(c.name, c.time, endMs);
  cuePoints.erase(std::remove_if(cuePoints.begin(), cuePoints.end(), past), cuePoints.end());
}

void CFLVPushWriter::WarnCuePointLeftOut(const std::string& name, uint64_t timeMs, uint64_t endMs) {
  auto seconds = [](uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(ms) / 1000.0);
    return std::string(text);
  };
  // The strings made by seconds live until this call returns, so the pointers into them stay valid
  // throughout. A time of 12345 ms is shown as 12.345.
  ReportError(kVWarnGeneric, kLexonCuePointPastEnd, "sss", name.c_str(), seconds(timeMs).c_str(),
              seconds(endMs).c_str());
}

// Writes one cue point at most, the one at the front of the list, and tells whether it did.
// OnPacket calls it once per packet, so several that are due go out one by one; EndWrite forces
// out those that remain.
bool CFLVPushWriter::WriteDueCue(uint64_t time, bool force) {
  if (pendingCues_.empty()) return false;
  CuePointTag* tag = *pendingCues_.begin();
  // Tags count milliseconds, the road microseconds. The cast to uint32_t keeps a time with its top
  // bit set from being taken as negative.
  const uint64_t due = uint64_t(uint32_t(tag->time)) * 1000;
  if (!force && due > time) return false;
  // The tag leaves the list before it is deleted, and is deleted only after its body has been
  // handed to the multiplexer.
  pendingCues_.erase(pendingCues_.begin());
  NoteRoadFailure(multiplexer_->AddSample(2, tag->GetBody(), uint32_t(std::max(tag->GetSize(), 0)),
                                          0, due, nullptr));
  tag->Delete();
  return true;
}

// Works in two steps: under packetLock_ the packet is parked, joined or turned into tags, and once
// that lock is released QueuePackets hands the tags over under lock_. Taking lock_ inside the
// first step could deadlock with a PushData that holds lock_ while the engine delivers a packet
// and waits for packetLock_.
void CFLVPushWriter::OnPacket(bool video, const uint8_t* payload, uint32_t size, uint32_t flags,
                              uint64_t time, bool early) {
  if (size > 0 && !payload) return;
  std::vector<FLVPacket*> out;
  int32_t cueShiftMs = 0;
  try {
    ScopedLock road(packetLock_);
    // Outside an encode nothing is taken: the settings of the last one are gone.
    if (!accepting_) return;
    if (starting_ && !early) {
      // A parked packet is copied, so that the replay doesn't depend on the encoder's buffer; its
      // size is therefore limited first.
      if (size > kMaxJoinedPacket) {
        if (roadResult_ == kVOk) roadResult_ = kVErrBadData;
        return;
      }
      early_.push_back({video, flags, time, std::vector<uint8_t>(payload, payload + size)});
      return;
    }
    if (video && flags >= kPacketPiece) {
      // A piece of a packet that continues in the next call.
      if (joinFailed_) return;
      // accumulated_ stays within kMaxJoinedPacket, so the subtraction can't go below zero; adding
      // the two sizes instead could overflow.
      if (size > kMaxJoinedPacket - accumulated_.size()) {
        accumulated_.clear();
        // From here on the remaining pieces are ignored, up to and including the last one, which
        // clears the flag. The next packet then starts afresh.
        joinFailed_ = true;
        if (roadResult_ == kVOk) roadResult_ = kVErrBadData;
        return;
      }
      accumulated_.insert(accumulated_.end(), payload, payload + size);
      return;
    }
    // A configuration handed on during the start comes before the
    // container's header, where no cue point can go yet.
    if (!(early && flags == 0)) WriteDueCue(time, false);
    // A configuration carries no time of the media.
    const bool configuration =
        flags == 0 && (video ? videoKind_ == kVideoCodecH264 : audioKind_ == kAudioCodecAAC);
    if (!configuration && flags < kPacketPiece) {
      uint64_t& last = video ? lastVideoTime_ : lastAudioTime_;
      // The maximum, because a packet may carry an earlier time than the one before it. EndWrite
      // derives the end of the media from these values.
      last = std::max(last, time);
      sawMedia_ = true;
    }
    if (video) {
      const uint8_t* whole = payload;
      uint32_t n = size;
      if (joinFailed_) {
        // The last piece of a packet that could not be joined.
        joinFailed_ = false;
        return;
      }
      if (!accumulated_.empty()) {
        if (size > kMaxJoinedPacket - accumulated_.size()) {
          accumulated_.clear();
          if (roadResult_ == kVOk) roadResult_ = kVErrBadData;
          return;
        }
        accumulated_.insert(accumulated_.end(), payload, payload + size);
        // whole now points into accumulated_, which must stay unchanged until AddSample has
        // returned; it is cleared only after that.
        whole = accumulated_.data();
        n = uint32_t(accumulated_.size());
      }
      FLVPacket* packet = nullptr;
      VResult r = kVOk;
      if (videoKind_ == kVideoCodecVP6) {
        // No slot for a packet is passed here, so nothing of VP6 is added to out.
        r = multiplexer_->AddSample(1, whole, n, int32_t(flags), time, nullptr);
      } else if (videoKind_ == kVideoCodecH264 && (flags == 0 || flags == 1)) {
        // The pictures move with the audio's delay, in microseconds.
        const uint64_t at =
            flags == 1 ? time + uint64_t(int64_t(std::max(audioDelayMs_, 0))) * 1000 : time;
        // With an audio delay of 23 ms, a picture at 40000 is stamped 63000. A configuration
        // (flags 0) keeps its own time.
        r = multiplexer_->AddSample(1, whole, n, int32_t(flags), at, &packet);
        if (packet && flags == 1) {
          std::vector<AVCDecodeOrder::Picture> ready;
          // avcOrder_ takes the picture and may hold it back; ready returns those whose turn has
          // come, perhaps none. The pointer is then cleared so that the same packet isn't queued a
          // second time below.
          avcOrder_.Add(packet, at, &ready);
          for (const AVCDecodeOrder::Picture& p : ready) out.push_back(p.packet);
          packet = nullptr;
        }
      }
      if (packet) out.push_back(packet);
      if (r != kVOk && roadResult_ == kVOk) roadResult_ = r;
      accumulated_.clear();
      // A buffer of up to 4 MiB is kept for the next packet; one that grew larger is offered back
      // to the system.
      if (accumulated_.capacity() > (1u << 22)) accumulated_.shrink_to_fit();
    } else if ((audioKind_ == kAudioCodecMP3 || audioKind_ == kAudioCodecAAC) &&
               (flags == 0 || flags == 1)) {
      FLVPacket* packet = nullptr;
      const VResult r = multiplexer_->AddSample(0, payload, size, int32_t(flags), time, &packet);
      if (packet && flags == 1 && soundFollowsPictures_) {
        // The pictures show a reorder delay late (B-frames): the sound
        // waits as long.
        std::vector<AVCDecodeOrder::Picture> ready;
        avcOrder_.AddSound(packet, time, &ready);
        for (const AVCDecodeOrder::Picture& p : ready) out.push_back(p.packet);
        packet = nullptr;
      }
      if (packet) out.push_back(packet);
      if (r != kVOk && roadResult_ == kVOk) roadResult_ = r;
    }
    // Read while packetLock_ is still held, as it looks into avcOrder_; the engine is told of the
    // shift only afterwards, under lock_.
    cueShiftMs = TakeCueShift();
  } catch (...) {
    // No exception goes back into the encoder that called. Unwinding has already released the
    // lock, and tags that reached out before the failure are still queued below.
    NoteRoadFailure(kVErrOutOfMemory);
  }
  QueuePackets(out, cueShiftMs);
}

// Gives the shift in milliseconds once, and 0 both before the delay is known and after it was
// given. A reorder delay of two pictures at 25 frames a second, 80000, gives 80. The callers hold
// packetLock_.
int32_t CFLVPushWriter::TakeCueShift() {
  if (!cuesFollowPictures_ || !avcOrder_.DelayKnown()) return 0;
  cuesFollowPictures_ = false;
  return int32_t(avcOrder_.ReorderDelay() / 1000);
}

void CFLVPushWriter::QueuePackets(std::vector<FLVPacket*>& packets, int32_t cueShiftMs) {
  if (packets.empty() && cueShiftMs <= 0) return;
  ScopedLock guard(lock_);
  // Refused only once a tag went out, which the held sound prevents: the
  // cue points then keep their times.
  if (cueShiftMs > 0) engine_->ShiftCuePoints(cueShiftMs);
  // A failed packet doesn't end the loop: each one is handed to the engine, and no pointer to it
  // is kept here.
  for (FLVPacket*& p : packets) {
    const FLVCore::Status s = engine_->WritePacket(p, false);
    p = nullptr;
    if (s != FLVCore::kOk) NoteRoadFailure(FromStatus(s));
  }
  packets.clear();
}

// ---- the end of a pass ----

VResult CFLVPushWriter::EndWrite(uint32_t pass, uint32_t flags, uint32_t value) {
  // A second call, or one without a BeginWrite, changes nothing and reports success.
  if (!begun_) return kVOk;
  // Pushes are refused from here on, before the encoders are drained.
  pushable_ = false;
  VResult result = startResult_;
  // The host's encoders give out what they still hold; no writer lock is
  // held, as their packets take it.
  if (videoCodec_ && videoPassThrough_ && hostVideoBegun_)
    result = FirstFailure(result, videoCodec_->EndPass(pass, flags, value));
  if (audioCodec_ && audioPassThrough_ && hostAudioBegun_)
    result = FirstFailure(result, audioCodec_->EndPass(pass, 0, 0));
  ScopedLock guard(lock_);
  hostVideoBegun_ = hostAudioBegun_ = false;
  if (converting_) LF_Terminate();
  converting_ = false;
  std::vector<FLVPacket*> held;
  int32_t cueShiftMs = 0;
  {
    // The end of the stream releases the pictures and sounds still held for reordering. In a short
    // encode the delay may become known only through this, so the cue shift is asked for once more
    // afterwards.
    ScopedLock road(packetLock_);
    std::vector<AVCDecodeOrder::Picture> ready;
    avcOrder_.Flush(&ready);
    for (const AVCDecodeOrder::Picture& p : ready) held.push_back(p.packet);
    cueShiftMs = TakeCueShift();
  }
  QueuePackets(held, cueShiftMs);
  {
    ScopedLock road(packetLock_);
    // Packets from here on find no encode to join.
    accepting_ = false;
    starting_ = false;
    early_.clear();
    accumulated_.clear();
    accumulated_.shrink_to_fit();
    joinFailed_ = false;
    result = FirstFailure(result, roadResult_);
  }
  if (engineBegun_) {
    // End comes after the last held packets were queued, and it runs even if something failed
    // before.
    result = FirstFailure(result, FromStatus(engine_->End()));
    // An FLV of an input of unknown length learns its end only now; the
    // engine left out the cue tags past it.
    for (const CuePoint& c : engine_->LeftOutCuePoints())
      WarnCuePointLeftOut(c.name, c.time, engine_->LeftOutCuePointsEndMs());
  }
  engineBegun_ = false;
  {
    // The cue points still pending lie after the last packet; in F4V
    // (whose metadata track they join) those at or past the end of the
    // media are left out, so no cue point lengthens the movie.  (An FLV's
    // cue tags are the engine's, left out by its End above.)
    uint64_t endUs = 0;
    bool known = false;
    {
      ScopedLock road(packetLock_);
      // A cue point can only be judged against an end that is known: media must have been seen,
      // and an FLV is left to the engine.
      known = sawMedia_ && f4v_;
      const uint64_t frameUs =
          sourceFrameRate_ > 0.0f ? uint64_t(std::llround(1.0e6 / double(sourceFrameRate_))) : 0;
      // The last picture lasts one more frame. At 25 frames a second a last picture at 960000 ends
      // at 1000000, so a cue point at 1000 ms is left out and one at 999 ms is written.
      endUs = std::max(lastVideoTime_ + frameUs, lastAudioTime_);
      sawMedia_ = false;
      lastVideoTime_ = lastAudioTime_ = 0;
    }
    while (!pendingCues_.empty()) {
      CuePointTag* tag = *pendingCues_.begin();
      const uint64_t dueMs = uint64_t(uint32_t(tag->time));
      if (known && dueMs * 1000 >= endUs) {
        // The name from the engine's copy of this encode's cue points (each
        // warned of once, as two may share a time).
        std::string name;
        if (engineSettings_) {
          std::vector<CuePoint>& cues = engineSettings_->cuePoints;
          const auto it = std::find_if(cues.begin(), cues.end(),
                                       [&](const CuePoint& c) { return c.time == dueMs; });
          if (it != cues.end()) {
            name = it->name;
            cues.erase(it);
          }
        }
        WarnCuePointLeftOut(name, dueMs, (endUs + 500) / 1000);
        pendingCues_.erase(pendingCues_.begin());
        tag->Delete();
        continue;
      }
      // Forced, so the time of 0 plays no part. Each round of the loop removes one tag, which ends
      // it.
      WriteDueCue(0, true);
    }
  }
  {
    ScopedLock road(packetLock_);
    // Read a second time, as writing the last cue points may have added a failure.
    result = FirstFailure(result, roadResult_);
  }
  // The container is closed after the last sample, and also when the pass has failed.
  if (multiplexer_) result = FirstFailure(result, multiplexer_->Finish());
  engineSettings_.reset();
  begun_ = false;
  return result;
}

// The statistics files go after the last pass or when the host sets bit 2 in flags. After pass 1
// of 2 they must stay, as pass 2 reads them. An unreadable pass count is taken as 1.
VResult CFLVPushWriter::FinishPass(uint32_t pass, uint32_t flags, uint32_t value) {
  const VResult result = EndWrite(pass, flags, value);
  uint32_t count = 1;
  if (GetPassCount(kStreamVideo, &count) != kVOk) count = 1;
  if (pass == count || (flags & 2)) {
    ScopedLock guard(lock_);
    DeleteTemporaryFiles();
  }
  return result;
}

// Both callers, StartPass and FinishPass, run this under lock_. A name whose file was never
// written is skipped, and the list is emptied whether or not a file could be deleted.
void CFLVPushWriter::DeleteTemporaryFiles() {
  for (const std::u16string& name : temporaryFiles_) {
    Quarry::CFileSpec file(name);
    if (file.Exists()) file.DeleteTheFile();
  }
  temporaryFiles_.clear();
}

std::vector<std::u16string> CFLVPushWriter::TemporaryFiles() {
  // The lock covers the copying of the list, so the caller gets a state of its own that later
  // passes don't change.
  ScopedLock guard(lock_);
  return temporaryFiles_;
}
