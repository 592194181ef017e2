// Fatal errors: the report a failing thread writes to standard error, the
// unwind that follows it, and the ways the process ends on its own terms.
#pragma once

#include <concepts>
#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace vestral {

// The payload a fatal error unwinds with. It derives from nothing, so no
// catch of std::exception swallows it; only thread tops and C boundaries catch it.
struct FatalUnwind {};

// Writes the report of the calling thread, then throws FatalUnwind.
[[noreturn]] void halt_with_message(std::string_view message,
    std::source_location where = std::source_location::current());

// Always inlined so that the report's short backtrace starts at the caller.
template <class E>
  requires requires(const E& e) { { e.debug_text() } -> std::convertible_to<std::string>; }
[[noreturn, gnu::always_inline]] inline void halt_with_message(std::string_view message, const E& error,
    std::source_location where = std::source_location::current()) {
  std::string text(message);
  text += ": ";
  text += error.debug_text();
  halt_with_message(text, where);
}

// Writes text to standard error as is (the caller adds "\n"); a failed write is fatal.
void write_error_line(std::string_view text);

// Flushes standard output and ends the process; no destructors run.
[[noreturn]] void end_process(int status);

// Reports that size bytes could not be had and aborts at once: no unwinding, no clean-up.
[[noreturn]] void abort_on_alloc_failure(std::size_t size);

// A size that cannot be represented: a regular fatal error "capacity overflow".
[[noreturn]] void capacity_overflow(std::source_location where = std::source_location::current());

}  // namespace vestral
