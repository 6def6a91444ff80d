// The codec catalogue through the loaded plug-in, as a host sees it:
// VGetCodecIterator for video and audio, each codec's property tree, and
// every property's id, kind, parent, name, range, default, entries and
// flags against the table the trees are built to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/hint_services.h"
#include "host/plugin.h"
#include "host/property_text.h"
#include "host/services.h"
#include "platform/foundation/strings.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"

namespace {

using Quarry::StringUtils::VUTF16ToUTF8;

// One property in the table's terms, used both for the expected rows and for what Describe reads
// back. Describe fills only the numbers and the owner mark: name, value and entries stay null in
// its Row, since they are bare pointers, and the texts it makes are returned through its string
// parameters.
struct Row {
  uint32_t id;
  uint32_t kind;
  uint32_t parent;
  const char* name;
  // A chosen entry is written as # and its id, not its text: "#7" for the frame rate means the
  // entry 7:30, so 30 fps. An enum of longs gives the value itself, as 256 for the audio bit rate.
  const char* value;    // the default as text ("" for groups: their group value)
  double min, max;      // ranges of longs and floats
  const char* entries;  // "id:text,..." or the values of an enum of longs
  uint32_t flags;
  // Tells only that some owner id is set; which one is not compared.
  bool owner;            // tagged with the codec's owner id
  uint32_t bitrateMark;  // host value 1 on bit-rate properties
  int precision;         // floats only, -1 otherwise
};

constexpr uint32_t G = kPropKindGroup, B = kPropKindBool, L = kPropKindInt32, F = kPropKindFloat, E = kPropKindEnum,
                   X = kPropKindExEnum, EL = kPropKindEnumLong;
// Stands for "no range" in the tables. NaN is unequal even to itself, so ranges must go through
// SameRange and not a plain ==.
constexpr double n = std::nan("");

// clang-format off
const Row kVideoTree[] = {
    {37, G, 0, "Basic Video Settings", "6", n, n, "", 9, false, 0, -1},
    {53, G, 0, "Bitrate Settings", "2", n, n, "", 9, false, 0, -1},
    {6500, B, 37, "Encode Alpha Channel", "0", n, n, "", 9, true, 0, -1},
    {91, B, 37, "Resize Video", "1", n, n, "", 9, true, 0, -1},
    {1, L, 37, "Frame Width [pixels]", "720", 32, 1920, "", 9, true, 0, -1},
    {2, L, 37, "Frame Height [pixels]", "480", 32, 1080, "", 9, true, 0, -1},
    {3, X, 37, "Frame Rate [fps]", "#7", n, n,
     "0:Same as source,11:1,12:5,13:8,1:10,2:12,10:12.5,3:15,4:24,5:25,8:29.97,7:30,65535:Custom", 9,
     true, 0, -1},
    {38, G, 0, "Advanced Settings", "10", n, n, "", 9, false, 0, -1},
    {3001, B, 38, "Set Key Frame Distance", "0", n, n, "", 9, true, 0, -1},
    {4, L, 38, "Key Frame Distance [frames]", "30", 1, 9999, "", 8, true, 0, -1},
    {6501, B, 38, "Maintain Aspect Ratio", "1", n, n, "", 8, true, 0, -1},
    {86, E, 53, "Bitrate Encoding", "#0", n, n, "0:CBR", 12, false, 0, -1},
    {31, E, 53, "Bitrate Encoding", "#1", n, n, "1:CBR,0:VBR", 9, false, 0, -1},
    {27, E, 53, "Encoding Passes", "#1", n, n, "1:One,2:Two", 9, false, 0, -1},
    {780, E, 53, "Bitrate Level", "#4", n, n, "1:Low,2:Medium,3:High,4:Custom", 9, false, 0, -1},
    {30, F, 53, "Bitrate [kbps]", "1600.00", 5, 10000, "", 9, false, 1, 2},
    {9, F, 53, "Maximum Bitrate [kbps]", "1600.00", 5, 40000, "", 12, false, 1, 2},
    {11, F, 53, "Minimum Bitrate [Kbps]", "1600.00", 2, 10000, "", 12, false, 1, 2},
    {6503, F, 53, "Minimum Bitrate [% target]", "80.00", 25, 100, "", 8, false, 0, 0},
    {6502, F, 53, "Maximum Bitrate [% target]", "120.00", 100, 400, "", 8, false, 0, 0},
    {6504, F, 53, "Bitrate Variablility [% target]", "80.00", 0, 100, "", 8, false, 0, 0},
    {6505, B, 38, "Simple Profile", "0", n, n, "", 9, true, 0, -1},
    {6506, F, 38, "Undershoot [% target]", "90.00", 0, 100, "", 9, false, 0, 0},
    {6507, E, 38, "Quality", "#2", n, n, "1:Speed,2:Good,3:Best", 9, false, 0, -1},
};
// clang-format on

const Row kAudioTree[] = {
    {35, G, 0, "Basic Audio Settings", "6", n, n, "", 9, false, 0, -1},
    {51, G, 0, "Bitrate Settings", "2", n, n, "", 9, false, 0, -1},
    {25, EL, 51, "Bitrate [kbps]", "256", n, n, "16,32,48,64,80,96,128,160,192,256", 9, true, 1, -1},
    {12, E, 35, "Output Channels", "#0", n, n, "3:Mono,0:Stereo", 9, true, 0, -1},
};

// Asks a property for one of its typed interfaces. The caller owns the reference it gets and must
// release it beside the one on p. Null means the property has no such interface, which is how
// Describe tells longs and floats from the rest.
template <class I>
I* As(IVProperty* p, const _VGUID& iid) {
  I* typed = nullptr;
  p->QueryInterface(iid, reinterpret_cast<void**>(&typed));
  return typed;
}

// Reads a text in two calls: the first, without a buffer, gets the length, the second fills the
// buffer. One unit more than that length is allotted, and the resize cuts the spare off before the
// text becomes UTF-8.
std::string Text(IVProperty* p, VResult (IVProperty::*get)(VWChar*, uint32_t*)) {
  uint32_t length = 0;
  (p->*get)(nullptr, &length);
  std::u16string t(length + 1, u'\0');
  (p->*get)(t.data(), &length);
  t.resize(length);
  return VUTF16ToUTF8(t);
}

// What the property says of itself, in the table's terms.
Row Describe(IVProperty* p, std::string& name, std::string& value, std::string& entries) {
  Row r{};
  p->GetID(&r.id);
  p->GetKind(&r.kind);
  p->GetParentID(&r.parent);
  p->GetFlags(&r.flags);
  p->GetHostValue(&r.bitrateMark);
  _VGUID owner{};
  p->GetOwnerId(&owner);
  r.owner = !VGuidFieldsEqual(owner, _VGUID{});
  // These stay for a property that is neither a long nor a float, and match the n, n and -1 of its
  // table row.
  r.min = r.max = n;
  r.precision = -1;
  name = Text(p, &IVProperty::GetName);
  if (auto* l = As<IVLongProperty>(p, IID_LongProperty)) {
    int32_t lo = 0, hi = 0;
    l->GetRange(&lo, &hi);
    // A double holds every 32-bit integer exactly, so comparing the range with == loses nothing.
    r.min = lo, r.max = hi;
    l->Release();
  } else if (auto* f = As<IVFloatProperty>(p, IID_FloatProperty)) {
    uint32_t precision = 0;
    f->GetMin(&r.min);
    f->GetMax(&r.max);
    f->GetPrecision(&precision);
    r.precision = int(precision);
    f->Release();
  }
  entries = host::PropertyEntriesText(p);
  value = host::PropertyValueText(p);
  return r;
}

// Two absent ranges agree, an absent one and a number do not, and numbers must be exactly equal.
bool SameRange(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

class CodecTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.Load(BRISK_PLUGIN_PATH)) << plugin.Error();
    hints.RegisterWith(services);
    mediator = new Quarry::CVPropertyMediator(&services);
  }
  void TearDown() override {
    mediator->Release();
    hints.WithdrawFrom(services);
  }
  // The codecs of one kind, enumerated as a host does.
  IVCodecInfo* FirstCodec(int32_t kind, uint32_t* count) {
    IVCodecIterator* it = nullptr;
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. A failure is
    // recorded here and null goes back, so the callers check for null themselves.
    EXPECT_EQ(plugin.getCodecIterator(kind, &it, &services, mediator, &services.lexon), kVOk);
    if (!it) return nullptr;
    it->GetCodecCount(count);
    IVCodecInfo* codec = nullptr;
    EXPECT_EQ(it->CreateCodecInfo(0, &codec), kVOk);
    // The codec is used long after its iterator is let go, and belongs to the caller.
    it->Release();
    return codec;
  }
  // Compares a codec's vault, property by property and in order, with its
  // table; writes the vault as a table of its own for the record.
  void Compare(IVCodecInfo* codec, const Row* table, size_t rows, const char* title) {
    IVPropertyVault* vault = nullptr;
    // ASSERT ends Compare alone; the test that called it goes on.
    ASSERT_EQ(codec->GetPropertyVault(&vault), kVOk);
    uint32_t count = 0;
    vault->GetPropertyCount(&count);
    EXPECT_EQ(count, rows);
    // Opened to append, so that the video and audio tables land in one file.
    std::FILE* out = std::fopen((std::string(BRISK_TEST_OUTPUT_DIR) + "/codec_trees.txt").c_str(), "a");
    std::fprintf(
        out, "%s\n| id | kind | parent | name | default | range | entries | flags | owner | bit-rate | precision |\n",
        title);
    // Bounded by both counts, so a vault of another size fails the check above without reading
    // past the table. As the comparison goes by position, one property too many in the middle
    // makes the rows after it differ too.
    for (uint32_t i = 0; i < count && i < rows; ++i) {
      IVProperty* p = nullptr;
      vault->GetPropertyAt(i, &p);
      std::string name, value, entries;
      const Row got = Describe(p, name, value, entries);
      const Row& want = table[i];
      SCOPED_TRACE("property " + std::to_string(want.id));
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.parent, want.parent);
      EXPECT_EQ(name, want.name);
      EXPECT_EQ(value, want.value);
      EXPECT_TRUE(SameRange(got.min, want.min)) << got.min;
      EXPECT_TRUE(SameRange(got.max, want.max)) << got.max;
      EXPECT_EQ(entries, want.entries);
      EXPECT_EQ(got.flags, want.flags);
      EXPECT_EQ(got.owner, want.owner);
      EXPECT_EQ(got.bitrateMark, want.bitrateMark);
      EXPECT_EQ(got.precision, want.precision);
      // The texts come from the local strings, as got's own pointers are null.
      std::fprintf(out, "| %u | %u | %u | %s | %s | %g..%g | %s | %u | %d | %u | %d |\n", got.id, got.kind, got.parent,
                   name.c_str(), value.c_str(), got.min, got.max, entries.c_str(), got.flags, got.owner,
                   got.bitrateMark, got.precision);
      p->Release();
    }
    std::fclose(out);
    vault->Release();
  }

  // Members are destroyed in reverse order, so the plug-in library goes last, after the services
  // that were handed to its code.
  host::PluginLibrary plugin;
  host::HostServicesManager services;
  host::HostHintServices hints;
  Quarry::CVPropertyMediator* mediator = nullptr;
};

