// MD5 (RFC 1321) for the tests: the digests that ffmpeg's framemd5 prints,
// made from our own side of a comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brisk_test {

// Lower-case hexadecimal digest of size bytes.
std::string Md5Hex(const uint8_t* data, size_t size);

}  // namespace brisk_test
