// Pieces the Windows files share: the stack kept in reserve for the overflow report, the
// system's description of a thread, the reporter itself and the start routine of the
// runtime's threads. No Windows header here: handles travel as integers or void*.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestral::detail::win32 {

// Stack each of the runtime's threads keeps for the overflow report (SetThreadStackGuarantee).
inline constexpr unsigned long kStackGuarantee = 20480;

void reserve_overflow_stack();

// SetThreadDescription where the system has it (Windows 10 1607 and later); nothing elsewhere.
void describe_current_thread(std::string_view name);

// Installs the vectored exception handler that reports a stack overflow, once per process.
void install_overflow_handler();

// The start routine of every thread the runtime starts (a DWORD WINAPI routine); a short
// backtrace stops above it.
unsigned long __stdcall native_thread_start(void* start);

}  // namespace vestral::detail::win32
