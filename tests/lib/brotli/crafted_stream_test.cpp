// Streams written bit by bit, for what the reference encoder never emits or emits only by
// chance: each header field's limits, all four literal context modes, context maps with runs
// and move-to-front, every dictionary transform, and the checks that reject a stream.
#include "lib/brotli/context.hpp"
#include "tests/lib/brotli/stream_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>

extern "C" {
// libbrotlicommon's tables, which its public headers do not declare.
struct BrotliDictionary {
  std::uint8_t size_bits_by_length[32];
  std::uint32_t offsets_by_length[32];
  std::size_t data_size;
  const std::uint8_t* data;
};
struct BrotliTransforms;
const BrotliDictionary* BrotliGetDictionary(void);
const BrotliTransforms* BrotliGetTransforms(void);
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const BrotliTransforms* transforms, int transform_idx);
extern const std::uint8_t _kBrotliContextLookupTable[2048];
}

namespace vestral::brotli::testing {
namespace {

class BitWriter {
 public:
  // A field, least significant bit first.
  BitWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) push((value >> i) & 1);
    return *this;
  }
  // A prefix code word, most significant bit first.
  BitWriter& code(std::uint32_t value, unsigned length) {
    for (unsigned i = length; i-- > 0;) push((value >> i) & 1);
    return *this;
  }
  // The 1..256 code of block type and tree counts.
  BitWriter& count(std::uint32_t n) {
    const std::uint32_t v = n - 1;
    if (v == 0) return bits(0, 1);
    if (v == 1) return bits(1, 1).bits(0, 3);
    unsigned k = 1;
    while ((2u << k) <= v) ++k;
    return bits(1, 1).bits(k, 3).bits(v - (1u << k), k);
  }
  // A simple prefix code of one to four symbols (lengths 1, 2, 2 for three; 2, 2, 2, 2 for four).
  BitWriter& simple_code(std::initializer_list<std::uint32_t> symbols, unsigned alphabet_bits) {
    bits(1, 2).bits(static_cast<std::uint32_t>(symbols.size() - 1), 2);
    for (const std::uint32_t s : symbols) bits(s, alphabet_bits);
    if (symbols.size() == 4) bits(0, 1);
    return *this;
  }
  // A complex prefix code giving `symbols` symbols (from 0) the same length, 2 ^ length of
  // them: the code length code has only that one length, which then takes no bits.
  BitWriter& flat_code(unsigned length) {
    bits(0, 2);  // HSKIP 0
    static constexpr std::uint8_t kOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const std::uint8_t s : kOrder) {
      // Code length code length 0 is "00"; 1 is "0111" read from the right.
      if (s == length) {
        bits(0b0111, 4);
      } else {
        bits(0, 2);
      }
    }
    return *this;
  }
  std::size_t size_bits() const { return bytes_.size() * 8 - (8 - used_) % 8; }
  Bytes finish() const { return bytes_; }

 private:
  void push(std::uint32_t bit) {
    if (used_ % 8 == 0) {
      bytes_.push_back(0);
      used_ = 0;
    }
    bytes_.back() |= static_cast<std::uint8_t>(bit << used_);
    ++used_;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

Decoded decode_all(const Bytes& stream) { return decode(stream, 4096, 4096); }

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// --- the stream header and meta-block framing ------------------------------------------

TEST(StreamFraming, EmptyStreamsAndTheirPadding) {
  // Every window size, then ISLAST and ISLASTEMPTY.
  const std::pair<std::uint32_t, unsigned> headers[] = {
      {0b0000001, 7}, {0b0100001, 7}, {0b0110001, 7}, {0b1000001, 7}, {0b1010001, 7},
      {0b1100001, 7}, {0b1110001, 7}, {0b0, 1},       {0b0011, 4},    {0b0101, 4},
      {0b0111, 4},    {0b1001, 4},    {0b1011, 4},    {0b1101, 4},    {0b1111, 4}};
  for (const auto& [pattern, length] : headers) {
    SCOPED_TRACE(pattern);
    const Bytes stream = BitWriter().bits(pattern, length).bits(0b11, 2).finish();
    const Decoded d = decode_all(stream);
    EXPECT_EQ(d.result, Decoder::Result::Success);
    EXPECT_TRUE(d.out.empty());
  }
  // The large-window escape.
  EXPECT_EQ(decode_all(BitWriter().bits(0b0010001, 7).bits(0b11, 2).finish()).result, Decoder::Result::Error);
  // Padding after the last meta-block must be zero.
  EXPECT_EQ(decode_all({0x06}).result, Decoder::Result::Success);
  EXPECT_EQ(decode_all({0x0E}).result, Decoder::Result::Error);
  EXPECT_EQ(decode_all({0x86}).result, Decoder::Result::Error);
}

TEST(StreamFraming, BytesAfterTheEndAreLeftUntaken) {
  const Bytes stream = {0x06, 'a', 'b', 'c'};
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    const Decoded d = decode(stream, chunk, 16);
    EXPECT_EQ(d.result, Decoder::Result::Success);
    EXPECT_EQ(d.unused, 3u);
  }
  // Once done, the decoder keeps answering Success and takes nothing.
  Decoder decoder;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::uint8_t* next_out = nullptr;
  std::size_t available_out = 0;
  ASSERT_EQ(decoder.decompress_stream(&next_in, &available_in, &next_out, &available_out), Decoder::Result::Success);
  EXPECT_EQ(available_in, 3u);
  EXPECT_EQ(decoder.decompress_stream(&next_in, &available_in, &next_out, &available_out), Decoder::Result::Success);
  EXPECT_EQ(available_in, 3u);
}

