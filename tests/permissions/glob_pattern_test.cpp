// Glob matching of labels and page addresses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/glob_pattern.hpp"

namespace vestral {
namespace {

TEST(GlobPattern, Cases) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  constexpr Case kCases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "x", true},
      {"side-*", "side-", true},
      {"side-*", "side-left", true},
      {"side-*", "sid", false},
      {"*-panel", "left-panel", true},
      {"*-panel", "left-panel2", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*bc", "abcbc", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"w?n", "win", true},
      {"?", "\xC3\xA9", true},        // one character of two bytes
      {"??", "\xC3\xA9", false},
      {"*?", "\xC3\xA9", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"https://*.example.com/*", "https://app.example.com/page?x=1", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://halvercove.com/*", "https://halvercove.com.evil.test/", false},
      {"https://halvercove.com/*", "http://halvercove.com/", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    // Exactly sized copies so the sanitizers catch any read past either end.
    const std::vector<char> pattern(c.pattern.begin(), c.pattern.end());
    const std::vector<char> text(c.text.begin(), c.text.end());
    EXPECT_EQ(glob_matches(std::string_view(pattern.data(), pattern.size()),
                           std::string_view(text.data(), text.size())),
              c.matches);
  }
}

}  // namespace
}  // namespace vestral
