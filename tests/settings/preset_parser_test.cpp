// Preset and cue-point documents: what the parser reads, the error bits of
// incomplete blocks, numbers that are not numbers, hostile documents, and
// documents written by us read back to the same settings.
#include "settings/preset_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "settings/preset_xml.h"

namespace {

// What one parse gave. The result tells whether the XML could be parsed at all, the bits tell what
// was wrong with its content, so kVOk together with non-zero bits is a normal outcome.
struct Parsed {
  VResult result;
  uint32_t bits;
  PresetSettings settings;
};

Parsed Parse(const std::string& doc, uint32_t kind = kPresetDocument) {
  // Starts zeroed, so a document that fails before anything is stored shows bits of 0 and not
  // leftovers.
  Parsed p{};
  p.result = ParsePresetText(doc, kind, &p.settings, &p.bits);
  return p;
}

std::string Preset(const std::string& body) { return "<FLVCoreSettings>" + body + "</FLVCoreSettings>"; }
std::string CuePoints(const std::string& body) {
  return "<FLVCoreCuePoints><CuePoints>" + body + "</CuePoints></FLVCoreCuePoints>";
}
// The smallest complete video block: leaving out the data rate sets an error bit, as the first
// table shows.
const std::string kVideo =
    "<EncodeVideo><VideoCodec>vp6</VideoCodec><VideoDataRate>500000</VideoDataRate></EncodeVideo>";

// Each case leaves out one required element or uses the wrong kind of document. An incomplete
// block sets its own bit: 0x01 cue point, 0x02 parameter, 0x08 video, 0x10 audio, 0x20 crop, 0x40
// resize. A root that doesn't match the requested kind sets 0x80.
TEST(PresetParser, BlocksAndTheirErrorBits) {
  const struct {
    const char* name;
    std::string doc;
    uint32_t kind, bits;
  } cases[] = {
      {"complete video", Preset(kVideo), kPresetDocument, 0},
      {"video without data rate", Preset("<EncodeVideo><VideoCodec>vp6</VideoCodec></EncodeVideo>"), kPresetDocument,
       0x08},
      {"upper-case codec still counts as seen",
       Preset("<EncodeVideo><VideoCodec>VP6</VideoCodec><VideoDataRate>1</VideoDataRate></EncodeVideo>"),
       kPresetDocument, 0},
      {"audio without channels", Preset("<EncodeAudio><AudioDataRate>96000</AudioDataRate></EncodeAudio>"),
       kPresetDocument, 0x10},
      {"crop without right", Preset("<Crop><Top>1</Top><Left>1</Left><Bottom>1</Bottom></Crop>"), kPresetDocument,
       0x20},
      {"resize without aspect", Preset("<Resize><Width>1</Width><Height>1</Height></Resize>"), kPresetDocument, 0x40},
      {"trim without out is masked", Preset("<Trim><In>5</In></Trim>"), kPresetDocument, 0},
      {"a preset read as cue points", Preset("<EncodeVideo><VideoCodec>vp6</VideoCodec></EncodeVideo>"),
       kCuePointDocument, 0x80},
      {"cue points read as a preset", CuePoints(""), kPresetDocument, 0x80},
      {"wrong root", "<Settings>" + kVideo + "</Settings>", kPresetDocument, 0x80},
      {"cue point without time", CuePoints("<CuePoint><Type>event</Type><Name>a</Name></CuePoint>"), kCuePointDocument,
       0x01},
      {"parameter without value",
       CuePoints("<CuePoint><Time>1</Time><Type>event</Type><Name>a</Name><Parameters><Parameter>"
                 "<Name>k</Name></Parameter></Parameters></CuePoint>"),
       kCuePointDocument, 0x02},
      {"an unknown wrapper acts on nothing",
       CuePoints("<Chapter><CuePoint><Time>1</Time><Type>event</Type><Name>a</Name></CuePoint>"
                 "</Chapter>"),
       kCuePointDocument, 0},
      {"cue-point bits do not count in a preset", Preset(kVideo + "<CuePoint><Name>a</Name></CuePoint>"),
       kPresetDocument, 0},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.doc, c.kind);
    // Content faults don't fail the call, so a caller that looks only at the result would accept
    // an incomplete preset.
    EXPECT_EQ(p.result, kVOk) << c.name;
    EXPECT_EQ(p.bits, c.bits) << c.name;
  }
}

