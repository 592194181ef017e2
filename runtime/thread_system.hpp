// What the shared thread code (runtime/thread.cpp) and the system halves hand each other: the
// start record a new thread receives, the calling thread's given name, and the release of a
// handle that was never joined.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vestral::detail {

// Made by start_native_thread, owned by the new thread from its first instruction.
struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

// Sets the name reports give the calling thread (a view: the caller keeps the text alive until
// it sets the name back to empty). Safe to read from the overflow handler.
void set_given_thread_name(std::optional<std::string_view> name) noexcept;

namespace platform {

// Lets go of a started thread nobody will join (pthread_detach / CloseHandle).
void release_native_thread(std::uintptr_t handle) noexcept;

}  // namespace platform
}  // namespace vestral::detail
