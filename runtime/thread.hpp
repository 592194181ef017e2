// Named threads with an explicit stack size, started and joined by the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/io_error.hpp"

namespace vestral {

struct ThreadSettings {
  std::string name;                       // in reports and the system's description of the thread
  std::optional<std::size_t> stack_size;  // absent: the system's default
};

class NativeThread;

// Starts body on a new thread with the name (reports, system description) and the stack size.
// When the system refuses, body is destroyed without running.
std::expected<NativeThread, IoError> start_native_thread(ThreadSettings settings, std::function<void()> body);
// Waits without a time limit.
std::expected<void, IoError> join_native_thread(NativeThread& thread);
std::string_view current_thread_name();   // "main", the given name, or "<unnamed>"
std::uint64_t current_thread_id();        // gettid / GetCurrentThreadId

// Move-only handle of a started thread. A handle dropped without a join detaches its thread.
class NativeThread {
 public:
  NativeThread(NativeThread&& other) noexcept;
  NativeThread& operator=(NativeThread&& other) noexcept;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  ~NativeThread();

 private:
  friend std::expected<NativeThread, IoError> start_native_thread(ThreadSettings, std::function<void()>);
  friend std::expected<void, IoError> join_native_thread(NativeThread&);

  // The system's handle (pthread_t / HANDLE) kept as an integer so that no system header leaks.
  explicit NativeThread(std::uintptr_t handle) : handle_(handle), joinable_(true) {}

  std::uintptr_t handle_ = 0;
  bool joinable_ = false;
};

}  // namespace vestral
