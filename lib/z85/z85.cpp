// Big-endian 32-bit groups written in base 85, most significant digit first.
#include "lib/z85/z85.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vestral {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Marks bytes outside the alphabet in the lookup table; any value of 85 or more would do, since
// digit values run from 0 to 84.
constexpr std::uint8_t kNotInAlphabet = 0xff;

// Builds at compile time a 256-entry table from a byte to its digit value, the inverse of
// kAlphabet, so that decoding a character takes one lookup.
constexpr std::array<std::uint8_t, 256> make_digit_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr std::array<std::uint8_t, 256> kDigitValues = make_digit_values();

}  // namespace

// Packs each 4 bytes big-endian into one value and writes its five base-85 digits from the last
// position backwards, so the most significant comes first; e.g. bytes 00 00 00 55 (value 85) give
// the digits 0,0,0,1,0.
std::string z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    std::fprintf(stderr, "z85_encode: %zu bytes is not a multiple of 4\n", bytes.size());
    std::abort();
  }
  std::string out(bytes.size() / 4 * 5, '\0');
  for (std::size_t group = 0; group < bytes.size() / 4; ++group) {
    const std::uint8_t* in = bytes.data() + group * 4;
    std::uint32_t value = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                          (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
    for (std::size_t digit = 5; digit-- > 0;) {
      out[group * 5 + digit] = kAlphabet[value % 85];
      value /= 85;
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  // Empty text passes this check and decodes to no bytes.
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 5 * 4);
  for (std::size_t group = 0; group < text.size() / 5; ++group) {
    // Five base-85 digits reach 85^5 - 1, above 2^32 - 1, so sum in 64 bits and reject the rest.
    std::uint64_t value = 0;
    for (std::size_t digit = 0; digit < 5; ++digit) {
      // Casting to unsigned char keeps bytes above 0x7f from indexing the table with a negative
      // value.
      const std::uint8_t d = kDigitValues[static_cast<unsigned char>(text[group * 5 + digit])];
      if (d == kNotInAlphabet) return std::nullopt;
      value = value * 85 + d;
    }
    if (value > 0xffffffffULL) return std::nullopt;
    // Bytes are written big-endian, mirroring z85_encode.
    std::uint8_t* dest = out.data() + group * 4;
    dest[0] = static_cast<std::uint8_t>(value >> 24);
    dest[1] = static_cast<std::uint8_t>(value >> 16);
    dest[2] = static_cast<std::uint8_t>(value >> 8);
    dest[3] = static_cast<std::uint8_t>(value);
  }
  return out;
}

}  // namespace vestral
