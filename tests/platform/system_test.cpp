/*
 * Checks the foundation layer's clock, GUID, library-loading and sample-size helpers, and the
 * counter and COM calls behind the win namespace. The tests run against the real system, so they
 * assert ranges and relations where the value itself varies. Handles and counts are balanced
 * within each test.
 */
#include "platform/foundation/system.h"

#include <gtest/gtest.h>

#include "platform/win/win.h"

using namespace Quarry;

namespace {

TEST(System, TimeAndIds) {
  // The old date would fail the year check if GetSystemTime left the struct untouched.
  VDateTime t{1904, 1, 1, 0, 0, 0};
  TimeUtils::GetSystemTime(t);
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  const _VGUID a = VGenerateGUID(), b = VGenerateGUID();
  EXPECT_FALSE(VGuidFieldsEqual(a, b));
  EXPECT_EQ(a.data3 >> 12, 4);         // version 4
  EXPECT_EQ(a.data4[0] & 0xc0, 0x80);  // RFC 4122 variant
}

TEST(System, LibraryLoading) {
  void* lib = RookLoadLibraryW(u"libm.so.6", nullptr, 0);
  ASSERT_NE(lib, nullptr) << RookLibraryError();
  EXPECT_NE(RookGetProcAddress(lib, "cos"), nullptr);
  EXPECT_EQ(RookGetProcAddress(lib, "no_such_symbol_here"), nullptr);
  RookUnloadLibrary(lib);
  EXPECT_EQ(RookLoadLibraryW(u"/nonexistent/libScribel.so", nullptr, 0), nullptr);
  EXPECT_FALSE(RookLibraryError().empty());
  EXPECT_EQ(RookLoadLibraryW(u"", nullptr, 0), nullptr);
}

TEST(System, SampleSizeCodesRoundTrip) {
  EXPECT_EQ(RookAudioSampleSizeToBitsPerSample(kRookSampleSize16), 16u);
  for (uint32_t bits : {8u, 16u, 24u, 32u, 64u})
    EXPECT_EQ(RookAudioSampleSizeToBitsPerSample(BitsPerSampleToRookAudioSampleSize(bits)), bits);
  // No code exists for 12 bits, so the lookup falls back to the 16-bit one.
  EXPECT_EQ(BitsPerSampleToRookAudioSampleSize(12), kRookSampleSize16);
}

TEST(WindowsServices, CountersAndComBalance) {
  int64_t f = 0, c1 = 0, c2 = 0;
  ASSERT_TRUE(win::QueryPerformanceFrequency(&f));
  EXPECT_EQ(f, 1000000000);
  win::QueryPerformanceCounter(&c1);
  win::QueryPerformanceCounter(&c2);
  EXPECT_GE(c2, c1);
  EXPECT_FALSE(win::QueryPerformanceCounter(nullptr));
  EXPECT_EQ(win::CoInitialize(nullptr), win::kS_OK);
  // A repeated initialization answers kS_FALSE but still counts, so it needs its own
  // CoUninitialize.
  EXPECT_EQ(win::CoInitialize(nullptr), win::kS_FALSE);
  EXPECT_EQ(win::ComInitCount(), 2);
  win::CoUninitialize();
  win::CoUninitialize();
  win::CoUninitialize();  // a surplus call does not go negative
  EXPECT_EQ(win::ComInitCount(), 0);
}

}  // namespace
