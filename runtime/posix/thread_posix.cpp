// Threads on POSIX: start with name and stack size, join, the ids reports use.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/platform.hpp"
#include "runtime/posix/posix_internal.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "runtime/thread_system.hpp"

namespace vestral {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

std::atomic<pid_t> g_first_thread{0};

// Linux keeps 15 bytes of a thread's name (16 with the terminator).
void set_system_thread_name(std::string_view name) {
  char truncated[16];
  std::size_t length = std::min(name.size(), sizeof truncated - 1);
  std::memcpy(truncated, name.data(), length);
  truncated[length] = '\0';
  ::pthread_setname_np(::pthread_self(), truncated);
}

pthread_t to_pthread(std::uintptr_t handle) {
  pthread_t thread;
  std::memcpy(&thread, &handle, sizeof thread);
  return thread;
}

std::uintptr_t to_handle(pthread_t thread) {
  std::uintptr_t handle = 0;
  std::memcpy(&handle, &thread, sizeof thread);
  return handle;
}

using detail::ThreadStart;

}  // namespace

namespace detail::posix {

void* native_thread_start(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  set_given_thread_name(start->name);
  set_system_thread_name(start->name);
  AltStack alt_stack = install_alt_stack();
  record_stack_guard();
  {
    std::function<void()> body = std::move(start->body);
    try {
      body();
    } catch (const FatalUnwind&) {
      // The report is written; the thread simply ends.
    }
  }
  clear_stack_guard();
  remove_alt_stack(alt_stack);
  set_given_thread_name(std::nullopt);
  return nullptr;
}

}  // namespace detail::posix

namespace detail::platform {

void prepare_main_thread() {
  g_first_thread.store(::gettid(), std::memory_order_release);
  // Reports name the first thread "main"; its system name stays the program's, since on Linux
  // the first thread's name is the process name that ps and pgrep show.
  set_given_thread_name(std::string_view("main"));
  posix::install_alt_stack();  // kept for the life of the process
  posix::record_stack_guard();
  posix::install_overflow_handler();
}

void release_native_thread(std::uintptr_t handle) noexcept { ::pthread_detach(to_pthread(handle)); }

}  // namespace detail::platform

bool on_first_thread() {
  pid_t first = g_first_thread.load(std::memory_order_acquire);
  // Before the start-up has run, Linux's rule holds: the first thread's id is the process id.
  return ::gettid() == (first != 0 ? first : ::getpid());
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::gettid()); }

std::expected<NativeThread, IoError> start_native_thread(ThreadSettings settings,
                                                         std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(std::move(settings.name), std::move(body));
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return std::unexpected(IoError{rc});
  if (settings.stack_size) {
    std::size_t size = std::max<std::size_t>(*settings.stack_size, PTHREAD_STACK_MIN);
    int rc = ::pthread_attr_setstacksize(&attr, size);
    if (rc == EINVAL) {
      // Some systems want a whole number of pages.
      std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      rc = ::pthread_attr_setstacksize(&attr, (size + page - 1) / page * page);
    }
    if (rc != 0) {
      ::pthread_attr_destroy(&attr);
      return std::unexpected(IoError{rc});
    }
  }
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, &detail::posix::native_thread_start, start.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(IoError{rc});  // start, with body, is released here
  start.release();  // the new thread owns it now
  return NativeThread(to_handle(thread));
}

std::expected<void, IoError> join_native_thread(NativeThread& thread) {
  if (!thread.joinable_) return std::unexpected(IoError{EINVAL});
  if (int rc = ::pthread_join(to_pthread(thread.handle_), nullptr); rc != 0) {
    return std::unexpected(IoError{rc});
  }
  thread.joinable_ = false;
  return {};
}

}  // namespace vestral
