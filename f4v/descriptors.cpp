/*
 * Writes the payloads of the nested MPEG-4 descriptors, parents calling Write on their children;
 * with a null stream the same lengths are returned and no bytes go out.
 */
#include "f4v/descriptors.h"

#include "platform/foundation/write_stream.h"

namespace Quarry {

void DecoderSpecificInfo::SetData(const uint8_t* bytes, uint32_t length) {
  // A null pointer or zero length drops earlier bytes, leaving an empty payload.
  if (bytes && length)
    data.assign(bytes, bytes + length);
  else
    data.clear();
}

uint64_t DecoderSpecificInfo::WriteContents(CWriteStream* s) {
  if (s && !data.empty()) s->Write(uint32_t(data.size()), data.data());
  return data.size();
}

uint64_t DecoderConfigDescriptor::WriteContents(CWriteStream* s) {
  if (s) {
    s->PutByte(objectTypeIndication);
    // Stream type 5, upStream 0 and specific info present give 5 << 2 | 0 | 1 = 0x15.
    s->PutByte(uint8_t(streamType << 2 | (upStream & 1) << 1 | (hasDecoderSpecificInfo ? 1 : 0)));
    s->PutByte(uint8_t(bufferSizeDB >> 16));
    s->PutByte(uint8_t(bufferSizeDB >> 8));
    s->PutByte(uint8_t(bufferSizeDB));
    s->PutInt(int32_t(maxBitrate));
    s->PutInt(int32_t(avgBitrate));
  }
  // The fixed fields take 1 + 1 + 3 + 4 + 4 = 13 bytes.
  return 13 + (hasDecoderSpecificInfo ? specificInfo.Write(s) : 0);
}

uint64_t SLConfigDescriptor::WriteContents(CWriteStream* s) {
  if (s) s->PutByte(predefined);
  return 1;
}

uint64_t ESDescriptor::WriteContents(CWriteStream* s) {
  if (s) {
    s->PutShort(int16_t(esId));
    s->PutByte(uint8_t((streamDependenceFlag & 1) << 7 | (urlFlag & 1) << 6 | (ocrStreamFlag & 1) << 5 |
                       (streamPriority & 0x1F)));
    if (ocrStreamFlag) s->PutShort(int16_t(ocrEsId));
  }
  // Two bytes of esId and one of flags, plus two when ocrEsId is written.
  const uint64_t fixed = ocrStreamFlag ? 5 : 3;
  return fixed + decoderConfig.Write(s) + slConfig.Write(s);
}

}  // namespace Quarry
