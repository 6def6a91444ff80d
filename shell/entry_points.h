// The plug-in's exported entry points and the creation road behind them.
#pragma once

#include "sdk/entry_points.h"

extern "C" {
VEXPORT VResult VCALL VCreatePushWriter(IVPushWriter** writer, IVServicesManager* services);
VEXPORT VResult VCALL VGetCodecIterator(int32_t streamKind, IVCodecIterator** iterator,
                                        IVServicesManager* services, IVPropertyMediator* mediator,
                                        LexonService* lexon);
}

// Makes one push writer object with one reference and reports its
// construction result (0, or kVErrException when it could not build its
// parts); it may throw.
using PushWriterFactory = IVPushWriter* (*)(IVServicesManager* services, VResult* result);

// The factory the exported entry point uses: a CFLVPushWriter.
IVPushWriter* NewPushWriter(IVServicesManager* services, VResult* result);

// VCreatePushWriter's road with the factory given: null out or null services
// manager kVErrNullPointer; the memory service is acquired once per module;
// no object (or a throwing factory) kVErrCreateFailed; otherwise the
// construction result, with the object in *writer (one reference for the
// caller) only when that result is 0.
VResult CreatePushWriterWith(IVPushWriter** writer, IVServicesManager* services,
                             PushWriterFactory factory);
