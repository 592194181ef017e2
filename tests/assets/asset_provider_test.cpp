// The asset provider over the embedded table, over a table packed from a fixture folder, and over
// hand-built tables with cut, corrupt and large streams.
#include "context/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vestral {

// Defined elsewhere, from the files of the fixture folder.
PackedAssetTable fixture_asset_table();

namespace {

// The hash key the packed tables carry; the tests compare it and reuse it in hand-built maps.
constexpr std::uint64_t kHashKey = 0xe207de9eb6020399ULL;
// The page exactly as the frontend folder stores it, with CRLF line endings.
constexpr std::string_view kStartPage =
    "<!doctype html>\r\n"
    "<html>\r\n"
    "<head><meta charset=\"utf-8\"><title>VESTRAL</title></head>\r\n"
    "<body></body>\r\n"
    "</html>\r\n";
// A single displacement pair, which is all a one-entry map needs.
constexpr DisplacementPair kOnePair[] = {{0, 0}};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes) {
  // The buffer starts at the encoder's worst-case bound and shrinks to the length actually
  // written.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::vector<std::uint8_t> stream(size);
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size, stream.data()));
  stream.resize(size);
  return stream;
}

// A one-entry table; everything it refers to must outlive it.
PackedAssetTable single_asset_table(std::span<const AssetEntry, 1> entry) {
  // No global hashes, and a page-hash map without pairs, so every page lookup finds nothing.
  return {AssetMap{kHashKey, kOnePair, entry}, {}, PageHashMap{kHashKey, {}, {}}};
}

TEST(EmbeddedAssets, TableHoldsTheStartPageAlone) {
  const PackedAssetTable table = embedded_asset_table();
  EXPECT_EQ(table.assets.key, kHashKey);
  ASSERT_EQ(table.assets.displacements.size(), 1u);
  EXPECT_EQ(table.assets.displacements[0], DisplacementPair(0, 0));
  ASSERT_EQ(table.assets.entries.size(), 1u);
  EXPECT_EQ(table.assets.entries[0].key, "/index.html");
  EXPECT_TRUE(table.global_hashes.empty());
  EXPECT_EQ(table.page_hashes.key, kHashKey);
  EXPECT_TRUE(table.page_hashes.displacements.empty());
  EXPECT_TRUE(table.page_hashes.entries.empty());
}

TEST(EmbeddedAssets, FrontendFolderHoldsTheExactPage) {
  // The fixed size catches any change to the page's bytes or line endings before the comparison
  // below.
  EXPECT_EQ(kStartPage.size(), 108u);
  EXPECT_EQ(read_file(VESTRAL_WEB_DIR "/index.html"), bytes_of(kStartPage));
}

TEST(AssetProvider, LookupUnpacksTheStartPageIntoFreshBuffers) {
  const AssetProvider provider(embedded_asset_table());
  provider.prepare();
  auto first = provider.lookup("/index.html");
  auto second = provider.lookup("/index.html");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, bytes_of(kStartPage));
  EXPECT_EQ(*second, *first);
  // Different data pointers show that each lookup unpacks into its own buffer.
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetProvider, LookupComparesTheWholeKey) {
  const AssetProvider provider(embedded_asset_table());
  for (const std::string_view path : {"/index.htm", "index.html", "/INDEX.HTML", "/index.html/", "", "/",
                                      "/index.html.br", "//index.html"}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_FALSE(provider.lookup(path).has_value());
  }
  // Twelve characters, the last of them a NUL, so a key that merely starts with the entry's key
  // does not match.
  EXPECT_FALSE(provider.lookup(std::string_view("/index.html\0", 12)).has_value());
}

