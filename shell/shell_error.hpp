// Why the shell could not be built or run: a runtime failure (the event loop could not start) or
// a command group whose one-time setup failed. run() returns one of these; the entry halts with it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vestral {

struct ShellError {
  // A runtime failure, carried as the debug text of the error value that caused it.
  struct Runtime {
    std::string debug;
  };
  // A command group's setup failed.
  struct PluginInitialization {
    std::string name;
    std::string text;
  };
  enum class Kind { Runtime, PluginInitialization };

  std::variant<Runtime, PluginInitialization> value;

  static ShellError runtime(std::string debug) { return ShellError{Runtime{std::move(debug)}}; }
  static ShellError plugin_initialization(std::string name, std::string text) {
    return ShellError{PluginInitialization{std::move(name), std::move(text)}};
  }

  Kind kind() const { return value.index() == 0 ? Kind::Runtime : Kind::PluginInitialization; }

  // Runtime(<debug>) or PluginInitialization("<name>", "<text>") with the texts escaped.
  std::string debug_text() const;
};

}  // namespace vestral
