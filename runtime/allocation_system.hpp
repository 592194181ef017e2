// The two calls the global allocation functions (runtime/operator_new.cpp) need from the
// system half: aligned blocks are the one place where POSIX and Windows differ.
#pragma once

#include <cstddef>

namespace vestral::detail::platform {

// A block of size bytes (size > 0) at a multiple of align (a power of two, at least
// sizeof(void*)); null when the system has no memory for it.
void* aligned_block(std::size_t size, std::size_t align) noexcept;
// Releases a block from aligned_block; null is allowed.
void free_aligned_block(void* block) noexcept;

}  // namespace vestral::detail::platform
