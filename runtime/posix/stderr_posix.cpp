// Standard error, the report lock and the two abrupt ends of a process on POSIX.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/platform.hpp"

namespace vestral::detail::platform {
namespace {

pthread_mutex_t g_report_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

}  // namespace

int write_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void lock_reports() { ::pthread_mutex_lock(&g_report_lock); }

void unlock_reports() { ::pthread_mutex_unlock(&g_report_lock); }

void fail_fast() { std::abort(); }

void exit_now(int status) { ::_exit(status); }

int last_error_code() { return errno; }

}  // namespace vestral::detail::platform
