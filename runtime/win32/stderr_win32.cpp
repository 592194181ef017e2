// Standard error, the report lock and the two abrupt ends of a process on Windows.
#include <windows.h>

#include "runtime/platform.hpp"
#include "runtime/win32/win32_internal.hpp"

namespace vestral::detail::platform {
namespace {

// A critical section may be entered again by the thread that holds it, which the report
// lock needs.
CRITICAL_SECTION& report_lock() {
  struct Lock {
    CRITICAL_SECTION section;
    Lock() { ::InitializeCriticalSection(&section); }
  };
  static Lock lock;
  return lock.section;
}

// A console takes UTF-16 (its code page need not be UTF-8); a pipe or file takes the bytes.
DWORD write_console(HANDLE console, std::string_view bytes) {
  const std::wstring wide = win32::widen(bytes);
  const wchar_t* next = wide.data();
  std::size_t left = wide.size();
  while (left != 0) {
    DWORD written = 0;
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    if (!::WriteConsoleW(console, next, chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    left -= written;
  }
  return 0;
}

}  // namespace

int write_stderr(std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  // A process started without standard error has nowhere to write it: nothing is lost.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return static_cast<int>(write_console(handle, bytes));
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return static_cast<int>(::GetLastError());
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

void lock_reports() { ::EnterCriticalSection(&report_lock()); }

void unlock_reports() { ::LeaveCriticalSection(&report_lock()); }

// The fail-fast service with FAST_FAIL_FATAL_APP_EXIT: no handler runs, the process ends
// with STATUS_STACK_BUFFER_OVERRUN. (mingw's headers have no __fastfail intrinsic.)
void fail_fast() {
  asm volatile("int $0x29" : : "c"(7) : "memory");
  __builtin_unreachable();
}

void exit_now(int status) { ::ExitProcess(static_cast<UINT>(status)); }

int last_error_code() { return static_cast<int>(::GetLastError()); }

}  // namespace vestral::detail::platform
