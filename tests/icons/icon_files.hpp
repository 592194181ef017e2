// Reading and checking the committed icon files: a PNG chunk reader of its own, so the
// checks do not trust the decoder under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vestral::test {

// The bytes of icons/<relative>; fails the test when the file cannot be read.
std::vector<std::uint8_t> read_icon_file(std::string_view relative);

std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t at);

struct PngChunk {
  std::string type;
  std::span<const std::uint8_t> data;
  bool crc_matches;
};

// The chunks in order; empty when the signature is wrong or a chunk runs past the end.
std::vector<PngChunk> png_chunks(std::span<const std::uint8_t> png);

// The same PNG with IHDR claiming another size (CRC kept valid).
std::vector<std::uint8_t> with_header_size(std::span<const std::uint8_t> png, std::uint32_t width,
                                           std::uint32_t height);

// The same PNG with one byte of the IDAT payload flipped; optionally the CRC is fixed so
// that only the compressed stream is broken.
enum class IdatDamage { ChecksumOnly, ZlibHeader };
std::vector<std::uint8_t> with_damaged_idat(std::span<const std::uint8_t> png, IdatDamage damage);

// Checks one icon image: 8-bit RGBA, no interlace, only IHDR/IDAT/IEND, `side` square,
// every pixel opaque grey, a black corner and some white line work.
void expect_icon_png(std::span<const std::uint8_t> png, std::uint32_t side);

}  // namespace vestral::test
