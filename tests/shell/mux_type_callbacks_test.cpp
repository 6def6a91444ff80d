// The two change callbacks of the multiplexing-type property, called as the
// property mediator calls them: properties that do not match, the phases,
// missing arguments, a property without the enum interface, and what each
// changes (the streams checked again; the mux state following the type).
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "host/stream_context.h"
#include "shell/multiplexer.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

// The properties a row hands the callbacks.
enum class Prop { kNone, kType2, kType4, kOther2, kOther4, kLong1, kLong2 };

RefPtr<IVProperty> Make(Prop p) {
  if (p == Prop::kNone) return RefPtr<IVProperty>();
  if (p == Prop::kLong1 || p == Prop::kLong2) {
    const int32_t v = p == Prop::kLong1 ? 1 : 2;
    return RefPtr<IVProperty>::Adopt(static_cast<IVProperty*>(new Quarry::CVLongProperty(
        u"", u"", 41, kPropIdMultiplexingType, kPropKindInt32, v, v, 0, 10, nullptr, nullptr)));
  }
  const bool type = p == Prop::kType2 || p == Prop::kType4;
  auto* e = new Quarry::CVEnumProperty(u"", u"", 41, type ? kPropIdMultiplexingType : kPropIdMultiplexingType + 1,
                                       nullptr, nullptr, 3);
  e->AddEnumString(u"FLV", kMuxTypeFLV);
  e->AddEnumString(u"F4V", kMuxTypeF4V);
  e->SetDirectCurSelById(p == Prop::kType2 || p == Prop::kOther2 ? kMuxTypeFLV : kMuxTypeF4V);
  return RefPtr<IVProperty>::Adopt(static_cast<IVProperty*>(e));
}

struct RecordingSink final : PropertyChangeSink {
  int added = 0;
  VResult VCALL Add(IVProperty*, IVProperty*, uint32_t) override {
    ++added;
    return kVOk;
  }
};

// ---------------------------------------------------------------------------
// The streams' re-check

struct RecheckRow {
  const char* name;
  Prop previous, current;
  bool context;
  uint32_t phase;
  VResult result;
  bool rechecked;  // both streams, audio first
};

void PrintTo(const RecheckRow& r, std::ostream* os) { *os << r.name; }

// clang-format off
const RecheckRow kRecheckRows[] = {
    {"ids_differ", Prop::kType4, Prop::kOther4, true, kPropCallbackApply, kVErrBadData, false},
    {"kinds_differ", Prop::kType2, Prop::kLong2, true, kPropCallbackApply, kVErrBadData, false},
    {"phase_one_is_ignored", Prop::kType2, Prop::kType4, true, kPropCallbackIgnore, kVOk, false},
    {"phase_one_even_when_they_differ", Prop::kType4, Prop::kOther4, true, kPropCallbackIgnore, kVOk, false},
    {"no_previous", Prop::kNone, Prop::kType4, true, kPropCallbackApply, kVOk, false},
    {"no_current", Prop::kType2, Prop::kNone, true, kPropCallbackApply, kVOk, false},
    {"no_context", Prop::kType2, Prop::kType4, false, kPropCallbackApply, kVOk, false},
    {"a_change_rechecks_both_streams", Prop::kType2, Prop::kType4, true, kPropCallbackApply, kVOk, true},
    {"an_unchanged_type_rechecks_too", Prop::kType4, Prop::kType4, true, kPropCallbackApply, kVOk, true},
    {"phase_two_rechecks_nothing", Prop::kType2, Prop::kType4, true, kPropCallbackCollect, kVOk, false},
    {"another_property_is_no_concern", Prop::kOther2, Prop::kOther4, true, kPropCallbackApply, kVOk, false},
    {"another_unchanged_property", Prop::kOther4, Prop::kOther4, true, kPropCallbackApply, kVOk, false},
};
// clang-format on

class MuxTypeRecheck : public WriterFixture, public ::testing::WithParamInterface<RecheckRow> {};

