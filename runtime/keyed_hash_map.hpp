// Hash maps keyed per map: SipHash-1-3 under a key pair from new_hash_seed, so no two maps of a
// thread hash alike and a page cannot aim collisions at a table it can fill.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/siphash/siphash.hpp"
#include "runtime/hash_seed.hpp"

namespace vestral {

struct KeyedHash {
  using is_transparent = void;
  HashSeed seed;
  std::size_t operator()(std::string_view key) const {
    return static_cast<std::size_t>(siphash13_64(seed.k0, seed.k1, key));
  }
};

template <class V>
using KeyedHashMap = std::unordered_map<std::string, V, KeyedHash, std::equal_to<>>;

template <class V>
KeyedHashMap<V> make_keyed_hash_map() {
  return KeyedHashMap<V>(0, KeyedHash{new_hash_seed()});
}

template <class V>
HashSeed seed_of(const KeyedHashMap<V>& map) {
  return map.hash_function().seed;
}

}  // namespace vestral
