// The preset manager through a fake push writer: system presets listed and
// streamed, presets loaded into the codec properties, cue points imported
// into a timeline, presets saved and loaded back.
#include "settings/profile_manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/file_port.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/write_stream.h"
#include "platform/mediatypes/frame_rate.h"
#include "platform/win/win.h"
#include "settings/frame_rates.h"
#include "settings/preset_parser.h"
#include "tests/settings/fake_writer.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace settings_test;
using Quarry::StringUtils::VUTF16ToUTF8;
using Quarry::StringUtils::VUTF8ToUTF16;
namespace fs = std::filesystem;

// Gives an empty string when the file can't be opened, which is why the round-trip test checks for
// an empty result. Binary mode keeps every byte as stored, so a comparison with a preset literal
// is exact.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces a file that is already there, which lets table tests reuse one name for case after
// case. It neither creates folders nor reports a failure, so the folder must exist beforehand.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::u16string U16(const std::string& s) { return VUTF8ToUTF16(s); }

// Each test gets its own folder, writer and manager. The destructor is part of the test: it fails
// any test that leaves a reference on the manager or a service acquired, even when the body
// passed.
class ProfileManager : public HostFixture {
 protected:
  ProfileManager() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the running test's name, so tests don't meet each other's files.
    dir = std::string(BRISK_TEST_OUTPUT_DIR) + "/" + info->name();
    // Files left by an earlier run would change the preset counts and the search for leftover
    // temporary files, so the folder starts out empty.
    fs::remove_all(dir);
    fs::create_directories(dir + "/presets");
    Rook::Paths::SetSystemPresetsFolder(U16(dir + "/presets"));
    // No preset reader unless a test asks for one.
    host::HostServiceRecord::SetLibraryFolder(u"");
    hints.SetFrameSize(640, 480);
    mediator = new Quarry::CVPropertyMediator(&services);
    writer = std::make_unique<FakeWriter>(&services, &services.lexon, mediator);
    // Made with new and freed by its last Release, not by delete. It takes a reference on the
    // writer, so whoever replaces the writer has to release the manager first.
    manager = new CFLVProfileManager(writer.get(), mediator, &services, &services.lexon);
  }
  // The order matters. The manager goes first because it holds a reference on the writer, then the
  // writer, then the mediator that the writer was built with. Only after that can the service
  // counts be expected to be back at zero.
  ~ProfileManager() override {
    // A test that has released the manager itself sets the pointer to null, and this check then
    // skips the second release.
    if (manager) {
      // A result of zero proves that the test gave back every reference it took, for instance
      // through QueryInterface.
      EXPECT_EQ(manager->Release(), 0u);
    }
    writer.reset();
    mediator->Release();
    EXPECT_TRUE(services.Outstanding().empty()) << "every service acquired was released";
    EXPECT_TRUE(services.UnmatchedReleases().empty());
    EXPECT_EQ(services.lexon.Clients(), 0u);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // Loads into a preset target that is thrown away afterwards. The tests look at the effect on the
  // writer's properties, and the result code comes back unchanged for the caller to judge.
  VResult Load(const std::string& file) {
    TestPreset target;
    return manager->LoadPreset(U16(file).c_str(), &target);
  }
  // Gives the property as text, in the form the expected tables use, such as "700.00" for the bit
  // rate or "#8" for the frame rate.
  std::string Video(uint32_t id) const { return ValueText(writer->VideoVault(), id); }
  std::string Audio(uint32_t id) const { return ValueText(writer->AudioVault(), id); }

  std::string dir;
  Quarry::CVPropertyMediator* mediator = nullptr;
  std::unique_ptr<FakeWriter> writer;
  CFLVProfileManager* manager = nullptr;
};