// WBITS 16, then a meta-block that is not last, of `length` bytes, stored.
BitWriter stored(std::string_view bytes) {
  BitWriter w;
  w.bits(0, 1).bits(0, 1).bits(0, 2).bits(static_cast<std::uint32_t>(bytes.size() - 1), 16).bits(1, 1);
  // Up to the byte boundary: 1 + 1 + 2 + 16 + 1 = 21 bits, 3 of padding.
  w.bits(0, 3);
  for (const char c : bytes) w.bits(static_cast<std::uint8_t>(c), 8);
  return w;
}

TEST(StreamFraming, StoredAndMetadataBlocks) {
  {
    BitWriter w = stored("stored bytes");
    w.bits(0b11, 2);
    const Decoded d = decode(w.finish(), 1, 1);
    EXPECT_EQ(d.result, Decoder::Result::Success);
    EXPECT_EQ(as_string(d.out), "stored bytes");
  }
  {
    // Nonzero padding before the stored bytes.
    Bytes stream = stored("x").bits(0b11, 2).finish();
    stream[2] |= 0x80;
    EXPECT_EQ(decode_all(stream).result, Decoder::Result::Error);
  }
  const auto metadata = [](std::uint32_t reserved, std::uint32_t size_bytes, std::uint32_t size, int skipped) {
    BitWriter w;
    w.bits(0, 1).bits(0, 1).bits(3, 2).bits(reserved, 1).bits(size_bytes, 2).bits(size, 8 * size_bytes);
    // 7 bits so far plus the size: pad to the byte.
    const unsigned used = (7 + 8 * size_bytes) % 8;
    w.bits(0, (8 - used) % 8);
    for (int i = 0; i < skipped; ++i) w.bits(0xA5, 8);
    w.bits(0b11, 2);
    return w.finish();
  };
  EXPECT_EQ(decode(metadata(0, 1, 4, 5), 1, 1).result, Decoder::Result::Success);
  EXPECT_EQ(decode(metadata(0, 2, 299, 300), 3, 1).result, Decoder::Result::Success);
  EXPECT_EQ(decode(metadata(0, 0, 0, 0), 1, 1).result, Decoder::Result::Success);
  EXPECT_EQ(decode_all(metadata(1, 1, 4, 5)).result, Decoder::Result::Error);   // reserved bit
  EXPECT_EQ(decode_all(metadata(0, 2, 4, 5)).result, Decoder::Result::Error);   // zero top size byte
  // Cut inside the metadata: wants more.
  const Bytes cut = metadata(0, 2, 299, 300);
  EXPECT_EQ(decode(std::span(cut).first(100), 7, 7).result, Decoder::Result::NeedsMoreInput);
  // Five nibbles whose top one is zero.
  const Bytes nibbles = BitWriter().bits(0, 1).bits(0, 1).bits(1, 2).bits(5, 20).bits(1, 1).finish();
  EXPECT_EQ(decode_all(nibbles).result, Decoder::Result::Error);
}

// --- compressed meta-blocks ------------------------------------------------------------

// The header of a last meta-block of `length` bytes with one block type of each kind, no
// postfix or direct distance codes, and one literal context `mode`.
BitWriter compressed_header(std::uint32_t length, unsigned mode) {
  BitWriter w;
  w.bits(0, 1);                                   // WBITS 16
  w.bits(1, 1).bits(0, 1);                        // ISLAST, not empty
  w.bits(0, 2).bits(length - 1, 16);              // four nibbles of MLEN - 1
  w.count(1).count(1).count(1);                   // block types
  w.bits(0, 2).bits(0, 4);                        // NPOSTFIX, NDIRECT
  w.bits(mode, 2);
  return w;
}

