// Z85 against published vectors, round trips, and the inputs the decoder must refuse.
#include "lib/z85/z85.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vestral {
namespace {

// Each pair is checked both ways: the bytes must encode to the text and the text must decode to
// the bytes.
struct Vector {
  std::vector<std::uint8_t> bytes;
  std::string_view text;
};

TEST(Z85, EncodesAndDecodesKnownVectors) {
  // Every 4 bytes become 5 characters, so 8 bytes give 10 characters and 32 give 40; empty input
  // gives empty text.
  const Vector vectors[] = {
      {{}, ""},
      {{0x86, 0x4f, 0xd2, 0x6f, 0xb5, 0x59, 0xf7, 0x5b}, "HelloWorld"},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xff, 0xff, 0xff, 0xff}, "%nSc0"},
      {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
       "009c61o!#m2NH?C3>iWS"},
      // A CURVE public key as ZeroMQ prints it.
      {{0xbb, 0x88, 0x47, 0x1d, 0x65, 0xe2, 0x65, 0x9b, 0x30, 0xc5, 0x5a, 0x53, 0x21, 0xce, 0xbb, 0x5a,
        0xab, 0x2b, 0x70, 0xa3, 0x98, 0x64, 0x5c, 0x26, 0xdc, 0xa2, 0xb2, 0xfc, 0xb4, 0x3f, 0xc5, 0x18},
       "Yne@$w-vo<fVvi]a<NY6T1ed:M$fCG*[IaLV{hID"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::string(v.text));
    EXPECT_EQ(z85_encode(v.bytes), v.text);
    const auto decoded = z85_decode(v.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, v.bytes);
  }
}

// 167 is odd, so i * 167 + 13 taken mod 256 hits each byte value exactly once, in scrambled order.
// The 256 bytes are 64 groups, giving 64 * 5 = 320 characters.
TEST(Z85, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 167 + 13);
  const std::string text = z85_encode(bytes);
  EXPECT_EQ(text.size(), 320u);
  EXPECT_EQ(z85_decode(text), bytes);
}

TEST(Z85, DecodeRefusesBadLengthsCharactersAndOverflow) {
  // The lengths 1, 4, 6 and 9 are not multiples of 5. The next texts each hold a character outside
  // the alphabet, including a NUL kept by the explicit length and a lone UTF-8 lead byte. The last
  // shows that one bad group after a valid one refuses the whole text.
  const std::string_view refused[] = {
      "H",
      "Hell",
      "HelloW",
      "HelloWorl",
      "Hello Worl",  // space is not in the alphabet
      "Hell\"",
      "Hell,",
      "Hell;",
      "Hell\\",
      "Hell_",
      "Hell`",
      "Hell|",
      "Hell~",
      "Hell'",
      std::string_view("Hell\0", 5),
      "Hell\xc3",
      "%nSc1",  // 2^32, one past the largest group
      "#####",
      "HelloWorld%nSc1",
  };
  for (const std::string_view text : refused) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(z85_decode(text).has_value());
  }
}

// Only whole 4-byte groups are encoded; with 3 bytes the encoder aborts, and the death test
// matches its message.
TEST(Z85DeathTest, EncodeAbortsOnPartialGroup) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_DEATH((void)z85_encode(bytes), "not a multiple of 4");
}

}  // namespace
}  // namespace vestral
