// ICU's half of domain to ASCII, with the size of the runs of labels it hands to ICU at once
// open to the tests (idna.cpp says why there are runs).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

// non_ascii_domain_to_ascii with runs of at most run_bytes bytes (a longer label is a run of its
// own); any run size gives the same result.
std::expected<std::string, AddressError> domain_to_ascii_in_runs(std::string_view domain, std::size_t run_bytes);

}  // namespace vestral::url_internal