// System presets of this writer, written by us to cover every element and
// attribute the readers look at.
const char kWebPreset[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FLVCoreSettings format=\"FLV\" name=\"Web \xe2\x80\x93 640\xc3\x97"
    "360 \xe2\x9c\x93\">\n"
    "  <EncodeVideo>\n"
    "    <VideoCodec>vp6</VideoCodec>\n"
    "    <AlphaChannel>true</AlphaChannel>\n"
    "    <VideoDataRate>700000</VideoDataRate>\n"
    "    <FrameRate>1964102</FrameRate>\n"
    "    <KeyFrameRate>48</KeyFrameRate>\n"
    "    <Crop><Top>10</Top><Left>20</Left><Bottom>30</Bottom><Right>40</Right></Crop>\n"
    "    <Resize><Width>640</Width><Height>360</Height><RespectAspectRatio>true</RespectAspectRatio></Resize>\n"
    "    <Deinterlace>true</Deinterlace>\n"
    "  </EncodeVideo>\n"
    "  <EncodeAudio>\n"
    "    <AudioCodec>mp3</AudioCodec>\n"
    "    <AudioDataRate>128000</AudioDataRate>\n"
    "    <AudioChannels>1</AudioChannels>\n"
    "  </EncodeAudio>\n"
    "  <Trim><In>0</In><Out>10000</Out></Trim>\n"
    "</FLVCoreSettings>\n";
// Has neither a format nor a name attribute. It still counts as one of this writer's presets, and
// its file name has to stand in for the missing name.
const char kAudioPreset[] =
    "<FLVCoreSettings><EncodeAudio><AudioCodec>mp3</AudioCodec><AudioDataRate>64000</AudioDataRate>"
    "<AudioChannels>2</AudioChannels></EncodeAudio></FLVCoreSettings>";
// The frame rate is in units of 1/65536 frame, so 819200 is 12.5 frames per second. The size is
// given in percent and depends on the source: 50% of 640x480 is 320x240.
const char kHalfPreset[] =
    "<FLVCoreSettings format=\"Tarvex Glint Video\" name=\"Half size\"><EncodeVideo>"
    "<VideoCodec>vp6</VideoCodec><VideoDataRate>300000</VideoDataRate><FrameRate>819200</FrameRate>"
    "<Resize><Width>50%</Width><Height>50%</Height><RespectAspectRatio>false</RespectAspectRatio>"
    "</Resize></EncodeVideo></FLVCoreSettings>";
// Carries the third format name that the listing accepts, besides "FLV" and the one in the
// half-size preset.
const char kH264Preset[] =
    "<FLVCoreSettings format=\"FLV | F4V (H.264)\" name=\"HD\"><EncodeVideo><VideoCodec>vp6"
    "</VideoCodec><VideoDataRate>2000000</VideoDataRate><FrameRate>0</FrameRate></EncodeVideo>"
    "</FLVCoreSettings>";

// Writes eight files of which four must be listed. The upper-case extension of half.XML must not
// hide it. The other four fail for different reasons: a foreign format, the wrong root element,
// the wrong extension and a document cut off inside its first tag.
void WritePresets(const std::string& folder) {
  WriteFile(folder + "/b-vid\xc3\xa9o web.xml", kWebPreset);  // a name beyond ASCII
  WriteFile(folder + "/a-audio.xml", kAudioPreset);
  WriteFile(folder + "/half.XML", kHalfPreset);
  WriteFile(folder + "/hd.xml", kH264Preset);
  // Not this writer's, or not presets at all.
  WriteFile(folder + "/other.xml", "<FLVCoreSettings format=\"QuickTime\"/>");
  WriteFile(folder + "/cues.xml", "<FLVCoreCuePoints/>");
  WriteFile(folder + "/notes.txt", "<FLVCoreSettings/>");
  WriteFile(folder + "/broken.xml", "<FLVCoreSet");
}

TEST_F(ProfileManager, SystemPresetsAreListedOnceInFormatOrder) {
  WritePresets(dir + "/presets");
  uint32_t count = 0;
  ASSERT_EQ(manager->GetSystemPresetCount(&count), kVOk);
  ASSERT_EQ(count, 4u);
  // clang-format off
  const char* expected[][2] = {{"a-audio", "a-audio"},
                               {"b-vid\xc3\xa9o web", "Web \xe2\x80\x93 640\xc3\x97" "360 \xe2\x9c\x93"},
                               {"half", "Half size"},
                               {"hd", "HD"}};
  // In mode 1 the listing shows the name attribute, in mode 0 the file name without its extension.
  // "half.XML" is therefore "Half size" in the first pass and "half" in the second, while
  // "a-audio" reads the same in both.
  for (uint8_t mode : {uint8_t(1), uint8_t(0)}) {
    host::HostServiceRecord::SetHostMode(mode);
    // A new manager for each mode, because a manager keeps the list it has made. Listing works
    // without a mediator.
    CFLVProfileManager* m = new CFLVProfileManager(writer.get(), nullptr, &services, &services.lexon);
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t length = 0;
      // Names are fetched in two calls: a null buffer asks for the length, then the same call with
      // a buffer of that size fills it.
      ASSERT_EQ(m->GetSystemPresetName(i, nullptr, &length), kVOk);
      // Filled with a visible character, so a terminator that was never written shows up in the
      // check of the last character.
      std::u16string name(length, u'#');
      ASSERT_EQ(m->GetSystemPresetName(i, name.data(), &length), kVOk);
      EXPECT_EQ(name.back(), u'\0') << "the length counts the terminator";
      name.pop_back();
      EXPECT_EQ(VUTF16ToUTF8(name), expected[i][mode == 1 ? 1 : 0]) << i;
    }
    // With four presets the valid indexes are 0 to 3, so 4 is the first one refused, even when
    // only the length is asked for.
    EXPECT_EQ(m->GetSystemPresetName(4, nullptr, &count), kVErrOutOfRange);
    EXPECT_EQ(m->GetSystemPresetName(0, nullptr, nullptr), kVErrNullPointer);
    m->Release();
  }
  // One enumeration per format name, once per manager: a preset added later
  // is not seen by a manager that has listed.
  const uint32_t asked = presetService.Enumerations();
  WriteFile(dir + "/presets/c-late.xml", kAudioPreset);
  ASSERT_EQ(manager->GetSystemPresetCount(&count), kVOk);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(presetService.Enumerations(), asked);
  // A manager that has not listed yet sees the late file as the fifth preset.
  CFLVProfileManager* fresh = new CFLVProfileManager(writer.get(), nullptr, &services, &services.lexon);
  fresh->GetSystemPresetCount(&count);
  EXPECT_EQ(count, 5u);
  // The three new enumerations are one for each format name found in the test presets.
  EXPECT_EQ(presetService.Enumerations(), asked + 3);
  fresh->Release();
}

