// The thread code both systems share: the names reports give threads and the move-only
// handle. Starting, joining and the ids live in posix/ or win32/.
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/platform.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "runtime/thread_system.hpp"

namespace vestral {
namespace {

// A view of the name owned by the thread's start record; trivially destructible,
// so it is readable from the overflow handler and during thread-exit destructors.
constinit thread_local std::optional<std::string_view> t_thread_name;

}  // namespace

namespace detail {

void set_given_thread_name(std::optional<std::string_view> name) noexcept { t_thread_name = name; }

}  // namespace detail

namespace detail::platform {

std::optional<std::string_view> given_thread_name() {
  if (t_thread_name) return t_thread_name;
  if (on_first_thread()) return std::string_view("main");
  return std::nullopt;
}

}  // namespace detail::platform

std::string_view current_thread_name() {
  return detail::platform::given_thread_name().value_or("<unnamed>");
}

NativeThread::NativeThread(NativeThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    if (joinable_) detail::platform::release_native_thread(handle_);
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

NativeThread::~NativeThread() {
  if (joinable_) detail::platform::release_native_thread(handle_);
}

}  // namespace vestral
