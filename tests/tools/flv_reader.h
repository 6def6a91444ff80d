// Our own reader of FLV files and AMF0 values, written apart from the engine
// so that the tests check what the engine writes against the format itself.
//
//   brisk_test::FlvFile f = brisk_test::ReadFlvFile(path);
//   EXPECT_TRUE(f.errors.empty());              // header, sizes, previous-tag sizes
//   for (const auto& tag : f.tags) ...          // type, timestamp (extended byte included), data
//   brisk_test::ScriptData s;
//   brisk_test::ParseScriptTag(f.tags[0], &s);  // "onMetaData" and its ECMA array
//   s.value.Find("duration")->number;
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brisk_test {

struct AmfValue {
  enum class Kind {
    Number,
    Boolean,
    String,
    Object,
    Null,
    Undefined,
    Reference,
    EcmaArray,
    StrictArray,
    Date,
    LongString
  };
  Kind kind = Kind::Undefined;
  double number = 0;  // Number, Date (ms)
  bool boolean = false;
  std::string text;  // String, LongString
  // Object and ECMA array members in file order.
  std::vector<std::pair<std::string, AmfValue>> members;
  std::vector<AmfValue> elements;  // StrictArray
  uint32_t declaredCount = 0;      // ECMA array and strict array count fields

  const AmfValue* Find(const std::string& key) const;
  bool IsString() const { return kind == Kind::String || kind == Kind::LongString; }
};

// Reads one AMF0 value at pos (advanced past it).  False with a message for
// anything malformed or truncated.
bool ReadAmf0(const uint8_t* data, size_t size, size_t& pos, AmfValue* out, std::string* error);

struct FlvTag {
  uint8_t type = 0;  // 8, 9, 18 (filter and encryption bits stripped)
  uint8_t rawTypeByte = 0;
  uint32_t dataSize = 0;
  uint32_t timestamp = 0;  // 24 bits plus the extended byte as bits 31-24
  uint8_t extendedByte = 0;
  uint32_t streamId = 0;
  uint64_t offset = 0;  // of the tag header in the file
  std::vector<uint8_t> data;
  uint32_t previousTagSize = 0;  // the value that follows the tag
};

struct FlvFile {
  bool signatureOk = false;
  uint8_t version = 0;
  uint8_t flags = 0;  // 4 audio, 1 video
  uint32_t headerSize = 0;
  uint32_t previousTagSize0 = 0;
  std::vector<FlvTag> tags;
  // Every deviation found: bad signature, header size, non-zero stream id,
  // previous-tag size that does not match, a truncated tag, trailing bytes.
  std::vector<std::string> errors;

  bool HasAudio() const { return flags & 4; }
  bool HasVideo() const { return flags & 1; }
  std::vector<const FlvTag*> TagsOfType(uint8_t type) const;
};

FlvFile ParseFlv(const std::vector<uint8_t>& bytes);
FlvFile ReadFlvFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A script tag body: the handler name (an AMF0 string) and its value.
struct ScriptData {
  std::string name;
  AmfValue value;
};
bool ParseScriptTag(const FlvTag& tag, ScriptData* out, std::string* error = nullptr);
// Every script tag of the file with that handler name, in file order.
std::vector<ScriptData> ScriptTagsNamed(const FlvFile& file, const std::string& name);

// MPEG audio frame header as a reader sees it (for checking MP3 tags).
struct MpegAudioHeader {
  int version = 0;  // 1, 2, or 25 for MPEG-2.5
  int layer = 0;    // 1..3
  int bitRateKbps = 0;
  int sampleRate = 0;
  int channels = 0;
  int frameLength = 0;
  int samplesPerFrame = 0;
};
bool ReadMpegAudioHeader(const uint8_t* p, size_t n, MpegAudioHeader* out);

}  // namespace brisk_test
