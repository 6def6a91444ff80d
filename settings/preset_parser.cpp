/*
 * Turns an XML document into a PresetSettings record by acting on parser events. StartElement
 * empties the text buffer, Characters fills it, and EndElement converts it and stores it in the
 * field for that element. Children end before their parent, so the ones a block requires leave a
 * seen flag that the parent's end tag checks and clears. Faulty content only adds error bits while
 * parsing goes on; EndDocument keeps those that count for the expected kind. Both entry points run
 * through Parse, which hands out settings, bits and error text.
 */
#include "settings/preset_parser.h"

#include <sys/stat.h>

#include <memory>

#include "platform/foundation/strings.h"
#include "settings/cue_point_reader.h"

using Quarry::StringUtils::VUTF16ToUTF8;

namespace {

// clang-format off
constexpr const char16_t* kElementNames[] = {
    u"FLVCoreSettings", u"EncodeVideo", u"VideoCodec", u"AlphaChannel", u"VideoDataRate",
    u"FrameRate", u"KeyFrameRate", u"Crop", u"Top", u"Left", u"Bottom", u"Right", u"Resize",
    u"Width", u"Height", u"RespectAspectRatio", u"Deinterlace", u"EncodeAudio", u"AudioCodec",
    u"AudioDataRate", u"AudioChannels", u"FLVCoreCuePoints", u"CuePoints", u"CuePoint", u"Time",
    u"Type", u"Parameters", u"Parameter", u"Name", u"Value", u"Trim", u"In", u"Out"};
// clang-format on

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A decimal number as preset files write it: white space around it, an
// optional '+', digits with an optional fraction (cut off).  No sign, no
// exponent, nothing else.  False for anything that is not such a number or
// whose whole part exceeds max.
bool ReadDecimal(const std::u16string& text, uint64_t max, uint64_t* out) {
  // " +29.97 " gives 29, ".5" gives 0 and "5." gives 5, while ".", "-1" and "1 2" fail.
  size_t i = 0, end = text.size();
  while (i < end && IsSpace(text[i])) ++i;
  while (end > i && IsSpace(text[end - 1])) --end;
  if (i < end && text[i] == u'+') ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + uint64_t(text[i] - u'0');
    // Testing after each digit also prevents overflow: value is at most max before the next digit,
    // and callers pass at most 0xffffffff, so ten times that fits in 64 bits.
    if (value > max) return false;
  }
  if (i < end && text[i] == u'.') {
    ++i;
    for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) ++digits;
  }
  if (digits == 0 || i != end) return false;
  *out = value;
  return true;
}

}  // namespace

BriskPresetParser::BriskPresetParser(uint32_t expectedKind) : expectedKind_(expectedKind) {
  // The position in kElementNames becomes the id, so that array and the Element enum must keep the
  // same order, with kUnknownElement last.
  for (uint32_t i = 0; i < kUnknownElement; ++i) elementIds_.emplace(kElementNames[i], i);
}

uint64_t BriskPresetParser::Number(uint64_t max) {
  uint64_t v = 0;
  if (!ReadDecimal(text_, max, &v)) {
    errorBits_ |= kPresetErrorNumber;
    return 0;
  }
  return v;
}

void BriskPresetParser::EndBlock(std::initializer_list<Seen> needed, uint32_t bit) {
  for (Seen s : needed)
    if (!seen_[s]) errorBits_ |= bit;
  // Cleared so that the next block of this kind is checked afresh: after a whole Trim, a second
  // one with only In sets its bit.
  for (Seen s : needed) seen_[s] = false;
}

void BriskPresetParser::ResetCuePoint() {
  cuePoint_ = CuePoint();
  // No parsed time can equal this mark, since Time is read with a maximum of 0xffffffff.
  cueTime_ = ~uint64_t(0);
  cueType_ = -1;
  inCuePoint_ = false;
  inParameter_ = false;
  parameterName_.clear();
  parameterValue_.clear();
}

