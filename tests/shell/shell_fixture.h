// What the shell suites share: a host with its services, host markers built
// from plain values, property vaults built from the platform's property
// classes, and codec objects of the stand-in host that carry them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_codec.h"
#include "host/services.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"
#include "sdk/ref_ptr.h"
#include "settings/marker_params.h"
#include "shell/push_writer.h"

namespace shelltest {

// A host marker with owned texts, as a host fills one.
class Marker {
 public:
  Marker(uint32_t type, std::u16string name, std::u16string text,
         std::vector<std::pair<std::u16string, std::u16string>> params = {})
      : name_(std::move(name)), text_(std::move(text)) {
    record_.typeFlags = type;
    record_.size = sizeof(HostMarker);
    record_.name = name_.empty() ? nullptr : name_.data();
    record_.text = text_.empty() ? nullptr : text_.data();
    record_.textLength = uint32_t(text_.size());
    for (auto& [n, v] : params) {
      auto p = std::make_unique<CuePointParam>(false);
      strings_.push_back(std::make_unique<std::u16string>(n));
      p->SetName(strings_.back()->c_str());
      strings_.push_back(std::make_unique<std::u16string>(v));
      p->SetValue(strings_.back()->c_str());
      pointers_.push_back(p.get());
      params_.push_back(std::move(p));
    }
    record_.params = pointers_.empty() ? nullptr : pointers_.data();
    record_.paramCount = record_.paramCapacity = uint32_t(pointers_.size());
  }
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;
  const HostMarker* Get() const { return &record_; }
  HostMarker& Record() { return record_; }

 private:
  std::u16string name_, text_;
  std::vector<std::unique_ptr<std::u16string>> strings_;
  std::vector<std::unique_ptr<CuePointParam>> params_;
  std::vector<CuePointParam*> pointers_;
  HostMarker record_{};
};

inline HostTime Milliseconds(uint32_t ms) {
  HostTime t{};
  t.kind = kHostTimeMilliseconds;
  t.value.milliseconds = ms;
  return t;
}
inline HostTime Ticks(int64_t ticks) {
  HostTime t{};
  t.kind = kHostTimeTicks;
  t.value.ticks = ticks;
  return t;
}
inline HostTime Clock(uint32_t h, uint32_t m, uint32_t s, uint32_t ms) {
  HostTime t{};
  t.kind = kHostTimeClock;
  t.value.clock = {h, m, s, ms};
  return t;
}
inline HostTime Frames(uint32_t frames) {
  HostTime t{};
  t.kind = kHostTimeFrames;
  t.value.frames = frames;
  return t;
}
inline HostTime Timecode(uint32_t h, uint32_t m, uint32_t s, uint32_t frames) {
  HostTime t{};
  t.kind = kHostTimeTimecode;
  t.value.timecode = {h, m, s, frames};
  return t;
}

// A vault filled by the caller with properties of the platform's classes.
class Vault {
 public:
  Vault() : vault_(RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(nullptr))) {}
  IVPropertyVault* Get() const { return vault_.Get(); }

  Vault& Float(uint32_t id, double value, uint32_t unit = 1, uint32_t precision = 0) {
    auto* p = new Quarry::CVFloatProperty(u"f", u"", 0, id, kPropKindFloat, value, value, -1e9, 1e9, nullptr, nullptr);
    p->SetHostValue(unit);
    p->SetPrecision(precision);
    return Add(p);
  }
  Vault& Bool(uint32_t id, bool value) {
    return Add(new Quarry::CVBoolProperty(u"b", u"", 0, id, value, value, nullptr, nullptr));
  }
  Vault& Long(uint32_t id, int32_t value, uint32_t kind = kPropKindInt32) {
    return Add(
        new Quarry::CVLongProperty(u"l", u"", 0, id, kind, value, value, -1000000000, 1000000000, nullptr, nullptr));
  }
  // An enum with the given entry ids, the first one selected unless said.
  Vault& Enum(uint32_t id, std::vector<uint32_t> ids, uint32_t selected) {
    auto* p = new Quarry::CVEnumProperty(u"e", u"", 0, id, nullptr, nullptr, 3);
    for (uint32_t e : ids) p->AddEnumString(u"x", e);
    p->SetDirectCurSelById(selected);
    return Add(p);
  }
  Vault& ExEnum(uint32_t id, std::vector<uint32_t> ids, uint32_t selected) {
    auto* p = new Quarry::CVExEnumProperty(u"x", u"", 0, id, 0xffff, 1, nullptr, nullptr);
    for (uint32_t e : ids) p->AddEnumString(u"x", e);
    p->SetDirectCurSelById(selected);
    return Add(p);
  }
  Vault& EnumLong(uint32_t id, std::vector<int32_t> values, int32_t selected, uint32_t unit = 1) {
    auto* p = new Quarry::CVEnumLongProperty(u"n", u"", 0, id, nullptr, nullptr);
    for (int32_t v : values) p->AddEnumLongValue(v);
    p->SetDirectCurSelLongValue(selected);
    p->SetHostValue(unit);
    return Add(p);
  }
  // The last property added, hidden from the host.
  Vault& Hidden() {
    uint32_t n = 0;
    vault_->GetPropertyCount(&n);
    RefPtr<IVProperty> p;
    vault_->GetPropertyAt(n - 1, p.Out());
    p->SetFlags(0);
    return *this;
  }

 private:
  Vault& Add(IVProperty* p) {
    vault_->AddProperty(p);
    p->Release();
    return *this;
  }
  RefPtr<IVPropertyVault> vault_;
};

// A codec object of the stand-in host that carries a test's vault.
inline RefPtr<host::HostCodec> Codec(uint32_t kind, uint32_t id, const Vault& vault,
                                     std::u16string name = u"Test codec") {
  return RefPtr<host::HostCodec>::Adopt(new host::HostCodec({kind, id, std::move(name)}, vault.Get(), nullptr));
}

// A writer on a host of its own, and streams whose selected codec carries a
// test's vault.
struct WriterFixture : ::testing::Test {
  host::HostServicesManager services;
  RefPtr<CFLVPushWriter> writer;

  void SetUp() override {
    VResult r = kVErrGeneric;
    writer = RefPtr<CFLVPushWriter>::Adopt(new CFLVPushWriter(&services, &r));
    ASSERT_EQ(r, kVOk);
  }
  // Replaces the stream of that kind.
  RefPtr<host::HostCodec> Stream(uint32_t kind, const Vault& vault, uint32_t id, std::u16string name = u"Test codec") {
    writer->Multiplexer()->RemoveStream(kind);
    RefPtr<IVMedia> m;
    EXPECT_EQ(writer->CreateMedia(kind, m.Out()), kVOk);
    auto codec = Codec(kind, id, vault, std::move(name));
    m->SelectCodec(codec.Get());
    EXPECT_EQ(writer->Multiplexer()->AddStream(m.Get()), kVOk);
    return codec;
  }
};

inline std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

}  // namespace shelltest
