// The strict reader of a single cue point: every element at its place once,
// each misplaced or repeated element, end tags that close the wrong element,
// missing parts and its completeness test; the pairs handed out last-first;
// and the module's cue-point element strings.
#include "settings/cue_point_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/preset_parser.h"

namespace {

// Wraps the body in the root and one cue point, so a table row spells out only what lies inside
// the cue point.
std::string Doc(const std::string& cuePointBody) {
  return "<FLVCoreCuePoints><CuePoint>" + cuePointBody + "</CuePoint></FLVCoreCuePoints>";
}
std::string Param(const std::string& body) { return "<Parameter>" + body + "</Parameter>"; }
const std::string kTime = "<Time>1500</Time>";
const std::string kNav = "<Type>navigation</Type>";
const std::string kName = "<Name>Intro</Name>";
// The second parameter has its value before its name, so documents using this block also show that
// the order inside a parameter is free.
const std::string kParams = "<Parameters>" + Param("<Name>chapter</Name><Value>1</Value>") +
                            Param("<Value>b</Value><Name>a</Name>") + "</Parameters>";

// kIncomplete and kStopped differ in when the error flag is set: kStopped sets it during reading,
// kIncomplete only once CheckComplete runs.
enum Outcome {
  kComplete,    // read through and complete
  kIncomplete,  // read through, but the completeness test fails
  kStopped,     // the error flag is set while the document is read
};

// The name doubles as the suffix of the generated test's name, so it must be unique in the table
// and use only letters, digits and underscores.
struct DocCase {
  const char* name;
  std::string doc;
  Outcome outcome;
};

// The rows are built from the strings above at start-up. Objects in one file are initialized in
// the order of their definition, so those strings must stay above this table. In the row with a
// time below the root, substr(18) cuts off the 18 characters of the opening root tag, which lets a
// Time element be put between the root and the cue point.
const DocCase kDocs[] = {
    // Each element at its place, once.
    {"every_element_once", Doc(kTime + kNav + kName + kParams), kComplete},
    {"any_order_inside_the_cue_point", Doc(kParams + kName + kNav + kTime), kComplete},
    {"white_space_between_elements",
     "<FLVCoreCuePoints>\n <CuePoint>\n  " + kName + "\n  " + kNav + "\n </CuePoint>\n</FLVCoreCuePoints>\n",
     kComplete},
    {"without_time_or_parameters", Doc(kNav + kName), kComplete},
    {"time_may_repeat", Doc(kTime + "<Time>2</Time>" + kNav + kName), kComplete},
    {"a_type_text_of_neither_keyword", Doc("<Type>Navigation</Type>" + kName), kComplete},
    {"empty_parameter_texts_still_make_a_pair",
     Doc(kNav + kName + "<Parameters>" + Param("<Name></Name><Value/>") + "</Parameters>"), kComplete},
    // Misplaced.
    {"cue_point_inside_a_cue_point", Doc(kNav + kName + "<CuePoint/>"), kStopped},
    {"time_below_the_root", "<FLVCoreCuePoints><Time>1</Time>" + Doc(kNav + kName).substr(18), kStopped},
    {"parameter_outside_parameters", Doc(kNav + kName + Param("<Name>a</Name><Value>b</Value>")), kStopped},
    {"name_directly_in_parameters", Doc(kNav + kName + "<Parameters><Name>a</Name></Parameters>"), kStopped},
    {"value_in_the_cue_point", Doc(kNav + kName + "<Value>v</Value>"), kStopped},
    {"parameters_inside_a_parameter", Doc(kNav + kName + "<Parameters>" + Param("<Parameters/>") + "</Parameters>"),
     kStopped},
    {"an_element_inside_a_name", Doc(kNav + "<Name>In<Value/>tro</Name>"), kStopped},
    {"an_element_below_a_value",
     Doc(kNav + kName + "<Parameters>" + Param("<Name>a</Name><Value><Time/></Value>") + "</Parameters>"), kStopped},
    {"an_unknown_element", Doc(kNav + kName + "<Chapter/>"), kStopped},
    {"the_cue_points_wrapper_of_the_list_format",
     "<FLVCoreCuePoints><CuePoints><CuePoint>" + kNav + kName + "</CuePoint></CuePoints></FLVCoreCuePoints>", kStopped},
    {"another_root", "<FLVCoreSettings><CuePoint>" + kNav + kName + "</CuePoint></FLVCoreSettings>", kStopped},
    // Repeated.
    {"two_cue_points",
     "<FLVCoreCuePoints><CuePoint>" + kNav + kName + "</CuePoint><CuePoint>" + kNav + kName +
         "</CuePoint></FLVCoreCuePoints>",
     kStopped},
    {"two_types", Doc(kNav + kName + "<Type>event</Type>"), kStopped},
    {"two_names", Doc(kNav + kName + kName), kStopped},
    {"two_parameters_blocks", Doc(kNav + kName + kParams + kParams), kStopped},
    {"two_names_in_a_parameter",
     Doc(kNav + kName + "<Parameters>" + Param("<Name>a</Name><Name>b</Name><Value>v</Value>") + "</Parameters>"),
     kStopped},
    {"two_values_in_a_parameter",
     Doc(kNav + kName + "<Parameters>" + Param("<Name>a</Name><Value>v</Value><Value>w</Value>") + "</Parameters>"),
     kStopped},
    // Missing parts.
    {"parameter_without_value", Doc(kNav + kName + "<Parameters>" + Param("<Name>a</Name>") + "</Parameters>"),
     kStopped},
    {"parameter_without_name", Doc(kNav + kName + "<Parameters>" + Param("<Value>v</Value>") + "</Parameters>"),
     kStopped},
    {"no_cue_point", "<FLVCoreCuePoints></FLVCoreCuePoints>", kIncomplete},
    {"no_name", Doc(kTime + kNav), kIncomplete},
    {"an_empty_name", Doc(kNav + "<Name></Name>"), kIncomplete},
    {"no_type", Doc(kTime + kName), kIncomplete},
    {"an_empty_type", Doc("<Type/>" + kName), kIncomplete},
    {"parameters_without_a_parameter", Doc(kNav + kName + "<Parameters></Parameters>"), kIncomplete},
};

class StrictCueDocs : public testing::TestWithParam<DocCase> {};

// Two kinds of error are kept apart here. The result code covers whether the text could be parsed,
// and it is kVOk for every row, since even the misplaced elements form well-formed XML. What the
// reader thinks of the structure shows only in its flag and its completeness test.
TEST_P(StrictCueDocs, StopIncompleteOrComplete) {
  const DocCase& c = GetParam();
  // Starts as an error, so the kVOk expected below has to come from the call.
  VResult r = kVErrNotReady;
  std::unique_ptr<StrictCuePointReader> reader = ReadStrictCuePointText(c.doc, &r);
  ASSERT_EQ(r, kVOk) << c.doc;
  ASSERT_NE(reader, nullptr);
  // Failed must be asked before CheckComplete. The completeness test sets the same flag on an
  // incomplete document, so in the other order a kIncomplete row would look like a stopped one.
  EXPECT_EQ(reader->Failed(), c.outcome == kStopped) << c.doc;
  EXPECT_EQ(reader->CheckComplete(), c.outcome == kComplete) << c.doc;
  // For a kIncomplete row such as no_name the flag was clear two lines above and must be set now.
  EXPECT_TRUE(reader->Failed() || c.outcome == kComplete) << "the completeness test sets the flag";
}

INSTANTIATE_TEST_SUITE_P(Table, StrictCueDocs, testing::ValuesIn(kDocs),
                         [](const testing::TestParamInfo<DocCase>& i) { return std::string(i.param.name); });

// Texts are decoded but not trimmed: the UTF-8 bytes and the &amp; entity become UTF-16
// characters, while the blanks around the name and the time stay.
TEST(StrictCueReader, KeepsTheTextsAsTheyStandAndHandsOutThePairsLastFirst) {
  VResult r = kVErrNotReady;
  auto reader = ReadStrictCuePointText(
      Doc("<Time> 1500 </Time><Type>event</Type><Name>  Caf\xc3\xa9 &amp; co </Name>" + kParams), &r);
  ASSERT_EQ(r, kVOk);
  ASSERT_TRUE(reader->CheckComplete());
  EXPECT_EQ(reader->Name(), u"  Caf\u00e9 & co ");
  EXPECT_EQ(reader->TimeText(), u" 1500 ");
  EXPECT_EQ(reader->Type(), StrictCuePointReader::kTypeEvent);
  ASSERT_EQ(reader->PairCount(), 2u);
  std::u16string name, value;
  // The document lists chapter/1 first and a/b second, so a/b comes out first. Each successful
  // call also shortens the list, which is why the count is 0 at the end.
  ASSERT_TRUE(reader->TakeLastPair(&name, &value));
  EXPECT_EQ(name, u"a");
  EXPECT_EQ(value, u"b");
  ASSERT_TRUE(reader->TakeLastPair(&name, &value));
  EXPECT_EQ(name, u"chapter");
  EXPECT_EQ(value, u"1");
  // The list is empty now. The call returns false and must not clear the strings, so a caller has
  // to go by the return value and not by the outputs.
  EXPECT_FALSE(reader->TakeLastPair(&name, &value));
  EXPECT_EQ(name, u"chapter") << "an empty list leaves the outputs alone";
  EXPECT_EQ(reader->PairCount(), 0u);

  // The type keywords are exact; any other text leaves the type as it was.
  const struct {
    const char* text;
    int32_t type;
  } types[] = {{"navigation", StrictCuePointReader::kTypeNavigation},
               {"event", StrictCuePointReader::kTypeEvent},
               {"EVENT", StrictCuePointReader::kTypeUnset},
               {" navigation", StrictCuePointReader::kTypeUnset}};
  // An unknown keyword is no error for the reader. The type just stays kTypeUnset, because
  // matching respects case and blanks.
  for (const auto& t : types) {
    auto rd = ReadStrictCuePointText(Doc(std::string("<Type>") + t.text + "</Type>" + kName), &r);
    EXPECT_EQ(rd->Type(), t.type) << t.text;
  }
}

// Callbacks as any driver may deliver them, including end tags that close
// another element than the one on top of the stack.
TEST(StrictCueReader, EndTagsMustCloseTheElementOnTop) {
  // One parser callback. The cases call the reader directly because an XML parser would reject
  // mismatched end tags before the reader saw them.
  struct Step {
    char kind;  // 's' start, 'e' end, 't' text
    const char16_t* text;
  };
  // Leaves three elements open with Name on top, so each case begins at the point where only an
  // end tag for Name is correct.
  const std::vector<Step> prefix = {{'s', u"FLVCoreCuePoints"}, {'s', u"CuePoint"}, {'s', u"Name"}, {'t', u"n"}};
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool failed;
  } cases[] = {
      {"matching", {{'e', u"Name"}, {'e', u"CuePoint"}, {'e', u"FLVCoreCuePoints"}}, false},
      {"closes_the_parent", {{'e', u"CuePoint"}}, true},
      {"closes_an_element_never_opened", {{'e', u"Type"}}, true},
      {"closes_the_root_last_but_skips_one", {{'e', u"Name"}, {'e', u"FLVCoreCuePoints"}}, true},
      {"closes_more_than_was_opened",
       {{'e', u"Name"}, {'e', u"CuePoint"}, {'e', u"FLVCoreCuePoints"}, {'e', u"FLVCoreCuePoints"}},
       true},
      {"ends_with_elements_open", {{'e', u"Name"}}, true},
      {"a_second_root_after_the_first",
       {{'e', u"Name"},
        {'e', u"CuePoint"},
        {'e', u"FLVCoreCuePoints"},
        {'s', u"FLVCoreCuePoints"},
        {'e', u"FLVCoreCuePoints"}},
       true},
  };
  for (const auto& c : cases) {
    // A fresh reader for each case, since the error flag and the open elements of one case must
    // not reach the next.
    StrictCuePointReader reader;
    reader.StartDocument();
    std::vector<Step> all = prefix;
    all.insert(all.end(), c.steps.begin(), c.steps.end());
    for (const Step& s : all) {
      if (s.kind == 's') reader.StartElement(s.text);
      if (s.kind == 'e') reader.EndElement(s.text);
      if (s.kind == 't') reader.Characters(s.text);
    }
    // Needed for the case that closes only Name. Its single step is also the first step of the
    // matching case, which passes, so the two elements still open come to light at the end of the
    // document.
    reader.EndDocument();
    EXPECT_EQ(reader.Failed(), c.failed) << c.name;
  }
  // An end tag before anything was opened.
  StrictCuePointReader early;
  // With nothing open there is no top element to compare with; the reader must set its flag and
  // not look into an empty stack.
  early.EndElement(u"FLVCoreCuePoints");
  EXPECT_TRUE(early.Failed());
}