TEST(AssetProvider, AllEntriesGivesTheStoredStreamAsIs) {
  const PackedAssetTable table = embedded_asset_table();
  const AssetProvider provider(table);
  const auto entries = provider.all_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  // Borrowed from the table, and exactly what the encoder writes at quality 9 with a 22-bit window.
  EXPECT_EQ(entries[0].second.data(), table.assets.entries[0].value.data());
  const std::vector<std::uint8_t> stored(entries[0].second.begin(), entries[0].second.end());
  EXPECT_EQ(stored, compress(bytes_of(kStartPage)));
  // The stored stream differs from the page itself, so the table holds it packed.
  EXPECT_NE(stored, bytes_of(kStartPage));
}

TEST(AssetProvider, PageHashesOfTheEmbeddedTableAreEmpty) {
  const AssetProvider provider(embedded_asset_table());
  for (const std::string_view path : {"/index.html", "/", "/missing.html"}) {
    EXPECT_TRUE(provider.page_hashes(path).empty()) << path;
  }
}

TEST(AssetProvider, PageHashesGiveGlobalsFirstThenThePagesOwn) {
  constexpr PolicyHash kGlobal[] = {{PolicyHashKind::Script, "sha256-global-a"},
                                    {PolicyHashKind::Style, "sha256-global-b"}};
  constexpr PolicyHash kPage[] = {{PolicyHashKind::Style, "sha256-page"}};
  const PageHashEntry page_entries[] = {{"/index.html", kPage}};
  const AssetEntry no_asset[] = {{"/unused", {}}};
  PackedAssetTable table = single_asset_table(no_asset);
  // The result lists the globals in table order, followed by the page's own hashes.
  table.global_hashes = kGlobal;
  table.page_hashes = PageHashMap{kHashKey, kOnePair, page_entries};
  const AssetProvider provider(table);

  const auto own = provider.page_hashes("/index.html");
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[0].text, "sha256-global-a");
  EXPECT_EQ(own[1].text, "sha256-global-b");
  EXPECT_EQ(own[2].text, "sha256-page");
  EXPECT_EQ(own[2].kind, PolicyHashKind::Style);
  // A page with no entry of its own still gets both globals.
  EXPECT_EQ(provider.page_hashes("/other.html").size(), 2u);
}

TEST(PerfectHashMap, MapWithoutDisplacementPairsHoldsNothing) {
  // The entry is there, but without pairs the map never looks.
  constexpr PolicyHash kPage[] = {{PolicyHashKind::Script, "sha256-x"}};
  const PageHashEntry entries[] = {{"/index.html", kPage}};
  const PageHashMap map{kHashKey, {}, entries};
  EXPECT_EQ(map.find("/index.html"), nullptr);
  // The slot lookup itself also gives nothing for one entry without pairs.
  EXPECT_FALSE(perfect_hash_slot(kHashKey, {}, 1, "/index.html").has_value());
}

TEST(AssetProvider, StreamsThatDoNotUnpackGiveNothing) {
  const std::vector<std::uint8_t> page_stream = compress(bytes_of(kStartPage));
  const std::vector<std::uint8_t> big(300000, 'v');
  std::vector<std::uint8_t> random_bytes(20000);
  std::uint32_t state = 1;
  // A fixed-seed generator gives the same bytes on every run, taking the top byte of each state.
  for (auto& b : random_bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  const std::vector<std::uint8_t> random_stream = compress(random_bytes);

  struct Case {
    std::string name;
    std::vector<std::uint8_t> stored;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"page cut by one byte", {page_stream.begin(), page_stream.end() - 1}},
      {"page cut to its header", {page_stream.begin(), page_stream.begin() + 1}},
      {"stream over several input chunks cut by one byte", {random_stream.begin(), random_stream.end() - 1}},
      {"stream over several input chunks cut in half",
       {random_stream.begin(), random_stream.begin() + static_cast<std::ptrdiff_t>(random_stream.size() / 2)}},
      {"reserved window size", {0x11, 0x00, 0x00, 0x00}},
      {"all ones", std::vector<std::uint8_t>(64, 0xff)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Heap copies of exact size, so the decoder reading past the end would trip ASan.
    const auto stored = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(c.stored.size(), 1));
    std::copy(c.stored.begin(), c.stored.end(), stored.get());
    const AssetEntry entry[] = {{"/index.html", std::span<const std::uint8_t>(stored.get(), c.stored.size())}};
    const AssetProvider provider(single_asset_table(entry));
    EXPECT_FALSE(provider.lookup("/index.html").has_value());
  }
}

