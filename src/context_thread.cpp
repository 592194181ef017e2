/*
 * Starts a named thread with its own stack size, which builds the application context in place and
 * leaves either the context or the fatal failure in a slot shared with the caller. `launch_thread`
 * hands the thread its own share of the slot. `context_thread_main` fills the slot and drops that
 * share before the thread ends. `wait_for_thread` joins the thread and then takes the outcome, so
 * it must run once for each handle.
 */
#include "src/context_thread.hpp"

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "runtime/fatal.hpp"

namespace vestral {

std::expected<ContextThreadHandle, IoError> launch_thread(ThreadSettings settings, ContextWork work) {
  auto slot = std::make_shared<OutcomeSlot>();
  work.slot = slot;
  // std::function needs a copyable callable; the work is moved in once and run once.
  auto shared_work = std::make_shared<ContextWork>(std::move(work));
  auto started = start_native_thread(std::move(settings), [shared_work]() mutable {
    // The work moves out of the shared holder and the holder is released, so the closure's copy of
    // the pointer keeps nothing alive while the work runs.
    ContextWork owned = std::move(*shared_work);
    shared_work.reset();
    context_thread_main(owned);
  });
  if (!started) return std::unexpected(started.error());
  return ContextThreadHandle{std::move(*started), std::move(slot)};
}

void context_thread_main(ContextWork& work) {
  // Aligned raw storage that `call_context_closure` builds the context into; the context is moved
  // into the outcome and then destroyed here.
  alignas(AppContext) std::byte space[sizeof(AppContext)];
  auto* out = reinterpret_cast<AppContext*>(space);
  ThreadOutcome outcome;
  try {
    call_context_closure(out, std::move(work.table), work.origin);
    outcome.emplace<AppContext>(std::move(*out));
    std::destroy_at(out);
  } catch (FatalUnwind&) {
    outcome.emplace<ThreadFailure>(ThreadFailure{std::current_exception()});
  }
  work.slot->outcome = std::move(outcome);
  // Dropping the thread's share leaves the waiter as the only owner, which `wait_for_thread`
  // checks after joining.
  work.slot.reset();
}

ThreadOutcome wait_for_thread(ContextThreadHandle handle) {
  if (auto joined = join_native_thread(handle.thread); !joined) {
    halt_with_message(std::string("failed to join on thread: ") + joined.error().display_text());
  }
  // A count other than 1 after the join means the thread ended without reaching the reset above.
  if (handle.slot.use_count() != 1) halt_with_message("threads should not terminate unexpectedly");
  // The exchange leaves the slot empty again; an empty outcome here means the work never stored a
  // result.
  ThreadOutcome outcome = std::exchange(handle.slot->outcome, ThreadOutcome{});
  if (std::holds_alternative<std::monostate>(outcome)) {
    halt_with_message("called `value()` on an absent value");
  }
  return outcome;
}

}  // namespace vestral
