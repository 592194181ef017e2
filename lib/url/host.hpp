// The host parser: "[...]" as IPv6, an opaque host for non-special schemes, otherwise a domain
// (percent-decoded, through domain to ASCII) that may turn out to be an IPv4 address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

// The serialized host. `input` is the raw text between the authority's '@' and port.
[[nodiscard]] std::expected<std::string, AddressError> parse_host(std::string_view input, bool is_special);

}  // namespace vestral::url_internal
