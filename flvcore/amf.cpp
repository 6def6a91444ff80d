/*
 * Writes and reads AMF values and tag records, with multi-byte numbers in big-endian order. The
 * writer funnels its appends through PutBytes and Reserve; failed_ stays set once raised and stops
 * further appends, so a caller can check it once after a series of calls. Array counts and record
 * headers are put as zeros and patched when their length is known. The reader works over a block
 * of bytes and notes a read past the end in overrun_, returning zero or null instead of data.
 */
#include "flvcore/amf.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace FLVCore {

AMFWriter::~AMFWriter() {
  if (ownsBuffer_) std::free(buffer_);
}

// Makes room for n more bytes. Capacity doubles up to 65536 and then grows by 65536, with 256 as
// the minimum; if that is too little, need + 1024 is used. From 256 with need 1000, doubling gives
// 512, so the new block has 2024 bytes.
bool AMFWriter::Reserve(int64_t n) {
  if (failed_) return false;
  const int64_t need = int64_t(length_) + n;
  if (need <= capacity_) return true;
  if (need > INT32_MAX - 1024) {
    failed_ = true;
    return false;
  }
  int64_t cap = capacity_ <= 65536 ? int64_t(capacity_) * 2 : int64_t(capacity_) + 65536;
  if (cap < 256) cap = 256;
  if (cap < need) cap = need + 1024;
  auto* block = static_cast<uint8_t*>(std::malloc(size_t(cap)));
  if (!block) {
    failed_ = outOfMemory_ = true;
    return false;
  }
  if (length_ > 0) std::memcpy(block, buffer_, size_t(length_));
  // A block the writer doesn't own is left to its owner; only the contents move to the new one.
  if (ownsBuffer_) std::free(buffer_);
  buffer_ = block;
  ownsBuffer_ = true;
  capacity_ = int32_t(cap);
  return true;
}

void AMFWriter::PutBytes(const void* bytes, size_t n) {
  // Leaving on zero keeps a null pointer from an empty string_view away from memcpy.
  if (n == 0 || !Reserve(int64_t(n))) return;
  std::memcpy(buffer_ + length_, bytes, n);
  length_ += int32_t(n);
}

void AMFWriter::PutU8(uint8_t v) { PutBytes(&v, 1); }

void AMFWriter::PutU16(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  PutBytes(b, 2);
}

void AMFWriter::PutU32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  PutBytes(b, 4);
}

void AMFWriter::PutDouble(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  PutU32(uint32_t(bits >> 32));
  PutU32(uint32_t(bits));
}

// Writes length and text without a type marker, which makes it usable for keys as well. An unknown
// form writes nothing and doesn't set failed_.
void AMFWriter::PutString(std::string_view text, int form) {
  if (form == kAmfString) {
    if (text.size() > 0xFFFF) {
      failed_ = true;
      return;
    }
    // Room for both parts is taken at once, so a failed allocation can't leave a length without
    // its text.
    if (!Reserve(int64_t(2 + text.size()))) return;
    PutU16(uint16_t(text.size()));
  } else if (form == kAmfLongString) {
    if (text.size() > 0xFFFFFFFFu) {
      failed_ = true;
      return;
    }
    if (!Reserve(int64_t(4 + text.size()))) return;
    PutU32(uint32_t(text.size()));
  } else {
    return;
  }
  PutBytes(text.data(), text.size());
}

void AMFWriter::PutKey(std::string_view key) { PutString(key, kAmfString); }

void AMFWriter::PutNumberProperty(std::string_view key, double value) {
  PutKey(key);
  PutU8(kAmfNumber);
  PutDouble(value);
}

void AMFWriter::PutBooleanProperty(std::string_view key, bool value) {
  PutKey(key);
  PutU8(kAmfBoolean);
  PutU8(value ? 1 : 0);
}

// Text of 65535 bytes still takes the short form; 65536 bytes switches to the long one.
void AMFWriter::PutStringValue(std::string_view text) {
  const int form = text.size() > 0xFFFF ? kAmfLongString : kAmfString;
  PutU8(uint8_t(form));
  PutString(text, form);
}

void AMFWriter::PutStringProperty(std::string_view key, std::string_view text) {
  PutKey(key);
  PutStringValue(text);
}

void AMFWriter::PutLongStringProperty(std::string_view key, std::string_view text) {
  PutKey(key);
  PutU8(kAmfLongString);
  PutString(text, kAmfLongString);
}

// An object ends with an empty key, the two zero bytes, followed by the end marker.
void AMFWriter::PutObjectEnd() {
  static constexpr uint8_t kEnd[3] = {0, 0, kAmfObjectEnd};
  PutBytes(kEnd, 3);
}

// Returns the position of the count, which EndEcmaArray needs to patch it. A position survives the
// buffer being moved by Reserve; a pointer would not.
int32_t AMFWriter::BeginEcmaArray() {
  PutU8(kAmfEcmaArray);
  const int32_t at = length_;
  PutU32(0);
  return at;
}