void BriskPresetParser::StartElement(const std::u16string& name) {
  // The root is level 1, so level 32 still passes and level 33 sets the bit.
  if (++depth_ > kPresetMaxDepth) errorBits_ |= kPresetErrorLimits;
  const auto it = elementIds_.find(name);
  currentElement_ = it == elementIds_.end() ? uint32_t(kUnknownElement) : it->second;
  // Drops the white space between tags. The buffer is not restored when a child ends, so only an
  // element without children can rely on its text.
  text_.clear();
  if (currentElement_ == kCuePoint) inCuePoint_ = true;
  if (currentElement_ == kParameter) inParameter_ = true;
}

void BriskPresetParser::Characters(const std::u16string& text) {
  // A piece that would pass the limit is dropped whole and the text gathered so far stays.
  if (text_.size() + text.size() > kPresetMaxText) {
    errorBits_ |= kPresetErrorLimits;
    return;
  }
  text_ += text;
}

void BriskPresetParser::EndElement(const std::u16string& name) {
  if (depth_ > 0) --depth_;
  // An element the reader does not know acts on nothing, also when it
  // wraps known ones (the last known element's action is not run again).
  const auto it = elementIds_.find(name);
  // Looked up again by the end tag's name, because after a child has ended currentElement_ still
  // holds the child's id.
  currentElement_ = it != elementIds_.end() ? it->second : uint32_t(kUnknownElement);
  constexpr uint64_t kU32 = 0xffffffffu;
  constexpr uint64_t kI32 = 0x7fffffffu;
  PresetSettings& s = settings_;
  switch (currentElement_) {
    case kFLVCoreSettings:
      foundKind_ = kPresetDocument;
      break;
    case kEncodeVideo:
      EndBlock({kSeenVideoCodec, kSeenVideoDataRate}, kPresetErrorVideo);
      s.encodeVideo = true;
      break;
    case kVideoCodec:
      if (text_ == u"vp6")
        s.videoCodec = kVideoCodecVP6;
      else if (text_ == u"spark")
        s.videoCodec = kVideoCodecSpark;
      seen_[kSeenVideoCodec] = true;
      break;
    case kAlphaChannel:
      s.encodeAlpha = Flag();
      break;
    case kVideoDataRate:
      s.videoDataRate = uint32_t(Number(kU32));
      // Set even when the number was bad: that shows as kPresetErrorNumber and a rate of 0, not as
      // a missing element.
      seen_[kSeenVideoDataRate] = true;
      break;
    case kFrameRate:
      s.frameRate = uint32_t(Number(kU32));
      break;
    case kKeyFrameRate:
      // The field is signed, so the maximum is that of int32_t and the cast cannot turn negative.
      s.keyFrameDistance = int32_t(Number(kI32));
      break;
    case kCrop:
      EndBlock({kSeenTop, kSeenLeft, kSeenBottom, kSeenRight}, kPresetErrorCrop);
      s.crop = true;
      break;
    case kTop:
      s.cropTop = uint32_t(Number(kU32));
      seen_[kSeenTop] = true;
      break;
    case kLeft:
      s.cropLeft = uint32_t(Number(kU32));
      seen_[kSeenLeft] = true;
      break;
    case kBottom:
      s.cropBottom = uint32_t(Number(kU32));
      seen_[kSeenBottom] = true;
      break;
    case kRight:
      s.cropRight = uint32_t(Number(kU32));
      seen_[kSeenRight] = true;
      break;
    case kResize:
      EndBlock({kSeenWidth, kSeenHeight, kSeenRespectAspectRatio}, kPresetErrorResize);
      s.resize = 1;
      break;
    case kWidth:
    case kHeight: {
      // The sign comes off before the number is read: "50%" becomes 50 with resizeInPercent set.
      // Width and Height share that flag, so a sign on either marks both.
      if (!text_.empty() && text_.back() == u'%') {
        s.resizeInPercent = true;
        text_.pop_back();
      }
      const uint32_t v = uint32_t(Number(kU32));
      if (currentElement_ == kWidth) {
        s.resizeWidth = v;
        seen_[kSeenWidth] = true;
      } else {
        s.resizeHeight = v;
        seen_[kSeenHeight] = true;
      }
      break;
    }
    case kRespectAspectRatio:
      s.respectAspectRatio = Flag();
      seen_[kSeenRespectAspectRatio] = true;
      break;
    case kDeinterlace:
      s.deinterlace = Flag();
      break;
    case kEncodeAudio:
      EndBlock({kSeenAudioDataRate, kSeenAudioChannels}, kPresetErrorAudio);
      s.encodeAudio = true;
      break;
    case kAudioCodec:
      break;  // MP3 is the only audio codec of a preset
    case kAudioDataRate:
      s.audioDataRate = uint32_t(Number(kU32));
      seen_[kSeenAudioDataRate] = true;
      break;
    case kAudioChannels:
      // A bad number reads as 0, which leaves mono false with the number bit set.
      s.mono = Number(kU32) == 1;
      seen_[kSeenAudioChannels] = true;
      break;
    case kFLVCoreCuePoints:
      foundKind_ = kCuePointDocument;
      break;
    case kCuePoint: {
      EndBlock({kSeenCueName, kSeenType, kSeenTime}, kPresetErrorCuePoint);
      // EndBlock reports what is missing; this test decides whether the cue point is stored. It
      // looks at the values, so a Name that was seen but is empty keeps the cue point out.
      if (inCuePoint_ && !cuePoint_.name.empty() && cueType_ != -1 && cueTime_ != ~uint64_t(0)) {
        cuePoint_.time = cueTime_;
        cuePoint_.type = cueType_;
        s.cuePoints.push_back(cuePoint_);
      }
      // push_back has made its copy; without this reset the next cue point would inherit these
      // parameters.
      ResetCuePoint();
      break;
    }
    case kTime:
      if (inCuePoint_) {
        cueTime_ = Number(kU32);
        seen_[kSeenTime] = true;
      }
      break;
    case kType:
      if (inCuePoint_) {
        cueType_ = text_ == cuexml::kNavigation ? kParsedCueNavigation : kParsedCueEvent;
        seen_[kSeenType] = true;
      }
      break;
    case kParameter:
      EndBlock({kSeenParamName, kSeenParamValue}, kPresetErrorParameter);
      if (inParameter_ && !parameterName_.empty() && !parameterValue_.empty())
        cuePoint_.params.push_back({parameterName_, parameterValue_});
      inParameter_ = false;
      parameterName_.clear();
      parameterValue_.clear();
      break;
    case kName:
      // Inside a Parameter of a CuePoint both flags are set, so the inner one is asked first; the
      // other order would overwrite the cue point's name with the parameter's.
      if (inParameter_) {
        parameterName_ = VUTF16ToUTF8(text_);
        seen_[kSeenParamName] = true;
      } else if (inCuePoint_) {
        cuePoint_.name = VUTF16ToUTF8(text_);
        seen_[kSeenCueName] = true;
      }
      break;
    case kValue:
      if (inParameter_) {
        parameterValue_ = VUTF16ToUTF8(text_);
        seen_[kSeenParamValue] = true;
      }
      break;
    case kTrim:
      EndBlock({kSeenIn, kSeenOut}, kPresetErrorTrim);
      s.trim = true;
      break;
    case kIn:
      s.trimIn = uint32_t(Number(kU32));
      seen_[kSeenIn] = true;
      break;
    case kOut:
      s.trimOut = uint32_t(Number(kU32));
      seen_[kSeenOut] = true;
      break;
    default:
      break;
  }
}

