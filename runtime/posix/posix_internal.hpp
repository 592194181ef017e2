// Pieces the POSIX files share: the alternate signal stack each of the
// runtime's threads gets, the guard range of its stack, its start routine.
#pragma once

#include <cstddef>

namespace vestral::detail::posix {

// An alternate signal stack mapped by the runtime; base is null when the
// thread already had one (a sanitizer's, say) or none could be mapped.
struct AltStack {
  void* base = nullptr;
  std::size_t size = 0;
};

AltStack install_alt_stack();
void remove_alt_stack(AltStack stack);

// Notes where the calling thread's stack ends, for the overflow handler.
void record_stack_guard();
void clear_stack_guard();

// Installs the SIGSEGV/SIGBUS handler once, unless someone else has one.
void install_overflow_handler();

// The start routine of every thread the runtime starts; a short backtrace stops above it.
void* native_thread_start(void* start);

}  // namespace vestral::detail::posix
