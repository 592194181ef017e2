// IPv4 and IPv6 host parsing and serialization, with the URL standard's lenient IPv4 forms
// (hex and octal parts, fewer than four parts) and IPv6 compression and embedded IPv4.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated part (ignoring one trailing empty part) is all digits or
// "0x" and hex digits: such a host must be an IPv4 address or nothing.
bool ends_in_a_number(std::string_view input);

[[nodiscard]] std::expected<std::uint32_t, AddressError> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

// The text between the brackets.
[[nodiscard]] std::expected<Ipv6Address, AddressError> parse_ipv6(std::string_view input);
// Without brackets; the first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace vestral::url_internal
