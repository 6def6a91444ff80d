/*
 * Answers the host's catalogue queries for one stream kind and creates the matching codec
 * description. The constructor fixes the entry name and count from the kind, and later calls check
 * their index against that count. Host objects are held by reference for the iterator's lifetime
 * and passed on to each description it creates.
 */
#include "settings/codec_iterator.h"

#include <cstring>
#include <new>

#include "settings/codec_info.h"

CFLVCodecIterator::CFLVCodecIterator(IVServicesManager* services, IVPropertyMediator* mediator, LexonService* lexon,
                                     int32_t streamKind)
    : services_(services), mediator_(mediator), lexon_(lexon), streamKind_(streamKind) {
  // Each reference taken here is given back in the destructor; lexon_ is counted through its own
  // client-reference pair.
  if (services_) services_->AddRef();
  if (mediator_) mediator_->AddRef();
  if (lexon_) lexon_->AddClientRef();
  ScopedLock guard(lock_);
  // With another stream kind entryCount_ stays 0, so the codec count is 0 and CreateCodecInfo
  // refuses index 0.
  if (streamKind_ == int32_t(kCodecTypeVideo) || streamKind_ == int32_t(kCodecTypeAudio)) {
    entryName_ = streamKind_ == int32_t(kCodecTypeVideo) ? u"Video" : u"Audio";
    entryCount_ = 1;
  }
  // This first reference belongs to the creator, who ends it with Release.
  refs_ = 1;
}

CFLVCodecIterator::~CFLVCodecIterator() {
  ScopedLock guard(lock_);
  if (services_) services_->Release();
  if (mediator_) mediator_->Release();
  if (lexon_) lexon_->RemoveClientRef();
}

VResult CFLVCodecIterator::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (IsEqualVGUID(iid, IID_IVCodecIterator) || IsEqualVGUID(iid, IID_IVUnknown)) {
    *out = static_cast<IVCodecIterator*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

uint32_t CFLVCodecIterator::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVCodecIterator::Release() { return LockedRelease(lock_, refs_, this); }

VResult CFLVCodecIterator::GetCategoryCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVCodecIterator::GetCategoryName(uint32_t index, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  if (index >= entryCount_) return kVErrOutOfRange;
  *length = uint32_t(entryName_.size()) + 1;
  // A null buffer gets the length alone. "Video" reports 6 and copies six characters, terminator
  // included.
  if (buffer) std::memcpy(buffer, entryName_.c_str(), (entryName_.size() + 1) * sizeof(VWChar));
  return kVOk;
}

VResult CFLVCodecIterator::GetFormatCount(uint32_t, uint32_t* count) {
  if (count) *count = 1;
  return kVOk;
}

VResult CFLVCodecIterator::GetFormatName(uint32_t, uint32_t index, VWChar* buffer, uint32_t* length) {
  static constexpr char16_t kFormat[] = u"FLV";
  if (index != 0) return kVOk;
  if (length) *length = 3;
  // Copies four characters, the terminator included, although the reported length is 3.
  if (buffer) std::memcpy(buffer, kFormat, sizeof kFormat);
  return kVOk;
}

VResult CFLVCodecIterator::GetCodecCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = entryCount_;
  return kVOk;
}

VResult CFLVCodecIterator::CreateCodecInfo(uint32_t index, IVCodecInfo** codec) {
  if (!codec) return kVErrNullPointer;
  if (index >= entryCount_) return kVErrOutOfRange;
  // The video catalogue's only codec is VP6, row 1 of the codec table.
  const uint32_t codecIndex = streamKind_ == int32_t(kCodecTypeVideo) && index == 0 ? kCodecIndexVP6 : index;
  // A throw from the allocation or the constructor becomes an error code here, and *codec is then
  // left unassigned. On success the caller owns the description's initial reference.
  try {
    *codec = new CFLVCodecInfo(uint32_t(streamKind_), lexon_, services_, codecIndex, mediator_);
  } catch (...) {
    return kVErrOutOfMemory;
  }
  return kVOk;
}

VResult CreateCodecIterator(int32_t streamKind, IVCodecIterator** iterator, IVServicesManager* services,
                            IVPropertyMediator* mediator, LexonService* lexon) {
  if (!iterator) return kVErrNullPointer;
  try {
    *iterator = new CFLVCodecIterator(services, mediator, lexon, streamKind);
  } catch (...) {
    return kVErrOutOfMemory;
  }
  return kVOk;
}
