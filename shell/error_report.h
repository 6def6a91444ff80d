// Failures the user must see go to the host's "Quar Error Manager Service"
// as Lexon messages, with severity 2 and the source name "FLV".
#pragma once

#include <cstdarg>

#include "sdk/services.h"

// Lexon keys of the messages the plug-in reports.
inline constexpr char kLexonCannotCreateFile[] =
    "$$$/Rook/Writer/Brisk/Error_CannotCreateFile=Cannot open \"^1\" file for writing. Please "
    "check "
    "the output filename and try again.";
inline constexpr char kLexonDiscSpaceUnavailable[] =
    "$$$/Rook/Writer/Brisk/Error_DiscSpaceUnavailable=The destination drive is almost full. Please "
    "free some disk space and try again.";
inline constexpr char kLexonLogErrorPrefix[] = "$$$/Rook/PostEncodeCmd/LOG/FLVLog_Error=Error: ";
inline constexpr char kLexonIncompatibleVideoCodec[] =
    "$$$/Rook/Writer/FLV/FLV_ERR_MSG_INCOMPATIBLE_VIDEOCODEC=Video Codec selected is not "
    "compatible "
    "with this multiplexing mode. Please change the selection.";
inline constexpr char kLexonIncompatibleAudioCodec[] =
    "$$$/Rook/Writer/FLV/FLV_ERR_MSG_INCOMPATIBLE_AUDIOCODEC=Audio Codec selected is not "
    "compatible "
    "with this multiplexing mode. Please change the selection.";
inline constexpr char kLexonSparkPreset[] =
    "$$$/Rook/Writer/Brisk/Error_TryingToLoadSparkPreset=Spark Codec is not supported in this "
    "version of Rook. Preset load failed.";
inline constexpr char kLexonCodecIncompatible[] =
    "$$$/Rook/Writer/Brisk/Error_CodecIncompatible=Incompatible Codec found in the preset. Preset "
    "load failed.";

inline constexpr char kLexonCuePointPastEnd[] =
    "$$$/Rook/Writer/Brisk/Warning_CuePointPastEnd=The cue point \"^1\" at ^2 s lies at or past "
    "the end "
    "of the encode (^3 s) and is left out.";

inline constexpr char kLexonPresetUnreadableAt[] =
    "$$$/Rook/Writer/Brisk/Error_PresetUnreadableAt=^1: line ^2, column ^3: ^4";
inline constexpr char kLexonPresetUnreadable[] =
    "$$$/Rook/Writer/Brisk/Error_PresetUnreadable=^1: ^2";

inline constexpr char16_t kErrorSourceName[] = u"FLV";
inline constexpr uint32_t kLogLevelError = 16;

// A log that takes error lines (message, level, prefix).
class ErrorLogger {
 public:
  virtual void Log(const VWChar* message, uint32_t level, const VWChar* prefix) = 0;

 protected:
  ~ErrorLogger() = default;
};

// The push writer's report: the key's text through LexonService::GetString,
// its ^1.. placeholders filled from the arguments that format describes (one
// letter each, 'w' a UTF-16 text), sent to the error service.  Returns code,
// or kVErrBadData without services manager, Lexon service, key or a text
// for the key, kVErrNoErrorManager without the error service, or the
// placeholder filling's failure.
VResult ReportLexonErrorV(IVServicesManager* services, LexonService* lexon, VResult code,
                          const char* key, const char* format, va_list args);
VResult ReportLexonError(IVServicesManager* services, LexonService* lexon, VResult code,
                         const char* key, const char* format, ...);

// The other objects' report: the text through LexonService::GetText, logged
// as an error line when a logger is given, then sent as above.
VResult LogError(ErrorLogger* logger, IVServicesManager* services, LexonService* lexon,
                 VResult code, const char* key, const char* format, ...);
