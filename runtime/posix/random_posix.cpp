// The system's random source on Linux.
#include <sys/random.h>

#include <cerrno>

#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/random.hpp"

namespace vestral {

void fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // A single call gives at most 32 MiB, and a signal may cut it short.
    ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      halt_with_message("failed to generate random data", IoError::last_os_error());
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

}  // namespace vestral
