// The start address's parts, the error each kind of bad address gives, and the parts that the
// JS-shaped vectors cannot tell apart (an absent query against an empty one, and so on).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/url/web_address.hpp"

namespace vestral {
namespace {

TEST(WebAddress, StartAddressKeepsItsTextAndParts) {
  constexpr std::string_view kStart = "https://halvercove.com/vestral/";
  const auto address = parse_web_address({}, kStart);
  ASSERT_TRUE(address.has_value()) << address_error_name(address.error());
  EXPECT_EQ(address->text(), kStart);
  EXPECT_EQ(address->scheme(), "https");
  EXPECT_EQ(address->username(), "");
  EXPECT_EQ(address->password(), "");
  EXPECT_EQ(address->host(), "halvercove.com");
  EXPECT_EQ(address->port(), std::nullopt);
  EXPECT_EQ(address->path(), "/vestral/");
  EXPECT_EQ(address->query(), std::nullopt);
  EXPECT_EQ(address->fragment(), std::nullopt);
  EXPECT_TRUE(address->is_special());
  EXPECT_EQ(address->origin(), "https://halvercove.com");
}

TEST(WebAddress, ErrorNames) {
  struct Case {
    AddressError error;
    std::string_view name;
  };
  constexpr Case kCases[] = {
      {AddressError::EmptyHost, "EmptyHost"},
      {AddressError::IdnaError, "IdnaError"},
      {AddressError::InvalidPort, "InvalidPort"},
      {AddressError::InvalidIpv4Address, "InvalidIpv4Address"},
      {AddressError::InvalidIpv6Address, "InvalidIpv6Address"},
      {AddressError::InvalidDomainCharacter, "InvalidDomainCharacter"},
      {AddressError::RelativeUrlWithoutBase, "RelativeUrlWithoutBase"},
      {AddressError::RelativeUrlWithCannotBeABaseBase, "RelativeUrlWithCannotBeABaseBase"},
      {AddressError::SetHostOnCannotBeABaseUrl, "SetHostOnCannotBeABaseUrl"},
      {AddressError::Overflow, "Overflow"},
  };
  for (const Case& c : kCases) EXPECT_EQ(address_error_name(c.error), c.name);
}

// SetHostOnCannotBeABaseUrl belongs to changing the host of an existing address, which this
// parser does not do; Overflow has its own test below.
TEST(WebAddress, EachKindOfBadAddressGivesItsError) {
  struct Case {
    std::string_view input;
    std::string_view base;  // empty: no base
    AddressError error;
  };
  constexpr Case kCases[] = {
      {"https://", "", AddressError::EmptyHost},
      {"http://user@/x", "", AddressError::EmptyHost},
      {"http://:80/", "", AddressError::EmptyHost},
      {"https://a\xE2\x80\x8D" "b/", "", AddressError::IdnaError},   // ZWJ, CheckJoiners
      {"https://%C2%AD/", "", AddressError::IdnaError},              // only an ignored code point
      {"https://host:65536/", "", AddressError::InvalidPort},
      {"https://host:8o/", "", AddressError::InvalidPort},
      {"https://256.0.0.1/", "", AddressError::InvalidIpv4Address},
      {"https://1.2.3.4.5/", "", AddressError::InvalidIpv4Address},
      {"https://0x100000000/", "", AddressError::InvalidIpv4Address},
      {"https://[::1/", "", AddressError::InvalidIpv6Address},
      {"https://[1:2:3:4:5:6:7:8:9]/", "", AddressError::InvalidIpv6Address},
      {"https://[::1.2.3]/", "", AddressError::InvalidIpv6Address},
      {"https://exa mple.com/", "", AddressError::InvalidDomainCharacter},
      {"https://a%25b/", "", AddressError::InvalidDomainCharacter},
      {"sc://a<b/", "", AddressError::InvalidDomainCharacter},
      {"/vestral/", "", AddressError::RelativeUrlWithoutBase},
      {"", "", AddressError::RelativeUrlWithoutBase},
      {"halvercove.com", "", AddressError::RelativeUrlWithoutBase},
      {"x", "mailto:someone@example.com", AddressError::RelativeUrlWithCannotBeABaseBase},
      {"?q", "data:text/plain,hi", AddressError::RelativeUrlWithCannotBeABaseBase},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.input));
    std::optional<WebAddress> base;
    if (!c.base.empty()) {
      auto parsed = parse_web_address({}, c.base);
      ASSERT_TRUE(parsed.has_value());
      base = std::move(*parsed);
    }
    const auto result = parse_web_address({.base = base ? &*base : nullptr}, c.input);
    ASSERT_FALSE(result.has_value()) << result->text();
    EXPECT_EQ(address_error_name(result.error()), address_error_name(c.error));
  }
}

