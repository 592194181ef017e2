// The static dictionary and the word transforms of the Brotli format. The data is generated at
// build time by make_tables.cpp (see tables.cmake); this header only names it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vestral::brotli::detail {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr int kMinWordLength = 4;
inline constexpr int kMaxWordLength = 24;

// Indexed by word length: log2 of the number of words of that length, and where they start.
extern const std::uint8_t kDictionarySizeBits[32];
extern const std::uint32_t kDictionaryOffsets[32];
extern const std::uint8_t kDictionary[kDictionarySize];

// Transform types: 0 identity, 1..9 omit the last 1..9 bytes, 10 uppercase the first
// character, 11 uppercase all, 12..20 omit the first 1..9 bytes.
inline constexpr std::uint8_t kTransformOmitLast9 = 9;
inline constexpr std::uint8_t kTransformUppercaseFirst = 10;
inline constexpr std::uint8_t kTransformUppercaseAll = 11;
inline constexpr std::uint8_t kTransformOmitFirst1 = 12;

// Prefix and suffix are byte ranges of kTransformStrings.
struct Transform {
  std::uint16_t prefix_offset;
  std::uint8_t prefix_length;
  std::uint8_t type;
  std::uint16_t suffix_offset;
  std::uint8_t suffix_length;
};

inline constexpr int kTransformCount = 121;
extern const Transform kTransforms[kTransformCount];
extern const std::uint8_t kTransformStrings[];

}  // namespace vestral::brotli::detail
