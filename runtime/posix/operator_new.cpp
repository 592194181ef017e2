// The program's global allocation functions. Every allocation that fails ends
// in the allocation-failure stop; the nothrow forms keep their promise and
// give null, since their callers (temporary buffers of the sorting
// algorithms, say) have a way on without the memory. A size that cannot be
// represented at all, which the C++ library reports through its length and
// array-length errors, is the fatal error "capacity overflow".
//
// This file is linked as an object into every executable that links the
// runtime (see runtime/CMakeLists.txt): in an archive nothing would pull it in.
#include <cstdlib>
#include <new>
#include <source_location>
#include <stdexcept>

#include "runtime/report.hpp"

namespace {

void* try_allocate(std::size_t size) noexcept {
  for (;;) {
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

void* try_allocate(std::size_t size, std::align_val_t alignment) noexcept {
  auto align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  for (;;) {
    void* block = nullptr;
    if (::posix_memalign(&block, align, size != 0 ? size : 1) == 0) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (void* block = try_allocate(size)) return block;
  vestral::detail::alloc_failure_from(size, __builtin_return_address(0));
}

[[gnu::noinline]] void* operator new[](std::size_t size) {
  if (void* block = try_allocate(size)) return block;
  vestral::detail::alloc_failure_from(size, __builtin_return_address(0));
}

[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = try_allocate(size, alignment)) return block;
  vestral::detail::alloc_failure_from(size, __builtin_return_address(0));
}

[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* block = try_allocate(size, alignment)) return block;
  vestral::detail::alloc_failure_from(size, __builtin_return_address(0));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate(size, alignment);
}

// The deletes match the allocations above (malloc / posix_memalign both free),
// which also keeps a sanitizer's own operator new out of the pairing.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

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
