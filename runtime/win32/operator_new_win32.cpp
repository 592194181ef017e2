// The Windows half of the global allocation functions (runtime/operator_new.cpp): aligned
// blocks from _aligned_malloc, which only _aligned_free may release, and the C++ library's
// reports of sizes that cannot be represented at all, which are the fatal error
// "capacity overflow".
//
// The C++ library is linked statically here, so its own definitions of those reports sit
// in the same archive member as reports that stay as they are; the linker is told to send
// every call of them to the __wrap_ functions below instead (see the runtime's link options).
//
// This file is linked as an object into every executable that links the runtime: in an
// archive nothing would pull it in.
#include <malloc.h>

#include <cstddef>
#include <source_location>

#include "runtime/allocation_system.hpp"
#include "runtime/report.hpp"

namespace {

[[noreturn, gnu::noinline]] void capacity_overflow_from(const void* caller) {
  vestral::detail::halt_from("capacity overflow", std::source_location::current(), caller);
}

}  // namespace

namespace vestral::detail::platform {

void* aligned_block(std::size_t size, std::size_t align) noexcept { return ::_aligned_malloc(size, align); }

void free_aligned_block(void* block) noexcept { ::_aligned_free(block); }

}  // namespace vestral::detail::platform

// std::__throw_length_error(const char*), std::__throw_bad_array_new_length() and
// __cxa_throw_bad_array_new_length(), by their linker names.
extern "C" [[noreturn, gnu::noinline]] void __wrap__ZSt20__throw_length_errorPKc(const char*) {
  capacity_overflow_from(__builtin_return_address(0));
}

extern "C" [[noreturn, gnu::noinline]] void __wrap__ZSt28__throw_bad_array_new_lengthv() {
  capacity_overflow_from(__builtin_return_address(0));
}

extern "C" [[noreturn, gnu::noinline]] void __wrap___cxa_throw_bad_array_new_length() {
  capacity_overflow_from(__builtin_return_address(0));
}