TEST(PresetParser, ValuesAsTheElementsGiveThem) {
  const Parsed p =
      Parse(Preset("<EncodeVideo><VideoCodec>spark</VideoCodec><AlphaChannel>true</AlphaChannel>"
                   "<VideoDataRate>700000</VideoDataRate><FrameRate>1638400</FrameRate>"
                   "<KeyFrameRate>48</KeyFrameRate>"
                   "<Crop><Top>10</Top><Left>20</Left><Bottom>30</Bottom><Right>40</Right></Crop>"
                   "<Resize><Width>50%</Width><Height>40%</Height><RespectAspectRatio>true</RespectAspectRatio>"
                   "</Resize><Deinterlace>true</Deinterlace></EncodeVideo>"
                   "<EncodeAudio><AudioCodec>mp3</AudioCodec><AudioDataRate>128000</AudioDataRate>"
                   "<AudioChannels>1</AudioChannels></EncodeAudio><Trim><In>100</In><Out>900</Out></Trim>"));
  ASSERT_EQ(p.result, kVOk);
  EXPECT_EQ(p.bits, 0u);
  const PresetSettings& s = p.settings;
  EXPECT_TRUE(s.encodeVideo);
  EXPECT_EQ(s.videoCodec, kVideoCodecSpark);
  EXPECT_TRUE(s.encodeAlpha);
  EXPECT_EQ(s.videoDataRate, 700000u);
  // Rates are 16.16 fixed point: 1638400 / 65536 = 25.
  EXPECT_EQ(s.frameRate, 25u * 65536);
  EXPECT_EQ(s.keyFrameDistance, 48);
  EXPECT_TRUE(s.crop);
  EXPECT_EQ(s.cropTop, 10u);
  EXPECT_EQ(s.cropLeft, 20u);
  EXPECT_EQ(s.cropBottom, 30u);
  EXPECT_EQ(s.cropRight, 40u);
  EXPECT_EQ(s.resize, 1u);
  // The percent sign sets this flag and is not part of the number, so "50%" is stored as 50. The
  // second document below has plain numbers and leaves the flag off.
  EXPECT_TRUE(s.resizeInPercent);
  EXPECT_EQ(s.resizeWidth, 50u);
  EXPECT_EQ(s.resizeHeight, 40u);
  EXPECT_TRUE(s.respectAspectRatio);
  EXPECT_TRUE(s.deinterlace);
  EXPECT_TRUE(s.encodeAudio);
  EXPECT_EQ(s.audioCodec, kAudioCodecMP3);
  EXPECT_EQ(s.audioDataRate, 128000u);
  // One channel means mono; the 2 in the second document gives false.
  EXPECT_TRUE(s.mono);
  EXPECT_TRUE(s.trim);
  EXPECT_EQ(s.trimIn, 100u);
  EXPECT_EQ(s.trimOut, 900u);

  const Parsed q =
      Parse(Preset("<Resize><Width>640</Width><Height>360</Height>"
                   "<RespectAspectRatio>True</RespectAspectRatio></Resize>"
                   "<EncodeAudio><AudioDataRate>1</AudioDataRate><AudioChannels>2"
                   "</AudioChannels></EncodeAudio><AlphaChannel> true</AlphaChannel>"));
  EXPECT_FALSE(q.settings.resizeInPercent);
  EXPECT_EQ(q.settings.resizeWidth, 640u);
  // "True" differs in case and the alpha flag's " true" has a leading space; neither counts as
  // true, and neither is reported as an error.
  EXPECT_FALSE(q.settings.respectAspectRatio) << "flags are exactly \"true\"";
  EXPECT_FALSE(q.settings.mono);
  EXPECT_FALSE(q.settings.encodeAlpha);
}

