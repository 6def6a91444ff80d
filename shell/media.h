// CFLVMedia: one output stream of a writer as the host sees it (IVMedia):
// the codecs that can encode it for the current container, the one
// selected, and the stream's property vault.  The codecs come from the
// plug-in itself (VP6 video, MP3 audio, through VGetCodecIterator) and from
// the host's own H.264 and AAC encoders ("Quar Codec Info Service").
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sdk/codec.h"
#include "sdk/ref_ptr.h"
#include "sdk/services.h"
#include "sdk/writer.h"
#include "shell/locks.h"
#include "shell/module.h"

// Host codec names the writer takes.
inline constexpr char16_t kHostCodecNameH264[] = u"H.264-FLV";
inline constexpr char16_t kHostCodecNameAAC[] = u"AAC-FLV";

// Codec ids (IVCodecInfo::GetCodecID).
inline constexpr uint32_t kCodecIdMP3 = 0;
inline constexpr uint32_t kCodecIdVP6 = 1;
inline constexpr uint32_t kCodecIdH264 = VFourCC("AVCF");
inline constexpr uint32_t kCodecIdAAC1 = VFourCC("AAC1");
inline constexpr uint32_t kCodecIdAAC2 = VFourCC("AAC2");
inline constexpr uint32_t kCodecIdAACA = VFourCC("AACA");

// Multiplexing types.
inline constexpr uint32_t kMuxTypeFLV = 2;
inline constexpr uint32_t kMuxTypeF4V = 4;

// The codec ids a stream of that kind and format may use under a
// multiplexing type, in the order the offered list is filled.
std::vector<uint32_t> AllowedCodecIds(uint32_t streamKind, uint32_t formatFourCC, uint32_t muxType);
bool IsCodecAllowed(uint32_t streamKind, uint32_t formatFourCC, uint32_t muxType, uint32_t id);

class CFLVMedia final : public IVMedia {
 public:
  CFLVMedia(uint32_t streamKind, LexonService* lexon, IVPropertyMediator* mediator,
            IVServicesManager* services, StreamContext* context, uint32_t formatFourCC);
  CFLVMedia(const CFLVMedia&) = delete;
  CFLVMedia& operator=(const CFLVMedia&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetCodecCount(uint32_t* count) override;
  // The selected codec's name in the host's record; kVErrBadData when no
  // codec is selected.
  VResult VCALL GetSelectedCodecName(void* record, void* required) override;
  VResult VCALL GetCodec(uint32_t index, IVCodecInfo** codec) override;
  // Takes any codec object (or null); its properties join the mediator and
  // the old codec's leave it.
  VResult VCALL SelectCodec(IVCodecInfo* codec) override;
  VResult VCALL GetSelectedCodec(IVCodecInfo** codec) override;
  VResult VCALL GetStreamKind(uint32_t* kind) override;
  VResult VCALL ReservedA() override { return kVOk; }
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;

  VResult SetStreamContext(StreamContext* context);
  VResult GetStreamContext(StreamContext** context);
  // Narrows the offered codecs to the multiplexing type.  A selected codec
  // that is no longer allowed is replaced by the first offered one, or
  // dropped when none is offered; an empty list is reported to the user
  // (kVErrCodecIncompatible).  With replaceSelection 0 an incompatible
  // selection is only reported and nothing changes.
  VResult CheckCodecCompatibility(uint32_t muxType, uint8_t replaceSelection);
  // Selects the offered codec whose id the preset names for this stream and
  // applies the preset to it: kVWarnSparkPreset for id 0 when no codec has
  // it, kVWarnNoCodecObject for another id that is not offered.
  VResult ApplyPresetStream(HostPreset* preset);
  VResult GetRefusalCode(uint32_t unused, void* required);

  uint32_t Kind() const { return kind_; }
  uint32_t FormatFourCC() const { return format_; }
  // The selected codec's id, or nothing without a selection.
  bool SelectedCodecId(uint32_t* id);

  // The selection-change handling: the old codec's properties leave the
  // mediator (and its callbacks go), the new codec's join it.
  static void OnCodecSelected(uint32_t kind, IVCodecInfo* oldCodec, IVCodecInfo* newCodec,
                              IVPropertyMediator* mediator);

 private:
  struct CodecEntry {
    RefPtr<IVCodecInfo> codec;
    RefPtr<IVCodecIterator> iterator;
    uint32_t id = 0;
  };

  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVMedia();
  void AddOwnCodecs();
  void AddHostCodecs();

  // Members go in reverse order: the services manager last.
  RefPtr<IVServicesManager> services_;
  LexonClient lexon_;
  std::vector<CodecEntry> all_;
  std::vector<CodecEntry> offered_;
  uint32_t refs_ = 1;
  uint32_t kind_;
  uint32_t format_;
  RefPtr<IVCodecInfo> selected_;
  RefPtr<IVPropertyVault> vault_;
  RefPtr<IVPropertyMediator> mediator_;
  RefPtr<StreamContext> context_;
  CriticalSection lock_;
};

// CFLVMetadata: the writer's IVMetaData object.  It offers no metadata of
// its own: the metadata operations answer kVWarnNotSupported.
class CFLVMetadata final : public IVMetaData {
 public:
  CFLVMetadata(LexonService* lexon, IVServicesManager* services);
  CFLVMetadata(const CFLVMetadata&) = delete;
  CFLVMetadata& operator=(const CFLVMetadata&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL ReservedA() override { return kVWarnNotSupported; }
  VResult VCALL ReservedB(void* value) override;
  VResult VCALL ReservedC(uint32_t a, uint32_t b, void* c, uint32_t d, uint32_t e, void* f,
                          uint32_t g, void* h) override;
  VResult VCALL ReservedD() override;
  VResult VCALL ReservedE() override;
  VResult VCALL ReservedF() override;
  VResult VCALL GetInfo(uint32_t type, uint32_t unused, void* buffer, uint32_t* size) override;
  VResult VCALL SetValue(uint32_t value) override;
  VResult VCALL GetValue(uint32_t* value) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;
  VResult VCALL GetSecondPropertyVault(IVPropertyVault** vault) override;

  VResult ApplyPreset(HostPreset*) { return kVOk; }

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVMetadata();
  VResult Supported() const { return (support_ & 1) ? kVOk : kVWarnNotSupported; }

  RefPtr<IVServicesManager> services_;
  LexonClient lexon_;
  uint32_t refs_ = 1;
  uint32_t support_ = 0;
  std::atomic<uint32_t> value_{0};
  RefPtr<IVPropertyVault> first_;
  RefPtr<IVPropertyVault> second_;
  CriticalSection lock_;
};

// Reads an unsigned decimal number after leading white space through the
// host's UTF-16 number stream; false when the read failed (the end of the
// text is no failure).
bool ParseULongFromUTF16(const VWChar* text, void* unused, uint32_t* value);
