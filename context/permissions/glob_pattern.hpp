// Glob patterns for the labels and page addresses that a grant applies to.
// "*" matches any run of characters (none included), "?" exactly one UTF-8
// character, every other byte itself. There is no escape: grants name
// labels and addresses, which do not contain either wildcard.
#pragma once

#include <string_view>

namespace vestral {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace vestral
