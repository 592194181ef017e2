// Helpers of the icon tests: file reading, PNG chunks, and the image checks.
#include "tests/icons/icon_files.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace vestral::test {
namespace {

// png_chunks returns nothing when the input does not begin with these eight bytes.
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// This is bitwise CRC-32 with the reflected polynomial 0xedb88320, all-ones start and final
// inversion, which is the checksum each PNG chunk stores over its type and data bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// This writes the value big-endian into four bytes that already exist; the vector is not grown, so
// at + 4 must not exceed its size.
void write_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Offset of the first chunk of this type (its length field), or npos.
std::size_t chunk_offset(std::span<const std::uint8_t> png, std::string_view type) {
  // Chunks start right after the signature. Each one is a 4-byte length, a 4-byte type, the data
  // and a 4-byte CRC, which is why 12 is added to the length.
  std::size_t at = kPngSignature.size();
  while (at + 12 <= png.size()) {
    const std::uint32_t length = read_be32(png, at);
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == type) return at;
    at += 12 + std::size_t{length};
  }
  return std::string_view::npos;
}

// Recomputes the CRC over the type and data (4 + length bytes from at + 4) and stores it right
// after the data, at at + 8 + length.
void refresh_crc(std::vector<std::uint8_t>& png, std::size_t at) {
  const std::uint32_t length = read_be32(png, at);
  write_be32(png, at + 8 + length, crc32(std::span(png).subspan(at + 4, 4 + std::size_t{length})));
}

}  // namespace

std::vector<std::uint8_t> read_icon_file(std::string_view relative) {
  // VESTRAL_ICONS_DIR is supplied by the build, so the tests find the committed icons wherever the
  // source tree is.
  const std::string path = std::string(VESTRAL_ICONS_DIR) + "/" + std::string(relative);
  std::ifstream in(path, std::ios::binary);
  // This is an EXPECT, not an ASSERT: an unreadable file yields an empty vector, and the caller's
  // own checks then fail on it.
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at]};
}

// Little-endian: the byte at `at` is the low one.
std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
}

std::vector<PngChunk> png_chunks(std::span<const std::uint8_t> png) {
  if (png.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return {};
  }
  std::vector<PngChunk> chunks;
  std::size_t at = kPngSignature.size();
  while (at < png.size()) {
    // A truncated chunk frame empties the whole result rather than returning the chunks read so
    // far, so callers can detect any damage with empty().
    if (png.size() - at < 12) return {};
    const std::size_t length = read_be32(png, at);
    // The remaining size is compared by subtraction, so a huge declared length cannot overflow at
    // + 12 + length.
    if (png.size() - at - 12 < length) return {};
    chunks.push_back(PngChunk{
        std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4),
        png.subspan(at + 8, length),
        crc32(png.subspan(at + 4, 4 + length)) == read_be32(png, at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

std::vector<std::uint8_t> with_header_size(std::span<const std::uint8_t> png, std::uint32_t width,
                                           std::uint32_t height) {
  std::vector<std::uint8_t> out(png.begin(), png.end());
  const std::size_t at = chunk_offset(out, "IHDR");
  // Width and height are the first two big-endian words of the IHDR data, at +8 and +12 from the
  // length field. The CRC is refreshed afterwards, so the size claim is the only change.
  write_be32(out, at + 8, width);
  write_be32(out, at + 12, height);
  refresh_crc(out, at);
  return out;
}

std::vector<std::uint8_t> with_damaged_idat(std::span<const std::uint8_t> png, IdatDamage damage) {
  std::vector<std::uint8_t> out(png.begin(), png.end());
  const std::size_t at = chunk_offset(out, "IDAT");
  if (damage == IdatDamage::ChecksumOnly) {
    // Flips the middle payload byte (length / 2 past the data start) and leaves the old CRC in
    // place, so only the chunk's CRC check fails.
    out[at + 8 + read_be32(out, at) / 2] ^= 0x5a;
  } else {
    // A flipped byte inside the deflate data may still inflate (to other pixels, and the
    // reader stops before the Adler-32); a broken zlib header never does.
    out[at + 8] ^= 0x5a;
    // After the zlib header byte is flipped, the CRC is recomputed so that the chunk framing stays
    // valid.
    refresh_crc(out, at);
  }
  return out;
}

void expect_icon_png(std::span<const std::uint8_t> png, std::uint32_t side) {
  const std::vector<PngChunk> chunks = png_chunks(png);
  // At least three chunks are needed: IHDR, one or more IDAT, and IEND.
  ASSERT_GE(chunks.size(), 3u) << "not a complete PNG";
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(chunks.back().data.empty());
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
  }
  for (const PngChunk& chunk : chunks) EXPECT_TRUE(chunk.crc_matches) << chunk.type;

  const PngChunk& header = chunks.front();
  ASSERT_EQ(header.data.size(), 13u);
  EXPECT_EQ(read_be32(header.data, 0), side);
  EXPECT_EQ(read_be32(header.data, 4), side);
  // The IHDR data is width, height, then five one-byte fields; 8 and 6 mean 8-bit samples of RGB
  // with alpha.
  EXPECT_EQ(header.data[8], 8) << "bit depth";
  EXPECT_EQ(header.data[9], 6) << "colour type";
  EXPECT_EQ(header.data[10], 0) << "compression";
  EXPECT_EQ(header.data[11], 0) << "filter method";
  EXPECT_EQ(header.data[12], 0) << "interlace";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The structure checks above use this file's own parser; only from here on does libpng decode
  // the pixels, converted to RGBA.
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE gives the buffer size for the chosen format; for side 32 that is 32 * 32 * 4 =
  // 4096 bytes, which the ASSERT below confirms.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  ASSERT_EQ(pixels.size(), std::size_t{side} * side * 4);

  // One pass over the RGBA pixels counts any alpha below 255, any pixel whose R, G and B differ,
  // and any pixel whose red byte is 255.
  std::size_t not_opaque = 0, not_grey = 0, white = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] != 255) ++not_opaque;
    if (pixels[i] != pixels[i + 1] || pixels[i] != pixels[i + 2]) ++not_grey;
    if (pixels[i] == 255) ++white;
  }
  EXPECT_EQ(not_opaque, 0u);
  EXPECT_EQ(not_grey, 0u);
  // There must be more white pixels than one side's length, for example more than 32 for a 32 px
  // icon.
  EXPECT_GT(white, std::size_t{side}) << "no line work";
  // pixels[0] is the red byte of the top-left pixel; since every pixel is grey, a 0 there means
  // black.
  EXPECT_EQ(pixels[0], 0) << "the square is black";
}

}  // namespace vestral::test
