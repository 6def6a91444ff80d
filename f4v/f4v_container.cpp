#include "f4v/f4v_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "f4v/avc_config.h"
#include "platform/foundation/system.h"
#include "platform/foundation/write_stream.h"

namespace Quarry {

namespace {

// A table is never reserved for more entries than this (about 38 hours of
// 30 fps video): an absurd declared duration must not write gigabytes of
// reserved room.  Longer files take the moved-"moov" road at the end.
constexpr uint32_t kMaxReservedEntries = 1u << 22;

constexpr uint16_t kLanguageEnglish = 0x15C7;  // "eng"

uint32_t ReservationCount(double x) {
  if (!(x > 0)) return 0;  // also NaN
  if (x >= double(kMaxReservedEntries)) return kMaxReservedEntries;
  return uint32_t(x);
}

uint64_t TruncDuration(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709549568.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(d);
}

uint32_t ClampU32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

uint32_t ClampU32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// value x to / from, exactly, saturating at the 64-bit range; 0 for a zero
// divisor.
uint64_t Rescale(uint64_t value, uint32_t to, uint32_t from) {
  if (from == 0) return 0;
  const unsigned __int128 r = (static_cast<unsigned __int128>(value) * to) / from;
  return r > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(r);
}

// The fields every track sets alike: track header, media header, handler
// and the kind of media header in "minf".
void SetUpTrack(TrackBox& t, uint32_t trackId, uint16_t volume, double duration, uint32_t mediaTimescale,
                uint64_t mediaDuration, uint32_t handler, const char* name, int32_t mediaKind) {
  t.tkhd.trackId = trackId;
  t.tkhd.width = t.tkhd.height = 0;
  t.tkhd.volume = volume;
  t.tkhd.duration = TruncDuration(duration);
  t.mdia.mdhd.timescale = mediaTimescale;
  t.mdia.mdhd.duration = mediaDuration;
  t.mdia.mdhd.SetLanguage(kLanguageEnglish);
  t.mdia.hdlr.handlerType = handler;
  t.mdia.hdlr.name = name;
  t.mdia.minf.mediaKind = mediaKind;
}

uint32_t ReadU32BE(const uint8_t* d) {
  return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

// The NAL units of one H.264 sample.  Accepted forms, in this order: the
// multiplexer's (the first start code replaced by the length of everything
// after it; later units may still stand behind start codes), plain Annex B,
// and units that each carry a 4-byte length.
bool SampleUnits(const uint8_t* d, uint32_t n, std::vector<NalUnit>* units) {
  units->clear();
  if (n >= 4 && ReadU32BE(d) == n - 4) {
    SplitAnnexB(d + 4, n - 4, true, units);
  } else if (StartsWithStartCode(d, n)) {
    SplitAnnexB(d, n, false, units);
  } else {
    for (uint32_t pos = 0; pos < n;) {
      if (n - pos < 4) return false;
      const uint32_t len = ReadU32BE(d + pos);
      pos += 4;
      if (len == 0 || len > n - pos) return false;
      units->push_back({d + pos, len});
      pos += len;
    }
  }
  return !units->empty();
}

// The encoder delay of a sound track in its samples, rounded: what a reader
// skips before the first sample of the source.  Kinds without a time of
// their own (frame counts) give none.
uint32_t PrimingSamples(const HostTime& delay, uint32_t rate) {
  __int128 num = 0, den = 1;
  switch (delay.kind) {
    case kHostTimeMilliseconds:
      num = __int128(delay.value.milliseconds) * rate, den = 1000;
      break;
    case kHostTimeTicks:
      num = __int128(delay.value.ticks) * rate, den = 10000000;
      break;
    case kHostTimeClock: {
      const auto& c = delay.value.clock;
      const __int128 ms = ((__int128(c.hours) * 60 + c.minutes) * 60 + c.seconds) * 1000 + c.milliseconds;
      num = ms * rate, den = 1000;
      break;
    }
    default:
      return 0;
  }
  if (num <= 0) return 0;
  const __int128 samples = (num + den / 2) / den;
  return samples > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(samples);
}

}  // namespace

uint64_t MicrosecondsToUnits(uint64_t microseconds, uint32_t timescale) {
  const unsigned __int128 r = (static_cast<unsigned __int128>(microseconds) * timescale + 500000) / 1000000;
  return r > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(r);
}

CFLVF4VContainer::CFLVF4VContainer() : freeBox_(new SkipBox), chunkBuffer_(kChunkBufferSize) {}

CFLVF4VContainer::~CFLVF4VContainer() {
  if (stream_) stream_->Release();
}

VResult CFLVF4VContainer::CreateBoxes() {
  Reset();
  try {
    fileType_ = std::make_unique<FileTypeBox>();
    fileType_->majorBrand = FourCC("f4v ");
    fileType_->minorVersion = 0;
    movie_ = std::make_unique<MovieBox>(0, 0);
    mediaData_ = std::make_unique<MediaDataBox>();
  } catch (const std::bad_alloc&) {
    fileType_.reset();
    movie_.reset();
    mediaData_.reset();
    return kVErrException;
  }
  finalized_ = false;
  return kVOk;
}

VResult CFLVF4VContainer::SetWriteStream(CWriteStream* stream) {
  if (!stream) return 1;
  stream_ = stream;
  return kVOk;
}

VResult CFLVF4VContainer::SetTrackParameters(uint8_t audio, uint8_t video, uint8_t metadata, double duration,
                                             uint32_t timescale) {
  if (!movie_ || headerWritten_) return kVErrNotReady;
  fileType_->compatibleBrands = {FourCC("isom"), FourCC("mp42"), FourCC("m4v ")};
  audioPresent_ = movie_->hasAudio = audio ? 1 : 0;
  videoPresent_ = movie_->hasVideo = video ? 1 : 0;
  metadataPresent_ = movie_->hasMetadata = metadata ? 1 : 0;
  if (audio) movie_->audio.tkhd.flags = 1;
  if (video) movie_->video.tkhd.flags = 1;
  if (metadata) movie_->metadata.tkhd.flags = 1;
  movie_->mvhd.timescale = timescale;
  movie_->mvhd.duration = TruncDuration(duration);
  duration_ = duration;
  movieTimescale_ = timescale;
  videoSampleNumber_ = 0;
  chunkEstimate_ = 5;
  return kVOk;
}

void CFLVF4VContainer::SetChunkReservations(bool video, bool audio) {
  if (video) {
    movie_->video.Tables().stsc.ReserveEntries(chunkEstimate_);
    movie_->video.Tables().co64.ReserveEntries(chunkEstimate_);
  }
  if (audio) {
    movie_->audio.Tables().stsc.ReserveEntries(chunkEstimate_);
    movie_->audio.Tables().co64.ReserveEntries(chunkEstimate_);
  }
}

VResult CFLVF4VContainer::AddVideoTrack(int32_t codecKind, const VideoOutputProperties& p, double duration,
                                        uint32_t timescale) {
  if (!movie_ || headerWritten_) return kVErrNotReady;
  if (timescale == 0) {
    // A track without a timescale cannot be timed: it is left out.
    videoPresent_ = movie_->hasVideo = 0;
    return kVErrBadData;
  }
  const bool vp6 = codecKind == kF4VCodecVP6;
  videoCodec_ = vp6 ? kF4VCodecVP6 : kF4VCodecH264;
  TrackBox& t = movie_->video;
  SetUpTrack(t, 1, 0, duration, timescale, TruncDuration(duration), FourCC("vide"), vp6 ? "VP6" : "Brisk", 1);
  t.tkhd.width = p.width;
  t.tkhd.height = p.height;
  SampleTableBox& st = t.Tables();
  st.stsd.handler = FourCC("vide");
  VideoSampleDescBox& e = st.stsd.video;
  e.type = vp6 ? FourCC("VP6F") : FourCC("avc1");
  e.SetCompressorName(vp6 ? "VP6 Coding" : "AVC Coding");
  e.width = uint16_t(p.width);
  e.height = uint16_t(p.height);
  e.dataReferenceIndex = 1;
  st.hasCtts = 1;
  st.hasStss = vp6 ? 0 : 1;
  // The edit that starts the presentation at the first picture shown (the
  // composition offsets grow by the reorder delay); settled at the end.
  t.hasEdits = 1;
  t.edts.elst.SetOnly(TruncDuration(duration), 0);

  const double seconds = duration / timescale;
  const double fps = p.frameRateDenominator ? double(p.frameRateNumerator) / p.frameRateDenominator : 0.0;
  const uint32_t n = ReservationCount(fps * seconds * 1.2);
  st.stsz.ReserveEntries(n);
  st.stts.ReserveEntries(n);
  st.ctts.ReserveEntries(n);
  st.stss.ReserveEntries(n);
  st.stsc.ReserveEntries(chunkEstimate_);
  st.co64.ReserveEntries(chunkEstimate_);
  videoTimescale_ = timescale;
  frameDuration_ =
      p.frameRateNumerator ? ClampU32(uint64_t(timescale) * p.frameRateDenominator / p.frameRateNumerator) : 0;
  return kVOk;
}

VResult CFLVF4VContainer::AddAudioTrack(int32_t codecKind, const AudioOutputProperties& p, double duration,
                                        uint32_t timescale) {
  if (!movie_ || headerWritten_) return kVErrNotReady;
  if (p.sampleRate == 0 || p.samplesPerFrame == 0 || timescale == 0) {
    audioPresent_ = movie_->hasAudio = 0;
    return kVErrBadData;
  }
  const bool mp3 = codecKind == kF4VCodecMP3;
  audioCodec_ = mp3 ? kF4VCodecMP3 : kF4VCodecAAC;
  TrackBox& t = movie_->audio;
  SetUpTrack(t, 2, 256, duration, p.sampleRate, TruncDuration(double(p.sampleRate) * duration / timescale),
             FourCC("soun"), mp3 ? "Brisk MP3 Sound Media Handler" : "Brisk MP4 Sound Media Handler", 2);
  SampleTableBox& st = t.Tables();
  st.stsd.handler = FourCC("soun");
  AudioSampleDescBox& e = st.stsd.audio;
  e.type = mp3 ? FourCC(".mp3") : FourCC("mp4a");
  e.channelCount = p.channelLayout == kHostChannelsMono ? 1 : 2;
  e.sampleSize = uint16_t(RookAudioSampleSizeToBitsPerSample(p.sampleSizeCode));
  e.sampleRate = p.entrySampleRate * 65536u;
  e.dataReferenceIndex = 1;
  DecoderConfigDescriptor& dc = e.esds.es.decoderConfig;
  dc.maxBitrate = dc.avgBitrate = ClampU32(p.bitRate);
  dc.bufferSizeDB = 1536;

  const double seconds = duration / timescale;
  if (videoPresent_) chunkEstimate_ = ClampU32(1.0 + std::floor(seconds * p.bitRate * 1.2 / 80000.0));
  const double delay = audioDelay > 0 ? double(audioDelay) : 0.0;
  const uint32_t a =
      ReservationCount(double(p.sampleRate) / p.samplesPerFrame * (delay + duration) / timescale * 1.2 + 1);
  st.stsz.ReserveEntries(a);
  st.stts.ReserveEntries(1);
  SetChunkReservations(videoPresent_, true);
  audioSampleRate_ = p.sampleRate;
  samplesPerFrame_ = p.samplesPerFrame;
  // The encoder's priming samples come first in the track: the edit skips
  // them, so the sound starts with the pictures.
  audioPriming_ = PrimingSamples(p.encoderDelay, p.sampleRate);
  t.hasEdits = 1;
  t.edts.elst.SetOnly(TruncDuration(duration), audioPriming_);
  return kVOk;
}

VResult CFLVF4VContainer::AddMetadataTrack(double duration, uint32_t timescale, uint32_t cuePointCount) {
  if (!movie_ || headerWritten_) return kVErrNotReady;
  if (timescale == 0) {
    metadataPresent_ = movie_->hasMetadata = 0;
    return kVErrBadData;
  }
  TrackBox& t = movie_->metadata;
  SetUpTrack(t, 3, 0, duration, timescale, TruncDuration(duration), FourCC("data"), "Timed Metadata Handler", 5);
  SampleTableBox& st = t.Tables();
  st.stsd.handler = FourCC("meta");
  st.stsd.meta.dataReferenceIndex = 1;
  const uint32_t m = ReservationCount(double(cuePointCount) + 1);
  st.stsz.ReserveEntries(m);
  st.stts.ReserveEntries(m);
  st.stsc.ReserveEntries(m);
  st.co64.ReserveEntries(m);
  chunkEstimate_ = ClampU32(uint64_t(chunkEstimate_) + m);
  SetChunkReservations(videoPresent_, audioPresent_);
  metadataTimescale_ = timescale;
  metadataDeclared_ = TruncDuration(duration);
  return kVOk;
}

VResult CFLVF4VContainer::ReserveFreeSpace(int32_t bytes) {
  if (bytes < 0) return kVErrOutOfRange;
  if (headerWritten_) return kVErrNotReady;  // the "free" box is on disk already
  if (bytes == 0) return kVOk;
  freeBox_->SetPayloadSize(ClampU32(uint64_t(freeBox_->payloadSize) + uint32_t(bytes)));
  return kVOk;
}

VResult CFLVF4VContainer::WriteHeader() {
  if (!stream_) return kVErrNoStream;
  if (!movie_ || headerWritten_ || finalized_) return kVErrNotReady;
  fileType_->Write(stream_);
  movieLengthWritten_ = movie_->Write(stream_);
  if (freeBox_->payloadSize > 0) freeBox_->Write(stream_);
  mediaData_->Write(stream_);
  headerWritten_ = true;
  videoConfigMissing_ = videoPresent_ && videoCodec_ == kF4VCodecH264 && !movie_->video.Tables().stsd.video.hasAvcC;
  audioConfigMissing_ = audioPresent_ && audioCodec_ == kF4VCodecAAC && !movie_->audio.Tables().stsd.audio.hasEsds;
  stream_->Flush(1);
  return StreamError();
}

VResult CFLVF4VContainer::StreamError() const { return stream_ ? stream_->Error() : kVOk; }

SampleTableBox* CFLVF4VContainer::TablesOf(int32_t track) {
  switch (track) {
    case kF4VTrackAudio:
      return &movie_->audio.Tables();
    case kF4VTrackVideo:
      return &movie_->video.Tables();
    case kF4VTrackMetadata:
      return &movie_->metadata.Tables();
    default:
      return nullptr;
  }
}

VResult CFLVF4VContainer::AddSample(int32_t trackKind, int32_t codecKind, const uint8_t* data, uint32_t length,
                                    int32_t packetKind, uint64_t timeMicroseconds) {
  if (!movie_ || finalized_) return kVErrNotReady;
  if (!data) return length ? kVErrNullPointer : kVErrBadData;
  if (length == 0) return kVErrBadData;
  switch (trackKind) {
    case kF4VTrackVideo:
      if (codecKind == kF4VCodecH264 && packetKind == kF4VPacketConfig) return TakeVideoConfig(data, length);
      if ((codecKind == kF4VCodecH264 || codecKind == kF4VCodecVP6) && packetKind == kF4VPacketData)
        return AddVideoSample(codecKind, data, length, timeMicroseconds);
      return kVOk;
    case kF4VTrackAudio:
      if (codecKind == kF4VCodecAAC && packetKind == kF4VPacketConfig) return TakeAudioConfig(data, length);
      if ((codecKind == kF4VCodecAAC || codecKind == kF4VCodecMP3) && packetKind == kF4VPacketData)
        return AddAudioSample(data, length);
      return kVOk;
    case kF4VTrackMetadata:
      return AddMetadataSample(data, length, timeMicroseconds);
    default:
      return kVOk;
  }
}

VResult CFLVF4VContainer::TakeVideoConfig(const uint8_t* data, uint32_t length) {
  // The sample description is written once, with the header.
  if (headerWritten_) return kVErrNotReady;
  VideoSampleDescBox& e = movie_->video.Tables().stsd.video;
  if (data[0] == 1) {
    if (CheckAVCConfigRecord(data, length) != kVOk) return kVErrBadData;
    e.avcC.SetData(data, length);
  } else if (StartsWithStartCode(data, length)) {
    // Parameter sets as the encoder gave them.
    AVCConfigRecord record;
    const VResult r = record.ParseParameterSets(data, int32_t(std::min<uint32_t>(length, INT32_MAX)));
    if (r != kVOk || record.spsList.empty() || record.ppsList.empty()) return kVErrBadData;
    uint32_t n = 0;
    const uint8_t* bytes = record.Serialize(&n);
    e.avcC.SetData(bytes, n);
  } else {
    return kVErrBadData;
  }
  e.hasAvcC = 1;
  return kVOk;
}

VResult CFLVF4VContainer::TakeAudioConfig(const uint8_t* data, uint32_t length) {
  if (headerWritten_) return kVErrNotReady;
  if (length > 0x0FFFFFFF) return kVErrBadData;  // beyond the descriptor's length field
  AudioSampleDescBox& e = movie_->audio.Tables().stsd.audio;
  e.hasEsds = 1;
  ESDescriptor& es = e.esds.es;
  es.esId = 0x40;
  es.streamPriority = 16;
  es.decoderConfig.objectTypeIndication = 0x40;
  es.decoderConfig.streamType = 5;
  es.decoderConfig.hasDecoderSpecificInfo = 1;
  es.decoderConfig.specificInfo.SetData(data, length);
  return kVOk;
}

VResult CFLVF4VContainer::AddVideoSample(int32_t codecKind, const uint8_t* data, uint32_t length, uint64_t time) {
  if (!headerWritten_) return kVErrNotReady;
  SampleTableBox& st = movie_->video.Tables();
  uint64_t sampleSize = 0;
  bool sync = false;
  if (codecKind == kF4VCodecVP6) {
    if (length < 5) return kVErrBadData;
    sampleSize = length;
  } else {
    if (!SampleUnits(data, length, &units_)) return kVErrBadData;
    for (const NalUnit& u : units_) {
      sampleSize += 4 + uint64_t(u.size);
      sync = sync || u.Type() == kNalIdrSlice;
    }
    if (sampleSize > 0xFFFFFFFFu) return kVErrBadData;
  }
  st.stsz.AddEntry(uint32_t(sampleSize));
  ++videoSampleNumber_;
  stream_->Flush(1);
  stream_->GetPosW(&chunkStart_);
  const int32_t previous = mediaData_->lastTrack;
  uint8_t newChunk = 0;
  if (codecKind == kF4VCodecVP6) {
    mediaData_->WriteSample(stream_, kF4VTrackVideo, data, length, &newChunk);
  } else {
    for (const NalUnit& u : units_) {
      stream_->PutInt(int32_t(u.size));
      stream_->Write(u.size, u.data);
    }
    mediaData_->Appended(stream_, kF4VTrackVideo, sampleSize, &newChunk);
  }
  ChunkRule(st, previous, newChunk);
  if (sync) st.stss.AddEntry(videoSampleNumber_);
  videoTimes_.push_back(MicrosecondsToUnits(time, videoTimescale_));
  st.stsc.samplesInOpenChunk += 1;
  return StreamError();
}

void CFLVF4VContainer::ChunkRule(SampleTableBox& tables, int32_t previousTrack, uint8_t newChunk) {
  if (!newChunk) return;
  tables.co64.AddEntry(chunkStart_);
  if (SampleTableBox* p = TablesOf(previousTrack)) p->stsc.CloseRun();
}

void CFLVF4VContainer::WriteAudioRun(const uint8_t* data, uint32_t length, uint32_t samples) {
  SampleTableBox& st = movie_->audio.Tables();
  stream_->GetPosW(&chunkStart_);
  const int32_t previous = mediaData_->lastTrack;
  uint8_t newChunk = 0;
  stream_->Write(length, data);
  mediaData_->Appended(stream_, kF4VTrackAudio, length, &newChunk);
  st.stsc.samplesInOpenChunk += samples;
  ChunkRule(st, previous, newChunk);
}

void CFLVF4VContainer::WriteAudioBuffer() {
  if (bufferedBytes_ == 0) return;
  WriteAudioRun(chunkBuffer_.data(), bufferedBytes_, bufferedSamples_);
  bufferedBytes_ = bufferedSamples_ = 0;
}

VResult CFLVF4VContainer::AddAudioSample(const uint8_t* data, uint32_t length) {
  if (!headerWritten_) return kVErrNotReady;
  SampleTableBox& st = movie_->audio.Tables();
  st.stsz.AddEntry(length);
  stream_->Flush(1);
  if (length > kChunkBufferSize) {
    // Too large for the chunk buffer: what the buffer holds goes first, then
    // the frame itself, both in the same audio chunk.
    WriteAudioBuffer();
    WriteAudioRun(data, length, 1);
    ++audioSampleCount_;
    return StreamError();
  }
  if (bufferedBytes_ + length > kChunkBufferSize) WriteAudioBuffer();
  std::memcpy(chunkBuffer_.data() + bufferedBytes_, data, length);
  bufferedBytes_ += length;
  ++bufferedSamples_;
  ++audioSampleCount_;
  return StreamError();
}

VResult CFLVF4VContainer::AddMetadataSample(const uint8_t* data, uint32_t length, uint64_t time) {
  if (!headerWritten_) return kVErrNotReady;
  SampleTableBox& st = movie_->metadata.Tables();
  st.stsz.AddEntry(length);
  stream_->Flush(1);
  stream_->GetPosW(&chunkStart_);
  const int32_t previous = mediaData_->lastTrack;
  uint8_t newChunk = 0;
  mediaData_->WriteSample(stream_, kF4VTrackMetadata, data, length, &newChunk);
  ChunkRule(st, previous, newChunk);
  st.stsc.samplesInOpenChunk += 1;
  ++metadataSampleCount_;
  metadataTimes_.push_back(MicrosecondsToUnits(time, metadataTimescale_));
  return StreamError();
}

void CFLVF4VContainer::BuildVideoTiming() {
  SampleTableBox& st = movie_->video.Tables();
  st.stts.Clear();
  st.ctts.Clear();
  const size_t n = videoTimes_.size();
  if (n == 0) return;
  // Samples arrive in decoding order with their presentation times.  The
  // decoding times are the presentation times in ascending order; where a
  // picture is presented before its decoding time would allow (B-frames),
  // every composition offset grows by the reorder delay, so no offset is
  // negative and decoding times only go forward.
  std::vector<uint64_t> decode(videoTimes_);
  std::sort(decode.begin(), decode.end());
  uint64_t shift = 0;
  for (size_t i = 0; i < n; ++i)
    if (decode[i] > videoTimes_[i]) shift = std::max(shift, decode[i] - videoTimes_[i]);
  videoShift_ = shift;
  uint64_t last = frameDuration_;
  if (last == 0) last = n > 1 ? decode[n - 1] - decode[n - 2] : 1;
  if (last == 0) last = 1;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t delta = i + 1 < n ? decode[i + 1] - decode[i] : last;
    st.stts.AddEntry(1, ClampU32(delta));
    const uint32_t offset = ClampU32(videoTimes_[i] + shift - decode[i]);
    if (!st.ctts.entries.empty() && st.ctts.entries.back().second == offset)
      ++st.ctts.entries.back().first;
    else
      st.ctts.AddEntry(1, offset);
  }
  videoDuration_ = decode[n - 1] - decode[0] + last;
}

void CFLVF4VContainer::BuildMetadataTiming() {
  SampleTableBox& st = movie_->metadata.Tables();
  st.stts.Clear();
  const size_t n = metadataTimes_.size();
  metadataDuration_ = 0;
  if (n == 0) return;
  // Times that go back are held at the latest one, so decoding times never
  // decrease; the last sample lasts up to the declared end.
  std::vector<uint64_t> t(metadataTimes_);
  for (size_t i = 1; i < n; ++i) t[i] = std::max(t[i], t[i - 1]);
  const uint64_t end = std::max(metadataDeclared_, t[n - 1]);
  for (size_t i = 0; i < n; ++i) st.stts.AddEntry(1, ClampU32((i + 1 < n ? t[i + 1] : end) - t[i]));
  metadataDuration_ = end - t[0];
}

namespace {
// Durations of the movie, track and media headers: the 64-bit form when the
// value does not fit the 32-bit one.
template <class B>
void SetHeaderDuration(B& box, uint64_t d) {
  box.duration = d;
  if (d > 0xFFFFFFFFu) box.version = 1;
}
}  // namespace

void CFLVF4VContainer::UpdateDurations() {
  uint64_t movieDuration = 0;
  // A track with an edit presents `shown` media units from the edit's start
  // on; the track header's duration is what it presents.
  auto track = [&](TrackBox& t, uint64_t mediaDuration, uint32_t mediaTimescale, uint64_t start, uint64_t shown) {
    SetHeaderDuration(t.mdia.mdhd, mediaDuration);
    const uint64_t inMovie = Rescale(shown, movieTimescale_, mediaTimescale);
    SetHeaderDuration(t.tkhd, inMovie);
    if (t.hasEdits) t.edts.elst.SetOnly(inMovie, int64_t(std::min<uint64_t>(start, INT64_MAX)));
    movieDuration = std::max(movieDuration, inMovie);
  };
  // The pictures are shown from the reorder delay on, as long as they are
  // decoded; the sound from the end of the priming to its last sample.
  if (videoPresent_) track(movie_->video, videoDuration_, videoTimescale_, videoShift_, videoDuration_);
  if (audioPresent_) {
    movie_->audio.mdia.mdhd.timescale = audioSampleRate_;
    const uint64_t samples = uint64_t(samplesPerFrame_) * audioSampleCount_;
    track(movie_->audio, samples, audioSampleRate_, audioPriming_,
          samples > audioPriming_ ? samples - audioPriming_ : 0);
  }
  if (metadataPresent_) track(movie_->metadata, metadataDuration_, metadataTimescale_, 0, metadataDuration_);
  SetHeaderDuration(movie_->mvhd, movieDuration);
}

uint64_t CFLVF4VContainer::WriteTablesInPlace() {
  uint64_t n = 0;
  auto track = [&](TrackBox& t) {
    SampleTableBox& st = t.Tables();
    n += st.stts.RewriteInPlace(stream_);
    if (st.hasCtts) n += st.ctts.RewriteInPlace(stream_);
    if (st.hasStss) n += st.stss.RewriteInPlace(stream_);
    n += st.stsc.RewriteInPlace(stream_);
    n += st.stsz.RewriteInPlace(stream_);
    n += st.co64.RewriteInPlace(stream_);
    n += t.mdia.mdhd.RewriteInPlace(stream_);
    n += t.tkhd.RewriteInPlace(stream_);
    if (t.hasEdits) n += t.edts.elst.RewriteInPlace(stream_);
  };
  if (videoPresent_) track(movie_->video);
  if (audioPresent_) track(movie_->audio);
  if (metadataPresent_) track(movie_->metadata);
  n += movie_->mvhd.RewriteInPlace(stream_);
  return n;
}

void CFLVF4VContainer::MoveMovieToEnd() {
  // The reserved "moov" cannot hold what the tables became: its bytes turn
  // into a "free" box of the same size (only the type changes) and the
  // complete "moov" goes after "mdat", which is not moved.
  uint64_t end = 0;
  stream_->GetPosW(&end);
  stream_->SetPosW(movie_->position + 4);
  stream_->PutInt(int32_t(FourCC("free")));
  stream_->SetPosW(end);
  for (TrackBox* t : {&movie_->video, &movie_->audio, &movie_->metadata}) {
    SampleTableBox& st = t->Tables();
    for (SampleTable* table :
         std::initializer_list<SampleTable*>{&st.stts, &st.ctts, &st.stsz, &st.stsc, &st.co64, &st.stss})
      table->skip.SetPayloadSize(0);
  }
  movie_->Write(stream_);
  movedMovie_ = true;
}

VResult CFLVF4VContainer::Finalize() {
  if (!stream_ || !movie_) {
    Reset();
    stream_ = nullptr;
    return kVOk;
  }
  if (!headerWritten_) {
    // Nothing was written: there is no file to complete.
    Reset();
    stream_ = nullptr;
    return kVErrNotReady;
  }
  stream_->Flush(1);
  movedMovie_ = false;
  WriteAudioBuffer();
  movie_->audio.Tables().stsc.CloseRun();
  movie_->video.Tables().stsc.CloseRun();
  movie_->metadata.Tables().stsc.CloseRun();

  BuildVideoTiming();
  if (audioPresent_) {
    TimeToSampleBox& stts = movie_->audio.Tables().stts;
    stts.Clear();
    stts.AddEntry(audioSampleCount_, samplesPerFrame_);
  }
  BuildMetadataTiming();
  UpdateDurations();

  if (movie_->Length() == movieLengthWritten_)
    WriteTablesInPlace();
  else
    MoveMovieToEnd();

  VResult result = stream_->Flush(1);
  // A track whose samples went out without their decoder configuration in
  // the header cannot be decoded: the file is not reported complete.
  if (result == kVOk &&
      ((videoConfigMissing_ && !videoTimes_.empty()) || (audioConfigMissing_ && audioSampleCount_ > 0)))
    result = kVErrNotReady;
  stream_ = nullptr;
  Reset();
  finalized_ = true;
  return result;
}

void CFLVF4VContainer::Reset() {
  fileType_.reset();
  movie_.reset();
  mediaData_.reset();
  videoPresent_ = audioPresent_ = metadataPresent_ = 0;
  bufferedBytes_ = bufferedSamples_ = 0;
  audioSampleCount_ = metadataSampleCount_ = 0;
  videoSampleNumber_ = 0;
  videoTimes_.clear();
  metadataTimes_.clear();
  videoDuration_ = metadataDuration_ = 0;
  videoShift_ = 0;
  audioPriming_ = 0;
  headerWritten_ = false;
  videoConfigMissing_ = audioConfigMissing_ = false;
  movieLengthWritten_ = 0;
}

}  // namespace Quarry
