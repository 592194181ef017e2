// Building the whole application context, as the context thread does once per run, and reading
// the packed assets, as the asset scheme does for every request. Target: under 100 µs each.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "context/app_context.hpp"

namespace vestral {
namespace {

void BM_BuildAppContext(benchmark::State& state) {
  alignas(AppContext) static std::byte space[sizeof(AppContext)];
  auto* out = reinterpret_cast<AppContext*>(space);
  for (auto _ : state) {
    build_app_context(out, embedded_asset_table(), std::source_location::current());
    benchmark::DoNotOptimize(out);
    std::destroy_at(out);
  }
  state.SetLabel("target < 100 us");
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

void BM_AssetLookup(benchmark::State& state, const char* path) {
  AssetProvider provider(embedded_asset_table());
  for (auto _ : state) benchmark::DoNotOptimize(provider.lookup(path));
  state.SetLabel("target < 100 us");
}
BENCHMARK_CAPTURE(BM_AssetLookup, start_page, "/index.html")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AssetLookup, missing_key, "/missing.html")->Unit(benchmark::kMicrosecond);

// The content-security-policy hashes the asset scheme adds to a page's reply.
void BM_PageHashes(benchmark::State& state) {
  AssetProvider provider(embedded_asset_table());
  for (auto _ : state) benchmark::DoNotOptimize(provider.page_hashes("/index.html"));
  state.SetLabel("target < 100 us");
}
BENCHMARK(BM_PageHashes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vestral

BENCHMARK_MAIN();
