// The input-properties object: defaults, host hints, the paired setters and
// null outputs.
#include "settings/input_properties.h"

#include <gtest/gtest.h>

#include "platform/foundation/system.h"
#include "tests/settings/settings_test_support.h"

namespace {

using InputProperties = settings_test::HostFixture;

TEST_F(InputProperties, DefaultsWithoutHints) {
  // The fixture offers a hint service; taking it away first means the values below can come from
  // nowhere but the object's own defaults.
  hints.WithdrawFrom(services);
  auto* in = new CFLVInputProperties(&services);
  uint32_t w = 0, h = 0, format = 0, layout = 0, bits = 0, rate = 0, num = 0, den = 0, code = 0;
  float fps = 0;
  HostTime d{};
  ASSERT_EQ(in->GetFrameSize(&w, &h), kVOk);
  in->GetPixelFormat(&format);
  in->GetFrameRate(&fps);
  in->GetChannelLayout(&layout);
  in->GetBitsPerSample(&bits);
  in->GetSampleRate(&rate);
  in->GetAspectRatio(&num, &den);
  in->GetAudioSampleSize(&code);
  in->GetVideoDuration(&d);
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(format, 128u);
  EXPECT_EQ(fps, 30.0f);
  EXPECT_EQ(layout, 3u);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(rate, 32000u);
  EXPECT_EQ(num, 1u);
  EXPECT_EQ(den, 1u);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(d.kind, kHostTimeFrames);
  EXPECT_EQ(d.value.frames, 0u);
  // Release returns the remaining count, so 0 shows that none of the getters left an extra
  // reference behind.
  EXPECT_EQ(in->Release(), 0u);
  // With the object gone, every service it obtained must have been given back.
  EXPECT_TRUE(services.Outstanding().empty());
}

// Size and rate are judged separately, and a size counts only when both halves are non-zero. So
// 640 by 0 at 29.97 keeps the default 720 by 480 but takes the rate.
TEST_F(InputProperties, HintsReplaceTheDefaultsOnlyWhenTheyAreGiven) {
  const struct {
    uint32_t w, h;
    float fps;
    uint32_t expectW, expectH;
    float expectFps;
  } cases[] = {
      {1280, 720, 25.0f, 1280, 720, 25.0f},
      {0, 576, 0.0f, 720, 480, 30.0f},  // half a size and no rate are no hints
      {640, 0, 29.97f, 720, 480, 29.97f},
  };
  for (const auto& c : cases) {
    // The hints are in place before the object is built, and each case builds a new one, so no
    // value carries over from the case before.
    hints.SetFrameSize(c.w, c.h);
    hints.SetFrameRate(c.fps);
    auto* in = new CFLVInputProperties(&services);
    uint32_t w = 0, h = 0;
    float fps = 0;
    in->GetFrameSize(&w, &h);
    in->GetFrameRate(&fps);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
    EXPECT_EQ(fps, c.expectFps);
    in->Release();
  }
  EXPECT_TRUE(services.Outstanding().empty()) << "the hint service is released each time";
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

// Bit depth and sample-size code are two views of one setting: writing 24 bits changes the code
// that is read, and writing the code for 32 changes the bits.
TEST_F(InputProperties, SampleSizeFollowsBitsAndBitsFollowSampleSize) {
  auto* in = new CFLVInputProperties(&services);
  uint32_t code = 0, bits = 0;
  in->SetBitsPerSample(24);
  in->GetAudioSampleSize(&code);
  EXPECT_EQ(code, Quarry::BitsPerSampleToRookAudioSampleSize(24));
  in->SetAudioSampleSize(Quarry::BitsPerSampleToRookAudioSampleSize(32));
  in->GetBitsPerSample(&bits);
  EXPECT_EQ(bits, 32u);
  in->Release();
}

TEST_F(InputProperties, NullOutputsAndInterfaces) {
  auto* in = new CFLVInputProperties(&services);
  uint32_t w = 7;
  // Both pointers must be checked before either output is written; a getter that stored the width
  // first would change the 7.
  EXPECT_EQ(in->GetFrameSize(&w, nullptr), kVErrNullPointer);
  EXPECT_EQ(w, 7u) << "nothing written";
  EXPECT_EQ(in->GetAspectRatio(nullptr, &w), kVErrNullPointer);
  EXPECT_EQ(in->GetFrameRate(nullptr), kVErrNullPointer);
  EXPECT_EQ(in->GetVideoDuration(nullptr), kVErrNullPointer);
  void* out = nullptr;
  for (const _VGUID& id : {IID_IVInputProperties, IID_IVInputProperties2, IID_IVUnknown}) {
    ASSERT_EQ(in->QueryInterface(id, &out), kVOk);
    // The comparison is between raw addresses, so the cast picks the interface part of the object
    // that QueryInterface is expected to return for all three ids.
    EXPECT_EQ(out, static_cast<IVInputProperties2*>(in));
    // Pairs with the reference each successful query adds; without it the final Release would not
    // reach 0.
    in->Release();
  }
  EXPECT_EQ(in->QueryInterface(IID_IVCodecInfo, &out), kVWarnNoInterface);
  // The pointer still held an address from the loop, so null shows that a failed query clears its
  // output.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(in->Release(), 0u);
}

TEST_F(InputProperties, CopyFromTakesEveryReadableValue) {
  auto* a = new CFLVInputProperties(&services);
  auto* b = new CFLVInputProperties(&services);
  HostTime d{};
  d.kind = kHostTimeMilliseconds;
  d.value.milliseconds = 12345;
  a->SetFrameSize(1920, 1080);
  a->SetFrameRate(50.0f);
  a->SetAudioDuration(d);
  a->SetSampleRate(48000);
  a->SetInputOption(7);
  a->SetAspectRatio(4, 3);
  EXPECT_EQ(b->CopyFrom(a), kVOk);
  // A null source is accepted and changes nothing: the values read below are still those taken
  // from a.
  EXPECT_EQ(b->CopyFrom(nullptr), kVOk);
  uint32_t w = 0, h = 0, rate = 0, num = 0, den = 0;
  float fps = 0;
  int32_t option = 0;
  HostTime got{};
  b->GetFrameSize(&w, &h);
  b->GetFrameRate(&fps);
  b->GetAudioDuration(&got);
  b->GetSampleRate(&rate);
  b->GetInputOption(&option);
  b->GetAspectRatio(&num, &den);
  EXPECT_EQ(w, 1920u);
  EXPECT_EQ(h, 1080u);
  EXPECT_EQ(fps, 50.0f);
  EXPECT_EQ(got.value.milliseconds, 12345u);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(option, 7);
  // The source was set to 4:3, so a copied ratio would show up here as 4.
  EXPECT_EQ(num, 1u) << "the aspect ratio is not copied";
  a->Release();
  b->Release();
}

}  // namespace