TEST(AssetProvider, LargeAssetsRoundTripThroughTheFixedWindows) {
  // One MiB of each kind of data.
  constexpr std::size_t kSize = 1 << 20;
  std::vector<std::uint8_t> noise(kSize);
  std::uint32_t state = 7;
  for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<std::uint8_t> text;
  while (text.size() < kSize) {
    // The line numbers cycle modulo 977, so the text repeats a lot but is not uniform.
    const std::string line = "line " + std::to_string(text.size() % 977) + " of a long page\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // Noise stores about as large as it is (many input chunks); text stores far smaller than it
  // unpacks (many output windows per input chunk).
  for (const std::vector<std::uint8_t>* original : {&noise, &text}) {
    const std::vector<std::uint8_t> stream = compress(*original);
    const AssetEntry entry[] = {{"/big.bin", stream}};
    const AssetProvider provider(single_asset_table(entry));
    const auto unpacked = provider.lookup("/big.bin");
    ASSERT_TRUE(unpacked.has_value());
    // Comparing with == prints only the stored size on failure, not both megabyte buffers.
    EXPECT_TRUE(*unpacked == *original) << "stored " << stream.size() << " bytes";
  }
}

TEST(AssetProvider, IsMoveOnlyAndKeepsItsOwnCopyOfTheTable) {
  static_assert(!std::is_copy_constructible_v<AssetProvider>);
  static_assert(!std::is_copy_assignable_v<AssetProvider>);
  static_assert(std::is_nothrow_move_constructible_v<AssetProvider>);
  PackedAssetTable table = embedded_asset_table();
  AssetProvider original(table);
  // Emptying the caller's table leaves the provider's copy whole.
  table.assets = AssetMap{};  // the provider's copy is its own
  const AssetProvider moved(std::move(original));
  EXPECT_EQ(moved.table().assets.entries.size(), 1u);
  EXPECT_EQ(moved.lookup("/index.html"), bytes_of(kStartPage));
}

TEST(PackedAssets, GeneratedTableFindsEveryFileOfItsFolder) {
  const std::filesystem::path folder = VESTRAL_FIXTURE_DIR;
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      // The key is "/" plus the path relative to the folder, with forward slashes, which is the
      // form the table's keys take.
      files["/" + item.path().lexically_relative(folder).generic_string()] = read_file(item.path());
    }
  }
  // At least ten files, so the table needs more than one displacement pair.
  ASSERT_GE(files.size(), 10u);

  const PackedAssetTable table = fixture_asset_table();
  // One pair for every five entries, rounded up; 12 files give (12 + 4) / 5 = 3 pairs.
  EXPECT_EQ(table.assets.displacements.size(), (files.size() + 4) / 5);
  const AssetProvider provider(table);
  std::map<std::string, std::vector<std::uint8_t>> packed;
  for (const auto& [path, stored] : provider.all_entries()) {
    SCOPED_TRACE(std::string(path));
    const auto unpacked = provider.lookup(path);
    ASSERT_TRUE(unpacked.has_value());
    packed[std::string(path)] = *unpacked;
    // Each stored stream equals a fresh compression of its unpacked bytes, so the packer uses the
    // same encoder settings as `compress`.
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), compress(*unpacked));
  }
  // Equality of the maps shows that no file is missing and no entry is extra.
  EXPECT_EQ(packed, files);
  // A path that names no file gives nothing.
  EXPECT_FALSE(provider.lookup("/css").has_value());
  EXPECT_FALSE(provider.lookup("/missing.txt").has_value());
}

}  // namespace
}  // namespace vestral
