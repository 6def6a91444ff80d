/*
 * Looks up result codes in one constant table and turns them into readable text. DescribeResult
 * finds its entry through FindResultCode, which scans the same array that ResultCodeTable hands
 * out, so a row added there shows up in all three. Nothing here changes at run time, so the
 * functions can be called in any order. The two conversions at the end do not use the table; they
 * are plain mappings with a fallback for values they do not know.
 */
#include "shell/result_codes.h"

#include <cstdio>
#include <iterator>

namespace {

// clang-format off
constexpr ResultCodeInfo kTable[] = {
    {kVOk, "kVOk", "success"},
    {kVWarnGeneric, "kVWarnGeneric", "the FLV core's status -128"},
    {kVWarnNoVault, "kVWarnNoVault", "a codec description has no property vault"},
    {kVWarnMarkerTypeUnsupported, "kVWarnMarkerTypeUnsupported",
     "a marker type that the timeline does not keep"},
    {kVWarnUnknownInfo, "kVWarnUnknownInfo",
     "an information or capability type outside the known ones"},
    {kVWarnNotSupported, "kVWarnNotSupported", "the operation is not supported by this object"},
    {kVWarnStreamExists, "kVWarnStreamExists", "a stream of that kind is already there"},
    {kVWarnNoCodecObject, "kVWarnNoCodecObject", "a codec entry without a codec object"},
    {kVWarnSparkPreset, "kVWarnSparkPreset", "a preset asks for the Spark codec, which is refused"},
    {kVWarnNoInterface, "kVWarnNoInterface",
     "QueryInterface does not know the id; also a reserved operation"},
    {kVWarnNotImplemented, "kVWarnNotImplemented", "a reserved operation that does nothing"},
    {kVErrOutOfMemory, "kVErrOutOfMemory", "an allocation failed or a constructor threw"},
    {kVErrException, "kVErrException", "an exception was caught"},
    {kVErrVideoStream, "kVErrVideoStream", "refused for a video stream"},
    {kVErrAudioStream, "kVErrAudioStream", "refused for an audio stream"},
    {kVErrCreateFailed, "kVErrCreateFailed", "no push writer was made"},
    {kVErrStartFailed, "kVErrStartFailed",
     "the encode failed to start; a property group failed to be built"},
    {kVErrNotReady, "kVErrNotReady", "no property mediator or multiplexer yet"},
    {kVErrBadStreamKind, "kVErrBadStreamKind",
     "a stream kind other than 0 (audio) and 1 (video), or no stream of that kind"},
    {kVErrPresetLoad, "kVErrPresetLoad", "a preset or cue-point file is unusable"},
    {kVErrCodecIncompatible, "kVErrCodecIncompatible",
     "the selected codec does not fit the multiplexing type"},
    {kVErrNullPointer, "kVErrNullPointer", "a required pointer argument is null"},
    {kVErrOutOfRange, "kVErrOutOfRange", "an index, format or type is out of range"},
    {kVErrBadData, "kVErrBadData",
     "an invalid value or a missing object: no codec, no service or key for a report, a marker "
     "kind outside the known ones, a too short H.264 buffer"},
    {kVErrNoServices, "kVErrNoServices", "the host services needed to build properties are missing"},
    {kVErrNoErrorManager, "kVErrNoErrorManager", "\"Quar Error Manager Service\" is not available"},
    {kVErrDiskFull, "kVErrDiskFull",
     "the output cannot be written: it cannot be created, or its drive has less than 5 MiB free"},
    {kVErrFileOpen, "kVErrFileOpen", "opening a file failed; no FLV destination exists"},
    {kVErrFileRead, "kVErrFileRead", "reading a file failed"},
    {kVErrNoStream, "kVErrNoStream", "the container has no write stream yet"},
    {kVErrFileWrite, "kVErrFileWrite", "writing a file failed for a reason other than a full disk"},
    {kVErrPropertyType, "kVErrPropertyType",
     "a host property object does not answer the typed interface expected of it"},
    {kVErrPresetParse, "kVErrPresetParse", "parsing a preset XML text failed"},
    {kVErrGeneric, "kVErrGeneric",
     "generic failure: no output path stored; any other FLV core status"},
};
// clang-format on

}  // namespace

// count is optional. The array has static storage, so the pointer stays valid for the whole run
// and must not be freed.
const ResultCodeInfo* ResultCodeTable(uint32_t* count) {
  if (count) *count = uint32_t(std::size(kTable));
  return kTable;
}

const ResultCodeInfo* FindResultCode(VResult code) {
  // A linear scan in table order, so if two rows shared a code, the first would win. The loop
  // variable has to be a reference: the address returned is that of the table's row, not of a
  // local copy.
  for (const ResultCodeInfo& e : kTable)
    if (e.code == code) return &e;
  return nullptr;
}

const char* DescribeResult(VResult code, char* buffer, uint32_t room) {
  // With no room there is nowhere to put even a terminator, so the buffer is returned untouched,
  // which may mean null.
  if (!buffer || room == 0) return buffer;
  // Either form is cut to fit and still ends in a zero. An unknown code needs 11 bytes in full;
  // with room for 5, 0x12345678 comes out as "0x12".
  if (const ResultCodeInfo* e = FindResultCode(code))
    std::snprintf(buffer, room, "%s (0x%08x)", e->name, unsigned(code));
  else
    std::snprintf(buffer, room, "0x%08x", unsigned(code));
  return buffer;
}

// Positive and negative statuses alike end in the generic error, so the core's number is lost
// here; log it before converting if it matters.
VResult FLVStatusToResult(int32_t status) {
  if (status == -128) return kVWarnGeneric;
  if (status == 0) return kVOk;
  return kVErrGeneric;
}

// Matches whole values, not single bits: 0x200000 gives 12, but 0x200080, which combines two known
// formats, gives 0.
uint32_t PixelFormatToLumiframeCode(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case 128:
    case 0x200000:
      return 12;
    case 0x80000:
      return 4;
    case 0x100000:
      return 0x1004;
    case 0x400000:
      return 0x100c;
    default:
      return 0;
  }
}