TEST(PresetParser, CuePointsInFileOrder) {
  const Parsed p = Parse(
      CuePoints("<CuePoint><Time>1500</Time><Type>navigation</Type><Name>Intro</Name><Parameters>"
                "<Parameter><Name>chapter</Name><Value>1</Value></Parameter>"
                "<Parameter><Name>empty</Name><Value></Value></Parameter></Parameters></CuePoint>"
                "<CuePoint><Time>4294967295</Time><Type>EVENT</Type><Name>Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac</Name>"
                "</CuePoint>"
                "<CuePoint><Time>7</Time><Type>event</Type><Name></Name></CuePoint>"),
      kCuePointDocument);
  ASSERT_EQ(p.result, kVOk);
  EXPECT_EQ(p.bits, 0u) << "an empty name or value is dropped, not an error";
  // Three cue points are in the document; the third has an empty name and is left out.
  ASSERT_EQ(p.settings.cuePoints.size(), 2u);
  const CuePoint& a = p.settings.cuePoints[0];
  EXPECT_EQ(a.time, 1500u);
  EXPECT_EQ(a.type, kParsedCueNavigation);
  EXPECT_EQ(a.name, "Intro");
  // The parameter with the empty value is dropped, while the cue point that holds it stays.
  ASSERT_EQ(a.params.size(), 1u);
  EXPECT_EQ(a.params[0].name, "chapter");
  EXPECT_EQ(a.params[0].value, "1");
  const CuePoint& b = p.settings.cuePoints[1];
  // This is 2^32 - 1, so no 32-bit value is free to mean "no time"; whether a time was seen has to
  // be tracked apart from its value.
  EXPECT_EQ(b.time, 4294967295u) << "the largest time is a time, not unset";
  EXPECT_EQ(b.type, kParsedCueEvent) << "anything but navigation";
  EXPECT_EQ(b.name, "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac") << "UTF-8 stays UTF-8";
  // A name outside a cue point changes nothing.
  EXPECT_TRUE(Parse(CuePoints("<Name>stray</Name>"), kCuePointDocument).settings.cuePoints.empty());
}

// Numbers are whole decimal numbers that fit their field; anything else
// fails the document instead of wrapping or reading as 0.
TEST(PresetParser, NumbersThatAreNotNumbersFailTheDocument) {
  // Surrounding white space, a leading plus and a fraction are accepted, and the fraction is cut
  // off: 400000.9 reads as 400000. Signs below zero, exponents, hex and trailing letters are
  // refused. The value column counts only where ok is true.
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"400000", true, 400000},
      {" 400000\n ", true, 400000},
      {"+5", true, 5},
      {"400000.9", true, 400000},
      {"4294967295", true, 4294967295u},
      {"0", true, 0},
      {"-1", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"4294967296", false, 0},
      {"1e6", false, 0},
      {"0x10", false, 0},
      {"12abc", false, 0},
      {"99999999999999999999999999", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {".", false, 0},
      {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(Preset(std::string("<EncodeVideo><VideoCodec>vp6</VideoCodec><VideoDataRate>") + c.text +
                                  "</VideoDataRate></EncodeVideo>"));
    // A bad number is a content fault: the XML itself parses, and the refusal shows in the bits.
    ASSERT_EQ(p.result, kVOk) << c.text;
    EXPECT_EQ(p.bits, c.ok ? 0u : kPresetErrorNumber) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(p.settings.videoDataRate, c.value) << c.text;
    }
  }
  // Signed fields stop at their own limit; a negative time is refused in a
  // cue-point file.
  EXPECT_EQ(Parse(Preset("<KeyFrameRate>2147483647</KeyFrameRate>")).bits, 0u);
  // One above the largest signed 32-bit value, although it would fit an unsigned field such as the
  // data rate.
  EXPECT_EQ(Parse(Preset("<KeyFrameRate>2147483648</KeyFrameRate>")).bits, kPresetErrorNumber);
  EXPECT_EQ(
      Parse(CuePoints("<CuePoint><Time>-1</Time><Type>event</Type><Name>a</Name></CuePoint>"), kCuePointDocument).bits,
      kPresetErrorNumber);
  // The minus sign is refused for percentages too, not just for plain numbers.
  EXPECT_EQ(Parse(Preset("<Resize><Width>-50%</Width><Height>1</Height>"
                         "<RespectAspectRatio>false</RespectAspectRatio></Resize>"))
                .bits,
            kPresetErrorNumber);
}

// Puts the given number of elements inside one another below the root. They are unknown to the
// parser and properly closed, so depth is the only thing that can be objected to.
std::string Nested(int depth) {
  std::string doc = "<FLVCoreSettings>";
  for (int i = 0; i < depth; ++i) doc += "<a>";
  for (int i = 0; i < depth; ++i) doc += "</a>";
  return doc + "</FLVCoreSettings>";
}