TEST_F(ProfileManager, SystemPresetsStreamAndLoad) {
  WritePresets(dir + "/presets");
  uint32_t count = 0;
  manager->GetSystemPresetCount(&count);
  // Must stay in the order of the listing, since the loop compares preset i with entry i.
  const char* const sources[] = {kAudioPreset, kWebPreset, kHalfPreset, kH264Preset};
  // clang-format on
  for (uint32_t i = 0; i < count; ++i) {
    const std::string out = Path("streamed" + std::to_string(i) + ".xml");
    {
      // The port and its stream live in a block of their own, so both are destroyed before the
      // file is read back. The stream is declared second and so goes first, while the port it
      // points to still exists.
      Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
      ASSERT_EQ(port.Open(out.c_str()), kVOk);
      Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 4096, 0, 0);
      ASSERT_EQ(manager->GetSystemPresetData(i, &stream), kVOk);
    }
    // The streamed copy matches the source byte for byte, so the preset is passed on as stored and
    // not written anew from parsed values.
    EXPECT_EQ(ReadFile(out), sources[i]) << i;
    // Every listed preset loads.
    uint32_t length = 0;
    manager->GetSystemPresetName(i, nullptr, &length);
    EXPECT_EQ(Load(out), kVOk) << i;
  }
  // The index is out of range here as well, so the result shows that the null stream is checked
  // before the index.
  EXPECT_EQ(manager->GetSystemPresetData(count, nullptr), kVErrNullPointer);
  Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
  port.Open(Path("never.xml").c_str());
  Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 0, 0, 0);
  EXPECT_EQ(manager->GetSystemPresetData(count, &stream), kVErrOutOfRange);
  // A preset whose file went away.
  fs::remove(dir + "/presets/hd.xml");
  // Index 3 is hd.xml. The manager still has it in its list and opens the file only when the data
  // is asked for, so the error is about the file and not about the index.
  EXPECT_EQ(manager->GetSystemPresetData(3, &stream), kVErrFileOpen);
}

