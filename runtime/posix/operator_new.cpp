// The POSIX half of the global allocation functions (runtime/operator_new.cpp):
// aligned blocks from posix_memalign, which free releases, and the C++
// library's reports of sizes that cannot be represented at all, which are the
// fatal error "capacity overflow".
//
// This file is linked as an object into every executable that links the
// runtime (see runtime/CMakeLists.txt): in an archive nothing would pull it in.
#include <cstdlib>
#include <source_location>
#include <stdexcept>

#include "runtime/allocation_system.hpp"
#include "runtime/report.hpp"

namespace vestral::detail::platform {

void* aligned_block(std::size_t size, std::size_t align) noexcept {
  void* block = nullptr;
  return ::posix_memalign(&block, align, size) == 0 ? block : nullptr;
}

void free_aligned_block(void* block) noexcept { std::free(block); }

}  // namespace vestral::detail::platform

// The C++ library's reports of sizes beyond what can be represented: a
// container asked for more than its max_size(), an allocator for more than
// fits in a size, a new-expression whose element count overflows. (Its
// bad_alloc report stays as it is: some of its allocators raise it for real
// exhaustion too.)
namespace std {

[[gnu::noinline]] void __throw_length_error(const char*) {
  vestral::detail::halt_from("capacity overflow", std::source_location::current(), __builtin_return_address(0));
}

[[gnu::noinline]] void __throw_bad_array_new_length() {
  vestral::detail::halt_from("capacity overflow", std::source_location::current(), __builtin_return_address(0));
}

}  // namespace std

extern "C" [[gnu::noinline]] void __cxa_throw_bad_array_new_length() {
  vestral::detail::halt_from("capacity overflow", std::source_location::current(), __builtin_return_address(0));
}
