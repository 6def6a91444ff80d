// Arbitrary bytes as Annex B parameter sets, as a configuration record and
// as a sample's NAL units: no read past the data, records that check out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "f4v/avc_config.h"
#include "sdk/vresult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quarry::AVCConfigRecord record;
  record.Init();
  record.ParseParameterSets(data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
  uint32_t n = 0;
  const uint8_t* bytes = record.Serialize(&n);
  // What the parser builds, the record check accepts (whenever it carries a PPS).
  if (!record.ppsList.empty() && Quarry::CheckAVCConfigRecord(bytes, n) != kVOk) std::abort();
  Quarry::CheckAVCConfigRecord(data, size);
  std::vector<Quarry::NalUnit> units;
  Quarry::SplitAnnexB(data, size, size > 0 && (data[0] & 1), &units);
  for (const Quarry::NalUnit& u : units) {
    if (u.data < data || u.data + u.size > data + size || u.size == 0) std::abort();
    int32_t pos = 0;
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) Quarry::ReadExpGolombBounded(u.data, u.size, &pos, &ok);
  }
  return 0;
}