// Every case loads one document into a fresh writer and compares only the properties it names.
// Values that a preset doesn't set, or that can't be taken, show the writer's defaults: a data
// rate of 1 leaves the video bit rate at 1600.00, and an audio rate of 100000 leaves 256.
TEST_F(ProfileManager, LoadedPresetsSetTheCodecProperties) {
  struct Case {
    const char* name;
    std::string doc;
    std::vector<std::pair<uint32_t, const char*>> video, audio;
    uint32_t selections = 1;  // the video codec is selected, the audio codec is not
    // Zero means that the case expects a rate from the list and skips the check of the custom
    // entry.
    float customRate = 0;
    // Width and height of the source, used for percent sizes and when there is no resize. A
    // 1440x1081 source is limited to 1080 lines, and 1440 * 1080 / 1081 = 1438.67 gives the
    // expected width of 1438.
    std::pair<uint32_t, uint32_t> source = {640, 480};
  };
  // Adds the codec but no data rate, so each case has to supply one: a video block without it is
  // refused.
  const auto video = [](const std::string& inner) {
    return "<FLVCoreSettings><EncodeVideo><VideoCodec>vp6</VideoCodec>" + inner + "</EncodeVideo></FLVCoreSettings>";
  };
  // Turns frames per second into units of 1/65536 and cuts off the fraction: 12.5 becomes 819200
  // exactly, 29.97 becomes 1964113. The load must therefore accept a value slightly beside the
  // listed rate, yet keep 29 apart from 30.
  const auto rate = [](double fps) { return std::to_string(uint32_t(fps * 65536)); };
  // clang-format off
  const Case cases[] = {
      {"the web preset", kWebPreset,
       {{kPropIdResizeVideo, "1"}, {kPropIdFrameWidth, "640"}, {kPropIdFrameHeight, "360"},
        {kPropIdVideoBitrate, "700.00"}, {kPropIdEncodeAlphaChannel, "1"},
        {kPropIdSetKeyFrameDistance, "1"}, {kPropIdKeyframeDistance, "48"}, {kPropIdFrameRate, "#8"}},
       {{kPropIdAudioBitrate, "128"}, {kPropIdAudioChannels, "#3"}}},
      {"half size of a 640x480 source", kHalfPreset,
       {{kPropIdFrameWidth, "320"}, {kPropIdFrameHeight, "240"}, {kPropIdFrameRate, "#10"},
        {kPropIdSetKeyFrameDistance, "0"}, {kPropIdEncodeAlphaChannel, "0"}},
       {{kPropIdAudioBitrate, "256"}}},
      {"50% width keeps the aspect",
       video("<VideoDataRate>1</VideoDataRate><Resize><Width>50%</Width><Height>10%</Height>"
             "<RespectAspectRatio>true</RespectAspectRatio></Resize>"),
       {{kPropIdFrameWidth, "320"}, {kPropIdFrameHeight, "240"}, {kPropIdVideoBitrate, "1600.00"}},
       {}},
      {"no resize takes the source size", video("<VideoDataRate>900000</VideoDataRate>"),
       {{kPropIdResizeVideo, "0"}, {kPropIdFrameWidth, "640"}, {kPropIdFrameHeight, "480"},
        {kPropIdVideoBitrate, "900.00"}, {kPropIdFrameRate, "#0"}},
       {}},
      {"no resize fits a source too tall, keeping the aspect", video("<VideoDataRate>900000</VideoDataRate>"),
       {{kPropIdResizeVideo, "0"}, {kPropIdFrameWidth, "1438"}, {kPropIdFrameHeight, "1080"}},
       {}, 1, 0, {1440, 1081}},
      {"29.97 is NTSC", video("<VideoDataRate>1</VideoDataRate><FrameRate>" + rate(29.97) + "</FrameRate>"),
       {{kPropIdFrameRate, "#8"}}, {}},
      {"12.5 is 12.5", video("<VideoDataRate>1</VideoDataRate><FrameRate>" + rate(12.5) + "</FrameRate>"),
       {{kPropIdFrameRate, "#10"}}, {}},
      {"8 has its entry", video("<VideoDataRate>1</VideoDataRate><FrameRate>" + rate(8) + "</FrameRate>"),
       {{kPropIdFrameRate, "#13"}}, {}},
      {"29 is its own rate, not 30",
       video("<VideoDataRate>1</VideoDataRate><FrameRate>" + rate(29) + "</FrameRate>"),
       {{kPropIdFrameRate, "#65535"}}, {}, 1, 29.0f},
      {"an audio rate without an entry leaves the bit rate",
       "<FLVCoreSettings><EncodeAudio><AudioDataRate>100000</AudioDataRate><AudioChannels>2"
       "</AudioChannels></EncodeAudio></FLVCoreSettings>",
       {{kPropIdFrameWidth, "720"}}, {{kPropIdAudioBitrate, "256"}, {kPropIdAudioChannels, "#0"}}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Released before the writer is replaced, because the manager still holds a reference on the
    // old one.
    manager->Release();
    ResetState();
    // Set after the reset and before the load, since the load works out the frame size from it.
    hints.SetFrameSize(c.source.first, c.source.second);
    writer = std::make_unique<FakeWriter>(&services, &services.lexon, mediator);
    manager = new CFLVProfileManager(writer.get(), mediator, &services, &services.lexon);
    WriteFile(Path("case.xml"), c.doc);
    ASSERT_EQ(Load(Path("case.xml")), kVOk);
    for (const auto& [id, value] : c.video) EXPECT_EQ(Video(id), value) << "video " << id;
    for (const auto& [id, value] : c.audio) EXPECT_EQ(Audio(id), value) << "audio " << id;
    // The codec's state says the size its properties show.
    EXPECT_EQ(Video(kPropIdFrameWidth), std::to_string(State().width));
    EXPECT_EQ(Video(kPropIdFrameHeight), std::to_string(State().height));
    EXPECT_EQ(ValueText(writer->MuxVault(), kPropIdMultiplexingType), "#2") << "FLV";
    // The writer is new for each case, so its counter covers this one load. It stays at 0 for the
    // document that has only audio.
    EXPECT_EQ(writer->selections, c.selections);
    if (c.customRate != 0) {
      // The custom entry carries the rate's own ticks.
      IVProperty* p = Find(writer->VideoVault(), kPropIdFrameRate);
      IVExEnumProperty* ex = nullptr;
      p->QueryInterface(IID_ExEnumProperty, reinterpret_cast<void**>(&ex));
      // The id alone says only that the rate is a custom one, so the rate itself has to be read
      // from the property's entry.
      EXPECT_NEAR(FrameRateFromEnumId(kFrameRateIdCustom, ex), c.customRate, 1e-4);
      ex->Release();
      p->Release();
    }
  }
}

// A good preset is loaded first so that the properties differ from the defaults, for example
// 700.00 instead of 1600.00. A failed load that set them back to defaults would then be noticed,
// just like one that applied half a preset.
TEST_F(ProfileManager, FailedLoadsChangeNothing) {
  WriteFile(Path("good.xml"), kWebPreset);
  ASSERT_EQ(Load(Path("good.xml")), kVOk);
  const std::vector<uint32_t> ids = {kPropIdFrameWidth, kPropIdFrameHeight,      kPropIdVideoBitrate,
                                     kPropIdFrameRate,  kPropIdKeyframeDistance, kPropIdEncodeAlphaChannel};
  std::vector<std::string> before;
  for (uint32_t id : ids) before.push_back(Video(id));
  const std::string audioBefore = Audio(kPropIdAudioBitrate);
  // Stops right after the opening VideoDataRate tag. Each case adds its own value and the closing
  // tags, so the value is the only thing wrong with the rate cases. The huge rate, 99999999999,
  // doesn't fit in 32 bits.
  const std::string other = "<FLVCoreSettings><EncodeVideo><VideoCodec>vp6</VideoCodec><VideoDataRate>";
  const struct {
    const char* name;
    std::string doc;
    VResult result;
  } cases[] = {
      {"truncated", std::string(kWebPreset).substr(0, 200), kVErrPresetLoad},
      {"wrong root", "<Settings><EncodeVideo/></Settings>", kVErrPresetLoad},
      {"incomplete video block", "<FLVCoreSettings><EncodeVideo/></FLVCoreSettings>", kVErrPresetLoad},
      {"neither video nor audio", "<FLVCoreSettings><Trim><In>1</In><Out>2</Out></Trim></FLVCoreSettings>",
       kVErrPresetLoad},
      {"negative rate", other + "-1</VideoDataRate></EncodeVideo></FLVCoreSettings>", kVErrPresetLoad},
      {"rate not a number", other + "fast</VideoDataRate></EncodeVideo></FLVCoreSettings>", kVErrPresetLoad},
      {"huge rate", other + "99999999999</VideoDataRate></EncodeVideo></FLVCoreSettings>", kVErrPresetLoad},
      {"invalid UTF-8", other + "1</VideoDataRate></EncodeVideo>\xff</FLVCoreSettings>", kVErrPresetLoad},
      {"spark with audio only",
       "<FLVCoreSettings><VideoCodec>spark</VideoCodec><EncodeAudio><AudioDataRate>16000</AudioDataRate>"
       "<AudioChannels>1</AudioChannels></EncodeAudio></FLVCoreSettings>",
       kVWarnSparkPreset},
  };
  for (const auto& c : cases) {
    WriteFile(Path("bad.xml"), c.doc);
    EXPECT_EQ(Load(Path("bad.xml")), c.result) << c.name;
    // Compared after every case, so the message names the document that did the damage.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Video(ids[i]), before[i]) << c.name << " " << ids[i];
    EXPECT_EQ(Audio(kPropIdAudioBitrate), audioBefore) << c.name;
  }
  // A file that doesn't exist gives the same code as one that can't be parsed. It comes after the
  // table, so its report is the last one.
  EXPECT_EQ(Load(Path("missing.xml")), kVErrPresetLoad);
  // Each refusal is reported: a file that was not taken with its name and
  // the reason (where the parser stopped, when it did), and the Spark one.
  const auto reports = services.errors.Reports();
  // One report for each case and one for the missing file. The successful load at the start must
  // not have added any.
  ASSERT_EQ(reports.size(), std::size(cases) + 1);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].source, u"FLV");
    // The Spark case is the last in the table. Its report has a code and text of its own without a
    // file name, and it is checked separately below.
    if (i == std::size(cases) - 1) continue;
    EXPECT_EQ(reports[i].code, kVErrPresetLoad) << i;
    const std::string message = Quarry::StringUtils::VUTF16ToUTF8(reports[i].message);
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // begin with the full path.
    EXPECT_EQ(message.rfind(Path(i == std::size(cases) ? "missing.xml: " : "bad.xml: "), 0), 0u) << message;
  }
  // Reports 0 and 2 belong to the truncated document and the incomplete video block. A case
  // inserted ahead of them in the table shifts these indexes.
  EXPECT_NE(reports[0].message.find(u", column "), std::u16string::npos);
  EXPECT_NE(reports[2].message.find(u"EncodeVideo lacks its VideoCodec or VideoDataRate"), std::u16string::npos);
  EXPECT_EQ(reports[std::size(cases) - 1].code, kVWarnSparkPreset);
  EXPECT_EQ(reports[std::size(cases) - 1].message,
            u"Spark Codec is not supported in this version of Rook. Preset load failed.");
  TestPreset target;
  EXPECT_EQ(manager->LoadPreset(nullptr, &target), kVErrNullPointer);
  // There is no such file, so a load that tried to open it would give the load error. The null
  // target has to be refused before that.
  EXPECT_EQ(manager->LoadPreset(u"x.xml", nullptr), kVErrNullPointer);
}

