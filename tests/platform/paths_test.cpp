/*
 * Checks how paths are split and completed, and how files are reserved, opened, read and deleted
 * through the path helpers. The splitting cases work on text alone, while the file cases use real
 * files in the test output folder and convert names between UTF-16 and UTF-8 where the standard
 * library needs them. Failures come back as an empty name, a null stream, a zero size or an error
 * code. Files must be closed before they are read back, and the presets folder is restored after
 * its test.
 */
#include "platform/foundation/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/foundation/strings.h"

using namespace Quarry;
using Quarry::StringUtils::VUTF16ToUTF8;

namespace {

// One input path and the three results expected from it. The pointers refer to string literals, so
// copies of a case stay valid.
struct ExtensionCase {
  const char16_t* path;
  const char16_t* extension;
  const char16_t* withoutExtension;
  const char16_t* title;
};

class PathParts : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PathParts, ExtensionTitleAndRemoval) {
  const ExtensionCase& c = GetParam();
  EXPECT_EQ(PathUtilities::RookGetFileExtension(c.path), c.extension);
  EXPECT_EQ(PathUtilities::RemoveExtension(c.path), c.withoutExtension);
  EXPECT_EQ(PathUtilities::RookGetFileTitle(c.path), c.title);
}

// The last dot of the last path component starts the extension, and its letter case is kept. A dot
// in a folder name does not count, nor does one that begins the file name: .hidden is all title.
// For a.tar.gz just gz comes off, leaving a.tar.
INSTANTIATE_TEST_SUITE_P(Cases, PathParts,
                         ::testing::Values(ExtensionCase{u"/out/clip.mov", u"mov", u"/out/clip", u"clip"},
                                           ExtensionCase{u"/out/clip.FLV", u"FLV", u"/out/clip", u"clip"},
                                           ExtensionCase{u"/out/clip", u"", u"/out/clip", u"clip"},
                                           ExtensionCase{u"/out.d/clip", u"", u"/out.d/clip", u"clip"},
                                           ExtensionCase{u"/out/.hidden", u"", u"/out/.hidden", u".hidden"},
                                           ExtensionCase{u"a.tar.gz", u"gz", u"a.tar", u"a.tar"},
                                           ExtensionCase{u"", u"", u"", u""}));

// The result ends in exactly one slash: a missing one is added, repeated ones collapse, and the
// root stays a single slash.
TEST(Paths, FoldersAndTrailingSlash) {
  EXPECT_EQ(PathUtilities::AddTrailingslash(u"/tmp"), u"/tmp/");
  EXPECT_EQ(PathUtilities::AddTrailingslash(u"/tmp//"), u"/tmp/");
  EXPECT_EQ(PathUtilities::AddTrailingslash(u"/"), u"/");
  EXPECT_EQ(PathUtilities::RookGetFullFolderPath(u"/media/out/a.flv"), u"/media/out/");
  // A bare file name is resolved to an absolute folder. That folder depends on where the test
  // runs, so just its first and last characters are checked.
  const std::u16string relative = PathUtilities::RookGetFullFolderPath(u"a.flv");
  EXPECT_EQ(relative.front(), u'/');
  EXPECT_EQ(relative.back(), u'/');
  EXPECT_EQ(PathUtilities::RookGetTempFolder().back(), u'/');
}

