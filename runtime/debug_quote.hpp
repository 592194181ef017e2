// Text in double quotes as a debug text shows it: quote, backslash and control
// characters escaped, so that the value reads back unambiguously.
#pragma once

#include <string>
#include <string_view>

namespace vestral {

void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace vestral
