// The result codes of the plug-in's interfaces (sdk/vresult.h) with their
// names and meanings, and the conversions at the border of the FLV core.
#pragma once

#include <cstdint>

#include "sdk/vresult.h"

struct ResultCodeInfo {
  VResult code;
  const char* name;
  const char* meaning;
};

// The whole table, in ascending group order.
const ResultCodeInfo* ResultCodeTable(uint32_t* count);
// The entry of a code, or null for a code outside the table.
const ResultCodeInfo* FindResultCode(VResult code);
// "kVErrDiskFull (0xc00b0002)", or "0x12345678" for an unknown code.
const char* DescribeResult(VResult code, char* buffer, uint32_t room);

// The FLV core's status at an interface: -128 kVWarnGeneric, 0 kVOk,
// anything else kVErrGeneric.
VResult FLVStatusToResult(int32_t status);

// The image conversion library's code of a host pixel format: 128 and
// 0x200000 give 12, 0x80000 gives 4, 0x100000 gives 0x1004, 0x400000 gives
// 0x100c, anything else 0.
uint32_t PixelFormatToLumiframeCode(uint32_t pixelFormat);
