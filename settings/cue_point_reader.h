// A strict reader of one cue point in its own document:
//
//   <FLVCoreCuePoints>
//     <CuePoint>
//       <Time>1500</Time> <Type>navigation</Type> <Name>Intro</Name>
//       <Parameters>
//         <Parameter><Name>chapter</Name><Value>1</Value></Parameter> ...
//       </Parameters>
//     </CuePoint>
//   </FLVCoreCuePoints>
//
// Where BriskPresetParser acts on every known element wherever it stands,
// this reader keeps a stack of the open elements and takes each only at its
// place: CuePoint once below the root; Time (any number of times), Type,
// Name and Parameters (once each) inside it; any number of Parameter inside
// Parameters; and a Name and a Value (once each) inside each Parameter.  Any
// other element or place, an end tag that does not close the element on top
// of the stack, a Parameter that ends without its Name and Value, or an
// element text above kPresetMaxText units sets the error flag, and from then
// on the reader takes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/xml.h"
#include "sdk/vresult.h"

// The element names and type keywords of cue-point documents.  They are
// made when the library loads and destroyed when it unloads; the
// cue-point reader of BriskPresetParser reads kNavigation.
namespace cuexml {
extern const std::u16string kFLVCoreCuePoints;
extern const std::u16string kCuePoint;
extern const std::u16string kType;
extern const std::u16string kParameters;
extern const std::u16string kParameter;
extern const std::u16string kName;
extern const std::u16string kValue;
extern const std::u16string kTime;
extern const std::u16string kNavigation;
extern const std::u16string kEvent;
}  // namespace cuexml

class StrictCuePointReader final : public traskcore::xml::AbstractParseHandler {
 public:
  // What Type() gives.
  static constexpr int32_t kTypeUnset = -1;
  static constexpr int32_t kTypeNavigation = 0;
  static constexpr int32_t kTypeEvent = 1;

  StrictCuePointReader() = default;

  void StartElement(const std::u16string& name) override;
  void EndElement(const std::u16string& name) override;
  void Characters(const std::u16string& text) override;
  // An element still open at the end of the document sets the error flag.
  void EndDocument() override;

  // The completeness test, after the document: sets the error flag when
  // there was no CuePoint, no cue-point Name or only an empty one, no Type or
  // only an empty one, or Parameters without a Parameter.  True when the
  // reader has no error.
  bool CheckComplete();
  bool Failed() const { return failed_; }

  // The texts as the document gives them, without any trimming.
  const std::u16string& Name() const { return name_; }
  const std::u16string& TimeText() const { return time_; }  // the last Time's
  // kTypeNavigation for "navigation", kTypeEvent for "event"; any other Type
  // text leaves it as it was (kTypeUnset at first).
  int32_t Type() const { return type_; }

  // The parameter pairs (name, value) in document order.
  size_t PairCount() const { return pairs_.size(); }
  // The last pair, removed from the list; false when the list is empty.
  bool TakeLastPair(std::u16string* name, std::u16string* value);

 private:
  enum Element : uint8_t {
    kRoot,
    kCue,
    kTimeElement,
    kTypeElement,
    kCueName,
    kParams,
    kParam,
    kParamName,
    kParamValue
  };

  void Fail();
  // The element a start tag of this name opens at the current place, or
  // false when it may not stand there.
  bool Place(const std::u16string& name, Element* out);

  std::vector<Element> open_;
  std::u16string text_;
  bool failed_ = false;
  // Elements seen; those of one Parameter are cleared at its start.
  bool sawRoot_ = false, sawCue_ = false, sawType_ = false, sawName_ = false, sawParams_ = false;
  bool sawParam_ = false;  // a whole Parameter
  bool typeText_ = false;  // the Type had a text
  bool sawParamName_ = false, sawParamValue_ = false;
  std::u16string name_, time_, paramName_, paramValue_;
  int32_t type_ = kTypeUnset;
  std::vector<std::pair<std::u16string, std::u16string>> pairs_;
};

// Reads a document in memory (UTF-8 or as its declaration says) with a new
// reader.  *result receives the XML parser's answer (kVErrPresetParse for a
// document that is not well-formed); the reader holds what the callbacks
// left, and its completeness test is the caller's to run.
std::unique_ptr<StrictCuePointReader> ReadStrictCuePointText(const std::string& document, VResult* result);
