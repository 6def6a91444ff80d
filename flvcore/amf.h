// AMF0 as FLV script data carries it: a growable big-endian byte writer and a
// bounded reader.
#pragma once

#include <cstdint>
#include <string_view>

namespace FLVCore {

// AMF0 type markers.
inline constexpr uint8_t kAmfNumber = 0;
inline constexpr uint8_t kAmfBoolean = 1;
inline constexpr uint8_t kAmfString = 2;
inline constexpr uint8_t kAmfEcmaArray = 8;
inline constexpr uint8_t kAmfObjectEnd = 9;
inline constexpr uint8_t kAmfLongString = 12;

class AMFWriter {
 public:
  AMFWriter() = default;
  ~AMFWriter();
  AMFWriter(const AMFWriter&) = delete;
  AMFWriter& operator=(const AMFWriter&) = delete;

  // Room for n more bytes: doubling up to 64 KiB, then 64 KiB steps, at least
  // 256, and need + 1024 when a step is not enough.  False when memory ran
  // out (the writer is then failed).
  bool Reserve(int64_t n);

  void PutU8(uint8_t v);
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutDouble(double v);
  void PutBytes(const void* bytes, size_t n);
  // Form 2: u16 length, form 12: u32 length, then the bytes; no marker.  A
  // text too long for form 2 fails the writer rather than being cut.
  void PutString(std::string_view text, int form);
  // A property key: u16 length and the bytes (keys have no long form).
  void PutKey(std::string_view key);
  void PutNumberProperty(std::string_view key, double value);
  void PutBooleanProperty(std::string_view key, bool value);
  // A string value of up to 65535 bytes as marker 2, a longer one as a long
  // string (marker 12), never cut.
  void PutStringValue(std::string_view text);
  void PutStringProperty(std::string_view key, std::string_view text);
  void PutLongStringProperty(std::string_view key, std::string_view text);
  // Marker 8 and a count to be filled in by EndEcmaArray, which also writes
  // the end marker; the count written is the number of entries given.
  int32_t BeginEcmaArray();
  void EndEcmaArray(int32_t start, uint32_t entries);
  // The three bytes 00 00 09.
  void PutObjectEnd();

  // A length-prefixed tag record: u16 (code << 6 | length), or
  // (code << 6 | 0x3F) and a u32 length in the long form.
  void BeginTagRecord(uint32_t code, bool longForm);
  void EndTagRecord();

  const uint8_t* Data() const { return buffer_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }
  // Set by a failed allocation, an over-long key or form-2 text, or a body
  // past 2 GiB: the bytes are then not a faithful AMF body.
  bool Failed() const { return failed_; }
  // Why it failed: true for memory, false for an unrepresentable value.
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  void PatchU32(int32_t at, uint32_t v);

  bool ownsBuffer_ = true;
  uint8_t* buffer_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  uint32_t recordCode_ = 0;
  int32_t recordStart_ = 0;
  bool recordLong_ = false;
  bool failed_ = false;
  bool outOfMemory_ = false;
};

class AMFReader {
 public:
  AMFReader() = default;
  AMFReader(const uint8_t* data, int32_t size) : data_(data), size_(size < 0 ? 0 : size) {}
  void Reset() { *this = AMFReader(); }

  // Past the end: 0, overrun set, the position still advances.
  uint8_t GetU8();
  uint16_t GetU16();
  uint32_t GetU32();
  double GetDouble();
  // Length as u16 (form 2) or u32 (other forms); a new[] block of length + 1
  // bytes holding the bytes and a 0; on overrun a block holding only the 0.
  // The caller frees it with delete[].  Null only when memory ran out.
  char* GetString(int form);
  // The same length rule without a copy; on overrun *length is 0.
  const uint8_t* PeekString(uint32_t* length, int form);
  // n bytes, copied into a new[] block when copy is set; null and overrun when
  // fewer are left.
  const uint8_t* Take(uint32_t n, bool copy);
  // Code of a tag record header (-1 on overrun, now or before).
  int32_t GetTagRecordHeader(uint32_t* length);

  bool Overrun() const { return overrun_; }
  int64_t Position() const { return position_; }

 private:
  bool Have(uint64_t n) const {
    return position_ >= 0 && uint64_t(position_) + n <= uint64_t(size_);
  }

  bool overrun_ = false;
  const uint8_t* data_ = nullptr;
  int64_t position_ = 0;
  int32_t size_ = 0;
};

}  // namespace FLVCore
