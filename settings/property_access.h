// Small holders for the host property interfaces that the codec
// descriptions and the preset manager query: each releases what it holds.
#pragma once

#include "sdk/properties.h"

// A typed interface of a property (null when the property is of another
// kind or null itself).
template <class I>
class TypedProperty {
 public:
  TypedProperty(IVProperty* p, const _VGUID& iid) {
    if (p) p->QueryInterface(iid, reinterpret_cast<void**>(&ptr_));
  }
  ~TypedProperty() {
    if (ptr_) ptr_->Release();
  }
  TypedProperty(const TypedProperty&) = delete;
  TypedProperty& operator=(const TypedProperty&) = delete;
  I* operator->() const { return ptr_; }
  I* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  I* ptr_ = nullptr;
};

// A property of a vault by id (null when the vault has none).
class VaultProperty {
 public:
  VaultProperty(IVPropertyVault* vault, uint32_t id) {
    if (vault) vault->GetPropertyById(id, &p_);
  }
  ~VaultProperty() {
    if (p_) p_->Release();
  }
  VaultProperty(const VaultProperty&) = delete;
  VaultProperty& operator=(const VaultProperty&) = delete;
  IVProperty* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IVProperty* p_ = nullptr;
};

// Any reference-counted object, released when the holder goes.
template <class T>
class Held {
 public:
  Held() = default;
  explicit Held(T* p) : p_(p) {}
  ~Held() {
    if (p_) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