TEST_F(CodecTrees, EveryPropertyOfBothTreesAsBuilt) {
  // Compare only appends, so the record of an earlier run has to go first.
  std::remove((std::string(BRISK_TEST_OUTPUT_DIR) + "/codec_trees.txt").c_str());
  uint32_t count = 0;
  IVCodecInfo* video = FirstCodec(1, &count);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(count, 1u);
  // Neither codec has the id 99, so a GetCodecID that wrote nothing would fail the check.
  uint32_t id = 99;
  video->GetCodecID(&id);
  EXPECT_EQ(id, 1u);
  Compare(video, kVideoTree, std::size(kVideoTree), "VP6 (video, codec id 1)");
  // The VP6 tree is registered with the host's mediator, property by
  // property.
  for (const Row& r : kVideoTree) {
    IVProperty* p = nullptr;
    EXPECT_EQ(mediator->GetRegisteredProperty(r.id, &p), kVOk) << r.id;
    if (p) p->Release();
  }

  IVCodecInfo* audio = FirstCodec(0, &count);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(count, 1u);
  audio->GetCodecID(&id);
  EXPECT_EQ(id, 0u);
  Compare(audio, kAudioTree, std::size(kAudioTree), "MP3 (audio, codec id 0)");

  // Release returns the references left: 0 shows that neither Compare nor the mediator still holds
  // the codec.
  EXPECT_EQ(video->Release(), 0u);
  EXPECT_EQ(audio->Release(), 0u);
  EXPECT_EQ(services.lexon.Clients(), 0u);
  EXPECT_TRUE(services.Outstanding().count("Quar Hint Service@1") == 0);
}