void BriskPresetParser::EndDocument() {
  // foundKind_ starts at 2, which matches neither kind, so a document without either root name
  // gets the root bit.
  if (foundKind_ != expectedKind_) errorBits_ |= kPresetErrorRoot;
  // For a preset, bits 0x0C from an incomplete Trim and EncodeVideo come out as 0x08, since the
  // Trim bit is in neither mask.
  errorBits_ &= expectedKind_ == kPresetDocument ? kPresetErrorMaskPreset : kPresetErrorMaskCuePoints;
}

namespace {

VResult Parse(uint32_t kind, PresetSettings* settings, uint32_t* errorBits, PresetParseError* error,
              VResult (*run)(traskcore::xml::AbstractDocParser&, const void*), const void* input) {
  // This pointer keeps the handler alive past the parser, because the results are read from it at
  // the end.
  std::unique_ptr<traskcore::xml::AbstractParseHandler> handler = std::make_unique<BriskPresetParser>(kind);
  std::unique_ptr<traskcore::xml::AbstractDocParser> parser = traskcore::xml::GetParser(handler);
  if (!parser) return kVErrPresetParse;
  const VResult r = run(*parser, input);
  if (r != kVOk && error) {
    // The parser counts columns from 0; people count them from 1.
    error->line = parser->ErrorLine();
    error->column = error->line != 0 ? parser->ErrorColumn() + 1 : 0;
    error->reason = parser->ErrorMessage();
    if (error->reason.empty())
      error->reason = r == kVErrPresetParse ? "not well-formed XML" : "the file cannot be read";
  }
  // Position and message come from the parser, so it goes only after they are copied.
  parser.reset();
  if (r != kVOk) return r;
  const auto* p = static_cast<const BriskPresetParser*>(handler.get());
  // Settings are handed out even with error bits set, and the result is still kVOk, so a caller
  // must look at the bits as well.
  if (settings) *settings = p->GetSettings();
  if (errorBits) *errorBits = p->GetErrorBits();
  if (error && p->GetErrorBits() != 0) *error = PresetParseError{0, 0, DescribePresetErrorBits(p->GetErrorBits())};
  return kVOk;
}

}  // namespace

