// The program's global allocation functions on Windows. Every allocation that fails ends in
// the allocation-failure stop; the nothrow forms keep their promise and give null. A size that
// cannot be represented at all, which the C++ library reports through its length and
// array-length errors, is the fatal error "capacity overflow".
//
// The C++ library is linked statically here, so its own definitions of those two reports sit
// in the same archive member as reports that stay as they are; the linker is told to send
// every call of them to the __wrap_ functions below instead (see the runtime's link options).
// Aligned blocks come from _aligned_malloc, which only _aligned_free may release.
//
// This file is linked as an object into every executable that links the runtime: in an
// archive nothing would pull it in.
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <source_location>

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
    if (void* block = ::_aligned_malloc(size != 0 ? size : 1, align)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

[[noreturn, gnu::noinline]] void capacity_overflow_from(const void* caller) {
  vestral::detail::halt_from("capacity overflow", std::source_location::current(), caller);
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

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { ::_aligned_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ::_aligned_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ::_aligned_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ::_aligned_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { ::_aligned_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { ::_aligned_free(block); }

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
