// The plug-in as the host sees it: the library's exported surface, loading
// by name, and the entry points' answers.
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <set>
#include <string>

#include "host/services.h"
#include "tests/tools/run_tool.h"

namespace {

// Only the entry points and the custom-data record's members may leave the
// library; everything else stays hidden.
TEST(Plugin, ExportsExactlyTheEntryPointsAndCustomData) {
  const brisk_test::ToolResult nm = brisk_test::RunTool({"nm", "-D", "--defined-only", BRISK_PLUGIN_PATH});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  const std::string& out = nm.out;
  std::set<std::string> symbols;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    const size_t sp = line.rfind(' ');
    if (sp != std::string::npos) symbols.insert(line.substr(sp + 1));
  }
  const std::set<std::string> expected = {
      "VCreatePushWriter",
      "VGetCodecIterator",
      "_ZN6Quarry11VCustomDataC1Ev",
      "_ZN6Quarry11VCustomDataC2Ev",
      "_ZN6Quarry11VCustomDataD1Ev",
      "_ZN6Quarry11VCustomDataD2Ev",
      "_ZN6Quarry11VCustomData7SetNameEPKDs",
      "_ZN6Quarry11VCustomData7SetDataEPKDs",
      "_ZNK6Quarry11VCustomData7GetNameEPDsPj",
      "_ZNK6Quarry11VCustomData7GetDataEPDsPj",
      "_ZN6Quarry11VCustomDataaSERKS0_",
  };
  EXPECT_EQ(symbols, expected) << out;
}

TEST(Plugin, LoadsAndAnswersThroughItsEntryPoints) {
  host::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Load(BRISK_PLUGIN_PATH)) << plugin.Error();
  host::HostServicesManager services;

  IVPushWriter* writer = nullptr;
  EXPECT_EQ(plugin.createPushWriter(nullptr, &services), kVErrNullPointer);
  EXPECT_EQ(plugin.createPushWriter(&writer, nullptr), kVErrNullPointer);
  ASSERT_EQ(plugin.createPushWriter(&writer, &services), kVOk);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Release(), 0u);
  EXPECT_EQ(services.Outstanding().at("Quar Memory Service@0"), 1);

  IVCodecIterator* iterator = nullptr;
  EXPECT_EQ(plugin.getCodecIterator(1, nullptr, &services, nullptr, nullptr), kVErrNullPointer);
  EXPECT_EQ(plugin.getCodecIterator(1, &iterator, &services, nullptr, nullptr), kVOk);
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(iterator->Release(), 0u);
  EXPECT_EQ(services.Outstanding().at("Quar Memory Service@0"), 1);  // still once
}

TEST(Plugin, MissingLibraryIsReported) {
  host::PluginLibrary plugin;
  EXPECT_FALSE(plugin.Load("/nonexistent/libBriskWriter.so"));
  EXPECT_FALSE(plugin.Error().empty());
  EXPECT_FALSE(plugin.Loaded());
}

// The tool encodes through the plug-in: a second of the pattern becomes an
// FLV file; a bad option is refused before anything is written.
TEST(BriskEncode, EncodesThePatternThroughThePlugin) {
  const std::string out = std::string(BRISK_TEST_OUTPUT_DIR) + "/pattern.flv";
  std::remove(out.c_str());
  const brisk_test::ToolResult run = brisk_test::RunTool({BRISK_ENCODE_PATH, "--duration", "1", "-q", "-o", out});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[3] = {};
  EXPECT_EQ(std::fread(head, 1, 3, f), 3u);
  std::fclose(f);
  EXPECT_EQ(std::string(head, 3), "FLV");
  EXPECT_EQ(brisk_test::RunTool({BRISK_ENCODE_PATH, "--bogus"}).exitCode, 64);
}

}  // namespace
