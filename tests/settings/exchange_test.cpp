// The exchange functions of the state-held properties, one table row each,
// on the properties of a real VP6 tree and a state of the test's own: a read
// takes the property's value into the state, a direct write puts the state
// (or, for the kilobit limits, their share of the bit rate) into the
// property with the flags of its rule; a missing property or state and a
// property of another kind are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "settings/codec_info.h"
#include "tests/settings/settings_test_support.h"

namespace {

using settings_test::Find;
using settings_test::Flags;
using settings_test::Select;
using settings_test::SetBool;
using settings_test::SetDouble;
using settings_test::SetLong;
using settings_test::ValueText;

using Exchange = VResult (*)(IVProperty*, uint32_t, VideoCodecState*);

// Two decimals, the form in which ValueText shows a floating-point property: 55 becomes "55.00".
// State fields and property values can then be compared as text.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// A selection is written as its id after a number sign, so id 2 gives "#2", again matching
// ValueText.
std::string Sel(uint32_t id) {
  char b[16];
  std::snprintf(b, sizeof b, "#%u", id);
  return b;
}

class ExchangeFunctions : public settings_test::HostFixture {};

// Each row goes through the same steps: set the property, read it into the state, change the
// state, write it back and compare the property's text. The refusals follow on the same property
// and state.
TEST_F(ExchangeFunctions, ReadIntoTheStateWriteFromIt) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  IVPropertyVault* vault = nullptr;
  ASSERT_EQ(codec->GetPropertyVault(&vault), kVOk);
  // Both sets keep the standard flag and differ only in visibility. The key-frame distance is
  // shown when setKeyFrameDistance is 1 and hidden when it is 0; the percentage limits and the
  // variability are shown for two passes and hidden for one.
  const uint32_t shown = kPropFlagVisible | kPropFlagStandard, hidden = kPropFlagStandard;
  const struct {
    const char* name;
    Exchange fn;
    uint32_t id;
    // Captures the vault by reference and runs only when the loop reaches the row, so the rows do
    // not disturb each other while the table is being built.
    std::function<void()> put;                                 // the property's value for the read
    std::function<std::string(const VideoCodecState&)> field;  // the state's field, as the property shows it
    // In the row where two passes are not offered, the property holds 2 but the state must receive
    // 1. The write of that row puts 2 into the property all the same, so the offer restricts the
    // read and not the write.
    std::string read;                                          // the field after the read
    // The kilobit rows set the kilobit field itself to 1 as a decoy. The write has to work out the
    // value from the other two fields: 80 per cent of 1000 gives 800.00, and 150 per cent of 1200
    // gives 1800.00. Copying the field would show as 1.00.
    std::function<void(VideoCodecState&)> prepare;             // the state for the write
    std::string written;                                       // the property after the write
    uint32_t flags;                                            // after the write; 0: not the rule's business
    // Defaults to true, so only the row that withholds two passes has to name it, as its last
    // value.
    bool twoPassesOffered = true;
  } rows[] = {
      {"key-frame distance", CFLVCodecInfo::ExchangeKeyFrameDistance, kPropIdKeyframeDistance,
       [&] { SetLong(vault, kPropIdKeyframeDistance, 77); },
       [](const VideoCodecState& s) { return std::to_string(s.keyFrameDistance); }, "77",
       [](VideoCodecState& s) { s.keyFrameDistance = 12, s.setKeyFrameDistance = 1; }, "12", shown},
      {"key-frame distance, automatic", CFLVCodecInfo::ExchangeKeyFrameDistance, kPropIdKeyframeDistance,
       [&] { SetLong(vault, kPropIdKeyframeDistance, 5); },
       [](const VideoCodecState& s) { return std::to_string(s.keyFrameDistance); }, "5",
       [](VideoCodecState& s) { s.keyFrameDistance = 40, s.setKeyFrameDistance = 0; }, "40", hidden},
      {"minimum per cent, two passes", CFLVCodecInfo::ExchangeMinBitratePercent, kPropIdMinBitratePercent,
       [&] { SetDouble(vault, kPropIdMinBitratePercent, 55); },
       [](const VideoCodecState& s) { return Num(s.minBitratePercent); }, "55.00",
       [](VideoCodecState& s) { s.minBitratePercent = 60, s.passCount = 2; }, "60.00", shown},
      {"maximum per cent, one pass", CFLVCodecInfo::ExchangeMaxBitratePercent, kPropIdMaxBitratePercent,
       [&] { SetDouble(vault, kPropIdMaxBitratePercent, 150); },
       [](const VideoCodecState& s) { return Num(s.maxBitratePercent); }, "150.00",
       [](VideoCodecState& s) { s.maxBitratePercent = 200, s.passCount = 1; }, "200.00", hidden},
      {"variability, two passes", CFLVCodecInfo::ExchangeBitrateVariability, kPropIdBitrateVariability,
       [&] { SetDouble(vault, kPropIdBitrateVariability, 33); },
       [](const VideoCodecState& s) { return Num(s.bitrateVariability); }, "33.00",
       [](VideoCodecState& s) { s.bitrateVariability = 10, s.passCount = 2; }, "10.00", shown},
      {"alpha", CFLVCodecInfo::ExchangeEncodeAlpha, kPropIdEncodeAlphaChannel,
       [&] { SetBool(vault, kPropIdEncodeAlphaChannel, true); },
       [](const VideoCodecState& s) { return std::to_string(s.encodeAlpha); }, "1",
       [](VideoCodecState& s) { s.encodeAlpha = 0; }, "0", 0},
      {"set key-frame distance", CFLVCodecInfo::ExchangeSetKeyFrameDistance, kPropIdSetKeyFrameDistance,
       [&] { SetBool(vault, kPropIdSetKeyFrameDistance, true); },
       [](const VideoCodecState& s) { return std::to_string(s.setKeyFrameDistance); }, "1",
       [](VideoCodecState& s) { s.setKeyFrameDistance = 0; }, "0", 0},
      {"minimum kilobits: its share of the bit rate", CFLVCodecInfo::ExchangeMinBitrateKbps, kPropIdMinBitrateKbps,
       [&] { SetDouble(vault, kPropIdMinBitrateKbps, 321); },
       [](const VideoCodecState& s) { return Num(s.minBitrateKbps); }, "321.00",
       [](VideoCodecState& s) { s.minBitratePercent = 80, s.bitrateKbps = 1000, s.minBitrateKbps = 1; }, "800.00", 0},
      {"maximum kilobits: its share of the bit rate", CFLVCodecInfo::ExchangeMaxBitrateKbps, kPropIdMaxBitrateKbps,
       [&] { SetDouble(vault, kPropIdMaxBitrateKbps, 2345); },
       [](const VideoCodecState& s) { return Num(s.maxBitrateKbps); }, "2345.00",
       [](VideoCodecState& s) { s.maxBitratePercent = 150, s.bitrateKbps = 1200, s.maxBitrateKbps = 1; }, "1800.00", 0},
      {"simple profile", CFLVCodecInfo::ExchangeSimpleProfile, kPropIdSimpleProfile,
       [&] { SetBool(vault, kPropIdSimpleProfile, true); },
       [](const VideoCodecState& s) { return std::to_string(s.simpleProfile); }, "1",
       [](VideoCodecState& s) { s.simpleProfile = 0; }, "0", 0},
      {"undershoot", CFLVCodecInfo::ExchangeUndershoot, kPropIdUndershootPercent,
       [&] { SetDouble(vault, kPropIdUndershootPercent, 75); },
       [](const VideoCodecState& s) { return Num(s.undershootPercent); }, "75.00",
       [](VideoCodecState& s) { s.undershootPercent = 95; }, "95.00", 0},
      {"bit-rate type", CFLVCodecInfo::ExchangeBitrateType, kPropIdBitrateType,
       [&] { Select(vault, kPropIdBitrateType, 0); }, [](const VideoCodecState& s) { return Sel(s.bitrateType); }, "#0",
       [](VideoCodecState& s) { s.bitrateType = 1; }, "#1", 0},
      {"passes", CFLVCodecInfo::ExchangeEncodingPasses, kPropIdEncodingPass,
       [&] { Select(vault, kPropIdEncodingPass, 2); }, [](const VideoCodecState& s) { return Sel(s.passCount); }, "#2",
       [](VideoCodecState& s) { s.passCount = 1; }, "#1", 0},
      {"passes where two are not offered", CFLVCodecInfo::ExchangeEncodingPasses, kPropIdEncodingPass,
       [&] { Select(vault, kPropIdEncodingPass, 2); }, [](const VideoCodecState& s) { return Sel(s.passCount); }, "#1",
       [](VideoCodecState& s) { s.passCount = 2; }, "#2", 0, false},
      {"bit-rate level", CFLVCodecInfo::ExchangeBitrateLevel, kPropIdBitrateLevel,
       [&] { Select(vault, kPropIdBitrateLevel, 2); }, [](const VideoCodecState& s) { return Sel(s.bitrateLevel); },
       "#2", [](VideoCodecState& s) { s.bitrateLevel = 3; }, "#3", 0},
  };
  for (const auto& row : rows) {
    // A new state for each row, so no field set by an earlier row can decide a later result.
    VideoCodecState s;
    // Has to be set before the read, because the exchange of the passes consults it there.
    s.twoPassOffered = row.twoPassesOffered ? 1 : 0;
    // Find hands out a reference that the loop gives back at the end of the row.
    IVProperty* p = Find(vault, row.id);
    ASSERT_NE(p, nullptr) << row.name;
    row.put();
    EXPECT_EQ(row.fn(p, kExchangeRead, &s), kVOk) << row.name;
    EXPECT_EQ(row.field(s), row.read) << row.name;
    // Moves the state away from what was just read, for example from 77 to 12, so that the new
    // property value has to come from the write.
    row.prepare(s);
    EXPECT_EQ(row.fn(p, kExchangeWrite, &s), kVOk) << row.name;
    EXPECT_EQ(ValueText(vault, row.id), row.written) << row.name;
    // A row with 0 makes no claim about flags. Only the rows whose visibility depends on another
    // state field carry an expected set.
    if (row.flags) {
      EXPECT_EQ(Flags(vault, row.id), row.flags) << row.name;
    }
    // Refusals: no property, no state, a property of another kind (a group).
    EXPECT_EQ(row.fn(nullptr, kExchangeRead, &s), kVErrNullPointer) << row.name;
    // The property is valid here and only the state is missing, so the null check has to cover
    // both arguments.
    EXPECT_EQ(row.fn(p, kExchangeRead, nullptr), kVErrNullPointer) << row.name;
    IVProperty* group = Find(vault, kPropIdBasicVideoGroup);
    // The group is a real property of the same tree and the state is valid, so the refusal can
    // only be due to its kind. It carries a code of its own, distinct from that for null
    // arguments.
    EXPECT_EQ(row.fn(group, kExchangeRead, &s), kVErrPropertyType) << row.name;
    group->Release();
    p->Release();
  }
  // The vault goes first, so that the codec's own Release is the last one. A count other than 0
  // there would mean that a reference to the codec is still held.
  vault->Release();
  EXPECT_EQ(codec->Release(), 0u);
}

}  // namespace
