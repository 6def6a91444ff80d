/*
 * Keeps the listener list, the module-wide settings and two use counts, and sends events to the
 * listeners. The typed senders pack their arguments into the fixed payload of an Event and pass it
 * to Notify or Query. Both walk the list in registration order and skip listeners whose mask lacks
 * the event's bit. Notify stops at the first taker, while Query first collects bids through the
 * take callbacks and then calls the query handlers. The use counts are atomic; the list and the
 * settings are not.
 */
#include "flvcore/notify.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace FLVCore {

namespace {

// Built on first use, so registration works even from another file's static initialisers.
std::vector<Listener>& Listeners() {
  static std::vector<Listener> list;
  return list;
}

// Push writers come and go on the host's threads.
std::atomic<uint32_t> gModuleRefs{0};
std::atomic<uint32_t> gMemoryServiceRefs{0};

// Lowers the count but never below 0, where a plain decrement would wrap around. A failed exchange
// reloads c, so the zero test runs again on the fresh value.
uint32_t Decrement(std::atomic<uint32_t>& count, bool* wasZero) {
  uint32_t c = count.load();
  do {
    if (c == 0) {
      *wasZero = true;
      return 0;
    }
  } while (!count.compare_exchange_weak(c, c - 1));
  *wasZero = false;
  return c - 1;
}

// Type 33 tests the same bit as type 1.
bool Wants(const Listener& l, const Event& e) { return (l.mask >> (e.type % 32)) & 1u; }

}  // namespace

bool AddListener(QueryHandler query, TakeCallback take, uint32_t mask, ResetCallback reset) {
  if (!query || mask == 0) return false;
  Listeners().push_back(Listener{query, take, mask, reset});
  return true;
}

size_t ListenerCount() { return Listeners().size(); }

Status Notify(const Event& event, void* context) {
  Status status = kNoListener;
  // A callback may register further listeners: index, never iterate.
  for (size_t i = 0; i < Listeners().size(); ++i) {
    // A copy, because a callback that registers a listener can make the vector reallocate, which
    // would leave a reference dangling.
    const Listener l = Listeners()[i];
    if (!Wants(l, event) || !l.take) continue;
    if (l.take(event, context) == 0) return kOk;
    status = 1;
  }
  return status;
}

Status Query(void** answer, const Event& event) {
  // One slot per priority: of two listeners bidding the same number, the later registered replaces
  // the earlier.
  QueryHandler bids[256] = {};
  Status status = kOk;
  for (size_t i = 0; i < Listeners().size(); ++i) {
    const Listener l = Listeners()[i];
    if (!Wants(l, event)) continue;
    uint8_t priority = 255;
    if (l.take) {
      // The callback gets a pointer to this single byte as its context. Leaving it at 0 means no
      // bid.
      priority = 0;
      status = l.take(event, &priority);
      if (priority == 0) continue;
    }
    bids[priority] = l.query;
  }
  void* result = nullptr;
  // Slot 0 is never filled, so the search starts at 1 and ends at the first handler that sets a
  // result.
  for (int p = 1; p < 256 && !result; ++p) {
    if (!bids[p]) continue;
    status = bids[p](&result, event);
  }
  if (answer) *answer = result;
  // Without an answer, a non-zero status from the last callback or handler is passed on; kOk would
  // look like success, so it becomes kNoListener.
  if (!result && status == kOk) return kNoListener;
  return status;
}

// Runs in registration order, so a later listener sees the earlier entries and can override them.
void ResetSettings(SettingsMap& settings) {
  settings.clear();
  for (size_t i = 0; i < Listeners().size(); ++i)
    if (Listeners()[i].reset) Listeners()[i].reset(settings);
}

static Event MakeEvent(uint32_t type, const void* a, size_t na, const void* b = nullptr,
                       size_t nb = 0, const void* c = nullptr, size_t nc = 0) {
  Event e;
  e.type = type;
  size_t at = 0;
  for (auto [p, n] : {std::pair{a, na}, std::pair{b, nb}, std::pair{c, nc}}) {
    if (!p || n == 0) continue;
    // The pieces lie back to back. Whatever exceeds the payload is cut, and once it is full the
    // remaining pieces add 0 bytes.
    const size_t take = std::min(n, sizeof(e.payload) - at);
    std::memcpy(e.payload + at, p, take);
    at += take;
  }
  return e;
}

