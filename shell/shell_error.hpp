// Why the shell could not be built or run: a runtime failure (the event loop could not start) or
// a command group whose one-time setup failed. run() returns one of these; the entry halts with it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vestral {

// Why the event loop could not be had.
struct RuntimeCause {
  enum class Kind {
    EventLoopOffFirstThread,  // asked for on another thread than the process's first
    GtkInit,                  // the toolkit could not start (no display)
    Os,                       // a system call failed; the text is the system error's display text
  };
  Kind kind;
  std::string text;

  static RuntimeCause off_first_thread() {
    return {Kind::EventLoopOffFirstThread, "the event loop can only be created on the process's first thread"};
  }

  // The kind's name and the text in double quotes, escaped: GtkInit("cannot open the display").
  std::string debug_text() const;
};

struct ShellError {
  struct Runtime {
    RuntimeCause cause;
  };
  // A command group's setup failed.
  struct PluginInitialization {
    std::string name;
    std::string text;
  };
  enum class Kind { Runtime, PluginInitialization };

  std::variant<Runtime, PluginInitialization> value;

  static ShellError runtime(RuntimeCause cause) { return ShellError{Runtime{std::move(cause)}}; }
  static ShellError plugin_initialization(std::string name, std::string text) {
    return ShellError{PluginInitialization{std::move(name), std::move(text)}};
  }

  Kind kind() const { return value.index() == 0 ? Kind::Runtime : Kind::PluginInitialization; }

  // Runtime(<cause>) or PluginInitialization("<name>", "<text>") with the texts escaped.
  std::string debug_text() const;
};

}  // namespace vestral
