// The end of a backend's event loop.
#include "shell/loop_exit.hpp"

#include <utility>

#include "runtime/fatal.hpp"
#include "shell/backend.hpp"

namespace vestral {

void LoopExit::carry(std::exception_ptr failure) noexcept {
  // Only the first error is kept; a later one is dropped, yet the loop is still told to leave.
  if (!failure_) failure_ = std::move(failure);
  leave_loop_();
}

void LoopExit::request(int status) {
  status_ = status;
  leave_loop_();
}

void LoopExit::finish(ShellCore& core) {
  // The carried error is cleared as it is raised again, so the object no longer holds it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  shell_events::exit_cleanup(core);
  end_process(status_.value_or(0));
}

}  // namespace vestral
