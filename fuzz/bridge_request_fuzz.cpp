// handle_bridge_request over a request made from the input. It must answer (or drop a request
// with a wrong key) without crashing, and every reply must carry the cross-origin headers the
// page needs to read it. Input lines: gate ("program" or other), method, address, web-view label,
// page address ("=" then the address; any other line for none), then "Name: value" headers up to
// an empty line; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_targets.hpp"
#include "fuzz/fuzz_input.hpp"
#include "shell/bridge_request.hpp"
#include "shell/text_codec.hpp"

namespace vestral::fuzz_targets {

int bridge_request(const std::uint8_t* data, std::size_t size) {
  using namespace vestral;
  fuzz_support::InputReader input(data, size);
  bench_support::BridgeWorld& world = fuzz_support::world_for(input.line());

  SchemeRequest request;
  request.method = std::string(input.line());
  request.uri = std::string(input.line());
  request.webview_label = std::string(input.line());
  if (const std::string_view page = input.line(); page.starts_with('=')) request.page_address = std::string(page.substr(1));
  for (std::string_view header = input.line(); !header.empty(); header = input.line()) {
    const std::size_t colon = header.find(':');
    const std::string_view name = header.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.push_back({std::string(name), std::string(value)});
  }
  const std::string_view body = input.rest();
  request.body.assign(body.begin(), body.end());

  const std::optional<SchemeResponse> reply = handle_bridge_request(world.context(), request);
  if (reply) {
    if (reply->status < 100 || reply->status > 599) std::abort();
    if (find_header(reply->headers, "Access-Control-Allow-Origin") == nullptr) std::abort();
  }
  return 0;
}

}  // namespace vestral::fuzz_targets

#ifndef VESTRAL_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vestral::fuzz_targets::bridge_request(data, size);
}
#endif
