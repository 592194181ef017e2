// The COM plumbing of the WebView2 host: an owning interface pointer, strings the runtime hands
// over (freed with CoTaskMemFree) and hands back (allocated with CoTaskMemAlloc), and the small
// reference-counted objects through which the runtime calls the host back. Private to this
// backend's .cpp files, like the interface declarations it works with.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vestral::win32_backend {

// One reference to an interface, released when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* pointer) {
    ComPtr result;
    result.pointer_ = pointer;
    return result;
  }
  // Adds a reference of its own.
  static ComPtr share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For an [out] parameter: drops what is held and lets the callee fill in a new reference.
  T** put() {
    reset();
    return &pointer_;
  }

  // Another interface of the same object, or empty when the object lacks it.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> other;
    if (pointer_ == nullptr ||
        FAILED(pointer_->QueryInterface(U::kIid, reinterpret_cast<void**>(other.put())))) {
      return ComPtr<U>();
    }
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

// A string the runtime allocated for the caller; freed with CoTaskMemFree.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() { ::CoTaskMemFree(text_); }
  LPWSTR* put() {
    ::CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  // The text, or absent when the callee gave none.
  std::optional<std::wstring> value() const {
    if (text_ == nullptr) return std::nullopt;
    return std::wstring(text_);
  }

 private:
  LPWSTR text_ = nullptr;
};

// A copy for the runtime to free: what an object of ours returns from a string getter.
inline HRESULT task_copy(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

inline bool same_iid(REFIID left, const GUID& right) { return std::memcmp(&left, &right, sizeof(GUID)) == 0; }

// The reference count and QueryInterface of an object that implements one interface.
template <class Interface>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (same_iid(iid, IID_IUnknown) || same_iid(iid, Interface::kIid)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Where a handler's body goes when it throws: nothing may unwind into the runtime's frames.
void carry_failure(std::exception_ptr failure);

// A completion or event handler whose Invoke runs the body. The body's own result is returned;
// an exception is carried out of the event loop and the runtime is told S_OK.
template <class Interface, class Body, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  explicit Handler(Body body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (...) {
      carry_failure(std::current_exception());
      return S_OK;
    }
  }

 private:
  Body body_;
};

template <class Interface, class... Args, class Body>
ComPtr<Interface> make_handler_with(Body body, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)) {
  return ComPtr<Interface>::adopt(new Handler<Interface, Body, Args...>(std::move(body)));
}

// make_handler<ICoreWebView2…Handler>([](HRESULT, ICoreWebView2Environment*) { … }): one reference,
// the caller's.
template <class Interface, class Body>
ComPtr<Interface> make_handler(Body body) {
  return make_handler_with<Interface>(std::move(body), &Interface::Invoke);
}

// "0x80070002"
std::string hresult_text(HRESULT code);

}  // namespace vestral::win32_backend
