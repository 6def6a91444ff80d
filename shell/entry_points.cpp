#include "shell/entry_points.h"

#include "settings/codec_iterator.h"
#include "shell/module.h"
#include "shell/push_writer.h"

IVPushWriter* NewPushWriter(IVServicesManager* services, VResult* result) {
  return static_cast<IVPushWriter*>(new CFLVPushWriter(services, result));
}

VResult CreatePushWriterWith(IVPushWriter** writer, IVServicesManager* services,
                             PushWriterFactory factory) {
  // The writer needs the services manager for its timeline, Lexon service
  // and properties, so a null one is refused before anything is made.
  if (!writer || !services) return kVErrNullPointer;
  AcquireModuleMemoryService(services);

  IVPushWriter* object = nullptr;
  VResult result = kVErrCreateFailed;
  try {
    object = factory ? factory(services, &result) : nullptr;
  } catch (...) {
    // The factory frees what it half built (a throwing constructor's memory
    // goes with the new-expression).
    object = nullptr;
  }
  if (!object) return kVErrCreateFailed;
  if (result == kVOk) {
    *writer = object;
    object->AddRef();
  }
  object->Release();
  return result;
}

extern "C" VEXPORT VResult VCALL VCreatePushWriter(IVPushWriter** writer,
                                                   IVServicesManager* services) {
  return CreatePushWriterWith(writer, services, &NewPushWriter);
}

extern "C" VEXPORT VResult VCALL VGetCodecIterator(int32_t streamKind, IVCodecIterator** iterator,
                                                   IVServicesManager* services,
                                                   IVPropertyMediator* mediator,
                                                   LexonService* lexon) {
  if (!iterator) return kVErrNullPointer;
  AcquireModuleMemoryService(services);
  return CreateCodecIterator(streamKind, iterator, services, mediator, lexon);
}
