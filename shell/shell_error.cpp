// Debug texts of the shell's error values.
#include "shell/shell_error.hpp"

#include <string_view>

#include "runtime/debug_quote.hpp"

namespace vestral {

namespace {

// Maps each Kind to its enumerator's spelling; the "Unknown" fallback covers a value outside the
// three enumerators, which a cast can produce.
std::string_view kind_name(RuntimeCause::Kind kind) {
  switch (kind) {
    case RuntimeCause::Kind::EventLoopOffFirstThread: return "EventLoopOffFirstThread";
    case RuntimeCause::Kind::GtkInit: return "GtkInit";
    case RuntimeCause::Kind::Os: return "Os";
  }
  return "Unknown";
}

}  // namespace

std::string RuntimeCause::debug_text() const {
  std::string debug(kind_name(kind));
  debug += '(';
  append_debug_quoted(debug, text);
  debug += ')';
  return debug;
}

std::string ShellError::debug_text() const {
  // A Runtime value nests its cause's own debug text, giving e.g. Runtime(GtkInit("cannot open the
  // display")); any other value is read as PluginInitialization, the variant's second alternative.
  if (const auto* runtime = std::get_if<Runtime>(&value)) return "Runtime(" + runtime->cause.debug_text() + ")";
  const auto& init = std::get<PluginInitialization>(value);
  std::string text = "PluginInitialization(";
  append_debug_quoted(text, init.name);
  text += ", ";
  append_debug_quoted(text, init.text);
  text += ")";
  return text;
}

}  // namespace vestral
