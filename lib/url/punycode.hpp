// Punycode encoding and decoding of one label, for labels longer than ICU's and the system's
// IDNA accept. Linear in the label's length but for a logarithmic factor, whatever its
// code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vestral::url_internal {

// The Punycode of a label given as well-formed UTF-8 (without the "xn--" prefix); absent for
// ill-formed UTF-8.
std::optional<std::string> punycode_encode(std::string_view label);

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The label that Punycode text (without the "xn--" prefix; digits in lower case) stands for, as
// UTF-8; absent when the text is no valid Punycode or stands for no Unicode text.
std::optional<std::string> punycode_decode(std::string_view text);

}  // namespace vestral::url_internal
