// The fuzz targets' bodies, callable without libFuzzer: each fuzz program calls one from its
// LLVMFuzzerTestOneInput, and the regression tests replay the corpora through all of them.
// Each returns 0, or aborts when an input breaks what the target checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vestral::fuzz_targets {

int web_address(const std::uint8_t* data, std::size_t size);
int asset_lookup(const std::uint8_t* data, std::size_t size);
int bridge_request(const std::uint8_t* data, std::size_t size);
int channel_message(const std::uint8_t* data, std::size_t size);

}  // namespace vestral::fuzz_targets