TEST(StrictCueReader, StopsAtTheFirstErrorAndAtOversizedTexts) {
  // After a misplaced element nothing more is taken, not even a whole pair.
  VResult r = kVErrNotReady;
  // The unknown element comes before the name and the parameters. Both are valid in themselves, so
  // an empty name and a pair count of 0 show that the reader ignores what follows an error.
  auto stopped = ReadStrictCuePointText(Doc(kNav + "<Chapter/>" + kName + kParams), &r);
  ASSERT_EQ(r, kVOk);
  EXPECT_TRUE(stopped->Failed());
  EXPECT_TRUE(stopped->Name().empty());
  EXPECT_EQ(stopped->PairCount(), 0u);
  // A text above the limit, even in pieces.
  StrictCuePointReader reader;
  reader.StartElement(u"FLVCoreCuePoints");
  reader.StartElement(u"CuePoint");
  reader.StartElement(u"Name");
  // One piece fits the limit and two exceed it, for even and odd limits alike: a limit of 10 gives
  // pieces of 6 and a total of 12. The limit therefore has to apply to the collected text and not
  // to a single Characters call.
  const std::u16string half(kPresetMaxText / 2 + 1, u'x');
  reader.Characters(half);
  EXPECT_FALSE(reader.Failed());
  reader.Characters(half);
  EXPECT_TRUE(reader.Failed());
  // Not a document at all.
  auto broken = ReadStrictCuePointText("<FLVCoreCuePoints><CuePoint>", &r);
  // Text that is not well formed is reported through the result code, yet a reader is still
  // returned. A non-null reader is thus no sign of success.
  EXPECT_EQ(r, kVErrPresetParse);
  ASSERT_NE(broken, nullptr);
}

// Element names and type keywords are compared whole and with their case, as the reader matches
// them exactly.
TEST(CueElementStrings, HoldTheirTexts) {
  const struct {
    const std::u16string& s;
    const char16_t* text;
  } strings[] = {{cuexml::kFLVCoreCuePoints, u"FLVCoreCuePoints"},
                 {cuexml::kCuePoint, u"CuePoint"},
                 {cuexml::kType, u"Type"},
                 {cuexml::kParameters, u"Parameters"},
                 {cuexml::kParameter, u"Parameter"},
                 {cuexml::kName, u"Name"},
                 {cuexml::kValue, u"Value"},
                 {cuexml::kTime, u"Time"},
                 {cuexml::kNavigation, u"navigation"},
                 {cuexml::kEvent, u"event"}};
  for (const auto& s : strings) EXPECT_EQ(s.s, s.text);
}

}  // namespace
