/*
 * Checks how keyed default text is looked up, cut to a buffer and filled in, and how the manager
 * counts acquired services by name and version. Both tests build their own host object, so no
 * count carries over.
 */
#include <gtest/gtest.h>

#include "host/services.h"

namespace {

TEST(LexonService, ResolvesTheDefaultTextAndFillsPlaceholders) {
  host::HostLexonService lexon;
  const VWChar* text = nullptr;
  ASSERT_EQ(lexon.GetString(&text, "$$$/Rook/Writer/Brisk/Alternates=Format"), kVOk);
  EXPECT_EQ(std::u16string(text), u"Format");
  // The same key gives the same stable text.
  const VWChar* again = nullptr;
  lexon.GetString(&again, "$$$/Rook/Writer/Brisk/Alternates=Format");
  EXPECT_EQ(again, text);
  EXPECT_EQ(lexon.GetString(nullptr, "k"), kVErrNullPointer);
  EXPECT_EQ(lexon.GetString(&text, nullptr), kVErrNullPointer);
  // A value may itself hold '=': only the first one separates.
  lexon.GetString(&text, "$$$/A/B=x=y");
  EXPECT_EQ(std::u16string(text), u"x=y");

  uint32_t n = 0;
  // A null buffer asks for the length alone: the two UTF-8 bytes of the last letter become one
  // UTF-16 unit, giving 4 without the terminator.
  ASSERT_EQ(lexon.GetText("$$$/A/B=Caf\xc3\xa9", nullptr, &n), kVOk);
  EXPECT_EQ(n, 4u);
  VWChar buf[3];
  // The room leaves out the terminator: 2 characters plus the closing zero fill the 3 elements.
  n = 2;
  lexon.GetText("$$$/A/B=Caf\xc3\xa9", buf, &n);  // cut to the room given
  EXPECT_EQ(std::u16string(buf), u"Ca");

  EXPECT_EQ(lexon.Format("$$$/A/Open=Cannot open \"^1\" (^2).", {u"a.flv", u"disk"}), u"Cannot open \"a.flv\" (disk).");
  EXPECT_EQ(lexon.AddClientRef(), 1u);
  EXPECT_EQ(lexon.RemoveClientRef(), 0u);
  // A release at zero stays at zero instead of wrapping round.
  EXPECT_EQ(lexon.RemoveClientRef(), 0u);
}

TEST(ServicesManager, UnknownServiceAndUnmatchedRelease) {
  host::HostServicesManager services;
  // Starts non-null so the check below proves that a failed acquire clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_NE(services.AcquireService("No Such Service", 0, &out), kVOk);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(services.AcquireService(kServiceLexon, 0, &out), kVOk);
  // Released with another version than acquired: the host sees it.
  EXPECT_NE(services.ReleaseService(kServiceLexon, 2), kVOk);
  EXPECT_EQ(services.UnmatchedReleases().size(), 1u);
  // The refused release left the version 0 count untouched.
  EXPECT_EQ(services.Outstanding().at("Rook Lexon Service@0"), 1);
  EXPECT_EQ(services.ReleaseService(kServiceLexon, 0), kVOk);
  EXPECT_TRUE(services.Outstanding().empty());
}

}  // namespace
