// SortedTextMap: byte order of keys and the replace-in-place behaviour.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "context/permissions/sorted_text_map.hpp"

namespace vestral {
namespace {

TEST(SortedTextMap, IteratesInUnsignedByteOrderShorterPrefixFirst) {
  SortedTextMap<int> map;
  // Inserted out of order; bytes above 0x7F must sort after ASCII even where char is signed.
  const std::vector<std::string> inserted = {"core:app", "\xC3\xA9", "core", "a_b", "a-b",
                                             "ab",       "\x7F",     "",     "a",   "\x80"};
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    EXPECT_FALSE(map.add_or_replace(inserted[i], static_cast<int>(i)).has_value());
  }
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "a-b", "a_b", "ab", "core", "core:app",
                                            "\x7F", "\x80", "\xC3\xA9"}));
  EXPECT_EQ(map.size(), inserted.size());
  ASSERT_NE(map.find("a_b"), nullptr);
  EXPECT_EQ(*map.find("a_b"), 3);
  EXPECT_EQ(map.find("a_"), nullptr);
  EXPECT_EQ(map.find("core:"), nullptr);
}

TEST(SortedTextMap, ReplacingKeepsStoredKeyAndReturnsOldValue) {
  SortedTextMap<std::unique_ptr<int>> map;
  const std::string key = "a key long enough to live outside the small buffer";
  EXPECT_FALSE(map.add_or_replace(key, std::make_unique<int>(1)).has_value());
  EXPECT_FALSE(map.add_or_replace("other", std::make_unique<int>(9)).has_value());
  const std::string* stored_key = &map.begin()->first;
  const char* stored_bytes = stored_key->data();

  std::optional<std::unique_ptr<int>> previous = map.add_or_replace(key, std::make_unique<int>(2));
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(**previous, 1);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(&map.begin()->first, stored_key);
  EXPECT_EQ(map.begin()->first.data(), stored_bytes);
  EXPECT_EQ(**map.find(key), 2);
}

TEST(SortedTextMap, StartsEmpty) {
  SortedTextMap<int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_EQ(map.find(""), nullptr);
}

}  // namespace
}  // namespace vestral
