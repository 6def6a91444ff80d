// Preset and cue-point documents written so that BriskPresetParser reads
// them back to the same values, and the safe replacement of a file with one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/vresult.h"
#include "settings/encoder_settings.h"

// What a preset file carries of settings: the video block (codec, alpha,
// bit rate, frame rate, key-frame distance, crop, resize, deinterlace) when
// encodeVideo is set, the audio block (bit rate, mono) when encodeAudio is
// set, the trim block when trim is set, and the cue points with a name
// (their parameters with a name and a value).  Everything else reads back
// as the defaults.  Cue-point types are those of the parser (0 navigation,
// anything else event, read back as 1).
PresetSettings PresetFileView(const PresetSettings& settings);

// A preset document (root FLVCoreSettings) in UTF-8 for settings.  False,
// with *out untouched, when a value has no form in the file: a video codec
// other than VP6 or Spark, an audio codec other than MP3, a negative
// key-frame distance, or a text that is not valid UTF-8 or holds characters
// XML cannot carry.
bool WritePresetDocument(const PresetSettings& settings, std::string* out);

// A cue-point document (root FLVCoreCuePoints); false as above.
bool WriteCuePointDocument(const std::vector<CuePoint>& cuePoints, std::string* out);

// Writes bytes to a new file beside path, asks verify (when given) whether
// that file reads back as it should, and only then renames it over path.
// On any failure the new file is removed and an earlier file at path is
// left as it was.  Answers 0, kVErrFileOpen (the new file cannot be made),
// kVErrFileWrite or kVErrDiskFull (writing failed), kVErrPresetLoad (verify
// refused it) or kVErrFileWrite (the rename failed).
VResult ReplaceFileVerified(const std::u16string& path, const std::string& bytes,
                            const std::function<bool(const std::u16string& writtenPath)>& verify);
