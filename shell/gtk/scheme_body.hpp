// Reading the body of a scheme request without letting a Blob body crash the process.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vestral::gtk_backend {

// The whole body (empty when there is none), or absent when the engine cannot give it: a body
// that holds a Blob, which WebKit cannot resolve on this side (request: WebKitURISchemeRequest*).
std::optional<std::vector<std::uint8_t>> read_scheme_body(void* request);

}  // namespace vestral::gtk_backend