TEST_F(ProfileManager, LoadedPresetIsRecordedThroughThePresetReader) {
  // The fixture leaves this folder empty so that other tests run without the preset reader. Here
  // it is set back to the default.
  host::HostServiceRecord::SetLibraryFolder(host::HostServiceRecord::DefaultLibraryFolder());
  void* scribel =
      dlopen((VUTF16ToUTF8(host::HostServiceRecord::DefaultLibraryFolder()) + "/libScribel.so").c_str(), RTLD_NOW);
  ASSERT_NE(scribel, nullptr) << dlerror();
  // dlsym returns an untyped pointer, so these signatures must match the library's functions by
  // hand; the compiler can't check them.
  auto last = reinterpret_cast<const char* (*)()>(dlsym(scribel, "ScribelLastPreset"));
  auto alive = reinterpret_cast<int (*)()>(dlsym(scribel, "ScribelReadersAlive"));
  ASSERT_TRUE(last && alive);
  manager->Release();
  manager = new CFLVProfileManager(writer.get(), mediator, &services, &services.lexon);
  WriteFile(Path("web.xml"), kWebPreset);
  ASSERT_EQ(Load(Path("web.xml")), kVOk);
  // Copied at once, because the later load replaces the record.
  const std::string log = last();
  // Appends the line break so that the text must run to the end of a line: "SetStreamCount 2"
  // doesn't match "SetStreamCount 20".
  auto has = [&](const std::string& line) { return log.find(line + "\n") != std::string::npos; };
  EXPECT_EQ(log.rfind("Begin\nSetName Custom Import\nSetVersion 1.05\nSetFormatName FLV\n", 0), 0u) << log;
  EXPECT_TRUE(has("SetMultiplexerProperties 250=#2")) << log;
  EXPECT_TRUE(has("SetStreamCount 2")) << log;
  // Stream 0 is the video with kind 1 and stream 1 is the audio with kind 0, so stream index and
  // kind run in opposite directions here.
  EXPECT_TRUE(has("SetStreamKind 0 1\nSetStreamProperties 1\nSetStreamKind 1 0\nSetStreamProperties 0")) << log;
  EXPECT_TRUE(has("SetCodecId 1 1")) << log;
  EXPECT_TRUE(has("SetCodecId 0 0")) << log;
  EXPECT_NE(log.find("SetCodecProperties 1 6500=1 91=1 1=640 2=360 3=#8"), std::string::npos) << log;
  EXPECT_NE(log.find("SetCodecProperties 0 25=128 12=#3"), std::string::npos) << log;
  // The preset gives the crop as distances from the edges, the reader receives a rectangle of
  // left, top, right and bottom. On the 640x480 source that is 20, 10, 640 - 40 = 600 and 480 - 30
  // = 450.
  EXPECT_TRUE(has("SetCrop 1 20 10 600 450 1\nSetDeinterlace 1\nWritePreset")) << log;
  EXPECT_EQ(alive(), 0) << "the reader is released";
  // Audio only: one stream.
  WriteFile(Path("audio.xml"), kAudioPreset);
  ASSERT_EQ(Load(Path("audio.xml")), kVOk);
  EXPECT_NE(std::string(last()).find("SetStreamCount 1\nSetStreamKind 0 0\nSetStreamProperties 0\n"),
            std::string::npos);
  EXPECT_NE(std::string(last()).find("SetCrop 0 0 0 0 0 0\n"), std::string::npos);
  // Comes last, because the function pointers above lead into this library and can't be called
  // once it is unloaded.
  dlclose(scribel);
}