static Event TextEvent(const char* text) {
  // At most 2063 of the 2064 bytes are copied; the payload starts zeroed, so the text stays
  // terminated. A null text is sent as an empty one.
  const size_t n = text ? std::min(std::strlen(text), sizeof(Event::payload) - 1) : 0;
  return MakeEvent(kEventText, text, n);
}

static Event WideTextEvent(const char16_t* text) {
  // Counts UTF-16 units, at most 1031, which leaves two zero bytes as the terminator.
  size_t n = 0;
  while (text && text[n] && n < sizeof(Event::payload) / 2 - 1) ++n;
  return MakeEvent(kEventWideText, text, n * 2);
}

// Scalars after a pointer-sized value sit at their natural alignment.
static Event FlagEvent(uintptr_t value, uint8_t flag) {
  // The value fills bytes 0 to 7 and the flag is byte 8. Copying eight bytes requires a 64-bit
  // uintptr_t.
  return MakeEvent(kEventFlag, &value, 8, &flag, 1);
}
static Event IntEvent(uintptr_t value, int32_t n) { return MakeEvent(kEventInt, &value, 8, &n, 4); }

Status NotifyText(const char* text, void* context) { return Notify(TextEvent(text), context); }
Status NotifyFlag(uintptr_t value, uint8_t flag, void* context) {
  return Notify(FlagEvent(value, flag), context);
}
Status NotifyBlock(const uint8_t (&block)[264], void* context) {
  return Notify(MakeEvent(kEventBlock, block, sizeof(block)), context);
}
Status NotifyInt(uintptr_t value, int32_t number, void* context) {
  return Notify(IntEvent(value, number), context);
}
Status NotifyPair(uintptr_t value, uint64_t first, uint64_t second, void* context) {
  return Notify(MakeEvent(kEventPair, &value, 8, &first, 8, &second, 8), context);
}
Status NotifyRecord(const uint64_t (&record)[8], void* context) {
  return Notify(MakeEvent(kEventRecord, record, sizeof(record)), context);
}
Status NotifyWideText(const char16_t* text, void* context) {
  return Notify(WideTextEvent(text), context);
}
Status QueryText(void** answer, const char* text) { return Query(answer, TextEvent(text)); }
Status QueryFlag(void** answer, uintptr_t value, uint8_t flag) {
  return Query(answer, FlagEvent(value, flag));
}
Status QueryBlock(void** answer, const uint8_t (&block)[264]) {
  return Query(answer, MakeEvent(kEventBlock, block, sizeof(block)));
}
Status QueryInt(void** answer, uintptr_t value, int32_t number) {
  return Query(answer, IntEvent(value, number));
}
Status QueryRecord(void** answer, const uint64_t (&record)[8]) {
  return Query(answer, MakeEvent(kEventRecord, record, sizeof(record)));
}
Status QueryWideText(void** answer, const char16_t* text) {
  return Query(answer, WideTextEvent(text));
}

// Callers share this one object, so a change through the reference is seen by the next reader.
EncoderSettings& CurrentSettings() {
  static EncoderSettings settings;
  return settings;
}

std::vector<NamedEncoderSettings>& NamedSettingsList() {
  static std::vector<NamedEncoderSettings> list;
  return list;
}

Status AddModuleRef(void*) {
  ++gModuleRefs;
  return kOk;
}

Status ReleaseModuleRef() {
  bool wasZero = false;
  Decrement(gModuleRefs, &wasZero);
  return wasZero ? kUnbalancedRelease : kOk;
}

uint32_t ModuleRefCount() { return gModuleRefs; }
uint32_t AcquireMemoryService() { return ++gMemoryServiceRefs; }
// At 0 the count stays 0 and 0 is returned, the same as for releasing the last use.
uint32_t ReleaseMemoryService() {
  bool wasZero = false;
  return Decrement(gMemoryServiceRefs, &wasZero);
}

}  // namespace FLVCore
