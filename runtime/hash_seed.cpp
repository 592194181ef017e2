// Per-thread hash keys: one random draw per thread, then a counter in k0.
#include "runtime/hash_seed.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "runtime/random.hpp"

namespace vestral {

HashSeed new_hash_seed() {
  thread_local std::optional<HashSeed> seed;
  if (!seed) {
    std::array<std::uint8_t, 16> bytes;
    fill_random(bytes);
    HashSeed drawn;
    std::memcpy(&drawn.k0, bytes.data(), sizeof drawn.k0);
    std::memcpy(&drawn.k1, bytes.data() + sizeof drawn.k0, sizeof drawn.k1);
    seed = drawn;
  }
  HashSeed current = *seed;
  seed->k0 += 1;  // unsigned: wraps
  return current;
}

}  // namespace vestral