// The edges are unsigned. With Right at 700 on a source 640 wide, 640 - 700 would wrap to
// 4294967236, so the whole rectangle is expected to be zero instead. With an unknown source size
// of 0x0 there is nothing to subtract from, and the four distances are passed on as they are.
TEST_F(ProfileManager, CropEdgesNeverWrap) {
  host::HostServiceRecord::SetLibraryFolder(host::HostServiceRecord::DefaultLibraryFolder());
  void* scribel =
      dlopen((VUTF16ToUTF8(host::HostServiceRecord::DefaultLibraryFolder()) + "/libScribel.so").c_str(), RTLD_NOW);
  ASSERT_NE(scribel, nullptr);
  auto last = reinterpret_cast<const char* (*)()>(dlsym(scribel, "ScribelLastPreset"));
  const struct {
    uint32_t srcW, srcH;
    const char* crop;
    const char* rect;
  } cases[] = {{640, 480, "<Top>10</Top><Left>20</Left><Bottom>30</Bottom><Right>40</Right>", "20 10 600 450"},
               {640, 480, "<Top>0</Top><Left>0</Left><Bottom>900</Bottom><Right>700</Right>", "0 0 0 0"},
               {0, 0, "<Top>1</Top><Left>2</Left><Bottom>3</Bottom><Right>4</Right>", "2 1 4 3"}};
  for (const auto& c : cases) {
    hints.SetFrameSize(c.srcW, c.srcH);
    WriteFile(Path("crop.xml"), std::string("<FLVCoreSettings><EncodeVideo><VideoCodec>vp6</VideoCodec>"
                                            "<VideoDataRate>1</VideoDataRate><Crop>") +
                                    c.crop + "</Crop></EncodeVideo></FLVCoreSettings>");
    ASSERT_EQ(Load(Path("crop.xml")), kVOk);
    // The rectangle is matched together with the values on either side of it, so extra digits at
    // its start or end can't slip through.
    EXPECT_NE(std::string(last()).find(std::string("SetCrop 1 ") + c.rect + " 1"), std::string::npos) << last();
  }
  dlclose(scribel);
}

// The times lie on and just outside a range of 1 to 5 seconds: 500 and 5001 are outside, 1000 and
// 5000 are its ends. The second cue point has four parameters, one more than a marker holds, and
// text from several scripts, including a character that takes two UTF-16 units.
const char kCueFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FLVCoreCuePoints><CuePoints>\n"
    "<CuePoint><Time>500</Time><Type>event</Type><Name>too early</Name></CuePoint>\n"
    "<CuePoint><Time>1000</Time><Type>navigation</Type><Name>Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac "
    "\xf0\x9f\x8e\xac</Name><Parameters>"
    "<Parameter><Name>t\xc3\xaetre</Name><Value>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d &amp; \xe2\x82\xac</Value></Parameter>"
    "<Parameter><Name>b</Name><Value>2</Value></Parameter>"
    "<Parameter><Name>c</Name><Value>3</Value></Parameter>"
    "<Parameter><Name>d</Name><Value>4</Value></Parameter></Parameters></CuePoint>\n"
    "<CuePoint><Time>5000</Time><Type>event</Type><Name>last in</Name></CuePoint>\n"
    "<CuePoint><Time>5001</Time><Type>navigation</Type><Name>too late</Name></CuePoint>\n"
    "</CuePoints></FLVCoreCuePoints>\n";

TEST_F(ProfileManager, CuePointFileIsImportedIntoTheTimeline) {
  WriteFile(Path("cues.xml"), kCueFile);
  RecordingTimeline timeline;
  // The two ends are given in different kinds of host time on purpose: both have to be converted
  // to milliseconds before they are compared with the cue points. The kind must agree with the
  // member of the value that is filled in.
  HostTime start{}, end{};
  start.kind = kHostTimeClock;
  start.value.clock.seconds = 1;
  end.kind = kHostTimeFrames;
  end.value.frames = 125;  // 5 s at the writer's 25 frames per second
  ASSERT_EQ(manager->ImportCuePoints(U16(Path("cues.xml")).c_str(), &timeline, &start, &end), kVOk);
  // Both ends belong to the range: the cue points at 1000 and 5000 are kept, those at 500 and 5001
  // are dropped.
  ASSERT_EQ(timeline.markers.size(), 2u);
  const ReceivedMarker& a = timeline.markers[0];
  EXPECT_EQ(a.text, u"Caf\u00e9 \u65e5\u672c \U0001F3AC") << "names are decoded as UTF-8";
  EXPECT_EQ(a.typeFlags, kHostMarkerNavigationCuePoint);
  EXPECT_EQ(a.milliseconds, 1000u);
  ASSERT_EQ(a.params.size(), 3u) << "the marker record holds three parameters";
  EXPECT_EQ(a.params[0].first, u"t\u00eetre");
  EXPECT_EQ(a.params[0].second, u"\u05e9\u05dc\u05d5\u05dd & \u20ac");
  // The last parameter kept is the third in the file; the fourth, "d", is dropped without failing
  // the import.
  EXPECT_EQ(a.params[2].second, u"3");
  const ReceivedMarker& b = timeline.markers[1];
  EXPECT_EQ(b.text, u"last in");
  EXPECT_EQ(b.typeFlags, kHostMarkerEventCuePoint);
  EXPECT_EQ(b.milliseconds, 5000u);

  RecordingTimeline all;
  // Without a start and an end there is no limit, so all four cue points arrive, the early and the
  // late one included.
  ASSERT_EQ(manager->ImportCuePoints(U16(Path("cues.xml")).c_str(), &all, nullptr, nullptr), kVOk);
  EXPECT_EQ(all.markers.size(), 4u);
}

