// The plug-in's exported entry points, as the host resolves them by name.
#pragma once

#include "sdk/codec.h"
#include "sdk/services.h"
#include "sdk/writer.h"

extern "C" {
using VCreatePushWriterFn = VResult(VCALL*)(IVPushWriter** writer, IVServicesManager* services);
using VGetCodecIteratorFn = VResult(VCALL*)(int32_t streamKind, IVCodecIterator** iterator,
                                            IVServicesManager* services,
                                            IVPropertyMediator* mediator, LexonService* lexon);
}

inline constexpr char kEntryCreatePushWriter[] = "VCreatePushWriter";
inline constexpr char kEntryGetCodecIterator[] = "VGetCodecIterator";