// The command symbol for an insert and a copy length code, outside the implicit-distance cells.
std::uint32_t command_symbol(std::uint32_t insert_code, std::uint32_t copy_code) {
  static constexpr std::uint32_t kCells[3][3] = {{128, 192, 384}, {256, 320, 512}, {448, 576, 640}};
  return kCells[insert_code / 8][copy_code / 8] + (insert_code % 8) * 8 + copy_code % 8;
}

// Each literal tree holds four bytes and the stream picks one of them by two bits, so the
// output follows the context of every position. The test's model uses libbrotli's context table.
TEST(CompressedBlocks, EveryContextModeSelectsItsTrees) {
  constexpr std::uint32_t kLength = 2000;
  // Four different bytes for each tree, in increasing order: their codes are 00, 01, 10, 11.
  std::array<std::array<std::uint8_t, 4>, 64> bytes{};
  std::uint64_t x = 1;
  for (auto& tree : bytes) {
    std::set<std::uint8_t> picked;
    while (picked.size() < 4) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      picked.insert(static_cast<std::uint8_t>(x >> 56));
    }
    std::copy(picked.begin(), picked.end(), tree.begin());
  }
  for (unsigned mode = 0; mode < 4; ++mode) {
    for (const bool move_to_front : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (move_to_front ? " with move-to-front" : ""));
      // Context c uses tree map[c].
      std::uint8_t map[64];
      for (unsigned c = 0; c < 64; ++c) map[c] = static_cast<std::uint8_t>((c * 5 + 3) % 64);

      BitWriter w = compressed_header(kLength, mode);
      w.count(64).bits(0, 1).flat_code(6);  // 64 trees, no run lengths, 6-bit symbols
      std::uint8_t order[64];
      for (unsigned i = 0; i < 64; ++i) order[i] = static_cast<std::uint8_t>(i);
      for (unsigned c = 0; c < 64; ++c) {
        std::uint8_t symbol = map[c];
        if (move_to_front) {
          const std::uint8_t* at = std::find(order, order + 64, map[c]);
          symbol = static_cast<std::uint8_t>(at - order);
          std::memmove(order + 1, order, symbol);
          order[0] = map[c];
        }
        w.code(symbol, 6);
      }
      w.bits(move_to_front ? 1 : 0, 1);
      w.count(1);  // one distance tree
      for (const auto& tree : bytes) w.simple_code({tree[0], tree[1], tree[2], tree[3]}, 8);
      // Insert code 20: 1090 + 10 bits; copy code 0.
      w.simple_code({command_symbol(20, 0)}, 10);
      w.simple_code({0}, 6);
      w.bits(kLength - 1090, 10);

      Bytes expected;
      std::set<unsigned> contexts;
      std::uint32_t seed = 12345;
      for (std::uint32_t i = 0; i < kLength; ++i) {
        const std::uint8_t p1 = i > 0 ? expected[i - 1] : 0;
        const std::uint8_t p2 = i > 1 ? expected[i - 2] : 0;
        const std::uint8_t* lut = _kBrotliContextLookupTable + mode * 512;
        const unsigned context = lut[p1] | lut[256 + p2];
        contexts.insert(context);
        seed = seed * 1103515245 + 12345;
        const unsigned pick = (seed >> 16) & 3;
        w.code(pick, 2);
        expected.push_back(bytes[map[context]][pick]);
      }
      // The model itself must reach far into the table for the test to mean anything.
      EXPECT_GE(contexts.size(), 16u);
      const Bytes stream = w.finish();
      for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
        const Decoded d = decode(stream, piece, piece);
        ASSERT_EQ(d.result, Decoder::Result::Success);
        EXPECT_TRUE(d.out == expected);
      }
    }
  }
}

TEST(CompressedBlocks, ContextLookupMatchesTheReference) {
  EXPECT_EQ(std::memcmp(detail::kContextLookup.data(), _kBrotliContextLookupTable, 2048), 0);
}