// Positions are 32-bit. The parser must refuse a longer text before it reads any of it, so an
// untouched reservation of 4 GiB + 1 bytes stands in for the text and costs no memory.
TEST(WebAddress, TextBeyondThirtyTwoBitPositionsOverflows) {
  if constexpr (sizeof(std::size_t) <= 4) GTEST_SKIP() << "no such text on a 32-bit system";
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* block = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  const auto result = parse_web_address({}, std::string_view(static_cast<const char*>(block), size));
  ::munmap(block, size);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AddressError::Overflow);
}

// An absent part and an empty one look the same in the vectors ("" either way); they differ here.
TEST(WebAddress, AbsentAndEmptyPartsDiffer) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> host;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    std::optional<std::uint16_t> port;
  };
  const Case kCases[] = {
      {"https://h/", "h", std::nullopt, std::nullopt, std::nullopt},
      {"https://h/?#", "h", "", "", std::nullopt},
      {"https://h:443/", "h", std::nullopt, std::nullopt, std::nullopt},
      {"https://h:80/", "h", std::nullopt, std::nullopt, 80},
      {"sc:opaque?q#f", std::nullopt, "q", "f", std::nullopt},
      {"sc://", "", std::nullopt, std::nullopt, std::nullopt},
      {"file:///etc", "", std::nullopt, std::nullopt, std::nullopt},
      {"file://localhost/etc", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.input));
    const auto address = parse_web_address({}, c.input);
    ASSERT_TRUE(address.has_value()) << address_error_name(address.error());
    EXPECT_EQ(address->host(), c.host);
    EXPECT_EQ(address->query(), c.query);
    EXPECT_EQ(address->fragment(), c.fragment);
    EXPECT_EQ(address->port(), c.port);
  }
}

TEST(WebAddress, CredentialsPortAndRelativeParts) {
  const auto base = parse_web_address({}, "https://user:pa%20ss@Example.COM:8443/a/b/c?x#y");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(base->text(), "https://user:pa%20ss@example.com:8443/a/b/c?x#y");
  EXPECT_EQ(base->username(), "user");
  EXPECT_EQ(base->password(), "pa%20ss");
  EXPECT_EQ(base->host(), "example.com");
  EXPECT_EQ(base->port(), 8443);
  EXPECT_EQ(base->origin(), "https://example.com:8443");

  const auto relative = parse_web_address({.base = &*base}, "../d?z");
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->text(), "https://user:pa%20ss@example.com:8443/a/d?z");
  EXPECT_EQ(relative->path(), "/a/d");
  EXPECT_EQ(relative->query(), "z");
  EXPECT_EQ(relative->fragment(), std::nullopt);

  // A copy is independent of the original's storage.
  const WebAddress copy = *relative;
  EXPECT_EQ(copy.text(), relative->text());
  EXPECT_EQ(copy.path(), "/a/d");
}

// Bytes that are not UTF-8 read as U+FFFD, the way a browser decodes them before parsing.
TEST(WebAddress, IllFormedUtf8ReadsAsReplacementCharacter) {
  const auto path = parse_web_address({}, "https://h/\xFF\xC3(\xE2\x82");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->path(), "/%EF%BF%BD%EF%BF%BD(%EF%BF%BD");
  const auto host = parse_web_address({}, "https://a\xFF" "b/");
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error(), AddressError::IdnaError);
}

}  // namespace
}  // namespace vestral
