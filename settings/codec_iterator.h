// The plug-in's codec catalogue for one stream kind, as VGetCodecIterator
// hands it to the host: one category ("Video" or "Audio"), one format
// ("FLV") and one codec (VP6 for video, MP3 for audio).  Each codec
// description it creates is independent of it and may outlive it.
#pragma once

#include <string>

#include "sdk/codec.h"
#include "sdk/services.h"
#include "shell/locks.h"

class CFLVCodecIterator final : public IVCodecIterator {
 public:
  // Takes references on the three host objects (each may be null).
  CFLVCodecIterator(IVServicesManager* services, IVPropertyMediator* mediator, LexonService* lexon, int32_t streamKind);
  CFLVCodecIterator(const CFLVCodecIterator&) = delete;
  CFLVCodecIterator& operator=(const CFLVCodecIterator&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetCategoryCount(uint32_t* count) override;
  // The length counts the terminator.
  VResult VCALL GetCategoryName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  // The category argument is the host's; there is one format in any case.
  VResult VCALL GetFormatCount(uint32_t category, uint32_t* count) override;
  // Index 0 only: the length without the terminator.
  VResult VCALL GetFormatName(uint32_t category, uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetCodecCount(uint32_t* count) override;
  VResult VCALL CreateCodecInfo(uint32_t index, IVCodecInfo** codec) override;

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVCodecIterator();

  IVServicesManager* services_;
  IVPropertyMediator* mediator_;
  LexonService* lexon_;
  int32_t streamKind_;
  uint32_t entryCount_ = 0;
  std::u16string entryName_;
  uint32_t refs_ = 0;
  CriticalSection lock_;
};

// VGetCodecIterator's work after its argument check: a new iterator with
// one reference in *iterator, or kVErrOutOfMemory when it cannot be made.
VResult CreateCodecIterator(int32_t streamKind, IVCodecIterator** iterator, IVServicesManager* services,
                            IVPropertyMediator* mediator, LexonService* lexon);
