// Debug texts of the shell's error values.
#include "shell/shell_error.hpp"

#include "runtime/debug_quote.hpp"

namespace vestral {

std::string ShellError::debug_text() const {
  if (const auto* runtime = std::get_if<Runtime>(&value)) return "Runtime(" + runtime->debug + ")";
  const auto& init = std::get<PluginInitialization>(value);
  std::string text = "PluginInitialization(";
  append_debug_quoted(text, init.name);
  text += ", ";
  append_debug_quoted(text, init.text);
  text += ")";
  return text;
}

}  // namespace vestral