// Two kinds of failure are told apart: a document that isn't well-formed gives the load error,
// while a well-formed one with the wrong content gives the parse error. The truncated file still
// contains one complete cue point, so an empty timeline shows that markers are not added while the
// file is being read.
TEST_F(ProfileManager, BrokenCuePointFilesAddNothing) {
  const struct {
    const char* name;
    std::string doc;
    VResult result;
  } cases[] = {
      {"truncated", std::string(kCueFile).substr(0, 300), kVErrPresetLoad},
      {"a preset", kWebPreset, kVErrPresetParse},
      {"cue point without a type",
       "<FLVCoreCuePoints><CuePoint><Time>1</Time><Name>a</Name></CuePoint></FLVCoreCuePoints>", kVErrPresetParse},
      {"negative time",
       "<FLVCoreCuePoints><CuePoint><Time>-5</Time><Type>event</Type><Name>a</Name></CuePoint>"
       "</FLVCoreCuePoints>",
       kVErrPresetParse},
  };
  for (const auto& c : cases) {
    WriteFile(Path("bad.xml"), c.doc);
    RecordingTimeline timeline;
    EXPECT_EQ(manager->ImportCuePoints(U16(Path("bad.xml")).c_str(), &timeline, nullptr, nullptr), c.result) << c.name;
    EXPECT_TRUE(timeline.markers.empty()) << c.name;
  }
  RecordingTimeline timeline;
  EXPECT_EQ(manager->ImportCuePoints(nullptr, &timeline, nullptr, nullptr), kVErrNullPointer);
  // The file doesn't exist either, so the null timeline must be refused before the file is opened.
  EXPECT_EQ(manager->ImportCuePoints(u"x.xml", nullptr, nullptr, nullptr), kVErrNullPointer);
}

// Settings saved as a preset and loaded into another writer come back.
TEST_F(ProfileManager, SavedPresetsLoadBackToTheSameSettings) {
  struct Case {
    const char* name;
    // Changes the settings of the source writer before the save. The defaults case leaves them
    // alone.
    std::function<void(IVPropertyVault* video, IVPropertyVault* audio)> set;
    // The streams the preset claims to have. Only these are saved, and only their properties are
    // compared afterwards.
    std::vector<uint32_t> kinds;
  };
  // clang-format off
  const Case cases[] = {
      {"defaults", [](IVPropertyVault*, IVPropertyVault*) {}, {kStreamVideo, kStreamAudio}},
      {"everything a preset carries",
       [](IVPropertyVault* v, IVPropertyVault* a) {
         SetBool(v, kPropIdEncodeAlphaChannel, true);
         SetLong(v, kPropIdFrameWidth, 1280);
         SetLong(v, kPropIdFrameHeight, 720);
         SetDouble(v, kPropIdVideoBitrate, 2500);
         Select(v, kPropIdFrameRate, kFrameRateIdNTSC);
         SetBool(v, kPropIdSetKeyFrameDistance, true);
         SetLong(v, kPropIdKeyframeDistance, 90);
         Select(a, kPropIdAudioBitrate, 192);
         Select(a, kPropIdAudioChannels, 3);
       },
       {kStreamVideo, kStreamAudio}},
      {"12.5 frames, no resize",
       [](IVPropertyVault* v, IVPropertyVault*) {
         Select(v, kPropIdFrameRate, kFrameRateId12_5);
         SetBool(v, kPropIdResizeVideo, false);
         // A fraction that must survive the trip: the file stores bits per second, so 333.33
         // becomes 333330 and comes back as 333.33.
         SetDouble(v, kPropIdVideoBitrate, 333.33);
       },
       {kStreamVideo}},
      {"audio only", [](IVPropertyVault*, IVPropertyVault* a) { Select(a, kPropIdAudioBitrate, 16); },
       {kStreamAudio}},
  };
  // clang-format on
  const std::vector<uint32_t> videoIds = {kPropIdEncodeAlphaChannel,  kPropIdResizeVideo,     kPropIdFrameWidth,
                                          kPropIdFrameHeight,         kPropIdVideoBitrate,    kPropIdFrameRate,
                                          kPropIdSetKeyFrameDistance, kPropIdKeyframeDistance};
  const std::vector<uint32_t> audioIds = {kPropIdAudioBitrate, kPropIdAudioChannels};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    // A preset without a resize loads at the size of the source, so the source size is set once
    // for both writers. With different sizes the two could not match.
    hints.SetFrameSize(720, 480);
    FakeWriter from(&services, &services.lexon, mediator);
    c.set(from.VideoVault(), from.AudioVault());
    TestPreset preset;
    preset.kinds = c.kinds;
    // The preset points at the vaults of this writer, not at those of the writer the manager was
    // built for. The save takes its values from the preset it is given.
    preset.videoVault = from.VideoVault();
    preset.audioVault = from.AudioVault();
    const std::string saved = Path("saved.xml");
    {
      Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
      ASSERT_EQ(port.Open(saved.c_str()), kVOk);
      Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 4096, 0, 0);
      ASSERT_EQ(manager->SavePreset(&preset, &stream), kVOk);
      // Flushed inside the block and checked, so that a write error shows up here and not as a
      // puzzling mismatch after the load.
      ASSERT_EQ(stream.Flush(1), kVOk);
    }
    ASSERT_FALSE(ReadFile(saved).empty());
    FakeWriter to(&services, &services.lexon, mediator);
    CFLVProfileManager* m = new CFLVProfileManager(&to, nullptr, &services, &services.lexon);
    TestPreset target;
    ASSERT_EQ(m->LoadPreset(U16(saved).c_str(), &target), kVOk) << ReadFile(saved);
    // Released before the loop body ends, since the writer it refers to is a local object that is
    // about to be destroyed.
    m->Release();
    // A stream that wasn't saved is left out of the comparison, because the target writer keeps
    // its own values for it.
    const bool hasVideo = std::find(c.kinds.begin(), c.kinds.end(), kStreamVideo) != c.kinds.end();
    const bool hasAudio = std::find(c.kinds.begin(), c.kinds.end(), kStreamAudio) != c.kinds.end();
    for (uint32_t id : hasVideo ? videoIds : std::vector<uint32_t>{})
      EXPECT_EQ(ValueText(to.VideoVault(), id), ValueText(from.VideoVault(), id)) << "video " << id;
    for (uint32_t id : hasAudio ? audioIds : std::vector<uint32_t>{})
      EXPECT_EQ(ValueText(to.AudioVault(), id), ValueText(from.AudioVault(), id)) << "audio " << id;
  }
}

