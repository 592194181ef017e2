// Slot selection of the static perfect-hash maps in the asset table. Shared by the run-time lookup
// and the build-time generator, so the generator places every key where the lookup will look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "lib/siphash/siphash.hpp"

namespace vestral {

// (da, db) of one bucket.
using DisplacementPair = std::pair<std::uint32_t, std::uint32_t>;

// g picks the bucket; fa and fb place the key within the entries.
struct PerfectHashParts {
  std::uint32_t g;
  std::uint32_t fa;
  std::uint32_t fb;
};

inline PerfectHashParts perfect_hash_parts(std::uint64_t hash_key, std::string_view key) {
  const SipHash128 hash = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(hash.h1 >> 32), static_cast<std::uint32_t>(hash.h1),
          static_cast<std::uint32_t>(hash.h2)};
}

// All arithmetic wraps at 32 bits.
inline std::uint32_t perfect_hash_index(const PerfectHashParts& parts, DisplacementPair pair,
                                        std::uint32_t entry_count) {
  return (pair.first * parts.fa + pair.second + parts.fb) % entry_count;
}

// The one entry index where `key` can be. A map without displacement pairs holds nothing and is
// answered without hashing.
inline std::optional<std::size_t> perfect_hash_slot(std::uint64_t hash_key,
                                                    std::span<const DisplacementPair> displacements,
                                                    std::size_t entry_count, std::string_view key) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const PerfectHashParts parts = perfect_hash_parts(hash_key, key);
  const DisplacementPair pair = displacements[parts.g % static_cast<std::uint32_t>(displacements.size())];
  return perfect_hash_index(parts, pair, static_cast<std::uint32_t>(entry_count));
}

}  // namespace vestral
