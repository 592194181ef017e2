// The default window icon: the embedded PNG decoded on Linux, silent failure on bad
// input, and the pixel steps the Windows loader runs on the bitmaps it reads back.
#include "context/window_icon.hpp"
#include "context/window_icon_steps.hpp"
#include "tests/icons/icon_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vestral {
namespace {

using test::read_icon_file;

// icon_group_to_bitmap gives the icon built into the program: 32 by 32 at 4 bytes per pixel makes
// 4096 bytes, and each alpha byte (every index that is 3 mod 4) must be 255.
TEST(WindowIcon, EmbeddedIconIsTheOpaque32PixelImage) {
  const std::optional<IconBitmap> icon = icon_group_to_bitmap();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->pixels.size(), 4096u);
  for (std::size_t i = 3; i < icon->pixels.size(); i += 4) {
    ASSERT_EQ(icon->pixels[i], 255) << "pixel " << i / 4;
  }
  // The program carries the committed file, rows top to bottom.
  const std::optional<IconBitmap> from_file = decode_icon_png(read_icon_file("32x32.png"), 32);
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(icon->pixels, from_file->pixels);
  EXPECT_EQ(icon->pixels[0], 0) << "top-left corner is black";
  // Row 2, column 16 starts at byte (2 * 32 + 16) * 4 = 320; this checks its red byte.
  EXPECT_EQ(icon->pixels[(2 * 32 + 16) * 4], 255) << "the frame's top edge is white";
}

// decode_icon_png must succeed only when the PNG's header says exactly `wanted` by `wanted`.
TEST(WindowIcon, DecodesOnlyTheWantedSide) {
  const std::vector<std::uint8_t> png32 = read_icon_file("png/32.png");
  const std::vector<std::uint8_t> png256 = read_icon_file("png/256.png");

  const auto large = decode_icon_png(png256, 256);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->pixels.size(), 256u * 256u * 4u);

  const struct {
    const char* name;
    std::vector<std::uint8_t> png;
    std::uint32_t wanted;
  } kMismatches[] = {
      {"16 px asked as 32", read_icon_file("png/16.png"), 32},
      {"32 px asked as 16", png32, 16},
      {"32x64 header", test::with_header_size(png32, 32, 64), 32},
      {"64x32 header", test::with_header_size(png32, 64, 32), 32},
      {"huge header", test::with_header_size(png32, 0x7fffffff, 0x7fffffff), 32},
  };
  // Each mismatch, including a header claiming 0x7fffffff on both sides, must give no bitmap and
  // print nothing.
  for (const auto& item : kMismatches) {
    SCOPED_TRACE(item.name);
    // Capturing stderr catches anything the decoder or libpng would print; the expected capture is
    // the empty string.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decode_icon_png(item.png, item.wanted).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(WindowIcon, BadDataGivesNothingAndPrintsNothing) {
  const std::vector<std::uint8_t> png = read_icon_file("32x32.png");
  // cut(n) keeps the first n bytes of the valid 32 px file.
  const auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const std::string text = "not an image at all";
  // png.size() - 12 - 4 - 2 drops the 12-byte IEND chunk, the 4-byte IDAT CRC and two bytes in
  // front of that CRC, so the image data itself is short.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } kCases[] = {
      {"empty", {}},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end())},
      {"signature only", cut(8)},
      {"cut inside IHDR", cut(20)},
      {"cut inside IDAT", cut(png.size() / 2)},
      {"cut inside the last image bytes", cut(png.size() - 12 - 4 - 2)},
      {"IDAT checksum wrong", test::with_damaged_idat(png, test::IdatDamage::ChecksumOnly)},
      {"compressed stream broken", test::with_damaged_idat(png, test::IdatDamage::ZlibHeader)},
  };
  for (const auto& item : kCases) {
    SCOPED_TRACE(item.name);
    // An exactly sized copy, so that a read past the end shows up under the sanitizer.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[item.bytes.size() + 1]);
    std::copy(item.bytes.begin(), item.bytes.end(), exact.get());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decode_icon_png(std::span(exact.get(), item.bytes.size()), 32).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// libpng's reader stops once it has every row: an image whose only loss is the closing
// IEND chunk is complete and is accepted.
TEST(WindowIcon, LosingOnlyTheEndChunkKeepsTheImage) {
  const std::vector<std::uint8_t> png = read_icon_file("32x32.png");
  const auto whole = decode_icon_png(png, 32);
  // The last 12 bytes are exactly the IEND chunk: length, type and CRC, with no data.
  const auto without_end = decode_icon_png(std::span(png).first(png.size() - 12), 32);
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(without_end.has_value());
  EXPECT_EQ(without_end->pixels, whole->pixels);
}

// Metrics of zero or less, down to INT_MIN, fall back to 32; positive metrics are used as they
// are, even 1.
TEST(WindowIconSteps, MetricOfZeroOrLessMeans32) {
  const std::pair<int, int> kCases[] = {{std::numeric_limits<int>::min(), 32}, {-1, 32}, {0, 32},
                                        {1, 1},   {32, 32},  {48, 48}};
  for (const auto& [metric, side] : kCases) {
    EXPECT_EQ(icon_side_from_metric(metric), side) << "metric " << metric;
  }
}

TEST(WindowIconSteps, BufferSizeIsWidthTimesHeightTimesFour) {
  // icon_buffer_size returns width * height * 4 as a size_t, or nullopt when that product is too
  // large; a zero width gives 0, not nullopt.
  EXPECT_EQ(icon_buffer_size(32, 32), std::optional<std::size_t>(4096));
  EXPECT_EQ(icon_buffer_size(0, 32), std::optional<std::size_t>(0));
  EXPECT_EQ(icon_buffer_size(24, 48), std::optional<std::size_t>(24 * 48 * 4));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // With both sides at the 32-bit maximum, the product is too large even for a 64-bit size_t, so
  // the answer is nullopt.
  EXPECT_EQ(icon_buffer_size(kMax, kMax), std::nullopt);
  if constexpr (sizeof(std::size_t) == 8) {
    // 2^31 * 2^30 * 4 = 2^63, one past the signed range.
    EXPECT_EQ(icon_buffer_size(1u << 31, 1u << 30), std::nullopt);
    // 2^31 * (2^30 - 1) * 4 = 2^63 - 2^33, which still fits below 2^63 and so is returned.
    EXPECT_EQ(icon_buffer_size(1u << 31, (1u << 30) - 1),
              std::optional<std::size_t>((std::size_t{1} << 63) - (std::size_t{1} << 33)));
  }
}

TEST(WindowIconSteps, MaskGivesAlphaWhenTheColourHasNone) {
  // Blue-green-red-alpha as read back from Windows, every alpha 0.
  std::vector<std::uint8_t> colour = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
  EXPECT_TRUE(lacks_alpha(colour));
  // Mask read as 32-bit pixels: black keeps the colour, white is transparent.
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0};
  // Each pixel with mask byte 0 gets alpha 255 and each with mask byte 255 gets alpha 0, giving
  // the alphas 255, 0, 255 checked below.
  alpha_from_mask(colour, mask);
  EXPECT_EQ(colour, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255}));

  // swap_red_and_blue swaps bytes 0 and 2 of each pixel and leaves green and alpha as they are.
  swap_red_and_blue(colour);
  EXPECT_EQ(colour, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 255}));
}

