// SipHash as its authors define it: little-endian words, the length in the top byte of the
// last block; the 128-bit form folds 0xee into v1 at the start and into v2 for the first
// half, then 0xdd into v1 for the second half.
#include "lib/siphash/siphash.hpp"

#include <bit>

namespace vestral {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

template <int C>
State absorb(std::uint64_t k0, std::uint64_t k1, std::string_view bytes, bool wide) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t full = bytes.size() / 8 * 8;
  auto compress = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < C; ++i) s.round();
    s.v0 ^= m;
  };
  for (std::size_t i = 0; i < full; i += 8) compress(load_le(p + i, 8));
  compress(load_le(p + full, bytes.size() - full) | (std::uint64_t{bytes.size() & 0xff} << 56));
  return s;
}

template <int D>
std::uint64_t finish(State& s, std::uint64_t marker) {
  s.v2 ^= marker;
  for (int i = 0; i < D; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

template <int C, int D>
std::uint64_t siphash_64(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  State s = absorb<C>(k0, k1, bytes, false);
  return finish<D>(s, 0xff);
}

template <int C, int D>
SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  State s = absorb<C>(k0, k1, bytes, true);
  const std::uint64_t h1 = finish<D>(s, 0xee);
  s.v1 ^= 0xdd;
  const std::uint64_t h2 = finish<D>(s, 0);
  return {h1, h2};
}

template std::uint64_t siphash_64<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template std::uint64_t siphash_64<2, 4>(std::uint64_t, std::uint64_t, std::string_view);
template SipHash128 siphash_128<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template SipHash128 siphash_128<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

}  // namespace vestral
