/*
 * Checks how a push writer is created and handed to the caller, and that the host services taken
 * on the way are given back. Three maker functions, one that succeeds, one that returns an object
 * along with a failure and one that throws, are passed to CreatePushWriterWith, and FakeWriter's
 * live count shows whether an object was left behind. Later tests call VCreatePushWriter and
 * VGetCodecIterator and read the host's record of outstanding and unmatched releases. The module's
 * gMemoryService outlives each test's local host, so the test that examines it clears it before
 * and after.
 */
#include "shell/entry_points.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "host/services.h"
#include "shell/module.h"

namespace {

// A push writer that only counts references; the other operations are not
// reached by the creation road.
class FakeWriter final : public IVPushWriter {
 public:
  // Shared by the tests and compared with absolute values, so a writer leaked in one test would
  // also upset the counts in those after it.
  static std::atomic<int> alive;
  FakeWriter() { ++alive; }
  ~FakeWriter() { --alive; }

  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return ++refs; }
  uint32_t VCALL Release() override {
    // The new count is kept in a local because refs no longer exists once the object has deleted
    // itself.
    const uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }
// Expands to a whole function body, so the overrides that use it need no semicolon between them.
#define NOT_REACHED(...) \
  { return kVWarnNotImplemented; }
  VResult VCALL GetFormatCount(uint32_t*) override NOT_REACHED() VResult VCALL
      GetFormatName(uint32_t, VWChar*, uint32_t*) override NOT_REACHED() VResult VCALL
      GetFormatFourCC(uint32_t, uint32_t*) override NOT_REACHED() VResult VCALL
      GetFileExtension(uint32_t, VWChar*, uint32_t*) override NOT_REACHED() VResult VCALL SetFormat(uint32_t) override
      NOT_REACHED() VResult VCALL GetFormat(uint32_t*) override NOT_REACHED() VResult VCALL
      SetPropertyNotifier(void*, void*) override NOT_REACHED() VResult VCALL GetStreamCount(uint32_t*) override
      NOT_REACHED() VResult VCALL GetStreamName(uint32_t, VWChar*, uint32_t*) override NOT_REACHED() VResult VCALL
      CreateMedia(uint32_t, IVMedia**) override NOT_REACHED() VResult VCALL GetMetaData(IVMetaData**) override
      NOT_REACHED() VResult VCALL GetMultiplexer(IVMultiplexer**) override NOT_REACHED() VResult VCALL
      AttachHostObject(IVUnknown*) override NOT_REACHED() VResult VCALL SetOutputPath(const VWChar*) override
      NOT_REACHED() VResult VCALL CreateProfileManager(IVProfileManager**) override NOT_REACHED() VResult VCALL
      GetTimeline(IVTimeline**) override NOT_REACHED() VResult VCALL PassToVideoCodec(void*) override
      NOT_REACHED() VResult VCALL ApplyPreset(HostPreset*) override NOT_REACHED() VResult VCALL
      GetPassCount(uint32_t, uint32_t*) override NOT_REACHED() VResult VCALL
      QueryCapability(uint32_t, void*, void*, uint32_t*, void*, uint32_t*) override NOT_REACHED() VResult VCALL
      GetPropertyVault(IVPropertyVault**) override NOT_REACHED() VResult VCALL BeginWrite(uint32_t) override
      NOT_REACHED() VResult VCALL
      PushData(uint32_t, uint32_t, void**, uint32_t*, uint32_t*, HostTime*, uint32_t) override
      NOT_REACHED() VResult VCALL EndWrite(uint32_t, uint32_t, uint32_t) override NOT_REACHED() VResult VCALL
      GetInputProperties(uint32_t, uint32_t, IVInputProperties**) override NOT_REACHED()
#undef NOT_REACHED

          uint32_t refs = 1;
};
std::atomic<int> FakeWriter::alive{0};

// A new FakeWriter starts with refs at 1, and that reference passes to whoever receives the
// pointer.
IVPushWriter* MakesGood(IVServicesManager*, VResult* r) {
  *r = kVOk;
  return new FakeWriter;
}
// Object and failure together: the creation code has to drop the object itself, since its own
// caller sees just the error.
IVPushWriter* MakesHalfBuilt(IVServicesManager*, VResult* r) {
  *r = kVErrException;
  return new FakeWriter;
}
// The result is set to success before the throw, so the creation code has to answer from the
// exception and not from the stored code.
IVPushWriter* Throws(IVServicesManager*, VResult* r) {
  *r = kVOk;
  throw std::bad_alloc();
}

