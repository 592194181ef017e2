/*
 * Builds the application context from the embedded asset table on a thread with an 8 MiB stack,
 * and waits for it. The built context is returned; otherwise the process writes one line and ends
 * with status 101.
 */
#include "src/entry.hpp"

#include <variant>

#include "context/assets.hpp"
#include "src/context_thread.hpp"

namespace vestral {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

AppContext context(std::source_location where) {
  ThreadSettings settings{std::string("app context creation"), kContextStackSize};
  // The slot starts null; `launch_thread` gives the work its share.
  ContextWork work{embedded_asset_table(), where, nullptr};
  auto handle = launch_thread(std::move(settings), std::move(work));
  if (!handle) halt_with_message("unable to create thread with 8MiB stack", handle.error(), where);
  ThreadOutcome outcome = wait_for_thread(std::move(*handle));
  if (auto* built = std::get_if<AppContext>(&outcome)) return std::move(*built);
  write_error_line("the generated application context failed during creation\n");
  end_process(101);
}

}  // namespace vestral