// Automatic names are unique and reserved: the file exists, belongs to the
// user alone, and a second name never repeats the first.
TEST(Paths, AutoFileNamesAreReservedAndPrivate) {
  const std::u16string folder = StringUtils::VUTF8ToUTF16(BRISK_TEST_OUTPUT_DIR);
  const std::u16string a = PathUtilities::GetAutoFileName(folder, u"flv_", u".fpf");
  const std::u16string b = PathUtilities::GetAutoFileName(folder, u"flv_", u".fpf");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  // rfind with position 0 is a starts-with test: the folder is joined with a slash, then comes the
  // prefix.
  EXPECT_EQ(a.rfind(folder + u"/flv_", 0), 0u);
  EXPECT_EQ(PathUtilities::RookGetFileExtension(a), u"fpf");
  struct stat st {};
  ASSERT_EQ(stat(VUTF16ToUTF8(a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // A folder that does not exist gives an empty name, which callers must check for.
  EXPECT_TRUE(PathUtilities::GetAutoFileName(u"/nonexistent-folder", u"x", u".y").empty());
  // Reserving a name creates a file, so both are deleted here.
  CFileSpec(a).DeleteTheFile();
  CFileSpec(b).DeleteTheFile();
}

TEST(Paths, FileSpecAndReadStream) {
  const std::u16string path = StringUtils::VUTF8ToUTF16(BRISK_TEST_OUTPUT_DIR "/file_spec.bin");
  {
    // The inner scope closes the stream, so the ten bytes are on disk before the size is checked.
    std::ofstream f(VUTF16ToUTF8(path), std::ios::binary);
    f << "0123456789";
  }
  CFileSpec fileSpec(path);
  EXPECT_TRUE(fileSpec.Exists());
  // The caller owns the returned stream and deletes it below, before the file itself is deleted.
  CReadStream* s = fileSpec.OpenReadStream(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSize(), 10u);
  char buf[8] = {};
  EXPECT_EQ(s->Read(4, buf), kVOk);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // A request past the end is an error, not a short read: 4 of the 10 bytes are gone and 8 are
  // asked for.
  EXPECT_EQ(s->Read(8, buf), kVErrFileRead);  // only 6 left
  delete s;
  EXPECT_EQ(fileSpec.DeleteTheFile(), kVOk);
  EXPECT_FALSE(fileSpec.Exists());
  EXPECT_EQ(fileSpec.DeleteTheFile(), kVOk);  // already gone
  // Neither a missing file nor, on the next line, a folder yields a stream.
  EXPECT_EQ(fileSpec.OpenReadStream(1), nullptr);
  EXPECT_EQ(CFileSpec(StringUtils::VUTF8ToUTF16(BRISK_TEST_OUTPUT_DIR)).OpenReadStream(1), nullptr);
}

TEST(Paths, FreeSpaceAndCFiles) {
  EXPECT_GT(Folder::GetFreeSpaceOnDisk(StringUtils::VUTF8ToUTF16(BRISK_TEST_OUTPUT_DIR)), 0u);
  // A path that cannot be queried reports 0, the same value as a full disk.
  EXPECT_EQ(Folder::GetFreeSpaceOnDisk(u"/nonexistent-folder/x"), 0u);
  const std::u16string path = StringUtils::VUTF8ToUTF16(BRISK_TEST_OUTPUT_DIR "/c.txt");
  std::FILE* f = FileUtils::OpenAsCFile(path, "wt");
  ASSERT_NE(f, nullptr);
  std::fputs("line\n", f);
  // Closing flushes the line, which the reopened file must contain.
  EXPECT_EQ(FileUtils::CloseCFile(f), 0);
  f = FileUtils::OpenAsCFile(path, "rt");
  ASSERT_NE(f, nullptr);
  char line[16];
  // fgets returns null on failure, which EXPECT_STREQ reports as a mismatch instead of crashing.
  EXPECT_STREQ(std::fgets(line, sizeof line, f), "line\n");
  FileUtils::CloseCFile(f);
}

// The setting outlives the test, so the earlier value is put back. The getter returns the folder
// with a trailing slash even though it was set without one.
TEST(Paths, SystemPresetsFolderIsTheHostsChoice) {
  const std::u16string before = Rook::Paths::SystemPresetsFolder();
  Rook::Paths::SetSystemPresetsFolder(u"/opt/presets");
  EXPECT_EQ(Rook::Paths::SystemPresetsFolder(), u"/opt/presets/");
  Rook::Paths::SetSystemPresetsFolder(before);
}

}  // namespace
