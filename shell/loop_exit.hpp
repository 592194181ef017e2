// How a backend's event loop ends, the same for every backend: the exit status the shell asked
// for, or an error that left a toolkit callback. Such an error must not unwind through the
// toolkit's C frames, so it is kept here and raised again once the loop has returned.
#pragma once

#include <exception>
#include <optional>

namespace vestral {

class ShellCore;

class LoopExit {
 public:
  // leave_loop makes the backend's loop return at its next turn; it may be called when the loop
  // is not running.
  explicit LoopExit(void (*leave_loop)()) : leave_loop_(leave_loop) {}

  // Runs the body of a toolkit callback. Any exception (a fatal error's unwind above all) is
  // carried out of the loop instead of passing into the toolkit. Once one is carried, later
  // callbacks do nothing: the process is on its way out. Before the loop has a core, neither.
  template <class Body>
  void run_callback(const ShellCore* core, Body&& body) noexcept {
    if (failure_ || core == nullptr) return;
    try {
      body();
    } catch (...) {
      carry(std::current_exception());
    }
  }

  // Keeps the first error only, and leaves the loop.
  void carry(std::exception_ptr failure) noexcept;
  // Leaves the loop with this status.
  void request(int status);
  // True once the loop has a reason to end.
  bool ending() const { return failure_ || status_; }

  // Once the loop has returned: raises a carried error again; else runs the shell's exit
  // clean-up and ends the process with the status asked for (0 when none was).
  [[noreturn]] void finish(ShellCore& core);

 private:
  void (*leave_loop_)();
  std::exception_ptr failure_;
  std::optional<int> status_;
};

}  // namespace vestral
