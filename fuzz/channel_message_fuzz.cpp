// handle_channel_message over a message from the input. It must answer with a script or nothing
// and never crash, whatever the page posted; the script must keep what the page sent escaped, and
// a value it leaves in the queue must be there under the id it names. Input lines: gate ("program" or other), web-view
// label, page address; the rest is the message text.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_targets.hpp"
#include "fuzz/fuzz_input.hpp"
#include "shell/bridge_request.hpp"

namespace vestral::fuzz_targets {

int channel_message(const std::uint8_t* data, std::size_t size) {
  using namespace vestral;
  fuzz_support::InputReader input(data, size);
  bench_support::BridgeWorld& world = fuzz_support::world_for(input.line());
  const std::string_view label = input.line();
  const std::string_view page = input.line();
  const std::optional<std::string> script = handle_channel_message(world.context(), label, page, input.rest());
  if (script) {
    if (script->empty()) std::abort();
    // Whatever the page sent comes back escaped: the script is printable ASCII on one line.
    for (const char c : *script) {
      if (c < 0x20 || c > 0x7e) std::abort();
    }
    // A value sent back through the queue must be there under the id the script names; taking it
    // leaves the queue as it was, as the page's fetch would.
    constexpr std::string_view kFetch = "window.__VESTRAL_INTERNALS__.fetchChannelData(";
    if (script->starts_with(kFetch)) {
      std::uint32_t id = 0;
      const char* begin = script->data() + kFetch.size();
      if (std::from_chars(begin, script->data() + script->size(), id).ec != std::errc()) std::abort();
      if (!world.queue.take(id)) std::abort();
    }
  }
  return 0;
}

}  // namespace vestral::fuzz_targets

#ifndef VESTRAL_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vestral::fuzz_targets::channel_message(data, size);
}
#endif
