// The page scripts. The bridge sends each command as a POST to the bridge scheme and, once such a
// POST has failed in a page, through the web view's message channel for the rest of that page.
#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "shell/command_group.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

// Installs window.__VESTRAL_INTERNALS__ at most once per page. Callback ids are random nonzero
// 32-bit values from crypto.getRandomValues, drawn again until one is unused. A callback
// registered with once === true is removed before it runs, so a second runCallback with that id
// only logs a warning. Every property is defined non-writable and non-configurable, so later page
// code cannot swap these functions out.
constexpr std::string_view kInternalsScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VESTRAL_INTERNALS__")) return;
  const callbacks = new Map();
  const internals = {};
  function define(target, name, value) {
    Object.defineProperty(target, name, { value: value, enumerable: true, writable: false, configurable: false });
  }
  define(internals, "transformCallback", function (callback, once) {
    const draw = new Uint32Array(1);
    let id = 0;
    do {
      window.crypto.getRandomValues(draw);
      id = draw[0];
    } while (id === 0 || callbacks.has(id));
    callbacks.set(id, { callback: callback, once: once === true });
    return id;
  });
  define(internals, "unregisterCallback", function (id) {
    callbacks.delete(id);
  });
  define(internals, "runCallback", function (id, value) {
    const entry = callbacks.get(id);
    if (entry === undefined) {
      console.warn("[VESTRAL] no callback with id " + id);
      return;
    }
    if (entry.once) callbacks.delete(id);
    entry.callback(value);
  });
  define(window, "__VESTRAL_INTERNALS__", internals);
})();
)JS";

// @KEY@, @FETCH@, @ADDRESS@ and @CHANNEL@ are replaced by JSON strings.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  "use strict";
  const internals = window.__VESTRAL_INTERNALS__;
  if (internals === undefined || Object.prototype.hasOwnProperty.call(internals, "ipc")) return;
  const key = @KEY@;
  const channelFetchCommand = @FETCH@;
  const bridgeAddress = @ADDRESS@;
  const channelRoad = @CHANNEL@;
  let schemeBlocked = false;

  function define(target, name, value) {
    Object.defineProperty(target, name, { value: value, enumerable: true, writable: false, configurable: false });
  }

  // Binary arguments go as bytes, everything else as JSON; a Blob is read first, never sent as is.
  async function encodePayload(payload) {
    if (typeof Blob !== "undefined" && payload instanceof Blob) payload = await payload.arrayBuffer();
    if (payload instanceof ArrayBuffer) {
      return { type: "application/octet-stream", bytes: new Uint8Array(payload) };
    }
    if (ArrayBuffer.isView(payload)) {
      return { type: "application/octet-stream",
               bytes: new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength) };
    }
    const text = JSON.stringify(payload === undefined ? {} : payload);
    return { type: "application/json", json: text === undefined ? "null" : text };
  }

  function requestHeaders(message, encoded) {
    const headers = new Headers((message.options && message.options.headers) || undefined);
    headers.set("Content-Type", encoded.type);
    headers.set("Vestral-Invoke-Key", key);
    headers.set("Vestral-Callback", String(message.callback));
    headers.set("Vestral-Error", String(message.error));
    return headers;
  }

  function channelPoster() {
    if (channelRoad === "chrome") {
      const view = window.chrome && window.chrome.webview;
      return view && typeof view.postMessage === "function" ? function (text) { view.postMessage(text); } : null;
    }
    const handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.ipc ? function (text) { handlers.ipc.postMessage(text); } : null;
  }

  function postToChannel(message, encoded, headers) {
    const post = channelPoster();
    if (post === null) {
      internals.runCallback(message.error, "the message channel is not available");
      return;
    }
    const plain = {};
    headers.forEach(function (value, name) { plain[name] = value; });
    post(JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: encoded.bytes !== undefined ? Array.from(encoded.bytes) : JSON.parse(encoded.json),
      options: { headers: plain },
      bridgeSchemeBlocked: schemeBlocked
    }));
  }

  async function postToScheme(message, encoded, headers) {
    let response;
    try {
      response = await fetch(bridgeAddress + encodeURIComponent(message.cmd), {
        method: "POST",
        headers: headers,
        body: encoded.bytes !== undefined ? encoded.bytes : encoded.json
      });
    } catch (failure) {
      schemeBlocked = true;
      console.warn("[VESTRAL] the bridge scheme is blocked; using the message channel", failure);
      postToChannel(message, encoded, headers);
      return;
    }
    const type = (response.headers.get("Content-Type") || "").split(";")[0].trim().toLowerCase();
    let value;
    try {
      if (type === "application/json") value = await response.json();
      else if (type === "text/plain") value = await response.text();
      else value = await response.arrayBuffer();
    } catch (failure) {
      internals.runCallback(message.error, String(failure));
      return;
    }
    const ok = response.headers.get("Vestral-Response") === "ok";
    internals.runCallback(ok ? message.callback : message.error, value);
  }

  define(internals, "ipc", async function (message) {
    try {
      const encoded = await encodePayload(message.payload);
      const headers = requestHeaders(message, encoded);
      if (schemeBlocked) postToChannel(message, encoded, headers);
      else await postToScheme(message, encoded, headers);
    } catch (failure) {
      internals.runCallback(message.error, String(failure));
    }
  });

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      const callback = internals.transformCallback(function (value) {
        internals.unregisterCallback(error);
        resolve(value);
      }, true);
      const error = internals.transformCallback(function (value) {
        internals.unregisterCallback(callback);
        reject(value);
      }, true);
      internals.ipc({ cmd: String(cmd), callback: callback, error: error, payload: args, options: options });
    });
  }
  define(internals, "invoke", invoke);

  // Settles a callback with a value the shell queued instead of writing it into a script.
  define(internals, "fetchChannelData", function (id, callback, error) {
    invoke(channelFetchCommand, null, { headers: { "Vestral-Channel-Id": String(id) } }).then(
      function (value) { internals.runCallback(callback, value); },
      function (failure) { internals.runCallback(error, failure); });
  });

  if (!Object.prototype.hasOwnProperty.call(window, "__VESTRAL__")) {
    define(window, "__VESTRAL__", Object.freeze({ invoke: invoke }));
  }
})();
)JS";

