// The "esds" box and the MPEG-4 descriptors that describe an AAC stream:
// ES_Descriptor > DecoderConfigDescriptor (> DecoderSpecificInfo, the
// AudioSpecificConfig bytes) and SLConfigDescriptor.
#pragma once

#include <cstdint>
#include <vector>

#include "f4v/boxes.h"

namespace Quarry {

class DecoderSpecificInfo final : public Descriptor {
 public:
  DecoderSpecificInfo() : Descriptor(5) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  // Replaces the bytes with a copy.
  void SetData(const uint8_t* bytes, uint32_t length);
  std::vector<uint8_t> data;
};

class DecoderConfigDescriptor final : public Descriptor {
 public:
  DecoderConfigDescriptor() : Descriptor(4) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  uint8_t objectTypeIndication = 0;
  uint8_t streamType = 0;
  uint8_t upStream = 0;
  uint8_t hasDecoderSpecificInfo = 0;
  uint32_t bufferSizeDB = 0;  // low 24 bits
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  DecoderSpecificInfo specificInfo;
};

class SLConfigDescriptor final : public Descriptor {
 public:
  SLConfigDescriptor() : Descriptor(6) {}
  uint64_t WriteContents(CWriteStream* stream) override;
  uint8_t predefined = 2;  // the value for MP4 files
};

class ESDescriptor final : public Descriptor {
 public:
  ESDescriptor() : Descriptor(3) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  uint16_t esId = 0;
  uint8_t streamDependenceFlag = 0;
  uint8_t urlFlag = 0;
  uint8_t ocrStreamFlag = 0;
  uint8_t streamPriority = 0;  // low 5 bits
  uint16_t ocrEsId = 0;
  DecoderConfigDescriptor decoderConfig;
  SLConfigDescriptor slConfig;
};

class ESDSBox final : public FullBox {
 public:
  ESDSBox() : FullBox(FourCC("esds"), 0, 0) {}
  uint64_t WriteContents(CWriteStream* stream) override { return es.Write(stream); }
  ESDescriptor es;
};

}  // namespace Quarry
