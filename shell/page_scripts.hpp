// The scripts the shell puts into every page: the internals object, the page bridge with this
// run's key, the marker, the labels, and the optional prototype freeze.
//
// Page-facing globals:
//   window.__VESTRAL__.invoke(cmd, args, options) -> Promise of the command's value
//   window.__VESTRAL_INTERNALS__ = { invoke, ipc, transformCallback, unregisterCallback,
//                                    runCallback, fetchChannelData, metadata }
//   window.__VESTRAL_INTERNALS__.metadata = { currentWindow: { label },
//                                             currentWebview: { label, windowLabel } }
//   window.isVestral === true
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vestral {

// Header names of the bridge scheme.
inline constexpr std::string_view kInvokeKeyHeader = "Vestral-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Vestral-Callback";
inline constexpr std::string_view kErrorHeader = "Vestral-Error";
inline constexpr std::string_view kResponseStatusHeader = "Vestral-Response";

inline constexpr std::string_view kFreezePrototypeScript = "Object.freeze(Object.prototype)";

// The two roads a bridge request can take: a POST to the bridge scheme at `scheme_address`, and
// the engine's message channel when that scheme is blocked.
enum class ChannelRoad {
  WebKitMessageHandler,  // window.webkit.messageHandlers.ipc; the answer comes back as the post's reply
  ChromeWebView,         // window.chrome.webview; the answer comes back as a script that runs a callback
};
struct BridgeRoads {
  std::string_view scheme_address;
  ChannelRoad channel;
};
inline constexpr BridgeRoads kWebKitRoads{"ipc://localhost/", ChannelRoad::WebKitMessageHandler};
inline constexpr BridgeRoads kWebView2Roads{"http://ipc.localhost/", ChannelRoad::ChromeWebView};

// The page bridge with the key and the roads written in; rendered once per run.
std::string render_page_bridge(std::string_view bridge_key, const BridgeRoads& roads);

// The internals object (callbacks by numeric id); must run before the bridge.
std::string_view internals_script();

// window.isVestral
std::string_view marker_script();

// window.__VESTRAL_INTERNALS__.metadata with the labels.
std::string render_metadata_script(std::string_view window_label, std::string_view webview_label);

struct PageScriptInputs {
  std::string_view bridge_script;
  bool freeze_prototype = false;
  std::string_view window_label;
  std::string_view webview_label;
  std::span<const std::string> group_scripts;                        // in registration order
  const std::optional<std::vector<std::string_view>>* plugin_scripts = nullptr;
};

// Every script of one web view, in the order they run.
std::vector<std::string> compose_page_scripts(const PageScriptInputs& inputs);

}  // namespace vestral
