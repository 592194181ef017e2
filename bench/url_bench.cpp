// Hosts that are long in the two ways the URL Standard leaves unlimited: many non-ASCII labels and
// one long non-ASCII label. The time per label, or per code point, must stay flat as the host
// grows (Google Benchmark fits the complexity: O(N) expected).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "lib/url/host.hpp"

namespace vestral {
namespace {

void BM_HostOfManyNonAsciiLabels(benchmark::State& state) {
  std::string host;
  for (std::int64_t i = 0; i < state.range(0); ++i) host += "\xc3\xa9.";
  host += "example";
  for (auto _ : state) benchmark::DoNotOptimize(url_internal::parse_host(host, true));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("labels");
}
BENCHMARK(BM_HostOfManyNonAsciiLabels)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity()
    ->Unit(benchmark::kMillisecond);

// Code points of several scripts in turn, so that the Punycode has many distinct ones to place.
void BM_HostOfOneLongLabel(benchmark::State& state) {
  std::string host;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const char32_t c = 0x4e00 + static_cast<char32_t>((i * 7919) % 20000);
    host += static_cast<char>(0xe0 | (c >> 12));
    host += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    host += static_cast<char>(0x80 | (c & 0x3f));
  }
  for (auto _ : state) benchmark::DoNotOptimize(url_internal::parse_host(host, true));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("code points");
}
BENCHMARK(BM_HostOfOneLongLabel)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vestral

BENCHMARK_MAIN();
