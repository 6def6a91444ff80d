// The plug-in as the host sees it: the library's exported surface, loading
// by name, and the entry points' answers.
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/services.h"
#include "sdk/codec.h"
#include "sdk/ref_ptr.h"
#include "sdk/writer.h"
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

// The library's global objects (the cue-point element names among them) are
// made at each load and destroyed at each unload: after an unload the
// library is gone from the process (under the sanitizers, anything it left
// allocated would be reported as a leak), and once loaded again it reads a
// cue-point file as before.
TEST(Plugin, UnloadsWholeAndReadsCuePointsAgainOnceReloaded) {
  const std::string cues = std::string(BRISK_TEST_OUTPUT_DIR) + "/reload-cues.xml";
  std::ofstream(cues) << "<FLVCoreCuePoints><CuePoints><CuePoint><Time>1500</Time><Type>navigation</Type>"
                         "<Name>intro</Name></CuePoint><CuePoint><Time>2500</Time><Type>event</Type>"
                         "<Name>mid</Name></CuePoint></CuePoints></FLVCoreCuePoints>";
  const std::u16string path(cues.begin(), cues.end());
  for (int round = 0; round < 2; ++round) {
    host::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(BRISK_PLUGIN_PATH)) << plugin.Error();
    {
      host::HostServicesManager services;
      IVPushWriter* writer = nullptr;
      ASSERT_EQ(plugin.createPushWriter(&writer, &services), kVOk);
      RefPtr<IVTimeline> timeline;
      ASSERT_EQ(writer->GetTimeline(timeline.Out()), kVOk);
      IVProfileManager* manager = nullptr;
      ASSERT_EQ(writer->CreateProfileManager(&manager), kVOk);
      RefPtr<IVProfileManager1> importer = QueryAs<IVProfileManager1>(manager, IID_IVProfileManager1);
      ASSERT_TRUE(importer) << round;
      EXPECT_EQ(importer->ImportCuePoints(path.c_str(), timeline.Get(), nullptr, nullptr), kVOk) << round;
      uint32_t count = 0;
      ASSERT_EQ(timeline->GetMarkerCount(&count), kVOk);
      ASSERT_EQ(count, 2u) << round;
      const uint32_t wantType[2] = {0x40, 0x20};  // navigation, event
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        ASSERT_EQ(timeline->GetMarker(i, nullptr, &size, nullptr), kVOk);
        std::vector<uint8_t> flat(size);
        ASSERT_EQ(timeline->GetMarker(i, flat.data(), &size, nullptr), kVOk);
        HostMarker marker;
        std::memcpy(&marker, flat.data(), sizeof marker);
        EXPECT_EQ(marker.typeFlags, wantType[i]) << round << " marker " << i;
      }
      importer.Reset();
      EXPECT_EQ(manager->Release(), 0u);
      timeline.Reset();
      EXPECT_EQ(writer->Release(), 0u);
    }
    plugin.Unload();
    EXPECT_EQ(dlopen(BRISK_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after round " << round;
  }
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
