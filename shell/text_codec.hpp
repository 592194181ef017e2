// Small text conversions the request handlers share: UTF-8 stepping, percent-decoding, header
// lookup and JSON that is safe to put inside a script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/backend.hpp"

namespace vestral {

// The code point starting at `at`, which moves past it; absent (and `at` moved by one byte) for a
// byte that does not start a well-formed UTF-8 sequence.
std::optional<char32_t> next_utf8_code_point(std::string_view text, std::size_t& at);

// The text with every ill-formed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first header of that name (ASCII case-insensitive).
const HttpHeader* find_header(std::span<const HttpHeader> headers, std::string_view name);

// Header values are text when every byte is a tab or visible ASCII (or a space).
bool is_header_text(std::string_view value);

// A decimal number of 32 bits, digits only.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// The media type without parameters, lower-cased ("application/json; charset=utf-8" ->
// "application/json").
std::string media_type_essence(std::string_view content_type);

// The text in double quotes with escapes, as debug texts show it.
std::string debug_quoted(std::string_view text);

// JSON text for a script: every non-ASCII character escaped (U+2028 and U+2029 included), so the
// text is one expression whatever the value holds; ill-formed UTF-8 becomes U+FFFD.
std::string script_json(const nlohmann::json& value);

// JSON text for a response body (UTF-8 kept; ill-formed UTF-8 becomes U+FFFD).
std::string body_json(const nlohmann::json& value);

}  // namespace vestral
