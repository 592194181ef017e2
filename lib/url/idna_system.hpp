// The system's half of domain_to_ascii (idna_common.cpp): ToASCII of a domain that holds
// non-ASCII bytes, through ICU (idna.cpp) or Windows' IdnToAscii (idna_win32.cpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

// `domain` is UTF-8 with at least one byte of 0x80 or above. IdnaError when ToASCII fails or
// gives the empty text.
[[nodiscard]] std::expected<std::string, AddressError> non_ascii_domain_to_ascii(std::string_view domain);

}  // namespace vestral::url_internal
