// The capability query: what the writer supports and which frame rate and
// size it proposes.  Some codes the writer answers itself, others it passes
// to the codec of its audio or video stream; for the frame rate and size it
// falls back on the host's hint services.
#include <cstring>

#include "shell/host_time.h"
#include "shell/module.h"
#include "shell/property_lookup.h"
#include "shell/push_writer.h"

namespace {

// Each answer goes out through raw host memory: the byte count to *size and the value to buffer.
// QueryCapability settles the fixed codes on the spot, gives the last pass, the frame rate and the
// frame size to the Answer methods, and translates the remaining known codes with PassedOnCode
// before asking the selected codec of the matching stream. The writer's own answers set *size
// before they look at buffer, so a host may pass a null buffer to learn the size alone. Only the
// frame rate answer also uses the second value and its size.
void WriteByte(void* buffer, uint32_t* size, bool yes) {
  *size = 1;
  if (buffer) *static_cast<uint8_t*>(buffer) = yes ? 1 : 0;
}

// The index counts elements of T, not bytes: index 2 of a uint32_t lands at byte 8. Copying with
// memcpy means the host's buffer needs no particular alignment.
template <class T>
void WriteAt(void* buffer, uint32_t index, T value) {
  std::memcpy(static_cast<uint8_t*>(buffer) + index * sizeof(T), &value, sizeof(T));
}

struct PassedOn {
  uint32_t kind;
  uint32_t codecCode;
};

// The codes a stream's codec answers, and the code it knows them by.
bool PassedOnCode(uint32_t code, PassedOn* out) {
  // out is written only on a match. Code 0x20000, for one, becomes code 1024 for the codec of the
  // video stream.
  switch (code) {
    case 0x400:
      *out = {kStreamAudio, 64};
      return true;
    case 0x800:
      *out = {kStreamAudio, 1};
      return true;
    case 0x2000:
      *out = {kStreamAudio, 4};
      return true;
    case 0x4000:
      *out = {kStreamAudio, 8};
      return true;
    case 0x8000:
      *out = {kStreamAudio, 16};
      return true;
    case 0x10000:
      *out = {kStreamAudio, 32};
      return true;
    case 0x20000:
      *out = {kStreamVideo, 1024};
      return true;
    case 0x40000:
      *out = {kStreamVideo, 2048};
      return true;
    case 0x100001:
      *out = {kStreamVideo, 8193};
      return true;
    default:
      return false;
  }
}

}  // namespace

VResult CFLVPushWriter::QueryCapability(uint32_t code, void* argument, void* buffer, uint32_t* size,
                                        void* secondValue, uint32_t* secondSize) {
  if (!size) return kVErrNullPointer;
  // Cleared before the code is looked at, so an answer without a second value leaves it at 0.
  if (secondSize) *secondSize = 0;
  switch (code) {
    case 0x1:
    case 0x2:
    case 0x20:
    case 0x80:
    case 0x200:
    case 0x200000:
      WriteByte(buffer, size, true);
      return kVOk;
    case 0x4:
    case 0x8:
    case 0x10:
    case 0x40:
    case 0x100:
    case 0x40000000:
      WriteByte(buffer, size, false);
      return kVOk;
    case kCapReviewFormat:
      WriteByte(buffer, size, format_ == kFormatF4VReview);
      return kVOk;
    case kCapFixedValue:
      *size = 4;
      if (buffer) WriteAt<uint32_t>(buffer, 0, 1024);
      return kVOk;
    case kCapLastPass:
      return AnswerLastPass(argument, buffer, size);
    case kCapFrameRate:
      return AnswerFrameRate(buffer, size, secondValue, secondSize);
    case kCapFrameSize:
      return AnswerFrameSize(buffer, size);
    default:
      break;
  }
  PassedOn to{};
  if (!PassedOnCode(code, &to)) return kVWarnUnknownInfo;
  // Without a multiplexer there is no stream to ask; the call succeeds and leaves buffer and *size
  // as they came.
  if (!multiplexer_) return kVOk;
  RefPtr<IVMedia> stream;
  VResult r = multiplexer_->GetStreamByKind(to.kind, stream.Out());
  if (r != kVOk) return r;
  RefPtr<IVCodecInfo> codec;
  r = stream->GetSelectedCodec(codec.Out());
  // A stream with no codec selected ends here too, with the kVOk that r then holds.
  if (r != kVOk || !codec) return r;
  return codec->GetCapability(to.codecCode, argument, buffer, size, secondValue, secondSize);
}

