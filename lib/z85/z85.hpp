// Z85, ZeroMQ's printable encoding of binary data: every 4 bytes become 5 characters. The shell
// writes its bridge key (16 bytes) into page scripts this way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vestral {

// The size must be a multiple of 4; anything else is a programming error and aborts.
[[nodiscard]] std::string z85_encode(std::span<const std::uint8_t> bytes);

// Absent when the length is not a multiple of 5, a character is outside the alphabet, or a group
// stands for a value above 32 bits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace vestral