TEST_P(MuxTypeRecheck, ChecksTheStreamsForTheTypeOnly) {
  const RecheckRow& r = GetParam();
  auto* context = new host::HostStreamContext;
  ASSERT_EQ(writer->SetStreamContext(context), kVOk);
  CFLVMultiplexer* mux = writer->Multiplexer();
  for (uint32_t kind : {kStreamVideo, kStreamAudio}) {
    RefPtr<IVMedia> m;
    ASSERT_EQ(writer->CreateMedia(kind, m.Out()), kVOk);
    ASSERT_EQ(mux->AddStream(m.Get()), kVOk);
  }
  const size_t before = context->CheckedKinds().size();
  RecordingSink sink;
  const RefPtr<IVProperty> previous = Make(r.previous), current = Make(r.current);
  EXPECT_EQ(CFLVMultiplexer::OnMuxTypeChanged(previous.Get(), current.Get(), &sink, r.context ? mux : nullptr, r.phase),
            r.result);
  const std::vector<uint32_t> checked = context->CheckedKinds();
  const std::vector<uint32_t> added(checked.begin() + long(before), checked.end());
  EXPECT_EQ(added, r.rechecked ? (std::vector<uint32_t>{kStreamAudio, kStreamVideo}) : std::vector<uint32_t>{});
  EXPECT_EQ(sink.added, 0);
  writer.Reset();
  context->Release();
}

INSTANTIATE_TEST_SUITE_P(Rows, MuxTypeRecheck, ::testing::ValuesIn(kRecheckRows),
                         [](const ::testing::TestParamInfo<RecheckRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The mux state following the type

struct SyncRow {
  const char* name;
  Prop previous, current;
  bool state, sink;
  uint32_t phase;
  VResult result;
  uint32_t type;  // the state's afterwards (FLV before)
};

void PrintTo(const SyncRow& r, std::ostream* os) { *os << r.name; }

// clang-format off
const SyncRow kSyncRows[] = {
    {"ids_differ", Prop::kType2, Prop::kOther4, true, false, kPropCallbackApply, kVErrBadData, kMuxTypeFLV},
    {"kinds_differ", Prop::kType2, Prop::kLong2, true, false, kPropCallbackApply, kVErrBadData, kMuxTypeFLV},
    {"phase_one_is_ignored", Prop::kType2, Prop::kType4, true, false, kPropCallbackIgnore, kVOk, kMuxTypeFLV},
    {"no_current", Prop::kType2, Prop::kNone, true, false, kPropCallbackApply, kVOk, kMuxTypeFLV},
    {"no_state", Prop::kType2, Prop::kType4, false, false, kPropCallbackApply, kVOk, kMuxTypeFLV},
    {"an_unchanged_value_is_no_change", Prop::kType4, Prop::kType4, true, false, kPropCallbackApply, kVOk, kMuxTypeFLV},
    {"a_change_is_followed", Prop::kType2, Prop::kType4, true, false, kPropCallbackApply, kVOk, kMuxTypeF4V},
    {"followed_in_phase_two_too", Prop::kType2, Prop::kType4, true, true, kPropCallbackCollect, kVOk, kMuxTypeF4V},
    {"phase_two_without_a_target", Prop::kType2, Prop::kType4, true, false, kPropCallbackCollect, kVOk, kMuxTypeF4V},
    {"no_enum_interface", Prop::kLong1, Prop::kLong2, true, false, kPropCallbackApply, kVErrPropertyType, kMuxTypeFLV},
    {"another_property_is_no_concern", Prop::kOther2, Prop::kOther4, true, true, kPropCallbackApply, kVOk, kMuxTypeFLV},
};
// clang-format on

class MuxTypeSync : public ::testing::TestWithParam<SyncRow> {};

TEST_P(MuxTypeSync, TheStateFollowsTheSelection) {
  const SyncRow& r = GetParam();
  MuxState state(nullptr);
  RecordingSink sink;
  const RefPtr<IVProperty> previous = Make(r.previous), current = Make(r.current);
  EXPECT_EQ(CFLVMultiplexer::SyncMuxType(previous.Get(), current.Get(), r.sink ? &sink : nullptr,
                                         r.state ? &state : nullptr, r.phase),
            r.result);
  EXPECT_EQ(state.muxType, r.type);
  // A new list of modified properties holds nothing to pass on.
  EXPECT_EQ(sink.added, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, MuxTypeSync, ::testing::ValuesIn(kSyncRows),
                         [](const ::testing::TestParamInfo<SyncRow>& i) { return std::string(i.param.name); });

}  // namespace
