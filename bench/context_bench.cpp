// Building the whole application context, as the context thread does once per run, and reading
// the packed assets, as the asset scheme does for every request. Target: under 100 µs each.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "context/app_context.hpp"
#include "context/permissions/tables.hpp"
#include "context/window_icon.hpp"

namespace vestral {
namespace {

void BM_BuildAppContext(benchmark::State& state) {
  alignas(AppContext) static std::byte space[sizeof(AppContext)];
  auto* out = reinterpret_cast<AppContext*>(space);
  for (auto _ : state) {
    build_app_context(out, embedded_asset_table(), std::source_location::current());
    benchmark::DoNotOptimize(out);
    // The program never releases its context; releasing is timed apart below.
    state.PauseTiming();
    std::destroy_at(out);
    state.ResumeTiming();
  }
  state.SetLabel("target < 100 us");
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

void BM_BuildAndReleaseAppContext(benchmark::State& state) {
  alignas(AppContext) static std::byte space[sizeof(AppContext)];
  auto* out = reinterpret_cast<AppContext*>(space);
  for (auto _ : state) {
    build_app_context(out, embedded_asset_table(), std::source_location::current());
    benchmark::DoNotOptimize(out);
    std::destroy_at(out);
  }
  state.SetLabel("build and release, for comparison");
}
BENCHMARK(BM_BuildAndReleaseAppContext)->Unit(benchmark::kMicrosecond);

// The two biggest steps of the build on their own.
void BM_BuildPermissionTables(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_permission_tables());
  state.SetLabel("part of the context build");
}
BENCHMARK(BM_BuildPermissionTables)->Unit(benchmark::kMicrosecond);

void BM_WindowIcon(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(icon_group_to_bitmap());
  state.SetLabel("part of the context build");
}
BENCHMARK(BM_WindowIcon)->Unit(benchmark::kMicrosecond);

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
