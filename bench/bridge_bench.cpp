// The gate's answer and the request functions of both roads, on the program's own gate and a page
// on the loopback server: the refusal every remote command gets, and the fetch of queued channel
// data, the one command a remote page may always send. Targets: < 5 µs per refused request,
// < 100 µs for the rest.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.hpp"
#include "lib/url/web_address.hpp"
#include "shell/bridge_request.hpp"

namespace vestral {
namespace {

using bench_support::bridge_post;
using bench_support::BridgeWorld;
using bench_support::GateKind;

RequestOrigin remote_origin() {
  return RequestOrigin{OriginKind::Remote, *parse_web_address(AddressParseOptions{}, "http://127.0.0.1:8765/page.html")};
}

void BM_GateAnswer(benchmark::State& state, GateKind kind, const char* command) {
  BridgeWorld world(kind);
  const RequestOrigin origin = remote_origin();
  for (auto _ : state) benchmark::DoNotOptimize(world.gate.answer(command, "main", "main", origin));
  state.SetLabel("target < 5 us");
}
BENCHMARK_CAPTURE(BM_GateAnswer, program_refused, GateKind::Program, "plugin:app|version")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GateAnswer, granted, GateKind::Granting, "plugin:app|version")->Unit(benchmark::kMicrosecond);

void BM_BridgeRefused(benchmark::State& state) {
  BridgeWorld world(GateKind::Program);
  const BridgeContext context = world.context();
  const SchemeRequest request = bridge_post("plugin%3Aapp%7Cversion");
  for (auto _ : state) benchmark::DoNotOptimize(handle_bridge_request(context, request));
  state.SetLabel("target < 5 us per refused request");
}
BENCHMARK(BM_BridgeRefused)->Unit(benchmark::kMicrosecond);

// A value queued by the channel road, then fetched over the bridge scheme as the page bridge does.
void BM_BridgeDataFetch(benchmark::State& state) {
  BridgeWorld world(GateKind::Program);
  const BridgeContext context = world.context();
  SchemeRequest request = bridge_post("plugin%3A__channel__%7Cfetch", "null");
  request.headers.push_back({std::string(kChannelIdHeader), ""});
  const nlohmann::json value = {{"name", "VESTRAL"}, {"items", {1, 2, 3, 4, 5, 6, 7, 8}}};
  for (auto _ : state) {
    const std::uint32_t id = world.queue.push(value);
    request.headers.back().value = std::to_string(id);
    benchmark::DoNotOptimize(handle_bridge_request(context, request));
  }
  state.SetLabel("target < 100 us");
}
BENCHMARK(BM_BridgeDataFetch)->Unit(benchmark::kMicrosecond);

void BM_ChannelRefused(benchmark::State& state) {
  BridgeWorld world(GateKind::Program);
  const BridgeContext context = world.context();
  const std::string message = std::string(R"({"cmd":"plugin:app|version","callback":11,"error":12,"payload":{},)") +
                              R"("options":{"headers":{"content-type":"application/json","vestral-invoke-key":")" +
                              std::string(bench_support::kKey) + R"("}},"bridgeSchemeBlocked":true})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle_channel_message(context, "main", "http://127.0.0.1:8765/page.html", message));
  }
  state.SetLabel("target < 5 us per refused request");
}
BENCHMARK(BM_ChannelRefused)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vestral

BENCHMARK_MAIN();
