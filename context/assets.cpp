// The asset provider's operations. Unpacking streams through two fixed 4 KiB windows, so working
// memory stays flat whatever the asset's size.
#include "context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace vestral {
namespace {

// Bounds both the output window of each decoder call and the slice of stored input handed over at
// a time.
constexpr std::size_t kWindowSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Returns nullopt when the decoder cannot be created, when the stream is corrupt and when the
// input ends before the stream does. The output is reserved at the stored size only as a first
// guess and grows past it.
std::optional<std::vector<std::uint8_t>> unpack(std::span<const std::uint8_t> stored) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::size_t fed = 0;
  // The first call has no input, so the decoder first asks for input and the loop hands it the
  // first slice.
  const std::uint8_t* next_in = nullptr;
  std::size_t available_in = 0;
  std::uint8_t window[kWindowSize];

  for (;;) {
    std::uint8_t* next_out = window;
    std::size_t available_out = kWindowSize;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is examined, so the bytes written by the final, successful call
    // are kept.
    out.insert(out.end(), window, window + (kWindowSize - available_out));
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: {
        // The decoder asks only once it has taken all it was given.
        if (fed == stored.size()) return std::nullopt;
        next_in = stored.data() + fed;
        // For 10000 stored bytes the slices are 4096, 4096 and 1808, after which fed equals the
        // size and any further request means a truncated stream.
        available_in = std::min(kWindowSize, stored.size() - fed);
        fed += available_in;
        break;
      }
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

// The provider keeps its own copy of the table on the heap, so moving the provider does not move
// the table.
AssetProvider::AssetProvider(PackedAssetTable table)
    : table_(std::make_unique<const PackedAssetTable>(table)) {}

void AssetProvider::prepare() const {}

// Each call unpacks again without caching. A missing path and a corrupt entry both give nullopt.
std::optional<std::vector<std::uint8_t>> AssetProvider::lookup(std::string_view asset_path) const {
  const AssetEntry* entry = table_->assets.find(asset_path);
  if (entry == nullptr) return std::nullopt;
  return unpack(entry->value);
}

// The bytes are still packed, and the views stay valid only while this provider lives.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::all_entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_->assets.entries.size());
  for (const AssetEntry& entry : table_->assets.entries) out.emplace_back(entry.key, entry.value);
  return out;
}

// The global hashes come first and the page's own follow; a path with no entry gets only the
// global ones.
std::vector<PolicyHash> AssetProvider::page_hashes(std::string_view asset_path) const {
  std::vector<PolicyHash> out(table_->global_hashes.begin(), table_->global_hashes.end());
  if (const PageHashEntry* entry = table_->page_hashes.find(asset_path); entry != nullptr) {
    out.insert(out.end(), entry->value.begin(), entry->value.end());
  }
  return out;
}

}  // namespace vestral
