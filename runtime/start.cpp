// The first thread's start: the runtime takes the failure that leaves entry.
#include "runtime/start.hpp"

#include "runtime/fatal.hpp"
#include "runtime/platform.hpp"

namespace vestral {

int run_main_thread(void (*entry)()) {
  detail::platform::prepare_main_thread();
  try {
    entry();
  } catch (const FatalUnwind&) {
    // The report has been written where the failure was raised.
    return 101;
  }
  return 0;
}

}  // namespace vestral
