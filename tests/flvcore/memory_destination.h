// A sink for the unit tests that keeps every byte and every Write call and
// can fail from a chosen call on, and a reader of the tags it holds.
#pragma once

#include <cstring>
#include <vector>

#include "flvcore/destination.h"
#include "tests/tools/flv_reader.h"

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

// The tags a muxer wrote without its header, behind a header of our own.
inline brisk_test::FlvFile AsFile(const MemoryDestination& d) {
  static constexpr uint8_t kHeader[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  std::vector<uint8_t> bytes(sizeof(kHeader) + d.data.size());
  std::memcpy(bytes.data(), kHeader, sizeof(kHeader));
  if (!d.data.empty()) std::memcpy(bytes.data() + sizeof(kHeader), d.data.data(), d.data.size());
  return brisk_test::ParseFlv(bytes);
}

}  // namespace flvtest
