// The entry's three steps as expressions, so that src/main.cpp reads as the start-up sequence and
// its report positions name the two checks there.
#pragma once

#include <source_location>
#include <string_view>

#include "context/app_context.hpp"
#include "runtime/fatal.hpp"
#include "runtime/start.hpp"
#include "shell/shell_builder.hpp"

namespace vestral {

struct ShellFailure {
  ShellError error;
  [[noreturn]] void or_halt(std::string_view message,
                            std::source_location where = std::source_location::current()) {
    halt_with_message(message, error, where);
  }
};

struct Launch {
  ShellBuilder builder;
  // Returns only when building the shell failed.
  ShellFailure run(AppContext context) && { return {std::move(builder).run(std::move(context))}; }
};

inline Launch launch() { return Launch{ShellBuilder::with_defaults()}; }

// Builds the application context on its own 8 MiB thread and waits for it. A failed build has
// already been reported by that thread; the process then ends with 101.
AppContext context(std::source_location where = std::source_location::current());

// The program's start-up, in src/main.cpp.
void start();

}  // namespace vestral
