// Hosts beyond what ICU's IDNA takes at once: labels longer than its Punycode's 1000 code points
// and domains of very many labels, which must convert as any other host, in linear time.
#include <gtest/gtest.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/url/host.hpp"
#include "lib/url/punycode.hpp"

namespace vestral {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A label of count code points taken in turn from `distinct` valid ones of several scripts and
// planes (ASCII letters and digits, Latin, Greek, Cyrillic, Han, Hangul, emoji).
std::string mixed_label(std::size_t count, std::size_t distinct) {
  static const std::vector<char32_t> pool = [] {
    std::vector<char32_t> points;
    for (char32_t c = 0x4e00; c < 0x4e00 + 400; ++c) points.push_back(c);
    for (char32_t c = 'a'; c <= 'z'; ++c) points.push_back(c);
    for (char32_t c = 0x3b1; c <= 0x3c9; ++c) points.push_back(c);
    for (char32_t c = 0x430; c <= 0x44f; ++c) points.push_back(c);
    for (char32_t c = 0xac00; c < 0xac00 + 200; ++c) points.push_back(c);
    for (char32_t c = 0x1f600; c < 0x1f640; ++c) points.push_back(c);
    for (char32_t c = '0'; c <= '9'; ++c) points.push_back(c);
    points.push_back(0xe9);
    return points;
  }();
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    url_internal::append_utf8(out, pool[(i * 7919 + i / 3) % std::min(distinct, pool.size())]);
  }
  return out;
}

// ICU's own ToASCII of a label it accepts.
std::string icu_to_ascii(const std::string& label) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  std::string out(label.size() * 2 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t written =
      uidna_nameToASCII_UTF8(idna, label.data(), static_cast<std::int32_t>(label.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // DNS's length limits, which a URL host does not check.
  constexpr std::uint32_t kDnsLengths = UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (U_FAILURE(status) || (info.errors & ~kDnsLengths) != 0) {
    return "ICU refused it: " + std::string(u_errorName(status)) + " errors " + std::to_string(info.errors);
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

TEST(Punycode, SameAsIcuForLabelsIcuTakes) {
  for (std::size_t distinct : {1, 2, 40, 300, 1000}) {
    for (std::size_t count : {1, 5, 63, 900}) {  // ICU takes up to 1000 UTF-16 units
      const std::string label = mixed_label(count, distinct);
      SCOPED_TRACE(std::to_string(count) + " code points of " + std::to_string(distinct));
      const std::optional<std::string> encoded = url_internal::punycode_encode(label);
      ASSERT_TRUE(encoded.has_value());
      bool ascii = true;
      for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      EXPECT_EQ(ascii ? label : "xn--" + *encoded, icu_to_ascii(label));
    }
  }
  EXPECT_EQ(url_internal::punycode_encode("\xc3"), std::nullopt);
  EXPECT_EQ(url_internal::punycode_encode("\xed\xa0\x80"), std::nullopt);  // a surrogate
}

TEST(Punycode, DecodesWhatItEncodesAndRefusesWhatIsNoPunycode) {
  for (std::size_t distinct : {1, 40, 1000}) {
    for (std::size_t count : {1, 63, 5000}) {
      SCOPED_TRACE(std::to_string(count) + " code points of " + std::to_string(distinct));
      const std::string label = mixed_label(count, distinct);
      const std::optional<std::string> encoded = url_internal::punycode_encode(label);
      ASSERT_TRUE(encoded.has_value());
      EXPECT_EQ(url_internal::punycode_decode(*encoded), label);
    }
  }
  EXPECT_EQ(url_internal::punycode_decode("bcher-kva"), "b\xc3\xbc" "cher");
  // A character that is no digit, a non-ASCII basic part, a number cut off, one too large.
  for (std::string_view bad : {"9ca!", "\xc3\xa9-9ca", "9", "99999999999999999999"}) {
    EXPECT_EQ(url_internal::punycode_decode(bad), std::nullopt) << bad;
  }
}

TEST(HostLength, LabelsLongerThanIcuTakesConvert) {
  struct Case {
    std::string host;
    std::string expected;
  };
  // Each delta after the first is 0, which Punycode writes "a".
  const Case cases[] = {
      {repeated("\xc3\xa9", 1001), "xn--9ca" + repeated("a", 1000)},
      {"www." + repeated("\xc3\x89", 50000) + ".example", "www.xn--9ca" + repeated("a", 49999) + ".example"},
      // U+3002 IDEOGRAPHIC FULL STOP maps to a dot: the long label becomes two.
      {repeated("\xc3\xa9", 1500) + "\xe3\x80\x82\xc3\xa9", "xn--9ca" + repeated("a", 1499) + ".xn--9ca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.substr(0, 40));
    const auto host = url_internal::parse_host(c.host, true);
    ASSERT_TRUE(host.has_value()) << address_error_name(host.error());
    EXPECT_EQ(*host, c.expected);
  }
  // A long label is checked as any other: a disallowed code point or a broken joiner rule fails.
  for (const std::string& bad : {repeated("\xc3\xa9", 1200) + "\xe2\x92\x88",
                                 repeated("\xc3\xa9", 1200) + "\xe2\x80\x8d"}) {
    EXPECT_EQ(url_internal::parse_host(bad, true), std::unexpected(AddressError::IdnaError));
  }
}

// A "xn--" label that stands for more than ICU decodes, in a domain that goes to ICU: decoded,
// checked as any label (a mapped code point such as a capital may not stand in one) and kept.
TEST(HostLength, LongPunycodeLabelsAreDecodedAndChecked) {
  const std::string ace = "xn--9ca" + repeated("a", 1199);  // 1200 times U+00E9
  auto host = url_internal::parse_host("XN--9CA" + repeated("A", 1199) + ".\xc3\xa9", true);
  ASSERT_TRUE(host.has_value()) << address_error_name(host.error());
  EXPECT_EQ(*host, ace + ".xn--9ca");

  const std::string capitals = "xn--" + *url_internal::punycode_encode(repeated("\xc3\x89", 1200));
  const std::string ascii_only = "xn--" + repeated("a", 1200) + "-";
  for (const std::string& bad : {capitals, ascii_only, "xn--" + repeated("9", 1200)}) {
    EXPECT_EQ(url_internal::parse_host(bad + ".\xc3\xa9", true), std::unexpected(AddressError::IdnaError))
        << bad.substr(0, 20);
  }
}

TEST(HostLength, ManyNonAsciiLabelsConvert) {
  const std::string host = repeated("\xc3\xa9.", 160000) + "example";
  const auto converted = url_internal::parse_host(host, true);
  ASSERT_TRUE(converted.has_value()) << address_error_name(converted.error());
  EXPECT_EQ(*converted, repeated("xn--9ca.", 160000) + "example");
}

// The Bidi rule binds every label once one label of the domain is right-to-left, however far
// apart the two are.
TEST(HostLength, BidiRuleSpansTheWholeLongDomain) {
  const std::string middle = repeated("x\xc3\xa9.", 5000);
  const std::string alef = "\xd7\x90";  // right-to-left
  struct Case {
    std::string host;
    bool converts;
  };
  const Case cases[] = {
      {"a." + middle + alef, true},
      {"1a." + middle + alef, false},  // a left-to-right label must start with a letter
      {alef + "." + middle + "1a", false},
      {"1a." + middle + "b", true},    // no right-to-left label: no Bidi rule
      {alef + "." + middle + alef, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 12) + "..." + c.host.substr(c.host.size() - 4));
    EXPECT_EQ(url_internal::parse_host(c.host, true).has_value(), c.converts);
  }
}

}  // namespace
}  // namespace vestral
