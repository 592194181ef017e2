// Threads on Windows: start with name and stack reservation, join, the ids that reports use,
// and the first thread's preparation.
#include <windows.h>

#include "lib/wide/utf16.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/platform.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "runtime/thread_system.hpp"
#include "runtime/win32/win32_internal.hpp"

namespace vestral {
namespace {

static_assert(sizeof(HANDLE) <= sizeof(std::uintptr_t));

// The first thread is the one that runs the program's static initialisers; run_main_thread
// records it again, in case the runtime is started from elsewhere.
std::atomic<DWORD> g_first_thread{::GetCurrentThreadId()};

// The runtime's own numbers, standing in where the system reports an id of 0.
std::atomic<std::uint64_t> g_next_thread_number{1};
thread_local std::uint64_t t_thread_number = 0;

using detail::ThreadStart;

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn thread_description_setter() {
  static const SetThreadDescriptionFn setter = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(found));
  }();
  return setter;
}

HANDLE to_system(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace detail::win32 {

void reserve_overflow_stack() {
  ULONG size = kStackGuarantee;
  ::SetThreadStackGuarantee(&size);
}

void describe_current_thread(std::string_view name) {
  if (SetThreadDescriptionFn setter = thread_description_setter()) {
    setter(::GetCurrentThread(), wide::from_utf8(name).c_str());
  }
}

unsigned long __stdcall native_thread_start(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  set_given_thread_name(start->name);
  describe_current_thread(start->name);
  reserve_overflow_stack();
  {
    std::function<void()> body = std::move(start->body);
    try {
      body();
    } catch (const FatalUnwind&) {
      // The report is written; the thread simply ends.
    }
  }
  set_given_thread_name(std::nullopt);
  return 0;
}

}  // namespace detail::win32

namespace detail::platform {

void prepare_main_thread() {
  g_first_thread.store(::GetCurrentThreadId(), std::memory_order_release);
  set_given_thread_name(std::string_view("main"));
  win32::describe_current_thread("main");
  win32::reserve_overflow_stack();
  win32::install_overflow_handler();
}

void release_native_thread(std::uintptr_t handle) noexcept { ::CloseHandle(to_system(handle)); }

}  // namespace detail::platform

bool on_first_thread() { return ::GetCurrentThreadId() == g_first_thread.load(std::memory_order_acquire); }

std::uint64_t current_thread_id() {
  if (const DWORD id = ::GetCurrentThreadId(); id != 0) return id;
  if (t_thread_number == 0) t_thread_number = g_next_thread_number.fetch_add(1, std::memory_order_relaxed);
  return t_thread_number;
}

std::expected<NativeThread, IoError> start_native_thread(ThreadSettings settings, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(std::move(settings.name), std::move(body));
  // A reservation: the address space is set aside, the memory committed only as it is touched.
  const SIZE_T stack = settings.stack_size.value_or(0);
  HANDLE thread = ::CreateThread(nullptr, stack, &detail::win32::native_thread_start, start.get(),
                                 settings.stack_size ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (thread == nullptr) return std::unexpected(IoError::last_os_error());  // start, with body, goes here
  start.release();  // the new thread owns it now
  return NativeThread(reinterpret_cast<std::uintptr_t>(thread));
}

std::expected<void, IoError> join_native_thread(NativeThread& thread) {
  if (!thread.joinable_) return std::unexpected(IoError{ERROR_INVALID_HANDLE});
  thread.joinable_ = false;
  const DWORD waited = ::WaitForSingleObject(to_system(thread.handle_), INFINITE);
  // Read before CloseHandle, which may set its own.
  const IoError error = IoError::last_os_error();
  ::CloseHandle(to_system(thread.handle_));
  if (waited == WAIT_FAILED) return std::unexpected(error);
  return {};
}

}  // namespace vestral
