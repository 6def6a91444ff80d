/*
 * Reads one cue point from XML through parser callbacks, as a state machine over a stack of open
 * elements. StartElement asks Place whether a name may open under the current top, Characters
 * gathers text, and EndElement stores it by element. The first violation sets failed_, after which
 * the callbacks ignore further input. CheckComplete is meant for after the parse, since it tests
 * what must have been present by then.
 */
#include "settings/cue_point_reader.h"

#include "settings/preset_parser.h"

namespace cuexml {
const std::u16string kFLVCoreCuePoints = u"FLVCoreCuePoints";
const std::u16string kCuePoint = u"CuePoint";
const std::u16string kType = u"Type";
const std::u16string kParameters = u"Parameters";
const std::u16string kParameter = u"Parameter";
const std::u16string kName = u"Name";
const std::u16string kValue = u"Value";
const std::u16string kTime = u"Time";
const std::u16string kNavigation = u"navigation";
const std::u16string kEvent = u"event";
}  // namespace cuexml

void StrictCuePointReader::Fail() {
  failed_ = true;
  open_.clear();
  text_.clear();
}

bool StrictCuePointReader::Place(const std::u16string& name, Element* out) {
  using namespace cuexml;
  // Only one of the elements a place admits may open there, and only once
  // where it must stand alone.
  auto once = [&](bool& seen, Element e) {
    // The flag is set when the element opens, so a second one is refused even if the first was
    // empty.
    if (seen) return false;
    seen = true;
    *out = e;
    return true;
  };
  // The stack is empty again after the root closes; sawRoot_ is what refuses a second root then.
  if (open_.empty()) return name == kFLVCoreCuePoints && once(sawRoot_, kRoot);
  switch (open_.back()) {
    case kRoot:
      if (name == kCuePoint) return once(sawCue_, kCue);
      return false;
    case kCue:
      // Time may repeat, and the last one closed wins.
      if (name == kTime) {
        *out = kTimeElement;
        return true;
      }
      if (name == kType) return once(sawType_, kTypeElement);
      if (name == kName) return once(sawName_, kCueName);
      if (name == kParameters) return once(sawParams_, kParams);
      return false;
    case kParams:
      if (name != kParameter) return false;
      // Parameter may repeat, so its flags and texts start afresh; otherwise the second one's Name
      // would be refused as a duplicate.
      sawParamName_ = sawParamValue_ = false;
      paramName_.clear();
      paramValue_.clear();
      *out = kParam;
      return true;
    case kParam:
      if (name == kName) return once(sawParamName_, kParamName);
      if (name == kValue) return once(sawParamValue_, kParamValue);
      return false;
    default:
      return false;  // Time, Type, Name and Value hold text only
  }
}

void StrictCuePointReader::StartElement(const std::u16string& name) {
  if (failed_) return;
  Element e;
  if (!Place(name, &e)) return Fail();
  open_.push_back(e);
  text_.clear();
}

void StrictCuePointReader::Characters(const std::u16string& text) {
  if (failed_) return;
  // The limit applies to the sum of all pieces since the last start tag, as a parser may deliver
  // one text in several calls.
  if (text_.size() + text.size() > kPresetMaxText) return Fail();
  text_ += text;
}

void StrictCuePointReader::EndElement(const std::u16string& name) {
  using namespace cuexml;
  if (failed_) return;
  if (open_.empty()) return Fail();
  // Indexed by Element, so the order must follow the enumerators. Name stands twice because a
  // cue's name and a parameter's name are separate states.
  static const std::u16string* const kNames[] = {&kFLVCoreCuePoints, &kCuePoint,  &kTime, &kType, &kName,
                                                 &kParameters,       &kParameter, &kName, &kValue};
  const Element e = open_.back();
  if (name != *kNames[e]) return Fail();
  open_.pop_back();
  switch (e) {
    case kTimeElement:
      time_ = text_;
      break;
    case kTypeElement:
      if (text_ == kNavigation)
        type_ = kTypeNavigation;
      else if (text_ == kEvent)
        type_ = kTypeEvent;
      // Any other non-empty text leaves type_ as it was but still counts as a type for
      // CheckComplete.
      typeText_ = !text_.empty();
      break;
    case kCueName:
      name_ = text_;
      break;
    case kParamName:
      paramName_ = text_;
      break;
    case kParamValue:
      paramValue_ = text_;
      break;
    case kParam:
      // Both children must have opened, though either may be empty: an empty Value gives a pair
      // with an empty second string.
      if (!sawParamName_ || !sawParamValue_) return Fail();
      pairs_.emplace_back(std::move(paramName_), std::move(paramValue_));
      paramName_.clear();
      paramValue_.clear();
      sawParam_ = true;
      break;
    default:
      break;
  }
}

void StrictCuePointReader::EndDocument() {
  if (!failed_ && !open_.empty()) Fail();
}

bool StrictCuePointReader::CheckComplete() {
  // Parameters may be absent, but if present it must hold at least one complete Parameter. A
  // missing Time is accepted.
  if (!sawCue_ || !sawName_ || name_.empty() || !sawType_ || !typeText_ || (sawParams_ && !sawParam_)) failed_ = true;
  return !failed_;
}

// Hands pairs out from the back: after A and B were read, the calls give B, then A, then false. A
// null argument discards that half.
bool StrictCuePointReader::TakeLastPair(std::u16string* name, std::u16string* value) {
  if (pairs_.empty()) return false;
  if (name) *name = std::move(pairs_.back().first);
  if (value) *value = std::move(pairs_.back().second);
  pairs_.pop_back();
  return true;
}

std::unique_ptr<StrictCuePointReader> ReadStrictCuePointText(const std::string& document, VResult* result) {
  std::unique_ptr<traskcore::xml::AbstractParseHandler> handler = std::make_unique<StrictCuePointReader>();
  // This result stands when no parser can be obtained.
  VResult r = kVErrPresetParse;
  if (std::unique_ptr<traskcore::xml::AbstractDocParser> parser = traskcore::xml::GetParser(handler))
    r = parser->ParseText(document);
  if (result) *result = r;
  // The reader is returned whatever the result, so the caller must look at both *result and
  // CheckComplete, which reports failed_. The cast holds because the handler was created above as
  // this type.
  return std::unique_ptr<StrictCuePointReader>(static_cast<StrictCuePointReader*>(handler.release()));
}
