// Entry points into the report machinery for the runtime's own code.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

namespace vestral::detail {

// first_caller: return address into the first frame outside the runtime; a
// short backtrace starts there.
[[noreturn]] void halt_from(std::string_view message, const std::source_location& where,
                            const void* first_caller);
[[noreturn]] void alloc_failure_from(std::size_t size, const void* first_caller);

// The stack-overflow line. Safe in a signal handler: no lock, no heap.
void write_overflow_line();

}  // namespace vestral::detail
