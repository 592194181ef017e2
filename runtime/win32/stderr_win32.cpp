// Standard error, the report lock and the two abrupt ends of a process on Windows.
#include <windows.h>

#include <cstddef>
#include <string_view>

#include "runtime/platform.hpp"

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

// Where a piece of UTF-8 may end: before a byte that starts a sequence, so that no sequence is
// cut and each piece converts as it would inside the whole text. A run of more continuation
// bytes than any sequence has is cut anywhere: it is ill-formed either way.
std::size_t piece_end(std::string_view bytes, std::size_t limit) {
  for (std::size_t back = 0; back < 4; ++back) {
    if ((static_cast<unsigned char>(bytes[limit - back]) & 0xc0) != 0x80) return limit - back;
  }
  return limit;
}

// A console takes UTF-16 (its code page need not be UTF-8); a pipe or file takes the bytes.
// The allocation-failure stop writes here too, so the text is converted piece by piece in a
// buffer on the stack, never on the heap.
DWORD write_console(HANDLE console, std::string_view bytes) {
  constexpr std::size_t kPiece = 256;
  wchar_t wide[kPiece];  // a UTF-8 piece never has more UTF-16 units than bytes
  while (!bytes.empty()) {
    const std::size_t take = bytes.size() <= kPiece ? bytes.size() : piece_end(bytes, kPiece);
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(take), wide, static_cast<int>(kPiece));
    if (length <= 0) return ::GetLastError();
    const wchar_t* next = wide;
    auto left = static_cast<DWORD>(length);
    while (left != 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, next, left, &written, nullptr)) return ::GetLastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      next += written;
      left -= written;
    }
    bytes.remove_prefix(take);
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
