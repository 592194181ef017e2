// Bytes from the system's random source.
#pragma once

#include <cstdint>
#include <span>

namespace vestral {

// Fills out completely (getrandom / ProcessPrng); a failure of the source is fatal.
void fill_random(std::span<std::uint8_t> out);

}  // namespace vestral
