// Key pairs for hash maps, so that no two maps of a thread hash alike.
#pragma once

#include <cstdint>

namespace vestral {

struct HashSeed {
  std::uint64_t k0;
  std::uint64_t k1;
};

// Per thread: drawn once (16 random bytes), k0 += 1 after each call.
HashSeed new_hash_seed();

}  // namespace vestral