TEST_F(ProfileManager, FailedSavesLeaveTheEarlierFile) {
  FakeWriter from(&services, &services.lexon, mediator);
  TestPreset preset;
  preset.kinds = {kStreamVideo, kStreamAudio};
  preset.videoVault = from.VideoVault();
  preset.audioVault = from.AudioVault();
  const std::string path = Path("mine.xml");
  // The first save succeeds and gives the file that every later failure must leave as it is.
  ASSERT_EQ(manager->WritePresetFile(U16(path).c_str(), &preset), kVOk);
  const std::string first = ReadFile(path);
  // The default bit rate of 1600.00 appears in the file as 1600000, as presets count in bits per
  // second.
  ASSERT_NE(first.find("<VideoDataRate>1600000</VideoDataRate>"), std::string::npos) << first;

  // Settings that no preset file can carry: nothing is written.
  preset.videoCodecId = u"1211250228";  // a host codec
  EXPECT_EQ(manager->WritePresetFile(U16(path).c_str(), &preset), kVErrCodecIncompatible);
  // Put back so that the remaining failures have a different cause than the codec.
  preset.videoCodecId = u"1";
  TestPreset empty;
  EXPECT_EQ(manager->WritePresetFile(U16(path).c_str(), &empty), kVErrBadData) << "no stream";
  {
    Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
    ASSERT_EQ(port.Open(Path("copy.xml").c_str()), kVOk);
    Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 0, 0, 0);
    EXPECT_EQ(manager->SavePreset(&empty, &stream), kVErrBadData) << "a save that writes nothing fails";
  }
  EXPECT_EQ(ReadFile(path), first);

  // A folder that cannot take the new file.
  fs::create_directories(dir + "/locked");
  WriteFile(dir + "/locked/mine.xml", first);
  ::chmod((dir + "/locked").c_str(), 0500);
  // A user such as root can write despite the mode bits. The folder then doesn't refuse the file,
  // and the check is skipped.
  if (::access((dir + "/locked").c_str(), W_OK) != 0) {
    // A new bit rate makes the next save differ from the file on disk. The file itself is still
    // writable, only its folder is not, so a save that wrote straight into it would succeed and be
    // caught by the comparison.
    SetDouble(from.VideoVault(), kPropIdVideoBitrate, 900);
    EXPECT_EQ(manager->WritePresetFile(U16(dir + "/locked/mine.xml").c_str(), &preset), kVErrFileOpen);
    EXPECT_EQ(ReadFile(dir + "/locked/mine.xml"), first);
  }
  ::chmod((dir + "/locked").c_str(), 0700);

  // A full disk: the write fails and nothing replaces the file.
  if (::access("/dev/full", W_OK) == 0) {
    // This Linux device can be opened, but every write to it fails as if the disk were full.
    Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
    ASSERT_EQ(port.Open("/dev/full"), kVOk);
    Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 0, 0, 0);
    EXPECT_EQ(manager->SavePreset(&preset, &stream), kVErrDiskFull);
  }
  // Nothing is left behind beside the file or in the temporary folder.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_EQ(manager->SavePreset(nullptr, nullptr), kVErrNullPointer);
  EXPECT_EQ(manager->WritePresetFile(nullptr, &preset), kVErrNullPointer);
}

TEST_F(ProfileManager, InterfacesExtensionsAndLifetime) {
  // Room for the three letters of "xml" and the terminator.
  VWChar ext[4] = {};
  uint32_t n = 0;
  EXPECT_EQ(manager->GetPresetExtensionCount(&n), kVOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(manager->GetImportExtensionCount(&n), kVOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(manager->GetPresetExtension(0, ext, &n), kVOk);
  // The length doesn't count the terminator here, unlike the one given for a system preset's name.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::u16string(ext), u"xml");
  EXPECT_EQ(manager->GetImportExtension(0, ext, &n), kVOk);
  EXPECT_EQ(manager->GetPresetExtension(1, ext, &n), kVErrOutOfRange);
  EXPECT_EQ(manager->GetPresetExtensionCount(nullptr), kVErrNullPointer);
  for (const _VGUID& id : {IID_IVProfileManager, IID_IVProfileManager1, IID_IVUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(manager->QueryInterface(id, &out), kVOk);
    // All three interfaces must give the same address. The cast picks the base whose address is
    // expected, because a plain void pointer can't be adjusted when it is compared.
    EXPECT_EQ(out, static_cast<IVProfileManager1*>(manager));
    // Gives back the reference that the successful query added; without it the count at the end
    // would not reach zero.
    manager->Release();
  }
  void* out = nullptr;
  EXPECT_EQ(manager->QueryInterface(IID_IVCodecInfo, &out), kVWarnNoInterface);
  // The manager holds the writer, COM and the host service for its life.
  EXPECT_EQ(writer->refs, 2u);
  EXPECT_GE(win::ComInitCount(), 1);
  EXPECT_EQ(services.Outstanding().at("Quar Host Service@2"), 1);
  // Taken as a starting point, because other objects may have initialised COM too. Only the drop
  // by one belongs to the manager.
  const int32_t com = win::ComInitCount();
  EXPECT_EQ(manager->Release(), 0u);
  // Keeps the fixture's destructor from releasing an object that is already gone.
  manager = nullptr;
  EXPECT_EQ(writer->refs, 1u);
  EXPECT_EQ(win::ComInitCount(), com - 1);
}

}  // namespace
