/*
 * Checks the two calls that turn an error into a readable message for the host, ReportLexonError
 * and LogError. Both look up a key's text in a Lexon service and pass it to the host's error
 * service; they answer the caller's own code when that works and a different one when a needed
 * piece is missing. The host's error service keeps the reports for inspection, while NoTextLexon
 * makes the lookup fail and RecordingLogger captures the log line. The last test covers exceptions
 * that carry a result code.
 */
#include "shell/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services.h"
#include "shell/errors.h"

namespace {

// The push writer's report of an output it cannot create reaches the
// host's error service with the key's default text and the path filled in.
TEST(ErrorReport, ReachesTheErrorServiceWithTheResolvedText) {
  host::HostServicesManager services;
  const char16_t* path = u"/media/out/clip \u00e9.flv";
  // The format "w" announces one argument, the UTF-16 path, which ends up between the quotes of
  // the message. The accented letter shows that it arrives without loss.
  const VResult r = ReportLexonError(&services, &services.lexon, kVErrDiskFull, kLexonCannotCreateFile, "w", path);
  // The code that went in comes back, so a caller can report and return in one statement.
  EXPECT_EQ(r, kVErrDiskFull);
  const auto reports = services.errors.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, kVErrDiskFull);
  EXPECT_EQ(reports[0].severity, 2u);
  EXPECT_EQ(reports[0].source, u"FLV");
  EXPECT_EQ(reports[0].message,
            u"Cannot open \"/media/out/clip \u00e9.flv\" file for writing. Please check the "
            u"output filename and try again.");
  EXPECT_TRUE(services.Outstanding().empty());
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

TEST(ErrorReport, WithoutFormatTheTextIsTheMessage) {
  host::HostServicesManager services;
  EXPECT_EQ(ReportLexonError(&services, &services.lexon, kVErrDiskFull, kLexonDiscSpaceUnavailable, nullptr),
            kVErrDiskFull);
  ASSERT_EQ(services.errors.Reports().size(), 1u);
  EXPECT_EQ(services.errors.Reports()[0].message,
            u"The destination drive is almost full. Please free some disk space and try again.");
}

TEST(ErrorReport, MissingPiecesAreReportedInPlaceOfTheCode) {
  host::HostServicesManager services;
  // Registering null takes the error manager away from lookups. The services.errors object itself
  // still exists, so it can be read below to show that nothing arrived.
  services.Register(kServiceErrorManager, nullptr);
  EXPECT_EQ(ReportLexonError(&services, &services.lexon, kVErrDiskFull, kLexonCannotCreateFile, "w", u"x.flv"),
            kVErrNoErrorManager);
  EXPECT_TRUE(services.errors.Reports().empty());
  // Host, Lexon service and key are each left out in turn with the others valid, so each refusal
  // has one cause.
  EXPECT_EQ(ReportLexonError(nullptr, &services.lexon, kVErrDiskFull, kLexonCannotCreateFile, nullptr), kVErrBadData);
  EXPECT_EQ(ReportLexonError(&services, nullptr, kVErrDiskFull, kLexonCannotCreateFile, nullptr), kVErrBadData);
  EXPECT_EQ(ReportLexonError(&services, &services.lexon, kVErrDiskFull, nullptr, nullptr), kVErrBadData);
  // The null Lexon service is what gets refused, not the null logger: in
  // AKeyWithoutTextReportsNothing a null logger still lets the call reach the text lookup.
  EXPECT_EQ(LogError(nullptr, &services, nullptr, kVErrPresetLoad, kLexonCodecIncompatible, nullptr), kVErrBadData);
}

// A Lexon service that knows no key.
struct NoTextLexon final : LexonService {
  // Fixed answers are enough, as the object lives on the test's stack and no count decides its
  // lifetime.
  uint32_t VCALL AddClientRef() override { return 1; }
  uint32_t VCALL RemoveClientRef() override { return 0; }
  VResult VCALL GetString(const VWChar** out, const char*) override {
    *out = nullptr;
    return kVErrOutOfRange;
  }
  VResult VCALL GetText(const char*, VWChar*, uint32_t*) override { return kVErrOutOfRange; }
};

// Without a text nothing is reported: the push writer's report answers
// kVErrBadData, the other objects' report the Lexon service's own failure.
TEST(ErrorReport, AKeyWithoutTextReportsNothing) {
  host::HostServicesManager services;
  NoTextLexon lexon;
  EXPECT_EQ(ReportLexonError(&services, &lexon, kVErrDiskFull, kLexonDiscSpaceUnavailable, nullptr), kVErrBadData);
  EXPECT_EQ(LogError(nullptr, &services, &lexon, kVErrPresetLoad, kLexonSparkPreset, nullptr), kVErrOutOfRange);
  EXPECT_TRUE(services.errors.Reports().empty());
  // Leaving early on a failed lookup must still give back whatever had been acquired by then.
  EXPECT_TRUE(services.Outstanding().empty());
}

// Copies both strings, so a line can be read after the call that logged it has returned. Neither
// pointer may be null, because a std::u16string is built from each.
struct RecordingLogger final : ErrorLogger {
  struct Line {
    std::u16string message, prefix;
    uint32_t level;
  };
  std::vector<Line> lines;
  void Log(const VWChar* message, uint32_t level, const VWChar* prefix) override {
    lines.push_back({message, prefix, level});
  }
};

TEST(LogError, LogsAnErrorLineAndReports) {
  host::HostServicesManager services;
  RecordingLogger logger;
  EXPECT_EQ(LogError(&logger, &services, &services.lexon, kVErrPresetLoad, kLexonSparkPreset, nullptr),
            kVErrPresetLoad);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].message, u"Spark Codec is not supported in this version of Rook. Preset load failed.");
  EXPECT_EQ(logger.lines[0].prefix, u"Error: ");
  EXPECT_EQ(logger.lines[0].level, 16u);
  ASSERT_EQ(services.errors.Reports().size(), 1u);
  // The log and the host get the same text; the prefix travels separately and is not part of the
  // reported message.
  EXPECT_EQ(services.errors.Reports()[0].message, logger.lines[0].message);
}

TEST(Exceptions, CarryTheirResultThroughCopies) {
  try {
    try {
      throw Rook::RookVRException(kVErrFileOpen);
    } catch (const Rook::RookException& e) {
      // Called through the base reference, what() still names the derived class.
      EXPECT_STREQ(e.what(), "class Rook::RookVRException");
      // A bare throw passes on the original object. Throwing e instead would copy just its
      // RookException part, and the outer handler for RookVRException would not match.
      throw;
    }
  } catch (const Rook::RookVRException& e) {
    const Rook::RookVRException again = e;  // the copy keeps the code
    EXPECT_EQ(again.GetResult(), kVErrFileOpen);
  }
  EXPECT_STREQ(Rook::RookException().what(), "class Rook::RookException");
}

}  // namespace