VResult CFLVPushWriter::AnswerLastPass(const void* argument, void* buffer, uint32_t* size) {
  // The pass number lies behind the host's pointer; without one there is no
  // pass to compare, and the question has no answer.
  if (!argument) return kVErrNullPointer;
  uint32_t pass = 0;
  std::memcpy(&pass, argument, sizeof pass);
  // Stands when there is no video codec or its settings can't be read: any pass then counts as the
  // last.
  bool last = true;
  if (RefPtr<IVCodecInfo> codec = StreamCodec(kStreamVideo)) {
    RefPtr<IVPropertyVault> vault = VaultOf(codec.Get());
    EncoderSettings settings;
    // Both numbers are widened to 64 bits, so a pass above INT32_MAX can't wrap round to match a
    // negative count.
    if (ReadVideoSettings(vault.Get(), &settings) == kVOk)
      last = int64_t(pass) == int64_t(settings.passCount);
  }
  WriteByte(buffer, size, last);
  return kVOk;
}

// The buffer gets the limits 1.0 and 60.0, the second value the proposed rate. That rate comes
// from the multiplexer, or from the hint service when the multiplexer leaves it at 0. If both give
// 0, the call still succeeds and *secondSize keeps the 0 set by QueryCapability, which means no
// proposal.
VResult CFLVPushWriter::AnswerFrameRate(void* buffer, uint32_t* size, void* secondValue,
                                        uint32_t* secondSize) {
  *size = 8;
  if (buffer) {
    WriteAt<float>(buffer, 0, 1.0f);
    WriteAt<float>(buffer, 1, 60.0f);
  }
  float fps = 0.0f;
  GetMuxerFrameRate(multiplexer_.Get(), &fps);
  if (fps == 0.0f) {
    ServiceLease hint(services_.Get(), kServiceHint, 1);
    auto* service = hint.As<HintService>();
    if (!service || !service->GetFrameRate) return kVOk;
    void* context = nullptr;
    if (service->table && service->table->GetContext) service->table->GetContext(service, &context);
    service->GetFrameRate(&fps, context);
    if (fps == 0.0f) return kVOk;
  }
  if (secondSize) *secondSize = 4;
  if (secondValue) WriteAt<float>(secondValue, 0, fps);
  return kVOk;
}

VResult CFLVPushWriter::AnswerFrameSize(void* buffer, uint32_t* size) {
  // The codec's temporary reference lives to the end of this statement, long enough for VaultOf to
  // work with it.
  RefPtr<IVPropertyVault> vault = VaultOf(StreamCodec(kStreamVideo).Get());
  auto resize = PropertyAs<IVBoolProperty>(vault.Get(), kPropIdResizeVideo, IID_BoolProperty);
  uint8_t resized = 0;
  // A failed read doesn't stop the answer: the result is carried along and returned after the
  // words are written.
  const VResult result = resize ? resize->GetBool(&resized) : kVOk;
  *size = 12;
  if (!buffer) return result;
  // The answer is three 32-bit words: a leading word, the width and the height. The leading 1
  // gives way to 0x40000000 when the hint service can't tell a frame size.
  WriteAt<uint32_t>(buffer, 0, 1);
  if (resize && !resized) {
    // Not resized: the source's own size, as the host hints it.
    ServiceLease hint(services_.Get(), kServiceHint, 1);
    ServiceLease advance(services_.Get(), kServiceAdvanceHint, 0);
    auto* service = hint.As<HintService>();
    if (!service) return result;
    if (!service->GetFrameSize) {
      WriteAt<uint32_t>(buffer, 0, 0x40000000);
      return result;
    }
    void* context = nullptr;
    if (service->table && service->table->GetContext) service->table->GetContext(service, &context);
    uint32_t width = 0, height = 0;
    service->GetFrameSize(&width, &height, context);
    auto* aspect = advance.As<AdvanceHintService>();
    if (aspect && aspect->GetPixelAspectRatio) {
      uint32_t num = 1, den = 1;
      aspect->GetPixelAspectRatio(&num, &den, context);
      // A ratio without a denominator says nothing: the width stays.
      if (den != 0) width = TruncateToU32(double(width) * num / den + 0.5);
      // An odd width goes up to the next even one: 720 at a ratio of 32:27 gives 853.33, rounded
      // to 853, and ends as 854.
      if (width & 1) ++width;
    }
    WriteAt<uint32_t>(buffer, 1, width);
    WriteAt<uint32_t>(buffer, 2, height);
    return result;
  }
  // Reached when the codec resizes the video or has no such property; the size is then the
  // multiplexer's.
  uint32_t width = 0, height = 0;
  GetMuxerFrameSize(multiplexer_.Get(), &width, &height);
  WriteAt<uint32_t>(buffer, 1, width);
  WriteAt<uint32_t>(buffer, 2, height);
  return result;
}
