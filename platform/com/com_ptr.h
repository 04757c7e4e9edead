// ComPtr<T>: one counted reference to an interface, released when the
// pointer goes away. Copying adds a reference, moving hands it over.
#pragma once

#include <utility>

#include "platform/com/unknown.h"

namespace platform {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a new reference to p (null allowed).
  ComPtr(T* p) : p_(p) {  // NOLINT: implicit like a raw interface pointer
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Hands the reference to the caller, leaving this pointer null.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For out-parameters: releases what the pointer held; the callee stores a
  // reference that the pointer then owns. Receive() for T**, Out() for the
  // void** of QueryInterface and activation (stored when the full
  // expression ends).
  T** Receive() {
    Reset();
    return &p_;
  }
  class OutParam {
   public:
    explicit OutParam(ComPtr& owner) : owner_(owner) {}
    ~OutParam() { owner_.p_ = static_cast<T*>(value_); }
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    operator void**() { return &value_; }

   private:
    ComPtr& owner_;
    void* value_ = nullptr;
  };
  OutParam Out() {
    Reset();
    return OutParam(*this);
  }

  // QueryInterface for U::kIid into *out.
  template <typename U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out->Out());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace platform
