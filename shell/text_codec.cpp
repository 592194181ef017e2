// Text conversions shared by the bridge, the message channel and the asset scheme.
#include "shell/text_codec.hpp"

#include <charconv>

#include "runtime/debug_quote.hpp"

namespace vestral {

// Requires at < text.size(). E.g. E2 82 AC: code starts at 2, becomes 0x82, then 0x20ac, which is
// at least 0x800, so U+20AC is returned and at moves by 3.
std::optional<char32_t> next_utf8_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, code = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return std::nullopt;
  }
  // A sequence cut short by the end of the text fails without reading past it.
  if (text.size() - at < length) {
    ++at;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xc0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3f);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and surrogate
  // halves.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return code;
}

// Each failure advances one byte and adds one U+FFFD: a trailing E2 82 becomes two replacement
// characters, since the lead fails as truncated and 82 then fails as a lead.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (next_utf8_code_point(bytes, i)) {
      out.append(bytes.substr(start, i - start));
    } else {
      out += "\xef\xbf\xbd";
    }
  }
  return out;
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Returns the first match in list order, or nullptr when no header has that name.
const HttpHeader* find_header(std::span<const HttpHeader> headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (equal_ignoring_ascii_case(header.name, name)) return &header;
  }
  return nullptr;
}

// An empty value counts as text.
bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// The digit check rejects signs and spaces before parsing; from_chars then reports "4294967296" as
// out of range, which gives absent.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string media_type_essence(std::string_view content_type) {
  // With no semicolon, find returns npos and substr keeps the whole text; spaces and tabs are then
  // trimmed from both ends.
  const std::size_t semicolon = content_type.find(';');
  std::string_view essence = content_type.substr(0, semicolon);
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  std::string out(essence);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

std::string script_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string body_json(const nlohmann::json& value) {
  // Same as script_json with ensure_ascii off, so UTF-8 passes through unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vestral