TEST_F(CodecTrees, ChangesThroughTheHostsMediatorReachTheRules) {
  uint32_t count = 0;
  IVCodecInfo* codec = FirstCodec(1, &count);
  ASSERT_NE(codec, nullptr);
  IVFLVAdvancedVideoCodec* advanced = nullptr;
  ASSERT_EQ(codec->QueryInterface(IID_IVFLVAdvancedVideoCodec, reinterpret_cast<void**>(&advanced)), kVOk);
  EXPECT_EQ(advanced->RegisterCallbacks(), kVOk);
  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  IVProperty* level = nullptr;
  vault->GetPropertyById(kPropIdBitrateLevel, &level);
  auto* e = As<IVEnumProperty>(level, IID_EnumProperty);
  // The level starts at 4, Custom, so choosing 2 is a real change, and the bit rate must move from
  // its default of 1600.
  ASSERT_EQ(e->SetSelectedId(2), kVOk);  // Medium at 720 x 480
  IVProperty* rate = nullptr;
  vault->GetPropertyById(kPropIdVideoBitrate, &rate);
  auto* f = As<IVFloatProperty>(rate, IID_FloatProperty);
  double kbps = 0;
  f->GetDouble(&kbps);
  // The tolerance is tight enough to tell this from a plain 1440, which is about 0.0000115 away.
  EXPECT_NEAR(kbps, 1440.00001152, 1e-9);
  VideoOutputProperties record{};
  record.size = sizeof record;
  EXPECT_EQ(advanced->GetVideoOutputProperties(&record), kVOk);
  // The record counts in bits a second, the property in kilobits: 1440.00001152 x 1000 =
  // 1440000.01152.
  EXPECT_NEAR(record.bitRate, 1440000.01152, 1e-6);
  e->SetSelectedId(4);
  EXPECT_EQ(advanced->UnregisterCallbacks(), kVOk);
  f->Release();
  rate->Release();
  e->Release();
  level->Release();
  vault->Release();
  advanced->Release();
  // Reaches 0 only because advanced, a second reference to the same codec, was released before.
  EXPECT_EQ(codec->Release(), 0u);
}

}  // namespace
