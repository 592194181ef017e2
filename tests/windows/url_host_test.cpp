// The Windows half of the URL parser's domain to ASCII (IdnToAscii), on hosts beyond DNS's
// lengths, which the URL Standard does not limit: long labels and very many labels.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib/url/host.hpp"

namespace vestral {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(UrlHost, LabelsAndDomainsLongerThanDnsAllowsConvert) {
  struct Case {
    std::string host;
    std::string expected;
  };
  // Each Punycode delta after the first is 0, written "a".
  const Case cases[] = {
      {"\xc3\xa9.example", "xn--9ca.example"},
      {repeated("\xc3\xa9", 57), "xn--9ca" + repeated("a", 56)},  // 63 characters: within DNS's limit
      {repeated("\xc3\xa9", 58), "xn--9ca" + repeated("a", 57)},
      {"www." + repeated("\xc3\x89", 5000) + ".example", "www.xn--9ca" + repeated("a", 4999) + ".example"},
      {repeated("\xc3\xa9.", 100000) + "example", repeated("xn--9ca.", 100000) + "example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.substr(0, 40));
    const auto host = url_internal::parse_host(c.host, true);
    ASSERT_TRUE(host.has_value()) << address_error_name(host.error());
    EXPECT_EQ(*host, c.expected);
  }
}

TEST(UrlHost, LongLabelsAreStillChecked) {
  // U+FFFD (what ill-formed UTF-8 reads as) is disallowed in a host, however long the label; a
  // long "xn--" label must be Punycode of text the mapping leaves alone.
  const std::string ace = "xn--9ca" + repeated("a", 1199);
  EXPECT_EQ(url_internal::parse_host(ace + ".\xc3\xa9", true), ace + ".xn--9ca");
  for (const std::string& bad :
       {std::string("a\xff"), repeated("\xc3\xa9", 1200) + "\xff", "xn--" + repeated("9", 1200) + ".\xc3\xa9",
        "xn--" + repeated("a", 1200) + "-.\xc3\xa9"}) {
    EXPECT_EQ(url_internal::parse_host(bad, true), std::unexpected(AddressError::IdnaError)) << bad.substr(0, 12);
  }
}

}  // namespace
}  // namespace vestral
