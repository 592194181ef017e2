// Semantic-version parsing: accepted versions with their parts, and rejected texts with the exact
// description each one reports.
#include "lib/semver/semantic_version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace vestral {
namespace {

// Parses a copy in a buffer of exactly the text's size, so a read past the end trips ASan.
std::expected<SemanticVersion, VersionError> parse_exact(std::string_view text) {
  // For an empty text this is a zero-length block, the copy does nothing and the view has size 0.
  auto buffer = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), buffer.get());
  return parse_semantic_version(std::string_view(buffer.get(), text.size()));
}

// The expected value is compared whole with operator==, so every part must match, not just the
// numbers.
struct ValidCase {
  std::string_view text;
  SemanticVersion expected;
};

TEST(SemanticVersion, AcceptsVersionsAndSplitsTheirParts) {
  // The expected parts are major, minor and patch, then pre-release and build metadata without
  // their '-' and '+'. So "1.0.0-alpha.1+build.5" splits into "alpha.1" and "build.5". The last
  // case is 2^64-1 in all three places, the largest value that fits.
  const ValidCase cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1+build.5", {1, 0, 0, "alpha.1", "build.5"}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0+001.0-x", {1, 0, 0, "", "001.0-x"}},
      {"1.0.0-rc.1+build.1-2", {1, 0, 0, "rc.1", "build.1-2"}},
      {"18446744073709551615.18446744073709551615.18446744073709551615",
       {18446744073709551615ULL, 18446744073709551615ULL, 18446744073709551615ULL, "", ""}},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_exact(c.text);
    // ASSERT ends the test at the first refused text, since *parsed below would need a value; the
    // streamed description says why it was refused.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description;
    EXPECT_EQ(*parsed, c.expected);
  }
}

struct InvalidCase {
  std::string_view text;
  std::string_view description;
};

TEST(SemanticVersion, RejectsMalformedTextsWithADescription) {
  // Each number reports its own position. "while parsing" marks a bad or missing first character,
  // "after" a bad character following the number. 18446744073709551616 is 2^64, one past the
  // largest. Unprintable single bytes (\n, \xff, \0) are shown escaped, while the two-byte é is
  // quoted as it stands. The last case gives string_view a length so the NUL is part of the input.
  const InvalidCase cases[] = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input while parsing major version number"},
      {"0.1", "unexpected end of input while parsing minor version number"},
      {"0.1.", "unexpected end of input while parsing patch version number"},
      {"0.1.0x", "unexpected character 'x' after patch version number"},
      {"0.1.0 ", "unexpected character ' ' after patch version number"},
      {"0.1.0.1", "unexpected character '.' after patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"1.2,3", "unexpected character ',' after minor version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1..3", "unexpected character '.' while parsing minor version number"},
      {"1.2.-3", "unexpected character '-' while parsing patch version number"},
      {"01.1.0", "invalid leading zero in major version number"},
      {"1.01.0", "invalid leading zero in minor version number"},
      {"1.1.00", "invalid leading zero in patch version number"},
      {"18446744073709551616.0.0", "major version number does not fit in 64 bits"},
      {"0.99999999999999999999.0", "minor version number does not fit in 64 bits"},
      {"0.0.18446744073709551620", "patch version number does not fit in 64 bits"},
      {"1.0.0-", "empty identifier in pre-release version"},
      {"1.0.0-a..b", "empty identifier in pre-release version"},
      {"1.0.0-a.", "empty identifier in pre-release version"},
      {"1.0.0-+b", "empty identifier in pre-release version"},
      {"1.0.0-01", "invalid leading zero in numeric identifier of pre-release version"},
      {"1.0.0-a.00", "invalid leading zero in numeric identifier of pre-release version"},
      {"1.0.0-a_b", "unexpected character '_' in pre-release version"},
      {"1.0.0-\xc3\xa9", "unexpected character '\xc3\xa9' in pre-release version"},
      {"1.0.0+", "empty identifier in build metadata"},
      {"1.0.0+a..b", "empty identifier in build metadata"},
      {"1.0.0+a+b", "unexpected character '+' in build metadata"},
      {"1.0.0+a b", "unexpected character ' ' in build metadata"},
      {"1.2.3\n", "unexpected character '\\n' after patch version number"},
      {"1.2.3\xff", "unexpected character '\\xff' after patch version number"},
      {std::string_view("1.2.3\0", 6), "unexpected character '\\0' after patch version number"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_exact(c.text);
    // ASSERT stops here, so error() below is never read from a parsed value.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().description, c.description);
  }
}

TEST(SemanticVersion, DebugTextQuotesAndEscapesTheDescription) {
  EXPECT_EQ(parse_exact("0.1").error().debug_text(),
            "Error(\"unexpected end of input while parsing minor version number\")");
  EXPECT_EQ(VersionError{"say \"hi\" \\ bye"}.debug_text(), "Error(\"say \\\"hi\\\" \\\\ bye\")");
  // The input ends in one backslash. The description already shows it as '\\', and debug_text
  // doubles each of those two, giving four.
  EXPECT_EQ(parse_exact("1.2.3\\").error().debug_text(),
            "Error(\"unexpected character '\\\\\\\\' after patch version number\")");
}

}  // namespace
}  // namespace vestral