std::string DescribePresetErrorBits(uint32_t bits) {
  // The first match wins, so the order is the priority: 0x88 gives the words for the root, not
  // those for EncodeVideo. The limits in the texts are typed out and must follow kPresetMaxDepth
  // and kPresetMaxText.
  static const struct {
    uint32_t bit;
    const char* words;
  } kWords[] = {
      {kPresetErrorRoot, "the root element is not that of this kind of file"},
      {kPresetErrorLimits, "elements nest deeper than 32 levels or an element's text is above 64 Ki units"},
      {kPresetErrorNumber, "a number is not a whole decimal number that fits its field"},
      {kPresetErrorCuePoint, "a CuePoint lacks its Name, Type or Time"},
      {kPresetErrorParameter, "a Parameter lacks its Name or Value"},
      {kPresetErrorVideo, "EncodeVideo lacks its VideoCodec or VideoDataRate"},
      {kPresetErrorAudio, "EncodeAudio lacks its AudioDataRate or AudioChannels"},
      {kPresetErrorCrop, "Crop lacks one of Top, Left, Bottom and Right"},
      {kPresetErrorResize, "Resize lacks its Width, Height or RespectAspectRatio"},
      {kPresetErrorTrim, "Trim lacks its In or Out"},
  };
  for (const auto& w : kWords)
    if (bits & w.bit) return w.words;
  return bits ? "the document is incomplete" : "";
}

VResult ParsePresetFile(const std::u16string& path, uint32_t kind, PresetSettings* settings, uint32_t* errorBits,
                        PresetParseError* error) {
  struct stat st {};
  auto refuse = [&](VResult r, const char* why) {
    if (error) *error = PresetParseError{0, 0, why};
    return r;
  };
  if (::stat(Quarry::StringUtils::VUTF16ToPath(path).c_str(), &st) != 0)
    return refuse(kVErrFileOpen, "the file cannot be opened");
  // Comes before the size test, because st_size tells the length of the content only for a regular
  // file; a directory or pipe ends here.
  if (!S_ISREG(st.st_mode)) return refuse(kVErrFileRead, "not a regular file");
  if (uint64_t(st.st_size) > kPresetMaxFileBytes) return refuse(kVErrFileRead, "the file is above 16 MiB");
  return Parse(
      kind, settings, errorBits, error,
      [](traskcore::xml::AbstractDocParser& p, const void* in) {
        // The input must be the path passed below. The lambda captures nothing, which lets it
        // convert to the function pointer that Parse takes.
        return p.Parse(*static_cast<const std::u16string*>(in));
      },
      &path);
}

VResult ParsePresetText(const std::string& document, uint32_t kind, PresetSettings* settings, uint32_t* errorBits,
                        PresetParseError* error) {
  // The handler's limits on depth and text apply here as they do for a file.
  return Parse(
      kind, settings, errorBits, error,
      [](traskcore::xml::AbstractDocParser& p, const void* in) {
        return p.ParseText(*static_cast<const std::string*>(in));
      },
      &document);
}
