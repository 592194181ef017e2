// Where each key of a static perfect-hash map goes: the bucket displacements and the entry order
// under which the run-time lookup finds every key with one hash and one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "context/perfect_hash.hpp"

namespace vestral {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<DisplacementPair> displacements;
  // order[slot] is the index, in the caller's key list, of the key stored at that slot.
  std::vector<std::size_t> order;
};

// Tries `first_key`, then further keys derived from it, until every bucket finds a displacement
// pair; absent for duplicate keys, or when a thousand keys in a row fail.
std::optional<PerfectHashLayout> build_perfect_hash_layout(std::span<const std::string_view> keys,
                                                           std::uint64_t first_key);

}  // namespace vestral
