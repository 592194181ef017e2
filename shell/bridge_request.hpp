// A page's command request, decided without the toolkit: origin, key, gate, dispatch and the
// reply. The bridge scheme and the message channel both end here; the backends only convert.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/access_gate.hpp"
#include "runtime/keyed_hash_map.hpp"
#include "shell/backend.hpp"
#include "shell/command_group.hpp"
#include "shell/shell_core.hpp"

namespace vestral {

// What deciding a request needs from the shell.
struct BridgeContext {
  std::string_view bridge_key;
  const AccessGate& gate;
  std::mutex& gate_lock;
  const KeyedHashMap<WebviewEntry>& webviews;
  const CommandGroupTable& command_groups;
  const AppCommandHandler& app_handler;
  ChannelQueue& channel_queue;
  std::span<const std::string> registered_schemes;  // "<name>.localhost" hosts count as local
  const WebAddress& app_address;                    // where the asset scheme serves the pages
};

BridgeContext bridge_context(ShellCore& core, std::span<const std::string> registered_schemes);
// The schemes whose "<name>.localhost" hosts are the shell's own: the bridge, the assets and the
// custom ones where the web view serves them there, else none.
std::vector<std::string> registered_scheme_names(const ShellCore& core, const BackendFacts& facts);

// A command request once it has been read, whichever road it came by.
struct InvokeRequest {
  std::string command;        // percent-decoded, ill-formed UTF-8 replaced
  InvokeBody payload;
  // When set, the payload comes from here instead, read just before a handler runs.
  std::function<std::expected<InvokeBody, std::string>()> load_payload;
  std::vector<HttpHeader> headers;
  std::string key;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

// Is this address one of the shell's own (the application address, or a registered scheme's
// "<name>.localhost" host)?
bool is_local_address(const WebAddress& address, const WebAddress& app_address,
                      std::span<const std::string> registered_schemes);

// Constant-time comparison of the key a request carries with this run's key.
bool bridge_keys_match(std::string_view expected, std::string_view received);

// Checks the key (a mismatch: one line on standard error, no result), asks the gate, and runs
// the command. The result is what the page's callbacks receive.
std::optional<CommandResult> run_invoke(const BridgeContext& context, std::string_view webview_label,
                                        const WebviewEntry& webview, const InvokeRequest& request,
                                        const RequestOrigin& origin);

// The bridge scheme: none for a request that gets no reply (a wrong key).
std::optional<SchemeResponse> handle_bridge_request(const BridgeContext& context, const SchemeRequest& request);

// The message channel: the script to run in the page in reply, if any.
std::optional<std::string> handle_channel_message(const BridgeContext& context, std::string_view webview_label,
                                                  std::string_view page_address, std::string_view message);

}  // namespace vestral
