// The asset provider over a table whose one stored stream is the input: a lookup must give
// nothing or bytes, never crash or read outside the stream, whatever the stream holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

#include "fuzz/fuzz_targets.hpp"
#include "context/assets.hpp"

namespace {

using vestral::AssetEntry;
using vestral::DisplacementPair;

// One bucket and one entry: every key hashes to slot 0, so only the key comparison decides.
constexpr DisplacementPair kDisplacements[] = {{0, 0}};

}  // namespace

namespace vestral::fuzz_targets {

int asset_lookup(const std::uint8_t* data, std::size_t size) {
  const AssetEntry entries[] = {{"/index.html", std::span<const std::uint8_t>(data, size)}};
  vestral::PackedAssetTable table{};
  table.assets.key = 0x5eed;
  table.assets.displacements = kDisplacements;
  table.assets.entries = entries;
  const vestral::AssetProvider provider(table);

  if (const auto bytes = provider.lookup("/index.html")) {
    // Only a whole stream gives bytes, and an empty input is no stream.
    if (size == 0) std::abort();
  }
  if (provider.lookup("/index.htm") || provider.lookup("/missing.html") || provider.lookup("")) std::abort();
  if (provider.all_entries().size() != 1) std::abort();
  (void)provider.page_hashes("/index.html");
  return 0;
}

}  // namespace vestral::fuzz_targets

#ifndef VESTRAL_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vestral::fuzz_targets::asset_lookup(data, size);
}
#endif
