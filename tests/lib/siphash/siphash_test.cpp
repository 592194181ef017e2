// SipHash against the reference vectors (2-4: key 00..0f, message 00..n-1) and against an
// independent SipHash-1-3 (CPython's bytes hash with a zero key).
#include "lib/siphash/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vestral {
namespace {

// The two key halves, passed in this order as the first two arguments of every 2-4 call below.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// Byte i of the result has the value i, so a length of 3 gives the bytes 0, 1, 2; the cases below
// use at most 15, so the cast to char never wraps.
std::string counting_message(std::size_t n) {
  std::string m;
  for (std::size_t i = 0; i < n; ++i) m.push_back(static_cast<char>(i));
  return m;
}

// Lengths 0 to 3 cover the empty message and short tails, and 15 is one full 8-byte block plus a
// 7-byte tail.
TEST(SipHash, ReferenceVectors24) {
  struct Case { std::size_t length; std::uint64_t hash; };
  constexpr Case kCases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},
                             {2, 0x0d6c8009d9a94f5aULL}, {3, 0x85676696d7fb7e2dULL},
                             {15, 0xa129ca6149be45e5ULL}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((siphash_64<2, 4>(kRefK0, kRefK1, counting_message(c.length))), c.hash);
  }
  // The 128-bit form is checked only on the empty message, with both halves compared.
  const SipHash128 wide = siphash_128<2, 4>(kRefK0, kRefK1, "");
  EXPECT_EQ(wide.h1, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(wide.h2, 0x930255c71472f66dULL);
}

// Both key halves are zero; the texts run from 1 to 22 bytes, with "0123456789abcdef" exactly two
// full blocks.
TEST(SipHash, OneThreeMatchesIndependentImplementation) {
  struct Case { const char* text; std::uint64_t hash; };
  constexpr Case kCases[] = {{"a", 0x407448d2b89b1813ULL},
                             {"ab", 0x555508cbc6add439ULL},
                             {"abc", 0xc03bc3a0042630f2ULL},
                             {"VESTRAL", 0xc77db55fe49bb04dULL},
                             {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
                             {"/index.html", 0x400c586a6e2df20aULL},
                             {"com.halvercove.vestral", 0x123e73b67615e2a7ULL}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(siphash13_64(0, 0, c.text), c.hash);
  }
}

// The two keys differ only in the lowest bit of the second half: one result's halves must differ,
// that one-bit change must move h1, and h1 must differ from the 64-bit hash under the same key.
TEST(SipHash, WideFormDiffersFromNarrowAndDependsOnKey) {
  const SipHash128 a = siphash13_128(0, 0xe207de9eb6020399ULL, "/index.html");
  const SipHash128 b = siphash13_128(0, 0xe207de9eb6020398ULL, "/index.html");
  EXPECT_NE(a.h1, a.h2);
  EXPECT_NE(a.h1, b.h1);
  EXPECT_NE(a.h1, siphash13_64(0, 0xe207de9eb6020399ULL, "/index.html"));
}

}  // namespace
}  // namespace vestral
