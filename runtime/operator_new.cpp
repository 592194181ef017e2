// The program's global allocation functions. Every allocation that fails ends
// in the allocation-failure stop; the nothrow forms keep their promise and
// give null, since their callers (temporary buffers of the sorting
// algorithms, say) have a way on without the memory. Aligned blocks come from
// the system half (allocation_system.hpp), which also says how they are freed.
// The C++ library's reports of unrepresentable sizes are caught in the system
// halves too, since how they are replaced depends on how that library is linked.
//
// This file is linked as an object into every executable that links the
// runtime (see runtime/CMakeLists.txt): in an archive nothing would pull it in.
#include <cstdlib>
#include <new>

#include "runtime/allocation_system.hpp"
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
    if (void* block = vestral::detail::platform::aligned_block(size != 0 ? size : 1, align)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

void free_aligned(void* block) noexcept { vestral::detail::platform::free_aligned_block(block); }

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

// The deletes match the allocations above, which also keeps a sanitizer's own
// operator new out of the pairing.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free_aligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free_aligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free_aligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free_aligned(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free_aligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { free_aligned(block); }