// "x", then one dictionary reference: the word of `length` at `index` under `transform`.
// The distance reaches past the one byte before it.
Bytes dictionary_stream(std::uint32_t length, std::uint32_t index, std::uint32_t transform,
                        std::uint32_t meta_block_length) {
  const unsigned bits = BrotliGetDictionary()->size_bits_by_length[length];
  const std::uint64_t distance = 2 + ((std::uint64_t{transform} << bits) | index);
  // Distance code for NPOSTFIX 0, NDIRECT 0.
  std::uint32_t x = 0;
  unsigned extra_bits = 0;
  std::uint64_t offset = 0;
  for (;; ++x) {
    extra_bits = 1 + (x >> 1);
    offset = ((2u + (x & 1)) << extra_bits) - 4;
    if (distance - 1 >= offset && distance - 1 < offset + (std::uint64_t{1} << extra_bits)) break;
  }
  // Copy length code and its extra bits.
  static constexpr std::uint32_t kCopyBase[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 18, 22, 30};
  static constexpr unsigned kCopyExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3};
  std::uint32_t copy_code = 13;
  while (kCopyBase[copy_code] > length) --copy_code;

  BitWriter w = compressed_header(meta_block_length, 0);
  w.count(1).count(1);  // one literal tree, one distance tree
  w.simple_code({'x'}, 8);
  w.simple_code({command_symbol(1, copy_code)}, 10);
  w.simple_code({16 + x}, 6);
  w.bits(length - kCopyBase[copy_code], kCopyExtra[copy_code]);
  w.bits(static_cast<std::uint32_t>(distance - 1 - offset), extra_bits);
  return w.finish();
}

std::string reference_word(std::uint32_t length, std::uint32_t index, std::uint32_t transform) {
  const BrotliDictionary* dictionary = BrotliGetDictionary();
  const std::uint8_t* word = dictionary->data + dictionary->offsets_by_length[length] + index * length;
  std::uint8_t out[128];
  const int n = BrotliTransformDictionaryWord(out, word, static_cast<int>(length), BrotliGetTransforms(),
                                              static_cast<int>(transform));
  std::string result = "x";
  result.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  return result;
}

TEST(CompressedBlocks, EveryTransformOfDictionaryWords) {
  const BrotliDictionary* dictionary = BrotliGetDictionary();
  for (std::uint32_t length = 4; length <= 24; ++length) {
    const std::uint32_t words = 1u << dictionary->size_bits_by_length[length];
    const std::uint8_t* first = dictionary->data + dictionary->offsets_by_length[length];
    // Words that start with a two- and a three-byte character, and a few others.
    std::vector<std::uint32_t> indices = {0, words - 1, (length * 977) % words};
    for (const std::uint8_t lead : {std::uint8_t{0xC0}, std::uint8_t{0xE0}}) {
      for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint8_t c = first[i * length];
        if (c >= lead && c < lead + 0x20) {
          indices.push_back(i);
          break;
        }
      }
    }
    for (const std::uint32_t index : indices) {
      for (std::uint32_t transform = 0; transform < 121; ++transform) {
        const std::string expected = reference_word(length, index, transform);
        // A word omitted whole would end the meta-block before its reference is read.
        if (expected.size() == 1) continue;
        const Bytes stream = dictionary_stream(length, index, transform, static_cast<std::uint32_t>(expected.size()));
        const Decoded d = decode(stream, 3, 5);
        ASSERT_EQ(d.result, Decoder::Result::Success)
            << "length " << length << " index " << index << " transform " << transform;
        ASSERT_EQ(as_string(d.out), expected) << "length " << length << " index " << index << " transform " << transform;
      }
    }
  }
}

TEST(CompressedBlocks, OutOfBoundsReferencesAreErrors) {
  const std::uint32_t good = static_cast<std::uint32_t>(reference_word(8, 5, 0).size());
  ASSERT_EQ(decode_all(dictionary_stream(8, 5, 0, good)).result, Decoder::Result::Success);
  // A word longer than what is left of the meta-block.
  EXPECT_EQ(decode_all(dictionary_stream(8, 5, 0, good - 1)).result, Decoder::Result::Error);
  // Past the last transform.
  EXPECT_EQ(decode_all(dictionary_stream(8, 5, 121, 50)).result, Decoder::Result::Error);

  // "ab" by context (LSB6: 'a' is context 33, which maps to the second tree), then a copy of 4
  // at distance 2 (code 16, extra bit 1): fits a meta-block of 6 bytes, not one of 5.
  const auto copy_stream = [](std::uint32_t length) {
    BitWriter w = compressed_header(length, 0);
    w.count(2).bits(0, 1).simple_code({0, 1}, 1);
    for (unsigned c = 0; c < 64; ++c) w.code(c == 33 ? 1 : 0, 1);
    w.bits(0, 1);
    w.count(1);
    w.simple_code({'a'}, 8).simple_code({'b'}, 8);
    w.simple_code({command_symbol(2, 2)}, 10);
    w.simple_code({16}, 6);
    w.bits(1, 1);
    return w.finish();
  };
  const Decoded d = decode_all(copy_stream(6));
  ASSERT_EQ(d.result, Decoder::Result::Success);
  EXPECT_EQ(as_string(d.out), "ababab");
  EXPECT_EQ(decode_all(copy_stream(5)).result, Decoder::Result::Error);

  // "a", a copy of 2 at distance 1 (code 16, extra bit 0), "a", then short code 8, "last
  // distance - 3", which comes to -2.
  {
    BitWriter w = compressed_header(8, 0);
    w.count(1).count(1);
    w.simple_code({'a'}, 8);
    w.simple_code({command_symbol(1, 0)}, 10);
    w.simple_code({16, 8}, 6);  // 8 has code 0, 16 code 1
    w.code(1, 1).bits(0, 1);
    w.code(0, 1);
    EXPECT_EQ(decode_all(w.finish()).result, Decoder::Result::Error);
  }
}

