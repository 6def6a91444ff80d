// Sinks for the unit tests: one that keeps every byte and every Write call,
// one that fails from a chosen call on.
#pragma once

#include <cstring>
#include <vector>

#include "flvcore/destination.h"

namespace flvtest {

class MemoryDestination : public FLVCore::Destination {
 public:
  FLVCore::Status Write(uint32_t length, const void* bytes) override {
    ++calls;
    callLengths.push_back(length);
    if (failFromCall > 0 && calls >= failFromCall) return failStatus;
    const auto* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + length);
    return FLVCore::kOk;
  }
  uint8_t GetUserFlag() const override { return 7; }

  std::vector<uint8_t> data;
  std::vector<uint32_t> callLengths;
  int calls = 0;
  int failFromCall = 0;  // 1-based; 0 never fails
  FLVCore::Status failStatus = FLVCore::kDiskFull;
};

}  // namespace flvtest
