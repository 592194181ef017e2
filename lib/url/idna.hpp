// Domain to ASCII: UTS #46 ToASCII through ICU with the options browsers use
// (nontransitional, CheckBidi, CheckJoiners; no STD3 rules, no hyphen or DNS length checks).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

// `domain` is UTF-8 (ill-formed bytes count as U+FFFD). An all-ASCII domain is only
// lowercased. IdnaError when ToASCII fails or gives the empty text.
[[nodiscard]] std::expected<std::string, AddressError> domain_to_ascii(std::string_view domain);

}  // namespace vestral::url_internal