TEST(CompressedBlocks, ContextMapRunsAndTheirLimits) {
  // Two literal trees, '?' and 'a'. LSB6 makes '?' (63) context 63 and 'a' context 33; the
  // map is written with RLEMAX 5: symbols 1..5 are runs of zeros, 6 is the value 1.
  const auto stream = [](bool overflow) {
    BitWriter w = compressed_header(4, 0);
    w.count(2).bits(1, 1).bits(4, 4);
    w.simple_code({4, 5, 6}, 3);  // lengths 1, 2, 2: 4 is "0", 5 "10", 6 "11"
    if (!overflow) {
      w.code(0b10, 2).bits(0, 5);    // 32 zeros
      w.code(0b0, 1).bits(15, 4);    // 31 zeros
      w.code(0b11, 2);               // context 63: tree 1
    } else {
      w.code(0b0, 1).bits(15, 4);    // 31 zeros
      w.code(0b11, 2);
      w.code(0b10, 2).bits(1, 5);    // 33 zeros: one past the end
    }
    w.bits(0, 1);
    w.count(1);
    w.simple_code({'?'}, 8).simple_code({'a'}, 8);
    w.simple_code({command_symbol(4, 0)}, 10);
    w.simple_code({0}, 6);
    return w.finish();
  };
  const Decoded d = decode(stream(false), 1, 1);
  ASSERT_EQ(d.result, Decoder::Result::Success);
  EXPECT_EQ(as_string(d.out), "?a?a");
  EXPECT_EQ(decode_all(stream(true)).result, Decoder::Result::Error);
}

TEST(CompressedBlocks, BlockSwitchesOfLiterals) {
  // Two literal block types with their own trees ('a' and 'b'), blocks of 1..4 literals.
  BitWriter w;
  w.bits(0, 1).bits(1, 1).bits(0, 1).bits(0, 2).bits(10 - 1, 16);
  w.count(2);
  w.simple_code({0, 1, 2, 3}, 2);  // block type codes, 2 bits each
  w.simple_code({0}, 5);           // block count code 0: 1..4, 2 extra bits
  w.bits(1, 2);                    // first block: 2 literals
  w.count(1).count(1);
  w.bits(0, 2).bits(0, 4).bits(0, 2).bits(0, 2);  // NPOSTFIX, NDIRECT, two context modes
  w.count(2).bits(0, 1).simple_code({0, 1}, 1);   // tree per block type
  for (int i = 0; i < 64; ++i) w.code(0, 1);
  for (int i = 0; i < 64; ++i) w.code(1, 1);
  w.bits(0, 1);
  w.count(1);
  w.simple_code({'a'}, 8).simple_code({'b'}, 8);
  w.simple_code({command_symbol(8, 0)}, 10);  // insert 10..13
  w.simple_code({0}, 6);
  w.bits(0, 2);  // insert 10
  // aa | switch code 1 (last + 1 = 1) for 3: bbb | code 0 (second-to-last = 0) for 1: a |
  // code 3 (type 1) for 4: bbbb.
  w.code(0b01, 2).bits(2, 2);
  w.code(0b00, 2).bits(0, 2);
  w.code(0b11, 2).bits(3, 2);
  const Decoded d = decode(w.finish(), 1, 3);
  ASSERT_EQ(d.result, Decoder::Result::Success);
  EXPECT_EQ(as_string(d.out), "aabbbabbbb");
}

}  // namespace
}  // namespace vestral::brotli::testing