TEST(PresetParser, HostileDocumentsAreRefused) {
  // Not well-formed at all: the parse itself fails.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE FLVCoreSettings [<!ENTITY e0 \"lollollollol\">";
  // Each entity names the one before it ten times, so e10 would expand to 10^10 copies of the 12
  // characters in e0, about 120 GB, from a document of a few hundred bytes.
  for (int i = 1; i <= 10; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><FLVCoreSettings><EncodeVideo><VideoCodec>&e10;</VideoCodec></EncodeVideo></FLVCoreSettings>";
  const struct {
    const char* name;
    std::string doc;
  } refused[] = {
      {"truncated", Preset(kVideo).substr(0, 60)},
      {"invalid UTF-8", Preset("<EncodeVideo><VideoCodec>v\xff\xfe</VideoCodec></EncodeVideo>")},
      {"billion laughs", bomb},
      {"nested beyond any real document", Nested(400)},
      {"external entity", "<!DOCTYPE FLVCoreSettings [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                              Preset("<EncodeVideo><VideoCodec>&x;</VideoCodec></EncodeVideo>")},
      {"empty", ""},
  };
  // Two endings are accepted: the parse fails with kVErrPresetParse, or it succeeds and the bits
  // mark the document as incomplete. A clean success fails the test.
  for (const auto& c : refused) {
    const Parsed p = Parse(c.doc);
    if (p.result == kVOk) {
      // An external entity is never loaded: it may read as nothing, but
      // the document is then incomplete.
      EXPECT_NE(p.bits, 0u) << c.name;
      EXPECT_EQ(p.settings.videoCodec, kVideoCodecVP6) << c.name;
    } else {
      EXPECT_EQ(p.result, kVErrPresetParse) << c.name;
    }
  }
  // Well-formed but beyond what a preset holds: error bits.
  EXPECT_EQ(Parse(Nested(40)).bits, kPresetErrorLimits);
  // Twenty levels pass and forty don't. The limit lies between them, so it can move within that
  // range without breaking these two checks.
  EXPECT_EQ(Parse(Nested(20)).bits, 0u);
  // 102,400 characters in one name, more than the parser accepts for the text of an element.
  const std::string huge(100 * 1024, 'x');
  EXPECT_EQ(Parse(CuePoints("<CuePoint><Time>1</Time><Type>event</Type><Name>" + huge + "</Name></CuePoint>"),
                  kCuePointDocument)
                .bits,
            kPresetErrorLimits);
  // Attributes are not read: a large one changes nothing.
  const Parsed big =
      Parse("<FLVCoreSettings note=\"" + std::string(1 << 20, 'y') + "\">" + kVideo + "</FLVCoreSettings>");
  // The attribute is 1 MiB, ten times the name refused above, so the limit applies to element text
  // and not to the size of the document.
  EXPECT_EQ(big.result, kVOk);
  EXPECT_EQ(big.bits, 0u);
}

TEST(PresetParser, FilesThatCannotBeReadOrAreTooLarge) {
  PresetSettings s;
  // A value no call here should produce, so the check at the end can tell whether the output was
  // written.
  uint32_t bits = 77;
  EXPECT_EQ(ParsePresetFile(u"/nonexistent/preset.xml", kPresetDocument, &s, &bits), kVErrFileOpen);
  // A directory exists but can't be read as a file, which separates the read error from the open
  // error above.
  EXPECT_EQ(ParsePresetFile(u"/tmp", kPresetDocument, &s, &bits), kVErrFileRead);
  const std::string path = std::string(BRISK_TEST_OUTPUT_DIR) + "/huge.xml";
  {
    // The inner scope closes the stream, so the whole file is on disk before it is parsed.
    std::ofstream f(path, std::ios::binary);
    f << "<FLVCoreSettings note=\"";
    // The attribute alone fills the permitted size, so the tags around it push the file over the
    // limit.
    f << std::string(kPresetMaxFileBytes, 'z');
    f << "\">" << kVideo << "</FLVCoreSettings>";
  }
  // Widens the path one byte at a time, which is right for ASCII paths only.
  EXPECT_EQ(ParsePresetFile(u"" + std::u16string(path.begin(), path.end()), kPresetDocument, &s, &bits), kVErrFileRead);
  EXPECT_EQ(bits, 77u) << "nothing was read";
  std::remove(path.c_str());
}

// Settings written by us read back the same, for everything a preset file
// carries; what it cannot carry is refused at writing.
TEST(PresetDocument, WrittenSettingsReadBackTheSame) {
  // Takes the time as 64 bits so that the last table can build one that doesn't fit a preset file.
  auto cue = [](uint64_t time, int32_t type, std::string name, std::vector<CuePointPair> params) {
    CuePoint c;
    c.time = time;
    c.type = type;
    c.name = std::move(name);
    c.params = std::move(params);
    return c;
  };
  // The second entry is used again below for the cue-point file, so new entries belong at the end.
  std::vector<PresetSettings> table;
  {
    PresetSettings s;
    s.encodeVideo = true;
    s.encodeAudio = true;
    table.push_back(s);
  }
  {
    PresetSettings s;
    s.encodeVideo = true;
    s.encodeAlpha = true;
    s.videoDataRate = 4294967295u;
    // The product is 1964115.88 and the cast cuts it to 1964115; the file has to carry that exact
    // integer, not a rounded rate.
    s.frameRate = uint32_t(30000.0 / 1001.0 * 65536.0);
    s.keyFrameDistance = 2147483647;
    s.crop = true;
    s.cropTop = 10, s.cropLeft = 20, s.cropBottom = 30, s.cropRight = 40;
    s.resize = 1;
    s.resizeInPercent = true;
    s.respectAspectRatio = true;
    s.resizeWidth = 50, s.resizeHeight = 40;
    s.deinterlace = true;
    s.trim = true;
    // An in point of 0 still has to be written: the trim flag decides whether there is a block,
    // not the values.
    s.trimIn = 0, s.trimOut = 4294967295u;
    // Covers markup characters, text outside ASCII and white space. An XML parser turns a plain
    // carriage return and line feed into a single line feed, so the writer must escape the
    // carriage return for it to come back. The padded name shows that names keep their spaces,
    // unlike numbers.
    s.cuePoints = {
        cue(0, kParsedCueNavigation, "Intro", {{"chapter", "1"}, {"title", "Caf\xc3\xa9 cr\xc3\xa8me"}}),
        cue(4294967295u, kParsedCueEvent, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xac",
            {{"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "<&>\"' \t\r\n end"}}),
        cue(42, kParsedCueEvent, "  padded  ", {}),
    };
    table.push_back(s);
  }
  {
    PresetSettings s;
    s.encodeAudio = true;
    s.mono = true;
    s.audioDataRate = 32000;
    s.resizeWidth = 99;  // not carried without a video block
    table.push_back(s);
  }
  {
    PresetSettings s;
    s.encodeVideo = true;
    s.videoCodec = kVideoCodecSpark;
    s.resize = 7;  // any non-zero resize is a resize block
    s.resizeWidth = 640, s.resizeHeight = 360;
    // Both parameters have an empty half, which the parser drops on reading, so the expected side
    // must drop them too.
    s.cuePoints = {cue(5, 3, "typed 3", {{"", "no name"}, {"no value", ""}})};
    table.push_back(s);
  }
  for (size_t i = 0; i < table.size(); ++i) {
    std::string doc;
    ASSERT_TRUE(WritePresetDocument(table[i], &doc)) << i;
    const Parsed p = Parse(doc);
    ASSERT_EQ(p.result, kVOk) << i << "\n" << doc;
    EXPECT_EQ(p.bits, 0u) << i;
    // Compares with the part of the settings a file can carry, not with the entry itself: the
    // width of 99 in the third entry, for one, isn't written and can't come back.
    EXPECT_EQ(p.settings, PresetFileView(table[i])) << i << "\n" << doc;
    EXPECT_EQ(p.settings.cuePoints.size(), PresetFileView(table[i]).cuePoints.size());
  }
  // A cue-point file of the same cue points.
  std::string doc;
  ASSERT_TRUE(WriteCuePointDocument(table[1].cuePoints, &doc));
  const Parsed cues = Parse(doc, kCuePointDocument);
  EXPECT_EQ(cues.bits, 0u);
  // Needs no reduced view, because every cue point of this entry survives a file unchanged.
  EXPECT_EQ(cues.settings.cuePoints, table[1].cuePoints);

  // Each settings object is built by a lambda called on the spot, so one entry holds one fault and
  // the rest stays at its defaults.
  const struct {
    const char* name;
    PresetSettings settings;
  } unwritable[] = {
      {"H.264",
       [] {
         PresetSettings s;
         s.encodeVideo = true;
         s.videoCodec = kVideoCodecH264;
         return s;
       }()},
      {"AAC",
       [] {
         PresetSettings s;
         s.encodeAudio = true;
         s.audioCodec = kAudioCodecAAC;
         return s;
       }()},
      {"negative key frames",
       [] {
         PresetSettings s;
         s.encodeVideo = true;
         s.keyFrameDistance = -1;
         return s;
       }()},
      {"control character",
       [&] {
         PresetSettings s;
         // XML 1.0 can't hold this character, not even as a character reference. The z ends the
         // hex escape, since it is no hex digit.
         s.cuePoints = {cue(1, 0, "a\x01z", {})};
         return s;
       }()},
      {"invalid UTF-8",
       [&] {
         PresetSettings s;
         // The byte 0xC3 opens a two-byte sequence, and the string ends before the second byte.
         s.cuePoints = {cue(1, 0, "a\xc3", {})};
         return s;
       }()},
      {"surrogate in UTF-8",
       [&] {
         PresetSettings s;
         // These three bytes would decode to U+D800, half of a surrogate pair, which is not a
         // character by itself.
         s.cuePoints = {cue(1, 0, "\xed\xa0\x80", {})};
         return s;
       }()},
      {"time beyond 32 bits",
       [&] {
         PresetSettings s;
         // 2^32 is one more than the largest time that was written and read back above.
         s.cuePoints = {cue(1ull << 32, 0, "a", {})};
         return s;
       }()},
  };
  for (const auto& c : unwritable) {
    std::string out = "untouched";
    EXPECT_FALSE(WritePresetDocument(c.settings, &out)) << c.name;
    // A refused write must leave the output string alone, so the writer can't fill it piece by
    // piece before it knows that everything fits.
    EXPECT_EQ(out, "untouched") << c.name;
  }
}

// What a user is told of a document that was not taken: where the XML
// parser stopped (line and column from 1) and why, or the content fault of
// the first error bit that counts.
TEST(PresetParser, ARefusedDocumentSaysWhereAndWhy) {
  // Line and column are set when the XML parser stops. In the first case column 18 is the name in
  // the closing tag: two spaces, 13 characters of opening tag, then "</". The cut document has 39
  // characters and stops at column 40, just past its end. Content faults have no position and
  // leave both at 0.
  const struct {
    const char* name;
    std::string doc;
    uint32_t kind, line, column;
    const char* reason;
  } cases[] = {
      {"mismatched tag", "<FLVCoreSettings>\n  <EncodeVideo></EncodeVidoe>\n</FLVCoreSettings>", kPresetDocument, 2, 18,
       "mismatched tag"},
      {"cut document", "<FLVCoreCuePoints><CuePoints><CuePoint>", kCuePointDocument, 1, 40, "no element found"},
      {"incomplete cue point", CuePoints("<CuePoint><Time>1</Time><Name>a</Name></CuePoint>"), kCuePointDocument, 0, 0,
       "a CuePoint lacks its Name, Type or Time"},
      {"wrong root", CuePoints(""), kPresetDocument, 0, 0, "the root element is not that of this kind of file"},
      {"not a number",
       Preset("<EncodeVideo><VideoCodec>vp6</VideoCodec><VideoDataRate>fast</VideoDataRate></EncodeVideo>"),
       kPresetDocument, 0, 0, "a number is not a whole decimal number that fits its field"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so a position or reason from the case before can't satisfy the
    // checks.
    PresetParseError why;
    PresetSettings settings;
    uint32_t bits = 0;
    ParsePresetText(c.doc, c.kind, &settings, &bits, &why);
    EXPECT_EQ(why.line, c.line) << c.name;
    EXPECT_EQ(why.column, c.column) << c.name;
    EXPECT_EQ(why.reason, c.reason) << c.name;
  }
  PresetParseError none;
  // The settings and bits outputs may both be null when a caller wants just the reason, which
  // stays empty for a document that was taken.
  ParsePresetText(Preset(kVideo), kPresetDocument, nullptr, nullptr, &none);
  EXPECT_EQ(none.reason, "");
}

}  // namespace
