// The host object that follows a writer's streams: the writer hands it to
// its multiplexer and streams, which tell it when the stream list changes
// and when a stream's codecs were checked again.  This one records what it
// was told, so a host (or a test) can see it.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "sdk/writer.h"

namespace host {

class HostStreamContext final : public StreamContext, public StreamsChangedSink {
 public:
  // One reference for the creator.
  HostStreamContext() = default;
  HostStreamContext(const HostStreamContext&) = delete;
  HostStreamContext& operator=(const HostStreamContext&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL OnStreamListChanged() override;
  VResult VCALL OnStreamKindChecked(uint32_t kind) override;
  VResult VCALL OnPropertiesChanged() override;
  VResult VCALL Notify(uint32_t what) override;

  uint32_t StreamListChanges() const { return listChanges_; }
  uint32_t PropertyChanges() const { return propertyChanges_; }
  std::vector<uint32_t> CheckedKinds() const;
  std::vector<uint32_t> Notifications() const;
  uint32_t References() const { return refs_; }

 private:
  ~HostStreamContext() = default;
  std::atomic<uint32_t> refs_{1};
  std::atomic<uint32_t> listChanges_{0};
  std::atomic<uint32_t> propertyChanges_{0};
  mutable std::mutex mutex_;
  std::vector<uint32_t> checkedKinds_;
  std::vector<uint32_t> notifications_;
};

}  // namespace host
