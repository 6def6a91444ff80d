// The module's process-wide notification bus and settings: listeners register
// with a mask of event types; events go to every interested listener
// (Notify) or ask for one answer (Query).  Nothing on the encode road sends
// events; the bus is an offering of the module.  No lock guards it: use it
// from one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flvcore/flv_status.h"
#include "settings/encoder_settings.h"

namespace FLVCore {

// The event types the Notify and Query helpers below send, named by what
// their payload holds.
inline constexpr uint32_t kEventText = 0;      // a NUL-terminated text
inline constexpr uint32_t kEventFlag = 1;      // a value and a flag byte
inline constexpr uint32_t kEventBlock = 2;     // a 264-byte block
inline constexpr uint32_t kEventInt = 3;       // a value and a 32-bit number
inline constexpr uint32_t kEventPair = 5;      // a value and two 64-bit numbers
inline constexpr uint32_t kEventRecord = 8;    // eight 64-bit words
inline constexpr uint32_t kEventWideText = 9;  // a NUL-terminated UTF-16 text

struct Event {
  uint32_t type = 0;  // matched by its bit: type modulo 32
  alignas(8) uint8_t payload[2064] = {};
};

using SettingsMap = std::map<std::string, std::string>;
using QueryHandler = int32_t (*)(void** answer, const Event& event);
using TakeCallback = int32_t (*)(const Event& event, void* context);
using ResetCallback = void (*)(SettingsMap& settings);

struct Listener {
  QueryHandler query = nullptr;
  TakeCallback take = nullptr;
  uint32_t mask = 0;
  ResetCallback reset = nullptr;
};

// False, and nothing stored, without a query handler or with an empty mask.
bool AddListener(QueryHandler query, TakeCallback take, uint32_t mask, ResetCallback reset);
// 0 as soon as a listener takes the event (its callback returns 0); 1 when
// every listener that took part declined; kNoListener when none took part.
Status Notify(const Event& event, void* context);
// Bids by priority (1 first, 255 for a listener without a take callback),
// then asks the bidders in order until one answers.
Status Query(void** answer, const Event& event);
// Empties the map, then lets every listener with a reset callback fill it.
void ResetSettings(SettingsMap& settings);
size_t ListenerCount();

// The typed senders.  Texts longer than the payload are cut to fit.
Status NotifyText(const char* text, void* context);
Status NotifyFlag(uintptr_t value, uint8_t flag, void* context);
Status NotifyBlock(const uint8_t (&block)[264], void* context);
Status NotifyInt(uintptr_t value, int32_t number, void* context);
Status NotifyPair(uintptr_t value, uint64_t first, uint64_t second, void* context);
Status NotifyRecord(const uint64_t (&record)[8], void* context);
Status NotifyWideText(const char16_t* text, void* context);
Status QueryText(void** answer, const char* text);
Status QueryFlag(void** answer, uintptr_t value, uint8_t flag);
Status QueryBlock(void** answer, const uint8_t (&block)[264]);
Status QueryInt(void** answer, uintptr_t value, int32_t number);
Status QueryRecord(void** answer, const uint64_t (&record)[8]);
Status QueryWideText(void** answer, const char16_t* text);

// The module-wide settings that seed every engine (defaults at load; the
// controller writes an engine's settings back, without cue points).
EncoderSettings& CurrentSettings();

struct NamedEncoderSettings {
  std::u16string name;
  std::u16string prefix;
  EncoderSettings settings;
};
// Named settings records the preset-name look-up searches; empty at load.
std::vector<NamedEncoderSettings>& NamedSettingsList();

// The module's use count.
Status AddModuleRef(void* handle);
// kUnbalancedRelease when the count is 0.
Status ReleaseModuleRef();
uint32_t ModuleRefCount();
// A second count around a host services manager; the plug-in stores none,
// so these only count.
uint32_t AcquireMemoryService();
uint32_t ReleaseMemoryService();

}  // namespace FLVCore