TEST(CreatePushWriter, HandsOutOneReferenceOnSuccess) {
  host::HostServicesManager services;
  IVPushWriter* writer = nullptr;
  ASSERT_EQ(CreatePushWriterWith(&writer, &services, &MakesGood), kVOk);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(FakeWriter::alive, 1);
  // Still 1 after the hand-over: an extra AddRef on the way would leave the object alive after the
  // Release below.
  EXPECT_EQ(static_cast<FakeWriter*>(writer)->refs, 1u);
  writer->Release();
  EXPECT_EQ(FakeWriter::alive, 0);
}

TEST(CreatePushWriter, FailuresLeaveTheOutPointerAndNoObject) {
  host::HostServicesManager services;
  // A recognisable address that is compared but not dereferenced. Starting from null would hide a
  // failure path that overwrites the caller's pointer with null.
  auto* const untouched = reinterpret_cast<IVPushWriter*>(0x1234);
  IVPushWriter* writer = untouched;
  EXPECT_EQ(CreatePushWriterWith(&writer, &services, &MakesHalfBuilt), kVErrException);
  EXPECT_EQ(writer, untouched);
  EXPECT_EQ(CreatePushWriterWith(&writer, &services, &Throws), kVErrCreateFailed);
  EXPECT_EQ(writer, untouched);
  // Covers both failures: the half-built object has been destroyed, and the throwing maker made
  // none.
  EXPECT_EQ(FakeWriter::alive, 0);
}

// A null out pointer or services manager is answered, never followed.
TEST(CreatePushWriter, NullArgumentsGiveNullPointer) {
  host::HostServicesManager services;
  IVPushWriter* writer = nullptr;
  EXPECT_EQ(VCreatePushWriter(nullptr, &services), kVErrNullPointer);
  EXPECT_EQ(VCreatePushWriter(&writer, nullptr), kVErrNullPointer);
  // MakesGood would succeed here, so the error comes from the null out pointer, and the live count
  // below shows that no object stays behind.
  EXPECT_EQ(CreatePushWriterWith(nullptr, &services, &MakesGood), kVErrNullPointer);
  EXPECT_EQ(FakeWriter::alive, 0);
}

// The count runs 1 from creation, 2 after AddRef, then 1 and 0 through the two releases.
TEST(CreatePushWriter, MakesAWriterThatTheLastReleaseDestroys) {
  host::HostServicesManager services;
  IVPushWriter* writer = nullptr;
  ASSERT_EQ(VCreatePushWriter(&writer, &services), kVOk);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->AddRef(), 2u);
  EXPECT_EQ(writer->Release(), 1u);
  EXPECT_EQ(writer->Release(), 0u);
  // Everything the writer acquired went back with the version it came with.
  auto outstanding = services.Outstanding();
  // The module keeps the memory service beyond the life of one writer, so this entry may remain.
  // Erasing by key does nothing if it is absent, which is the case when the module already held a
  // service from an earlier host.
  outstanding.erase("Quar Memory Service@0");
  EXPECT_TRUE(outstanding.empty());
  EXPECT_TRUE(services.UnmatchedReleases().empty());
  EXPECT_EQ(services.lexon.Clients(), 0u);
}

TEST(ModuleMemoryService, AcquiredOncePerModuleAndAlwaysMatched) {
  host::HostServicesManager services;
  // An earlier test may have left the service of a host that is gone. With that pointer in place
  // nothing would be acquired from this host.
  gMemoryService = nullptr;
  for (int i = 0; i < 2; ++i) {
    IVPushWriter* writer = nullptr;
    ASSERT_EQ(VCreatePushWriter(&writer, &services), kVOk);
    writer->Release();
  }
  IVCodecIterator* it = nullptr;
  EXPECT_EQ(VGetCodecIterator(1, &it, &services, nullptr, nullptr), kVOk);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->Release(), 0u);
  EXPECT_EQ(gMemoryService.load(), static_cast<MemoryService*>(&services.memory));
  // Two writers and one codec iterator were made. An acquisition for each would give 3 here.
  EXPECT_EQ(services.Outstanding().at("Quar Memory Service@0"), 1);
  gMemoryService = nullptr;  // the module keeps no pointer to a dead host
}

TEST(ServiceLease, ReleasesWithTheVersionItAcquired) {
  host::HostServicesManager services;
  {
    ServiceLease lease(&services, kServiceLexon, 2);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease.As<LexonService>(), static_cast<LexonService*>(&services.lexon));
    // A lease that obtained nothing converts to false and must not release anything either, or the
    // host would list an unmatched release.
    ServiceLease missing(&services, kServiceHint, 1);
    EXPECT_FALSE(missing);
  }
  EXPECT_TRUE(services.Outstanding().empty());
  EXPECT_TRUE(services.UnmatchedReleases().empty());
}

}  // namespace
