// Stack overflow on Windows: a vectored exception handler sees EXCEPTION_STACK_OVERFLOW first,
// on the overflowing thread, inside the stack that SetThreadStackGuarantee kept in reserve. It
// writes the overflow line and leaves the exception to the system, which ends the process
// with its stack-overflow status.
#include <windows.h>

#include <atomic>

#include "runtime/report.hpp"
#include "runtime/win32/win32_internal.hpp"

namespace vestral::detail::win32 {
namespace {

std::atomic<bool> g_handler_installed{false};

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) write_overflow_line();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_overflow_handler() {
  if (g_handler_installed.exchange(true)) return;
  // Last in the chain: a debugger's or a sanitizer's handler comes first.
  ::AddVectoredExceptionHandler(0, &on_exception);
}

}  // namespace vestral::detail::win32