void AMFWriter::EndEcmaArray(int32_t start, uint32_t entries) {
  PatchU32(start, entries);
  PutObjectEnd();
}

void AMFWriter::PatchU32(int32_t at, uint32_t v) {
  if (failed_ || at < 0 || at + 4 > length_) return;
  buffer_[at] = uint8_t(v >> 24);
  buffer_[at + 1] = uint8_t(v >> 16);
  buffer_[at + 2] = uint8_t(v >> 8);
  buffer_[at + 3] = uint8_t(v);
}

// Holds back 2 or 6 bytes for the header. There is one set of record fields, so a record has to be
// ended before the next begins.
void AMFWriter::BeginTagRecord(uint32_t code, bool longForm) {
  recordCode_ = code;
  recordLong_ = longForm;
  recordStart_ = length_;
  PutU16(0);
  if (longForm) PutU32(0);
}

void AMFWriter::EndTagRecord() {
  if (failed_) return;
  // The body length leaves out the header. For code 18 and a long body of 100 bytes, h is 0x04BF,
  // followed by 00 00 00 64.
  const int32_t body = length_ - recordStart_ - (recordLong_ ? 6 : 2);
  if (recordLong_) {
    const uint16_t h = uint16_t((recordCode_ << 6) | 0x3F);
    buffer_[recordStart_] = uint8_t(h >> 8);
    buffer_[recordStart_ + 1] = uint8_t(h);
    PatchU32(recordStart_ + 2, uint32_t(body));
  } else {
    // 0x3F in the low six bits marks the long form, which leaves 62 as the longest short body.
    if (body >= 0x3F) {
      failed_ = true;  // the short form cannot say this length
      return;
    }
    const uint16_t h = uint16_t((recordCode_ << 6) | uint32_t(body));
    buffer_[recordStart_] = uint8_t(h >> 8);
    buffer_[recordStart_ + 1] = uint8_t(h);
  }
  recordCode_ = 0;
}

// A failed read still advances the position, as in the wider getters.
uint8_t AMFReader::GetU8() {
  if (!Have(1)) {
    overrun_ = true;
    position_ += 1;
    return 0;
  }
  return data_[position_++];
}

uint16_t AMFReader::GetU16() {
  if (!Have(2)) {
    overrun_ = true;
    position_ += 2;
    return 0;
  }
  const uint16_t v = uint16_t((data_[position_] << 8) | data_[position_ + 1]);
  position_ += 2;
  return v;
}

uint32_t AMFReader::GetU32() {
  if (!Have(4)) {
    overrun_ = true;
    position_ += 4;
    return 0;
  }
  const uint8_t* p = data_ + position_;
  position_ += 4;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

double AMFReader::GetDouble() {
  if (!Have(8)) {
    overrun_ = true;
    position_ += 8;
    return 0.0;
  }
  const uint64_t hi = GetU32();
  const uint64_t lo = GetU32();
  return std::bit_cast<double>((hi << 32) | lo);
}

// The pointer goes into the reader's data and has no terminator. Checking overrun_ too matters
// when the length itself couldn't be read: n is then 0 and Have alone could pass.
const uint8_t* AMFReader::PeekString(uint32_t* length, int form) {
  const uint32_t n = form == kAmfString ? GetU16() : GetU32();
  const uint8_t* at = Have(n) && !overrun_ ? data_ + position_ : nullptr;
  if (!at) overrun_ = true;
  position_ += n;
  if (length) *length = at ? n : 0;
  return at;
}

// The caller owns the array and frees it with delete[]. An overrun gives an empty string; null
// means the allocation failed.
char* AMFReader::GetString(int form) {
  uint32_t n = 0;
  const uint8_t* at = PeekString(&n, form);
  char* block = new (std::nothrow) char[size_t(n) + 1];
  if (!block) return nullptr;
  if (at && n) std::memcpy(block, at, n);
  block[n] = 0;
  return block;
}

// Unlike the getters, a failed take leaves the position where it was. With copy set the caller
// owns the block, and null can also mean a failed allocation, in which case overrun_ isn't raised
// here.
const uint8_t* AMFReader::Take(uint32_t n, bool copy) {
  if (!Have(n)) {
    overrun_ = true;
    return nullptr;
  }
  const uint8_t* at = data_ + position_;
  position_ += n;
  if (!copy) return at;
  auto* block = new (std::nothrow) uint8_t[n ? n : 1];
  if (block && n) std::memcpy(block, at, n);
  return block;
}

// Reverses EndTagRecord: 0x04BF gives code 18 and takes the length from the next four bytes. On
// overrun it returns -1 and leaves *length untouched.
int32_t AMFReader::GetTagRecordHeader(uint32_t* length) {
  const uint16_t h = GetU16();
  uint32_t n = h & 0x3F;
  if (n == 0x3F) n = GetU32();
  if (overrun_) return -1;
  if (length) *length = n;
  return int32_t(h >> 6);
}

}  // namespace FLVCore
