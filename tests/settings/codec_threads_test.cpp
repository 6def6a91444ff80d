// The host may call codec objects and their mediator from several threads:
// the shared codec state is read and written under its lock, so changes,
// refreshes, output records and constructions can run side by side (this
// suite also runs in the ThreadSanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "settings/codec_info.h"
#include "settings/codec_iterator.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace settings_test;

using CodecThreads = HostFixture;

// Two changers and one builder run at once. Which of them writes last is not fixed, so the final
// checks test rules that hold for any interleaving, not exact values.
TEST_F(CodecThreads, ChangesRefreshesAndReadsRunSideBySide) {
  hints.SetFrameSize(640, 360);
  constexpr int kRounds = 200;
  std::atomic<bool> failed{false};
  // Each changer creates its own mediator, codec and vault, so the threads contend for the state
  // the codecs share and for the common services.
  auto changer = [&](int seed) {
    auto* mediator = new Quarry::CVPropertyMediator(&services);
    CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, mediator);
    codec->RegisterCallbacks();
    IVPropertyVault* vault = nullptr;
    codec->GetPropertyVault(&vault);
    for (int i = 0; i < kRounds; ++i) {
      // The requested widths are all odd: seed 0 starts at 321, seed 17 at 355, and none exceeds
      // 419. The even width expected after the join therefore cannot be one of these requests
      // stored as it came.
      SetLong(vault, kPropIdFrameWidth, 321 + 2 * ((i + seed) % 50));
      Select(vault, kPropIdBitrateLevel, uint32_t(1 + (i + seed) % 4));
      Select(vault, kPropIdEncodingPass, uint32_t(1 + (i % 2)));
      SetBool(vault, kPropIdResizeVideo, (i % 3) != 0);
      SetDouble(vault, kPropIdMinBitratePercent, 25 + (i % 70));
      if (codec->BuildVideoProperties(1) != kVOk) failed = true;
      VideoOutputProperties record{};
      record.size = sizeof record;
      codec->GetVideoOutputProperties(&record);
      if (record.width == 0 || record.height == 0) failed = true;
    }
    vault->Release();
    codec->Release();
    mediator->Release();
  };
  auto builder = [&] {
    for (int i = 0; i < kRounds / 4; ++i) {
      IVCodecIterator* it = nullptr;
      CreateCodecIterator(i % 2, &it, &services, nullptr, &services.lexon);
      IVCodecInfo* codec = nullptr;
      it->CreateCodecInfo(0, &codec);
      // The iterator goes before the codec is used, so a codec must stay usable without the
      // iterator that created it.
      it->Release();
      uint32_t size = 0, data[2] = {};
      codec->GetCapability(16, nullptr, data, &size, nullptr, nullptr);
      codec->Release();
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(changer, 0);
  threads.emplace_back(changer, 17);
  threads.emplace_back(builder);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed);
  const VideoCodecState s = State();
  EXPECT_EQ(s.width % 2, 0u);
  EXPECT_GE(s.bitrateKbps, 5.0);
  EXPECT_TRUE(services.Outstanding().empty());
}

TEST_F(CodecThreads, ReferencesCountedFromManyThreadsDestroyOnce) {
  CFLVCodecInfo* codec = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  constexpr int kThreads = 4, kRounds = 1000;
  // The extra references are taken up front: 4 * 1000 = 4000. Each round below adds one and drops
  // two, a net loss of one, so the threads use up exactly these 4000. The creation reference keeps
  // the codec alive until the last Release, which must return 0.
  for (int i = 0; i < kThreads * kRounds; ++i) codec->AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        codec->AddRef();
        codec->Release();
        codec->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(codec->Release(), 0u);
}

}  // namespace
