// The classic hash-and-displace construction: keys fall into buckets of about five, and the
// largest buckets pick their (da, db) first, by plain search, while the entries are still empty.
#include "tools/pack_assets/phf_layout.hpp"

#include <algorithm>
#include <numeric>

namespace vestral {
namespace {

// Builds a static perfect-hash layout by hash-and-displace. build_perfect_hash_layout rejects
// duplicate keys, then hands try_hash_key a sequence of hash keys. For each hash key, try_hash_key
// hashes every key once, groups the keys into buckets by g, and places the buckets largest first,
// searching (da, db) pairs until all of a bucket's members land in distinct free slots. The first
// hash key under which every bucket fits is returned.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kKeyAttempts = 1000;

std::uint64_t next_hash_key(std::uint64_t key) {
  // A linear congruential step, so the same first_key always yields the same sequence of hash keys
  // and the same layout.
  return key * 6364136223846793005ULL + 1442695040888963407ULL;
}

std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string_view> keys, std::uint64_t hash_key) {
  const auto entry_count = static_cast<std::uint32_t>(keys.size());
  // Ceiling division: for example, 12 keys give (12 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<PerfectHashParts> parts;
  parts.reserve(keys.size());
  for (const std::string_view key : keys) parts.push_back(perfect_hash_parts(hash_key, key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[parts[i].g % static_cast<std::uint32_t>(bucket_count)].push_back(i);
  }
  std::vector<std::size_t> bucket_order(bucket_count);
  std::iota(bucket_order.begin(), bucket_order.end(), std::size_t{0});
  // Stable, so equal-sized buckets keep index order and the result stays deterministic; big
  // buckets go first while most slots are still free.
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  PerfectHashLayout layout{hash_key, std::vector<DisplacementPair>(bucket_count, {0, 0}),
                           std::vector<std::size_t>(keys.size(), kFree)};
  // try_mark[slot] == attempt: the slot is taken by the pair being tried.
  std::vector<std::uint64_t> try_mark(keys.size(), 0);
  // Bumping attempt for each pair means try_mark never needs clearing, and since the first attempt
  // is 1, the zero-filled marks never match.
  std::uint64_t attempt = 0;
  std::vector<std::uint32_t> slots;

  for (const std::size_t bucket : bucket_order) {
    const std::vector<std::size_t>& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t da = 0; da < entry_count && !placed; ++da) {
      for (std::uint32_t db = 0; db < entry_count && !placed; ++db) {
        ++attempt;
        slots.clear();
        bool fits = true;
        for (const std::size_t member : members) {
          const std::uint32_t slot = perfect_hash_index(parts[member], {da, db}, entry_count);
          // A clash is either a slot taken by an earlier bucket or one already claimed by another
          // member under this same pair.
          if (layout.order[slot] != kFree || try_mark[slot] == attempt) {
            fits = false;
            break;
          }
          try_mark[slot] = attempt;
          slots.push_back(slot);
        }
        if (!fits) continue;
        layout.displacements[bucket] = {da, db};
        for (std::size_t i = 0; i < members.size(); ++i) layout.order[slots[i]] = members[i];
        placed = true;
      }
    }
    // None of the entry_count squared pairs fit, so this whole hash key is abandoned.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::optional<PerfectHashLayout> build_perfect_hash_layout(std::span<const std::string_view> keys,
                                                           std::uint64_t first_key) {
  if (keys.empty()) return PerfectHashLayout{first_key, {}, {}};
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are rejected on a sorted copy, leaving the caller's order, which order indexes
  // into, untouched.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  std::uint64_t hash_key = first_key;
  for (int i = 0; i < kKeyAttempts; ++i) {
    if (auto layout = try_hash_key(keys, hash_key)) return layout;
    hash_key = next_hash_key(hash_key);
  }
  return std::nullopt;
}

}  // namespace vestral
