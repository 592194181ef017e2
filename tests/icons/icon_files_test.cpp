// The committed icon files: every PNG in the form the resource compiler and the window
// icon expect, and the ICO and ICNS containers around them.
#include "tests/icons/icon_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vestral::test {
namespace {

// Each loose PNG is checked against its declared side; 128x128@2x holds the 256 px image.
TEST(IconFiles, StandalonePngsAreOpaqueRgbaOfTheirSize) {
  const struct {
    const char* name;
    std::uint32_t side;
  } kFiles[] = {
      {"32x32.png", 32},    {"128x128.png", 128}, {"128x128@2x.png", 256}, {"png/16.png", 16},
      {"png/24.png", 24},   {"png/32.png", 32},   {"png/48.png", 48},      {"png/64.png", 64},
      {"png/256.png", 256},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    expect_icon_png(read_icon_file(file.name), file.side);
  }
}

TEST(IconFiles, IcoHoldsTheSixResourceImages) {
  const std::vector<std::uint8_t> ico = read_icon_file("icon.ico");
  // The 6-byte ICO header and six 16-byte directory entries must fit in the file before any entry
  // is read.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(read_le16(ico, 0), 0);  // reserved
  EXPECT_EQ(read_le16(ico, 2), 1);  // icon, not cursor
  // This is an ASSERT because the loop below reads exactly six entries.
  ASSERT_EQ(read_le16(ico, 4), 6);

  const std::uint32_t kSides[] = {16, 24, 32, 48, 64, 256};
  // The first image starts right after the directory, at 6 + 6 * 16 = 102 bytes.
  std::size_t expected_offset = 6 + 6 * 16;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint32_t side = kSides[i];
    SCOPED_TRACE("entry for " + std::to_string(side));
    const std::size_t entry = 6 + i * 16;
    // The width and height bytes hold side % 256, so 256 is stored as 0; this is checked again
    // after the loop.
    EXPECT_EQ(ico[entry], side % 256) << "width byte";
    EXPECT_EQ(ico[entry + 1], side % 256) << "height byte";
    EXPECT_EQ(ico[entry + 2], 0) << "colour count";
    EXPECT_EQ(ico[entry + 3], 0) << "reserved";
    EXPECT_EQ(read_le16(ico, entry + 4), 1) << "planes";
    EXPECT_EQ(read_le16(ico, entry + 6), 32) << "bits per pixel";
    const std::uint32_t size = read_le32(ico, entry + 8);
    const std::uint32_t offset = read_le32(ico, entry + 12);
    // Each image must start exactly where the previous one ended, leaving no gap.
    EXPECT_EQ(offset, expected_offset) << "images follow each other";
    // This ASSERT keeps the subspan below inside the file.
    ASSERT_LE(std::size_t{offset} + size, ico.size());

    const auto image = std::span(ico).subspan(offset, size);
    expect_icon_png(image, side);
    // The resource script embeds png/<side>.png; both must be the same image.
    const std::vector<std::uint8_t> loose = read_icon_file("png/" + std::to_string(side) + ".png");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), loose.begin(), loose.end()));
    expected_offset = std::size_t{offset} + size;
  }
  // After the loop, expected_offset is the end of the last image, which must equal the file size.
  EXPECT_EQ(expected_offset, ico.size()) << "nothing after the last image";
  EXPECT_EQ(ico[6 + 5 * 16], 0) << "256 is stored as 0";
}

TEST(IconFiles, IcnsParsesIntoPngMembers) {
  const std::vector<std::uint8_t> icns = read_icon_file("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The big-endian length after the "icns" magic covers the whole file, its own 8-byte header
  // included.
  EXPECT_EQ(read_be32(icns, 4), icns.size());

  std::map<std::string, std::uint32_t> members;
  std::size_t at = 8;
  // Each member is a 4-byte type and a 4-byte big-endian length that counts its own 8-byte header,
  // followed by the PNG.
  while (at < icns.size()) {
    ASSERT_LE(at + 8, icns.size());
    const std::string type(icns.begin() + at, icns.begin() + at + 4);
    const std::uint32_t length = read_be32(icns, at + 4);
    // A length below 8 could not even cover the member header and would leave `at` stuck at the
    // same offset.
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, icns.size()) << type;
    // Only these six types are allowed, each mapped to the side its PNG must have; any other type
    // fails the test.
    const std::map<std::string, std::uint32_t> kSideOf = {{"icp4", 16},  {"icp5", 32},
                                                          {"icp6", 64},  {"ic07", 128},
                                                          {"ic08", 256}, {"ic09", 512}};
    const auto known = kSideOf.find(type);
    ASSERT_NE(known, kSideOf.end()) << "unexpected member " << type;
    SCOPED_TRACE(type);
    expect_icon_png(std::span(icns).subspan(at + 8, length - 8), known->second);
    // emplace returns false for a type already seen. With six allowed types and no repeats, a
    // final count of six means each type appears.
    EXPECT_TRUE(members.emplace(type, known->second).second) << "repeated member " << type;
    at += length;
  }
  EXPECT_EQ(members.size(), 6u);
}

TEST(IconFiles, ChunkCheckerSeesDamage) {
  const std::vector<std::uint8_t> png = read_icon_file("png/16.png");
  // png/16.png must consist of IHDR, IDAT and IEND only, so index 1 is the damaged IDAT.
  const std::vector<PngChunk> damaged = png_chunks(with_damaged_idat(png, IdatDamage::ChecksumOnly));
  ASSERT_EQ(damaged.size(), 3u);
  EXPECT_FALSE(damaged[1].crc_matches);
  // Dropping the last byte cuts into the IEND CRC, and a short chunk makes png_chunks return an
  // empty list.
  EXPECT_TRUE(png_chunks(std::span(png).first(png.size() - 1)).empty());
}

}  // namespace
}  // namespace vestral::test
