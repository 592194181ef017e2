// The frontend's files as static data: Brotli streams behind a perfect-hash index, generated from
// web/ at build time, and the provider through which the shell reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "context/perfect_hash.hpp"

namespace vestral {

enum class PolicyHashKind { Script, Style };

// One content-security-policy hash; the text lives in the program image.
struct PolicyHash {
  PolicyHashKind kind;
  std::string_view text;
};

template <typename Value>
struct PhfEntry {
  std::string_view key;
  Value value;
};

// A static perfect-hash map: every view points into constant data. A key is found by one hash and
// one comparison; there is no probing.
template <typename Value>
struct PerfectHashMap {
  std::uint64_t key = 0;
  std::span<const DisplacementPair> displacements;
  std::span<const PhfEntry<Value>> entries;

  const PhfEntry<Value>* find(std::string_view wanted) const {
    const std::optional<std::size_t> slot = perfect_hash_slot(key, displacements, entries.size(), wanted);
    if (!slot) return nullptr;
    const PhfEntry<Value>& entry = entries[*slot];
    return entry.key == wanted ? &entry : nullptr;
  }
};

using AssetEntry = PhfEntry<std::span<const std::uint8_t>>;
using PageHashEntry = PhfEntry<std::span<const PolicyHash>>;
using AssetMap = PerfectHashMap<std::span<const std::uint8_t>>;
using PageHashMap = PerfectHashMap<std::span<const PolicyHash>>;

// Keys are asset paths: "/" followed by the file's path relative to the frontend folder. Asset
// values are the stored Brotli streams, without framing.
struct PackedAssetTable {
  AssetMap assets;
  std::span<const PolicyHash> global_hashes;
  PageHashMap page_hashes;
};

// Generated from web/ by tools/pack_assets.
PackedAssetTable embedded_asset_table();

// Owns a boxed copy of a table; the table itself only borrows constant data, so releasing the
// provider frees the box and nothing else.
class AssetProvider {
 public:
  explicit AssetProvider(PackedAssetTable table);
  AssetProvider(AssetProvider&&) noexcept = default;
  AssetProvider& operator=(AssetProvider&&) noexcept = default;
  AssetProvider(const AssetProvider&) = delete;
  AssetProvider& operator=(const AssetProvider&) = delete;
  ~AssetProvider() = default;

  // Called once by the shell after its windows exist; there is nothing to get ready.
  void prepare() const;

  // The unpacked bytes of the asset, a fresh buffer; absent when the path is not in the table or
  // its stream does not unpack.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view asset_path) const;

  // Every asset as (path, stored compressed bytes), in table order, borrowed from the table.
  [[nodiscard]] std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all_entries() const;

  // The global hashes, then the page's own, borrowed from the table.
  [[nodiscard]] std::vector<PolicyHash> page_hashes(std::string_view asset_path) const;

  const PackedAssetTable& table() const { return *table_; }

 private:
  std::unique_ptr<const PackedAssetTable> table_;
};

}  // namespace vestral