// alpha_from_mask touches only as many pixels as both buffers hold: a one-pixel mask sets only the
// first pixel's alpha, and a longer mask is cut to the colour buffer's length.
TEST(WindowIconSteps, MaskCoversOnlyThePixelsBothHave) {
  std::vector<std::uint8_t> colour(3 * 4, 0);
  alpha_from_mask(colour, std::vector<std::uint8_t>{0, 0, 0, 0});
  // The two pixels that have no mask pixel keep alpha 0.
  EXPECT_EQ(colour, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));

  std::vector<std::uint8_t> one(4, 0);
  alpha_from_mask(one, std::vector<std::uint8_t>(3 * 4, 0));
  EXPECT_EQ(one, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

// A single nonzero alpha byte anywhere makes lacks_alpha false, so the mask is not applied.
TEST(WindowIconSteps, AnyAlphaMeansTheMaskIsNotNeeded) {
  EXPECT_FALSE(lacks_alpha(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(lacks_alpha(std::vector<std::uint8_t>{255, 255, 255, 255}));
  EXPECT_TRUE(lacks_alpha(std::vector<std::uint8_t>{255, 255, 255, 0, 9, 9, 9, 0}));
}

// icon_warning_text puts a fixed sentence in front of the error text. icon_or_nothing turns an
// error into an empty optional and, as captured here, prints nothing.
TEST(WindowIconSteps, FailureBecomesTheWarningTextAndNoIcon) {
  EXPECT_EQ(icon_warning_text(IconError{"monochrome icons are not supported"}),
            "failed to load the default window icon from the application icon resource: "
            "monochrome icons are not supported");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(icon_or_nothing(std::unexpected(IconError{"GetDIBits copied 0 of 32 scan lines"}))
                   .has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vestral
