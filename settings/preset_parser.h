// The reader of preset files (root element FLVCoreSettings) and cue-point
// files (root element FLVCoreCuePoints): a parse handler that the host's XML
// parser drives element by element.  It collects the values into a
// PresetSettings record and sets error bits for incomplete blocks.
//
// Every known element acts on its end tag wherever it stands; a block only
// checks the elements its children left since the previous end of the same
// block.  Cue points read here carry kParsedCueNavigation (0) or
// kParsedCueEvent (1): the reverse of the push writer's CuePoint types, which
// the cue-point import maps back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/core/xml.h"
#include "settings/encoder_settings.h"

// Document kinds.
inline constexpr uint32_t kPresetDocument = 0;
inline constexpr uint32_t kCuePointDocument = 1;

inline constexpr int32_t kParsedCueNavigation = 0;
inline constexpr int32_t kParsedCueEvent = 1;

// Error bits of BriskPresetParser::GetErrorBits.
inline constexpr uint32_t kPresetErrorCuePoint = 0x01;   // a CuePoint lacks Name, Type or Time
inline constexpr uint32_t kPresetErrorParameter = 0x02;  // a Parameter lacks Name or Value
inline constexpr uint32_t kPresetErrorTrim = 0x04;       // a Trim lacks In or Out
inline constexpr uint32_t kPresetErrorVideo = 0x08;      // EncodeVideo lacks VideoCodec or VideoDataRate
inline constexpr uint32_t kPresetErrorAudio = 0x10;      // EncodeAudio lacks AudioDataRate or AudioChannels
inline constexpr uint32_t kPresetErrorCrop = 0x20;       // Crop lacks one of its four edges
inline constexpr uint32_t kPresetErrorResize = 0x40;     // Resize lacks Width, Height or RespectAspectRatio
inline constexpr uint32_t kPresetErrorRoot = 0x80;       // the root is not that of the expected kind
inline constexpr uint32_t kPresetErrorNumber = 0x100;    // a number is not a number or does not fit
inline constexpr uint32_t kPresetErrorLimits = 0x200;    // nesting or an element's text too large
// The bits that count for each kind after EndDocument.
inline constexpr uint32_t kPresetErrorMaskPreset = 0xF8 | kPresetErrorNumber | kPresetErrorLimits;
inline constexpr uint32_t kPresetErrorMaskCuePoints = 0x83 | kPresetErrorNumber | kPresetErrorLimits;

// Limits on what a preset or cue-point document may hold.  Real files are a
// few kilobytes and a few levels deep.
inline constexpr uint32_t kPresetMaxDepth = 32;
inline constexpr size_t kPresetMaxText = 64 * 1024;         // UTF-16 units of one element's text
inline constexpr uint64_t kPresetMaxFileBytes = 16u << 20;  // a larger file is not read

class BriskPresetParser final : public traskcore::xml::AbstractParseHandler {
 public:
  explicit BriskPresetParser(uint32_t expectedKind);

  void StartElement(const std::u16string& name) override;
  void EndElement(const std::u16string& name) override;
  void Characters(const std::u16string& text) override;
  void EndDocument() override;

  PresetSettings GetSettings() const { return settings_; }
  uint32_t GetErrorBits() const { return errorBits_; }

 private:
  enum Element : uint32_t {
    kFLVCoreSettings,
    kEncodeVideo,
    kVideoCodec,
    kAlphaChannel,
    kVideoDataRate,
    kFrameRate,
    kKeyFrameRate,
    kCrop,
    kTop,
    kLeft,
    kBottom,
    kRight,
    kResize,
    kWidth,
    kHeight,
    kRespectAspectRatio,
    kDeinterlace,
    kEncodeAudio,
    kAudioCodec,
    kAudioDataRate,
    kAudioChannels,
    kFLVCoreCuePoints,
    kCuePoints,
    kCuePoint,
    kTime,
    kType,
    kParameters,
    kParameter,
    kName,
    kValue,
    kTrim,
    kIn,
    kOut,
    kUnknownElement
  };
  enum Seen : uint32_t {
    kSeenAudioDataRate,
    kSeenAudioChannels,
    kSeenVideoCodec,
    kSeenVideoDataRate,
    kSeenCueName,
    kSeenType,
    kSeenTime,
    kSeenParamName,
    kSeenParamValue,
    kSeenTop,
    kSeenLeft,
    kSeenRight,
    kSeenBottom,
    kSeenHeight,
    kSeenWidth,
    kSeenRespectAspectRatio,
    kSeenIn,
    kSeenOut,
    kSeenCount
  };

  // The collected text as a number of at most max (see preset_parser.cpp);
  // a text that is not one sets kPresetErrorNumber and gives 0.
  uint64_t Number(uint64_t max);
  bool Flag() const { return text_ == u"true"; }
  // Checks and clears the seen flags of a block; sets bit when one is
  // missing.
  void EndBlock(std::initializer_list<Seen> needed, uint32_t bit);
  void ResetCuePoint();

  uint32_t expectedKind_;
  uint32_t foundKind_ = 2;
  std::map<std::u16string, uint32_t> elementIds_;
  uint32_t currentElement_ = kUnknownElement;
  std::u16string text_;
  PresetSettings settings_;
  bool inCuePoint_ = false;
  bool inParameter_ = false;
  uint64_t cueTime_ = ~uint64_t(0);  // all ones: unset
  int32_t cueType_ = -1;             // -1: unset
  CuePoint cuePoint_;
  std::string parameterName_, parameterValue_;
  uint32_t errorBits_ = 0;
  bool seen_[kSeenCount] = {};
  uint32_t depth_ = 0;
};

// Why a document was not taken, for the user: where the XML parser stopped
// (line and column from 1; 0 when the document is well-formed and only
// its content is wrong) and the reason in words.
struct PresetParseError {
  uint32_t line = 0;
  uint32_t column = 0;
  std::string reason;
};

// The words for the error bits a document of the kind left (the first
// that counts for it), empty for none.
std::string DescribePresetErrorBits(uint32_t errorBits);

// Parses the document of a file as the given kind.  *settings and
// *errorBits receive what the parser left (untouched when the document could
// not be read).  Answers the XML parser's result: 0 for a whole document,
// kVErrFileOpen or kVErrFileRead when the file cannot be read (a file above
// kPresetMaxFileBytes included), kVErrPresetParse for a document that is not
// well-formed.
// With error, a document that was not read whole leaves there where and
// why.
VResult ParsePresetFile(const std::u16string& path, uint32_t kind, PresetSettings* settings, uint32_t* errorBits,
                        PresetParseError* error = nullptr);
// The same over a document in memory (UTF-8 or as its declaration says).
VResult ParsePresetText(const std::string& document, uint32_t kind, PresetSettings* settings, uint32_t* errorBits,
                        PresetParseError* error = nullptr);
