// The bounded JSON reader: the depth limit (also inside parts that are never built), the parts
// of a document it builds, and documents far deeper than any stack would take.
#include <gtest/gtest.h>

#include <string>

#include "shell/bounded_json.hpp"

namespace vestral {
namespace {

std::string nested(std::size_t depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

TEST(BoundedJson, DepthLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<JsonReadError> error;
  };
  const Case cases[] = {
      {"at the limit", nested(kMaxJsonDepth, "1"), std::nullopt},
      {"one more", nested(kMaxJsonDepth + 1), JsonReadError::TooDeep},
      {"objects count too", std::string(kMaxJsonDepth, '[') + "{\"a\":1}" + std::string(kMaxJsonDepth, ']'),
       JsonReadError::TooDeep},
      {"far deeper than a stack", nested(1'000'000), JsonReadError::TooDeep},
      {"deep but unclosed", std::string(1'000'000, '['), JsonReadError::TooDeep},
      {"brackets inside a string", "[\"" + std::string(5000, '[') + "\"]", std::nullopt},
      {"invalid", "[1,", JsonReadError::Invalid},
      {"trailing text", "[] x", JsonReadError::Invalid},
      {"lone surrogate escape", "\"\\ud83d\"", JsonReadError::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::expected<nlohmann::json, JsonReadError> read = read_bounded_json(c.text);
    if (c.error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.error);
    } else {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->dump(), nlohmann::json::parse(c.text).dump());
    }
  }
  // The limit is the caller's to choose.
  EXPECT_TRUE(read_bounded_json("[[1]]", JsonReadOptions{JsonPart::Whole, "", 2}).has_value());
  EXPECT_EQ(read_bounded_json("[[[1]]]", JsonReadOptions{JsonPart::Whole, "", 2}).error(), JsonReadError::TooDeep);
}

TEST(BoundedJson, Parts) {
  const std::string text =
      R"({"cmd":"x","payload":{"deep":[[1]],"k":"v"},"options":{"payload":"nested, kept"},"payload":[2],"n":null})";
  const auto without = read_bounded_json(text, JsonReadOptions{JsonPart::WithoutMember, "payload"});
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(*without, nlohmann::json::parse(R"({"cmd":"x","options":{"payload":"nested, kept"},"n":null})"));

  // A repeated name keeps its last value, as the whole document would.
  const auto only = read_bounded_json(text, JsonReadOptions{JsonPart::OnlyMember, "payload"});
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(*only, nlohmann::json::parse("[2]"));
  EXPECT_EQ(*read_bounded_json(R"({"payload":"text"})", JsonReadOptions{JsonPart::OnlyMember, "payload"}), "text");

  for (const char* absent : {R"({"cmd":"x"})", "[{\"payload\":1}]", "5"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(*read_bounded_json(absent, JsonReadOptions{JsonPart::OnlyMember, "payload"}), nullptr);
  }

  // A part that is never built is still read whole: too deep or broken there fails the document.
  const std::string deep_payload = R"({"cmd":"x","payload":)" + nested(200'000) + "}";
  EXPECT_EQ(read_bounded_json(deep_payload, JsonReadOptions{JsonPart::WithoutMember, "payload"}).error(),
            JsonReadError::TooDeep);
  EXPECT_EQ(read_bounded_json(R"({"cmd":"x","payload":[1,}")", JsonReadOptions{JsonPart::WithoutMember, "payload"})
                .error(),
            JsonReadError::Invalid);
}

}  // namespace
}  // namespace vestral
