// What each system half (posix/, win32/) gives the portable part of the runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vestral::detail {

class ReportWriter;

enum class BacktraceStyle { Off, Short, Full };

namespace platform {

// Writes all of bytes to standard error; gives 0 or the system's error number.
int write_stderr(std::string_view bytes);

// The process-wide report lock. Recursive, so that a failure raised on a thread
// that already holds it (from a signal handler, say) cannot deadlock.
void lock_reports();
void unlock_reports();

// A backtrace of the calling thread. The short style starts at the frame whose
// return address is first_caller (the code that called into the runtime) and
// stops at the runtime's thread start.
void write_backtrace(ReportWriter& out, BacktraceStyle style, const void* first_caller);

[[noreturn]] void fail_fast();
[[noreturn]] void exit_now(int status);

// The name the runtime gave the calling thread; empty for a thread it did not name.
std::optional<std::string_view> given_thread_name();

int last_error_code();
std::string_view error_kind_name(int code);
// The system's text for code; may point into buffer.
std::string_view error_message(int code, std::span<char> buffer);

// Names the first thread "main", records it, and arms the stack-overflow reporter.
void prepare_main_thread();

}  // namespace platform
}  // namespace vestral::detail
