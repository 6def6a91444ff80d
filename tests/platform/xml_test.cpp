/*
 * Runs the XML parser on texts and a file, with a handler that turns the callbacks into a flat
 * list of strings to compare. GetParser takes the handler by reference and leaves it with the
 * test, so the handler must outlive the parser's use of it. Failures are checked by result code,
 * and for a malformed text also by error line and message.
 */
#include "platform/core/xml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"

using traskcore::xml::AbstractParseHandler;
using traskcore::xml::GetParser;

namespace {

// Characters appends because an element's text may arrive in pieces. Both element callbacks clear
// the text, so a parent records just what follows its last child: CuePoint ends as "CuePoint="
// although its Time child held 1500.
struct Recorder final : AbstractParseHandler {
  std::vector<std::u16string> events;
  std::u16string text;
  void StartDocument() override { events.push_back(u"doc"); }
  void StartElement(const std::u16string& name) override {
    events.push_back(u"<" + name);
    text.clear();
  }
  void EndElement(const std::u16string& name) override {
    events.push_back(name + u"=" + text);
    text.clear();
  }
  void Characters(const std::u16string& t) override { text += t; }
  void EndDocument() override { events.push_back(u"end"); }
};

TEST(Xml, CallbacksInDocumentOrder) {
  std::unique_ptr<AbstractParseHandler> handler = std::make_unique<Recorder>();
  auto parser = GetParser(handler);
  ASSERT_NE(parser, nullptr);
  ASSERT_NE(handler, nullptr);  // the handler stays ours
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FLVCoreCuePoints><CuePoint a=\"ignored\"><Name>Caf\xc3\xa9 &amp; co</Name>"
      "<!-- comment --><Time>1500</Time></CuePoint></FLVCoreCuePoints>";
  ASSERT_EQ(parser->ParseText(doc), kVOk);
  const auto& e = static_cast<Recorder*>(handler.get())->events;
  const std::vector<std::u16string> expected = {
      u"doc",       u"<FLVCoreCuePoints", u"<CuePoint",         u"<Name", u"Name=Caf\u00e9 & co", u"<Time",
      u"Time=1500", u"CuePoint=",         u"FLVCoreCuePoints=", u"end"};
  EXPECT_EQ(e, expected);
}

TEST(Xml, MalformedMissingAndHostileDocumentsFailCleanly) {
  std::unique_ptr<AbstractParseHandler> handler = std::make_unique<Recorder>();
  auto parser = GetParser(handler);
  EXPECT_EQ(parser->ParseText("<a><b></a>"), kVErrPresetParse);
  EXPECT_GT(parser->ErrorLine(), 0u);
  EXPECT_FALSE(parser->ErrorMessage().empty());
  EXPECT_EQ(parser->ParseText(""), kVErrPresetParse);
  EXPECT_EQ(parser->Parse(u"/nonexistent/preset.xml"), kVErrFileOpen);
  // Exponential entity expansion is refused by the parser, not run.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"aaaaaaaaaa\">";
  // Each entity is ten copies of the one before, so e12 would expand to 10 to the 13th characters.
  for (int i = 1; i <= 12; ++i) {
    std::string def("<!ENTITY e");
    def.append(std::to_string(i)).append(" \"");
    for (int k = 0; k < 10; ++k) def.append("&e").append(std::to_string(i - 1)).append(";");
    bomb.append(def).append("\">");
  }
  bomb.append("]><r>&e12;</r>");
  EXPECT_EQ(parser->ParseText(bomb), kVErrPresetParse);
  std::unique_ptr<AbstractParseHandler> none;
  EXPECT_EQ(GetParser(none), nullptr);
}

TEST(Xml, ParsesAFile) {
  const std::string path = std::string(BRISK_TEST_OUTPUT_DIR) + "/preset.xml";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // parsed.
  std::ofstream(path) << "<FLVCoreSettings><EncodeVideo><VideoCodec>VP6</VideoCodec></EncodeVideo>"
                         "</FLVCoreSettings>";
  std::unique_ptr<AbstractParseHandler> handler = std::make_unique<Recorder>();
  auto parser = GetParser(handler);
  ASSERT_EQ(parser->Parse(Quarry::StringUtils::VUTF8ToUTF16(path)), kVOk);
  // Index 4 follows the document event and three element starts.
  EXPECT_EQ(static_cast<Recorder*>(handler.get())->events.at(4), u"VideoCodec=VP6");
}

}  // namespace
