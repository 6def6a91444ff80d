/*
 * Parses FLV files and the AMF0 values in their script tags for tests to inspect. ParseFlv splits
 * the bytes into tags and collects what is wrong in a list, while the AMF0 readers stop at the
 * first error. They share a position that moves forward through the data, so values are read in
 * sequence. ReadValue and ReadKeyed call each other for nested values, and ReadMpegAudioHeader
 * decodes an audio frame header on its own.
 */
#include "tests/tools/flv_reader.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

namespace brisk_test {

namespace {

// Big-endian read of n bytes, at most 4. It checks no bounds; callers do that first.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

bool ReadKeyed(const uint8_t* d, size_t n, size_t& pos, AmfValue* out, std::string* error, int depth);

bool ReadValue(const uint8_t* d, size_t n, size_t& pos, AmfValue* out, std::string* error, int depth) {
  // Bounds the recursion on nested data. The outermost value has depth 0 and each member or
  // element adds one.
  if (depth > 64) return Fail(error, "AMF0 nesting too deep");
  if (pos >= n) return Fail(error, "AMF0 value past the end");
  const uint8_t marker = d[pos++];
  auto need = [&](size_t k) { return pos + k <= n; };
  switch (marker) {
    case 0:
      if (!need(8)) return Fail(error, "truncated number");
      out->kind = AmfValue::Kind::Number;
      out->number = std::bit_cast<double>((uint64_t(Be(d + pos, 4)) << 32) | Be(d + pos + 4, 4));
      pos += 8;
      return true;
    case 1:
      if (!need(1)) return Fail(error, "truncated boolean");
      out->kind = AmfValue::Kind::Boolean;
      out->boolean = d[pos++] != 0;
      return true;
    case 2:
    case 12: {
      // The two string kinds differ only in the width of their length field.
      const int w = marker == 2 ? 2 : 4;
      if (!need(size_t(w))) return Fail(error, "truncated string length");
      const uint32_t len = Be(d + pos, w);
      pos += size_t(w);
      if (!need(len)) return Fail(error, "string runs past the end");
      out->kind = marker == 2 ? AmfValue::Kind::String : AmfValue::Kind::LongString;
      out->text.assign(reinterpret_cast<const char*>(d + pos), len);
      pos += len;
      return true;
    }
    case 3:
      out->kind = AmfValue::Kind::Object;
      return ReadKeyed(d, n, pos, out, error, depth);
    case 5:
      out->kind = AmfValue::Kind::Null;
      return true;
    case 6:
      out->kind = AmfValue::Kind::Undefined;
      return true;
    case 7:
      if (!need(2)) return Fail(error, "truncated reference");
      out->kind = AmfValue::Kind::Reference;
      out->number = Be(d + pos, 2);
      pos += 2;
      return true;
    case 8:
      if (!need(4)) return Fail(error, "truncated ECMA count");
      out->kind = AmfValue::Kind::EcmaArray;
      // The count is kept for tests to compare but does not steer the reading: the members end at
      // the end marker, as in an object.
      out->declaredCount = Be(d + pos, 4);
      pos += 4;
      return ReadKeyed(d, n, pos, out, error, depth);
    case 10: {
      if (!need(4)) return Fail(error, "truncated strict array");
      out->kind = AmfValue::Kind::StrictArray;
      out->declaredCount = Be(d + pos, 4);
      pos += 4;
      // Here the count does set the number of elements. Each takes at least its marker byte, so a
      // count too large for the data ends in an error.
      for (uint32_t i = 0; i < out->declaredCount; ++i) {
        AmfValue e;
        if (!ReadValue(d, n, pos, &e, error, depth + 1)) return false;
        out->elements.push_back(std::move(e));
      }
      return true;
    }
    case 11:
      if (!need(10)) return Fail(error, "truncated date");
      out->kind = AmfValue::Kind::Date;
      out->number = std::bit_cast<double>((uint64_t(Be(d + pos, 4)) << 32) | Be(d + pos + 4, 4));
      // Skips the 8-byte time and the 2-byte time zone, which is not kept.
      pos += 10;
      return true;
    default:
      return Fail(error, "unknown AMF0 marker " + std::to_string(marker));
  }
}

// Properties up to the end marker (empty key, marker 9).
bool ReadKeyed(const uint8_t* d, size_t n, size_t& pos, AmfValue* out, std::string* error, int depth) {
  for (;;) {
    if (pos + 2 > n) return Fail(error, "object runs past the end");
    const uint32_t klen = Be(d + pos, 2);
    pos += 2;
    // The end is the three bytes 00 00 09; an empty key before another byte is an error.
    if (klen == 0) {
      if (pos >= n) return Fail(error, "missing object-end marker");
      if (d[pos] != 9) return Fail(error, "empty key without object-end marker");
      ++pos;
      return true;
    }
    if (pos + klen > n) return Fail(error, "key runs past the end");
    std::string key(reinterpret_cast<const char*>(d + pos), klen);
    pos += klen;
    AmfValue v;
    if (!ReadValue(d, n, pos, &v, error, depth + 1)) return false;
    // Repeated keys are all kept, in file order; Find then returns the first.
    out->members.emplace_back(std::move(key), std::move(v));
  }
}

}  // namespace

// The pointer leads into members and is valid only while that list is unchanged.
const AmfValue* AmfValue::Find(const std::string& key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

bool ReadAmf0(const uint8_t* data, size_t size, size_t& pos, AmfValue* out, std::string* error) {
  *out = AmfValue();
  // On failure pos stays where reading stopped, not where the value began.
  return ReadValue(data, size, pos, out, error, 0);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Records a problem and carries on while the next tag can still be located, so one damaged file
// can show several errors.
FlvFile ParseFlv(const std::vector<uint8_t>& b) {
  FlvFile f;
  const size_t n = b.size();
  // 13 is the 9-byte header plus the 4 bytes of PreviousTagSize0.
  if (n < 13) {
    f.errors.push_back("file shorter than an FLV header");
    return f;
  }
  f.signatureOk = b[0] == 'F' && b[1] == 'L' && b[2] == 'V';
  if (!f.signatureOk) f.errors.push_back("no FLV signature");
  f.version = b[3];
  f.flags = b[4];
  f.headerSize = Be(&b[5], 4);
  if (f.version != 1) f.errors.push_back("version is not 1");
  // 5 is 4 for audio plus 1 for video, the two flags in use.
  if (f.flags & ~5u) f.errors.push_back("reserved header flag bits set");
  if (f.headerSize != 9) f.errors.push_back("header size is not 9");
  // A header size that is too small or past the end falls back to 9, so the tags can still be
  // read.
  size_t pos = f.headerSize >= 9 && f.headerSize < n ? f.headerSize : 9;
  if (pos + 4 > n) {
    f.errors.push_back("no PreviousTagSize0");
    return f;
  }
  f.previousTagSize0 = Be(&b[pos], 4);
  if (f.previousTagSize0 != 0) f.errors.push_back("PreviousTagSize0 is not 0");
  pos += 4;
  while (pos < n) {
    if (pos + 11 > n) {
      f.errors.push_back("truncated tag header at " + std::to_string(pos));
      return f;
    }
    FlvTag t;
    t.offset = pos;
    t.rawTypeByte = b[pos];
    t.type = b[pos] & 0x1F;
    t.dataSize = Be(&b[pos + 1], 3);
    t.extendedByte = b[pos + 7];
    // The extended byte holds the top 8 bits: 00 00 01 with an extended byte of 01 gives
    // 0x01000001.
    t.timestamp = Be(&b[pos + 4], 3) | (uint32_t(t.extendedByte) << 24);
    t.streamId = Be(&b[pos + 8], 3);
    if (t.rawTypeByte & 0xE0) f.errors.push_back("filter or reserved bits in tag type");
    if (t.type != 8 && t.type != 9 && t.type != 18) f.errors.push_back("unknown tag type " + std::to_string(t.type));
    if (t.streamId != 0) f.errors.push_back("stream id is not 0");
    pos += 11;
    // Counts the 4-byte size after the data too; a tag cut short is not added to the list.
    if (pos + t.dataSize + 4 > n) {
      f.errors.push_back("tag at " + std::to_string(t.offset) + " runs past the end");
      return f;
    }
    t.data.assign(b.begin() + long(pos), b.begin() + long(pos + t.dataSize));
    pos += t.dataSize;
    t.previousTagSize = Be(&b[pos], 4);
    pos += 4;
    // For 100 bytes of data the field must say 111. A mismatch is only noted, since the next tag
    // is found through dataSize.
    if (t.previousTagSize != t.dataSize + 11)
      f.errors.push_back("previous-tag size " + std::to_string(t.previousTagSize) + " after tag at " +
                         std::to_string(t.offset) + " (expected " + std::to_string(t.dataSize + 11) + ")");
    f.tags.push_back(std::move(t));
  }
  return f;
}

FlvFile ReadFlvFile(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  FlvFile f = ParseFlv(bytes);
  // Put first, ahead of the complaint about a short file. An empty file gets the same message as
  // one that cannot be opened.
  if (bytes.empty()) f.errors.insert(f.errors.begin(), "cannot read " + path);
  return f;
}

// The pointers lead into tags, so the FlvFile must outlive them.
std::vector<const FlvTag*> FlvFile::TagsOfType(uint8_t type) const {
  std::vector<const FlvTag*> out;
  for (const auto& t : tags)
    if (t.type == type) out.push_back(&t);
  return out;
}

bool ParseScriptTag(const FlvTag& tag, ScriptData* out, std::string* error) {
  if (tag.type != 18) return Fail(error, "not a script tag");
  size_t pos = 0;
  AmfValue name;
  if (!ReadAmf0(tag.data.data(), tag.data.size(), pos, &name, error)) return false;
  if (!name.IsString()) return Fail(error, "script tag does not begin with a string");
  out->name = name.text;
  if (!ReadAmf0(tag.data.data(), tag.data.size(), pos, &out->value, error)) return false;
  // The two values must fill the tag exactly. On this failure out is already filled in.
  if (pos != tag.data.size()) return Fail(error, "bytes after the script value");
  return true;
}

std::vector<ScriptData> ScriptTagsNamed(const FlvFile& file, const std::string& name) {
  std::vector<ScriptData> out;
  for (const FlvTag* t : file.TagsOfType(18)) {
    ScriptData s;
    // Tags that do not parse are skipped without a report.
    if (ParseScriptTag(*t, &s) && s.name == name) out.push_back(std::move(s));
  }
  return out;
}

bool ReadMpegAudioHeader(const uint8_t* p, size_t n, MpegAudioHeader* out) {
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  // clang-format off
  static const int kV1[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  // clang-format on
  // clang-format off
  static const int kV2[2][15] = {
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  // clang-format on
  static const int kRate[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
  const int bri = p[2] >> 4, sri = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
  // Besides refusing reserved values and the free bit rate, this keeps the table lookups in range:
  // a bit rate index of 15 or a sample rate index of 3 would run past a row.
  if (vbits == 1 || lbits == 0 || bri == 0 || bri == 15 || sri == 3) return false;
  MpegAudioHeader h;
  // 25 stands for MPEG 2.5.
  h.version = vbits == 3 ? 1 : vbits == 2 ? 2 : 25;
  h.layer = 4 - lbits;
  const int vi = vbits == 3 ? 0 : vbits == 2 ? 1 : 2;
  h.sampleRate = kRate[vi][sri];
  // For versions 2 and 2.5, layers 2 and 3 share the second row.
  h.bitRateKbps = h.version == 1 ? kV1[h.layer - 1][bri] : kV2[h.layer == 1 ? 0 : 1][bri];
  h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    // Layer 1 counts in slots of 4 bytes, so the padding is added before multiplying.
    h.frameLength = (12 * h.bitRateKbps * 1000 / h.sampleRate + pad) * 4;
  } else {
    h.samplesPerFrame = h.layer == 3 && h.version != 1 ? 576 : 1152;
    // Version 1, layer 3, 128 kbps at 44100 Hz: 144 * 128000 / 44100 is cut to 417, or 418 with
    // padding.
    h.frameLength = h.samplesPerFrame / 8 * h.bitRateKbps * 1000 / h.sampleRate + pad;
  }
  *out = h;
  return true;
}

}  // namespace brisk_test
