// Literal context of the Brotli format: the context id (0..63) of a literal from its two
// preceding bytes, for each of the four context modes a literal block type can have.
#pragma once

#include <array>
#include <cstdint>

namespace vestral::brotli::detail {

enum class ContextMode : std::uint8_t { Lsb6 = 0, Msb6 = 1, Utf8 = 2, Signed = 3 };

// For each mode, 256 entries for the last byte followed by 256 for the one before it; the
// context id is the two entries or'ed together.
inline constexpr std::array<std::uint8_t, 4 * 512> kContextLookup = [] {
  // The last byte's class in UTF-8 mode, for its ASCII half.
  constexpr std::uint8_t kUtf8Last[128] = {
      0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
      8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12, 32, 12, 36, 12,
      44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12,
      12, 48, 52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48,
      52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 24, 12, 28, 12, 12,
      12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60, 60, 56,
      60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0};
  const auto utf8_before = [](unsigned c) -> std::uint8_t {
    if (c >= 0xE0) return 2;        // lead byte of three or four
    if (c >= 0x7F) return 0;        // DEL, continuation bytes, lead byte of two
    if (c >= 0x61 && c <= 0x7A) return 3;   // lowercase
    if ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A)) return 2;  // digit, uppercase
    if (c > 0x20) return 1;         // punctuation
    return 0;                       // space and control
  };
  const auto signed_class = [](unsigned c) -> std::uint8_t {
    if (c == 0) return 0;
    if (c < 16) return 1;
    if (c < 64) return 2;
    if (c < 128) return 3;
    if (c < 192) return 4;
    if (c < 240) return 5;
    if (c < 255) return 6;
    return 7;
  };
  std::array<std::uint8_t, 4 * 512> lookup{};
  for (unsigned c = 0; c < 256; ++c) {
    lookup[0 * 512 + c] = static_cast<std::uint8_t>(c & 0x3F);
    lookup[1 * 512 + c] = static_cast<std::uint8_t>(c >> 2);
    lookup[2 * 512 + c] = c < 128 ? kUtf8Last[c] : static_cast<std::uint8_t>((c < 0xC0 ? 0 : 2) + (c & 1));
    lookup[2 * 512 + 256 + c] = utf8_before(c);
    lookup[3 * 512 + c] = static_cast<std::uint8_t>(signed_class(c) << 3);
    lookup[3 * 512 + 256 + c] = signed_class(c);
  }
  return lookup;
}();

constexpr std::uint8_t context_id(ContextMode mode, std::uint8_t last, std::uint8_t before_last) {
  const unsigned base = static_cast<unsigned>(mode) * 512;
  return static_cast<std::uint8_t>(kContextLookup[base + last] | kContextLookup[base + 256 + before_last]);
}

}  // namespace vestral::brotli::detail
