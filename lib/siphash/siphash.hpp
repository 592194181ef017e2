// SipHash with its 64- and 128-bit outputs. The 1-3 variant keys every hash map of the
// configuration and the shell, and indexes the embedded asset table.
#pragma once

#include <cstdint>
#include <string_view>

namespace vestral {

struct SipHash128 {
  std::uint64_t h1;
  std::uint64_t h2;
};

// C compression rounds, D finalization rounds.
template <int C, int D>
std::uint64_t siphash_64(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
template <int C, int D>
SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

inline std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash_64<1, 3>(k0, k1, bytes);
}
inline SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash_128<1, 3>(k0, k1, bytes);
}

}  // namespace vestral