// Defines window.isVestral as a fixed true unless the page already has its own property of that
// name, in which case the page's value stays.
constexpr std::string_view kMarkerScript = R"JS((function () {
  if (!Object.prototype.hasOwnProperty.call(window, "isVestral")) {
    Object.defineProperty(window, "isVestral", { value: true, enumerable: true, writable: false, configurable: false });
  }
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts just past the inserted text, so a replacement that itself contains from
  // is not expanded again; e.g. replacing "@K@" by "x@K@" in "@K@@K@" gives "x@K@x@K@" and stops
  // there.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Fills the four placeholders of kBridgeTemplate, each with its value passed through script_json,
// so inside the page they are string constants: the address every command is POSTed to (with the
// encoded command name appended), the channel kind, the command name used by fetchChannelData, and
// the key sent in the Vestral-Invoke-Key header.
std::string render_page_bridge(std::string_view bridge_key, const BridgeRoads& roads) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@ADDRESS@", script_json(std::string(roads.scheme_address)));
  // Only ChromeWebView maps to "chrome"; every other road becomes "webkit", and the script's
  // channelPoster tests for exactly "chrome", otherwise posting through
  // window.webkit.messageHandlers.ipc.
  replace_all(script, "@CHANNEL@",
              script_json(roads.channel == ChannelRoad::ChromeWebView ? "chrome" : "webkit"));
  // fetchChannelData invokes this command with a Vestral-Channel-Id header to collect a value the
  // shell queued.
  replace_all(script, "@FETCH@", script_json(std::string(kChannelFetchCommand)));
  replace_all(script, "@KEY@", script_json(std::string(bridge_key)));
  return script;
}

// Both return views of constexpr storage, so they stay valid for the whole program and need no
// copy.
std::string_view internals_script() { return kInternalsScript; }

std::string_view marker_script() { return kMarkerScript; }

// Both labels are rendered through script_json before being spliced into the source. The window
// label is written twice, as currentWindow.label and as currentWebview.windowLabel. The generated
// script does nothing if the internals script has not run or if metadata already exists, and it
// freezes both objects so page code cannot change the labels afterwards.
std::string render_metadata_script(std::string_view window_label, std::string_view webview_label) {
  const std::string window_json = script_json(std::string(window_label));
  const std::string webview_json = script_json(std::string(webview_label));
  return "(function () {\n"
         "  const internals = window.__VESTRAL_INTERNALS__;\n"
         "  if (internals === undefined || Object.prototype.hasOwnProperty.call(internals, \"metadata\")) return;\n"
         "  Object.defineProperty(internals, \"metadata\", { enumerable: true, writable: false, configurable: false,\n"
         "    value: Object.freeze({\n"
         "      currentWindow: Object.freeze({ label: " + window_json + " }),\n"
         "      currentWebview: Object.freeze({ windowLabel: " + window_json + ", label: " + webview_json + " })\n"
         "    }) });\n"
         "})();\n";
}

// The order is the run order and it matters: the bridge and the metadata script both return early
// when window.__VESTRAL_INTERNALS__ is missing, so the internals script must come first. The
// prototype freeze, when asked for, follows the built-in scripts and precedes the group and plugin
// scripts, so those run against a frozen Object.prototype.
std::vector<std::string> compose_page_scripts(const PageScriptInputs& inputs) {
  std::vector<std::string> scripts;
  scripts.emplace_back(kInternalsScript);
  // The bridge text is taken as given from inputs; it is not rendered here, so the caller supplies
  // the script already holding the key.
  scripts.emplace_back(inputs.bridge_script);
  scripts.emplace_back(kMarkerScript);
  scripts.push_back(render_metadata_script(inputs.window_label, inputs.webview_label));
  if (inputs.freeze_prototype) scripts.emplace_back(kFreezePrototypeScript);
  // Group scripts follow in the span's order, ahead of every plugin script.
  for (const std::string& script : inputs.group_scripts) scripts.push_back(script);
  // Plugin scripts are skipped both when no pointer was given and when the pointed-to optional is
  // empty; an engaged but empty vector adds nothing either.
  if (inputs.plugin_scripts != nullptr && inputs.plugin_scripts->has_value()) {
    for (const std::string_view script : **inputs.plugin_scripts) scripts.emplace_back(script);
  }
  return scripts;
}

}  // namespace vestral
