// The generator's displacement search: whatever the number of keys, the run-time lookup must find
// each key in the slot the layout gave it.
#include "tools/pack_assets/phf_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/assets.hpp"

namespace vestral {
namespace {

constexpr std::uint64_t kHashKey = 0xe207de9eb6020399ULL;

// With a single key the layout holds one displacement pair, (0, 0), and the order list puts key 0
// in slot 0.
TEST(PerfectHashLayout, OneKeyTakesTheZeroPair) {
  const std::string_view keys[] = {"/index.html"};
  const auto layout = build_perfect_hash_layout(keys, kHashKey);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->hash_key, kHashKey);
  EXPECT_EQ(layout->displacements, std::vector<DisplacementPair>{DisplacementPair(0, 0)});
  EXPECT_EQ(layout->order, std::vector<std::size_t>{0});
}

TEST(PerfectHashLayout, LookupFindsEveryKey) {
  // The counts include zero and sizes on both sides of multiples of five, because the layout is
  // expected to hold one displacement pair per group of up to five keys: 11 keys give (11 + 4) / 5
  // = 3 pairs, and 0 keys give none.
  for (const std::size_t count : {0u, 2u, 5u, 6u, 11u, 100u, 1000u, 3000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back("/assets/file-" + std::to_string(i) + ".js");
    const std::vector<std::string_view> keys(names.begin(), names.end());
    const auto layout = build_perfect_hash_layout(keys, kHashKey);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(layout->order.size(), count);
    EXPECT_EQ(layout->displacements.size(), (count + 4) / 5);

    std::vector<AssetEntry> entries;
    // order lists the key index for each slot, so the entries are built in slot order, which is
    // the order the map's lookup expects.
    for (const std::size_t index : layout->order) entries.push_back({keys[index], {}});
    const AssetMap map{layout->hash_key, layout->displacements, entries};
    for (const std::string_view key : keys) {
      const AssetEntry* found = map.find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->key, key);
    }
    // A name that is not in the key set must miss, rather than match whatever key sits in the slot
    // it hashes to.
    EXPECT_EQ(map.find("/assets/file-x.js"), nullptr);
  }
}

// A repeated key cannot be given two distinct slots, so the build returns an empty optional
// instead of a layout.
TEST(PerfectHashLayout, DuplicateKeysHaveNoLayout) {
  const std::string_view keys[] = {"/a", "/b", "/a"};
  EXPECT_FALSE(build_perfect_hash_layout(keys, kHashKey).has_value());
}

}  // namespace
}  // namespace vestral
