// The host and the plug-in meet only through these declarations, so their
// layouts are checked here: record layouts at compile time (the headers
// static_assert every size and offset), vtable slots and ids at run time.
#include "sdk/sdk.h"
#include "sdk/custom_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

// The vtable slot of a virtual member function under the Itanium C++ ABI:
// a pointer to a virtual member holds 1 + the slot's byte offset.
template <class C, class R, class... A>
size_t Slot(R (C::*member)(A...)) {
  struct {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  EXPECT_EQ(raw.ptr & 1, 1) << "not a virtual member";
  return size_t(raw.ptr - 1) / sizeof(void*);
}

TEST(Sdk, InterfaceIdsParseInRegistryForm) {
  EXPECT_EQ(IID_IVPushWriter.data1, 0x2119EE57u);
  EXPECT_EQ(IID_IVPushWriter.data2, 0x0EEA);
  EXPECT_EQ(IID_IVPushWriter.data3, 0x470F);
  const uint8_t tail[8] = {0xAE, 0x16, 0xBF, 0x05, 0x90, 0xB4, 0x03, 0xE2};
  EXPECT_EQ(std::memcmp(IID_IVPushWriter.data4, tail, 8), 0);
  // The two output-property ids differ only in their last byte.
  EXPECT_FALSE(VGuidFieldsEqual(IID_IVOutputProperties, IID_IVCodecOutputProperties));
  EXPECT_EQ(IID_IVOutputProperties.data4[7] + 1, IID_IVCodecOutputProperties.data4[7]);
  EXPECT_EQ(VFourCC("FLVN"), 0x464C564Eu);
  EXPECT_EQ(kFormatF4VReview, VFourCC("F4VR"));
}

TEST(Sdk, ObjectModelSlots) {
  EXPECT_EQ(Slot(&IVUnknown::QueryInterface), 0u);
  EXPECT_EQ(Slot(&IVUnknown::AddRef), 1u);
  EXPECT_EQ(Slot(&IVUnknown::Release), 2u);
  EXPECT_EQ(Slot(&IVServicesManager::AcquireService), 3u);
  EXPECT_EQ(Slot(&IVServicesManager::ReleaseService), 4u);
}

TEST(Sdk, PushWriterSlots) {
  EXPECT_EQ(Slot(&IVWriter::GetFormatCount), 3u);
  EXPECT_EQ(Slot(&IVWriter::SetFormat), 7u);
  EXPECT_EQ(Slot(&IVWriter::CreateMedia), 12u);
  EXPECT_EQ(Slot(&IVWriter::SetOutputPath), 16u);
  EXPECT_EQ(Slot(&IVWriter::ApplyPreset), 20u);
  EXPECT_EQ(Slot(&IVWriter::QueryCapability), 22u);
  EXPECT_EQ(Slot(&IVWriter::GetPropertyVault), 23u);
  EXPECT_EQ(Slot(&IVPushWriter::BeginWrite), 24u);
  EXPECT_EQ(Slot(&IVPushWriter::PushData), 25u);
  EXPECT_EQ(Slot(&IVPushWriter::EndWrite), 26u);
  EXPECT_EQ(Slot(&IVPushWriter::GetInputProperties), 27u);
  EXPECT_EQ(Slot(&IVWriter2::SetStreamContext), 3u);
  EXPECT_EQ(Slot(&IVWriter2::GetActualOutputPath), 9u);
  EXPECT_EQ(Slot(&IVPushWriter2::GetEstimatedDataSize), 10u);
  EXPECT_EQ(Slot(&IVPushWriter2::PushWriter2Reserved), 12u);
  EXPECT_EQ(Slot(&IVPushWriter4::FinishPass), 10u);
  EXPECT_EQ(Slot(&IVWriter3::GetSummary), 4u);
  EXPECT_EQ(Slot(&IVWriter4::WriteXMPMetadata), 3u);
  EXPECT_EQ(Slot(&IVOutputProperties::OutputPropertiesReservedB), 8u);
}

TEST(Sdk, StreamObjectSlots) {
  EXPECT_EQ(Slot(&IVTimeline::AddMarker), 3u);
  EXPECT_EQ(Slot(&IVTimeline::SupportsMarkerType), 7u);
  EXPECT_EQ(Slot(&IVMultiplexer::ReservedH), 10u);
  EXPECT_EQ(Slot(&IVMultiplexer::AddStream), 11u);
  EXPECT_EQ(Slot(&IVMultiplexer::GetInfo), 17u);
  EXPECT_EQ(Slot(&IVMedia::GetPropertyVault), 10u);
  EXPECT_EQ(Slot(&IVMetaData::GetInfo), 9u);
  EXPECT_EQ(Slot(&IVMetaData::GetSecondPropertyVault), 13u);
}

// The capability query's argument is the host's pointer, on the writer and on
// every codec it is handed on to: an address must not be cut to 32 bits.
using CapabilitySignature = VResult(uint32_t, void*, void*, uint32_t*, void*, uint32_t*);
static_assert(std::is_same_v<decltype(&IVWriter::QueryCapability), CapabilitySignature IVWriter::*>);
static_assert(std::is_same_v<decltype(&IVCodecInfo::GetCapability), CapabilitySignature IVCodecInfo::*>);

TEST(Sdk, CodecSlots) {
  EXPECT_EQ(Slot(&IVCodecInfo::GetSupportedFormatCount), 3u);
  EXPECT_EQ(Slot(&IVCodecInfo::GetCodecID), 8u);
  EXPECT_EQ(Slot(&IVCodecInfo::GetInputProperties), 11u);
  EXPECT_EQ(Slot(&IVCodecInfo::BeginPass), 13u);
  EXPECT_EQ(Slot(&IVCodecInfo::SetOutputPath), 21u);
  EXPECT_EQ(Slot(&IVCodecInfo::ApplySettings), 25u);
  EXPECT_EQ(Slot(&IVCodecInfo::GetCapability), 26u);
  EXPECT_EQ(Slot(&IVCodecInfo2::Reserved29), 29u);
  EXPECT_EQ(Slot(&IVCodecIterator::CreateCodecInfo), 8u);
  EXPECT_EQ(Slot(&IVInputProperties::GetInputFlag), 3u);
  EXPECT_EQ(Slot(&IVInputProperties::GetAudioDuration), 29u);
  EXPECT_EQ(Slot(&IVInputProperties::GetInputOption), 32u);
  // The second input-properties interface extends the first in one vtable.
  EXPECT_EQ(Slot(&IVInputProperties2::SetAspectRatio), 33u);
  EXPECT_EQ(Slot(&IVInputProperties2::GetAspectRatio), 34u);
  EXPECT_EQ(Slot(&IVInputProperties2::GetAudioSampleSize), 36u);
  EXPECT_EQ(Slot(&IVProfileManager::LoadPreset), 8u);
  EXPECT_EQ(Slot(&IVProfileManager1::WritePresetFile), 13u);
  EXPECT_EQ(Slot(&IVFLVAdvancedVideoCodec::UnregisterCallbacks), 12u);
}

TEST(Sdk, CustomDataIsTwoPointers) {
  static_assert(sizeof(Quarry::VCustomData) == 16);
  static_assert(offsetof(Quarry::VCustomData, data) == 8);
}

}  // namespace
