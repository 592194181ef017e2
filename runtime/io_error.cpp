// The texts of a system error; the system half supplies kind and message.
#include "runtime/io_error.hpp"

#include <charconv>

#include "runtime/debug_quote.hpp"
#include "runtime/platform.hpp"

namespace vestral {
namespace {

// The system text with trailing spaces and the characters tab through carriage return cut off, so
// a message ending in a newline fits the one-line reports.
std::string_view trimmed_message(int code, std::span<char> buffer) {
  std::string_view text = detail::platform::error_message(code, buffer);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
    text.remove_suffix(1);
  }
  return text;
}

// An int needs at most eleven characters (sign and ten digits), so sixteen always suffice and
// to_chars cannot fail here.
void append_int(std::string& out, int value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

IoError IoError::last_os_error() { return IoError{detail::platform::last_error_code()}; }

std::string_view IoError::kind_name() const { return detail::platform::error_kind_name(code); }

std::string IoError::debug_text() const {
  // Lives until the return, since the trimmed text may point into it.
  char buffer[256];
  std::string out = "Os { code: ";
  append_int(out, code);
  out += ", kind: ";
  out += kind_name();
  out += ", message: ";
  append_debug_quoted(out, trimmed_message(code, buffer));
  out += " }";
  return out;
}

std::string IoError::display_text() const {
  char buffer[256];
  std::string out(trimmed_message(code, buffer));
  out += " (os error ";
  append_int(out, code);
  out += ')';
  return out;
}

}  // namespace vestral
