// What the stand-in runtime makes happen once the start page has "loaded", as a real page and
// user would: the page bridge's requests and messages, a resize, a DPI change, a minimise and
// restore, and closing the window. The scenario comes from VESTRAL_STUB_SCENARIO; each step
// waits for the host with a bounded limit and records what it saw.
#include <memory>

#include "runtime_objects.hpp"

namespace stub {

namespace {

// Every wait in the scenario gets this limit; wait_for polls every 20 ms, so the host has up to
// 750 polls before a step records a false outcome.
constexpr unsigned kHostLimitMs = 15000;

// Returns the variable as UTF-8, or "" when it is unset or empty, or when it does not fit the
// 256-character buffer: GetEnvironmentVariableW then returns the size it needs, which fails
// `length < 256`.
std::string environment_text(const wchar_t* name) {
  wchar_t value[256];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
  return length > 0 && length < 256 ? utf8(value) : std::string();
}

// The run's key, as the host wrote it into the bridge script.
std::wstring key_from_scripts(const WebView& webview) {
  // Scripts are searched in the order added. The first script that holds the marker followed by a
  // closing double quote gives the key. When none does, the result is empty and the scenario
  // records key_found as false.
  static constexpr std::wstring_view kMarker = L"const key = \"";
  for (const std::wstring& script : webview.scripts) {
    const std::size_t at = script.find(kMarker);
    if (at == std::wstring::npos) continue;
    const std::size_t start = at + kMarker.size();
    const std::size_t end = script.find(L'"', start);
    if (end != std::wstring::npos) return script.substr(start, end - start);
  }
  return L"";
}

std::wstring origin_of(const std::wstring& address) {
  const std::size_t scheme_end = address.find(L"://");
  if (scheme_end == std::wstring::npos) return L"null";
  const std::size_t path = address.find(L'/', scheme_end + 3);
  return path == std::wstring::npos ? address : address.substr(0, path);
}

using Next = std::function<void()>;

// Shared through a shared_ptr, so each nested continuation in run_bridge_scenario copies the
// pointer and all of them read the same page.
struct Page {
  std::wstring address;
  std::wstring origin;
  std::wstring key;
};

// The headers of one invoke POST. The callback and error ids are sent as decimal text, and Referer
// is the origin followed by "/".
std::vector<Header> bridge_headers(const Page& page, const std::wstring& key, int callback, int error) {
  return {{L"Accept", L"*/*"},
          {L"Content-Type", L"application/json"},
          {L"Vestral-Invoke-Key", key},
          {L"Vestral-Callback", std::to_wstring(callback)},
          {L"Vestral-Error", std::to_wstring(error)},
          {L"Origin", page.origin},
          {L"Referer", page.origin + L"/"}};
}

// One WebResourceRequested event, as the runtime raises it for a request that a filter covers.
void send_request(const std::string& label, std::wstring uri, std::wstring method, std::vector<Header> headers,
                  std::string body, Next next) {
  // Set before raising, so that records made by host calls during this step carry its label.
  current_step = label;
  WebView* webview = active_webview;
  if (webview == nullptr) {
    record("request_outcome").text("label", label).text("problem", "no web view");
    next();
    return;
  }
  // Matched for the fetch context, the same context the request is then made with.
  const bool filtered = filter_matches(*webview, uri, kResourceContextFetch);
  // Without both a covering filter and a registered handler, no event is raised. The request is
  // recorded as unhandled and the chain moves on.
  if (!filtered || !webview->events.has(kWebResourceRequestedSlot)) {
    record("request_outcome")
        .text("label", label)
        .text("uri", uri.c_str())
        .flag("filtered", filtered)
        .flag("handled", false)
        .text("problem", "no filter and handler cover it: the request would go to the network");
    next();
    return;
  }
  ResourceRequestedArgs* args = make_resource_request(uri, method, std::move(headers), std::move(body),
                                                      kResourceContextFetch);
  // A reference is held across the raise, so the sender stays alive even if a handler drops its
  // own references.
  add_ref(webview);
  webview->events.raise(kWebResourceRequestedSlot, webview, args);
  release(webview);
  // These are read the moment the handlers return. They show whether the host took a deferral, and
  // whether it completed synchronously.
  const bool deferred_during_handler = outcome_of(args).deferred;
  const bool completed_in_handler = outcome_of(args).completions > 0;
  // The wait ends when the request was never deferred or has been completed at least once. If a
  // deferral is still open after the limit, finished is false and the request is recorded as
  // pending.
  wait_for(
      [args] { return !outcome_of(args).deferred || outcome_of(args).completions > 0; }, kHostLimitMs,
      [args, label, uri, deferred_during_handler, completed_in_handler, next](bool finished) {
        const RequestOutcome& outcome = outcome_of(args);
        record("request_outcome")
            .text("label", label)
            .text("uri", uri.c_str())
            .flag("filtered", true)
            .flag("handled", true)
            .flag("deferred", deferred_during_handler)
            .flag("completed_in_handler", completed_in_handler)
            .number("completions", outcome.completions)
            .flag("pending", !finished)
            .raw("response", response_json(outcome.response));
        // args is released only after the last read, since outcome_of reads through it in both the
        // predicate and this record.
        release(args);
        next();
      });
}

// A page's window.chrome.webview.postMessage(text): a string value, as the bridge sends it.
void send_message(const std::string& label, const Page& page, const std::string& text, bool expect_reply, Next next) {
  current_step = label;
  WebView* webview = active_webview;
  if (webview == nullptr || !webview->events.has(kWebMessageReceivedSlot)) {
    record("message_outcome").text("label", label).text("problem", "no web-message handler");
    next();
    return;
  }
  // The host replies by executing a script, so any rise in scripts_executed after this point
  // counts as the reply.
  const int executed_before = webview->scripts_executed;
  // The message is sent as a string value: its JSON form is the quoted text, its string form is
  // the raw text, and its source is the page address.
  void* args = make_web_message(page.address, wide(json_string(text)), true, wide(text));
  add_ref(webview);
  webview->events.raise(kWebMessageReceivedSlot, webview, args);
  release(webview);
  // args is released as soon as the raise returns. A handler that keeps the args must have added
  // its own reference.
  release(args);
  record("message_sent").text("label", label).text("message", text);
  // A message that should be ignored waits for nothing and writes no message_outcome.
  if (!expect_reply) {
    next();
    return;
  }
  // A closed web view (active_webview null) also ends the wait, and is recorded as answered.
  wait_for([executed_before] { return active_webview == nullptr || active_webview->scripts_executed > executed_before; },
           kHostLimitMs, [label, next](bool answered) {
             record("message_outcome").text("label", label).flag("answered", answered);
             next();
           });
}

// Builds the bridge's fallback message for a blocked scheme. The key goes through json_string. The
// callback and error appear as numbers at the top level and as strings in the headers; for
// example, 4001 gives "callback":4001 and "vestral-callback":"4001".
std::string channel_message(const std::wstring& key, int callback, int error) {
  return "{\"cmd\":\"plugin:app|version\",\"callback\":" + std::to_string(callback) + ",\"error\":" +
         std::to_string(error) + ",\"payload\":{},\"options\":{\"headers\":{\"content-type\":\"application/json\"," +
         "\"vestral-invoke-key\":" + json_string(utf8(key.c_str())) + ",\"vestral-callback\":\"" +
         std::to_string(callback) + "\",\"vestral-error\":\"" + std::to_string(error) +
         "\"}},\"bridgeSchemeBlocked\":true}";
}

// The top-level window that holds the controller's parent. It is null before a controller exists
// and after the controller closes.
HWND root_window() {
  if (active_controller == nullptr) return nullptr;
  return ::GetAncestor(active_controller->parent, GA_ROOT);
}

// Grows the frame by 120×80 pixels without moving it, for example 800×600 to 920×680. It then
// waits for the host to hand the controller bounds that match the new client area.
void resize(Next next) {
  current_step = "resize";
  HWND root = root_window();
  if (root == nullptr) {
    record("resize").text("problem", "no controller");
    next();
    return;
  }
  RECT frame{};
  ::GetWindowRect(root, &frame);
  const int width = frame.right - frame.left + 120;
  const int height = frame.bottom - frame.top + 80;
  // Only bounds given after this point count: follows requires bounds_given to grow past this
  // size.
  const std::size_t bounds_before = bounds_given.size();
  ::SetWindowPos(root, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  ::GetClientRect(active_controller->parent, &client);
  record("resize").number("window_width", width).number("window_height", height).number("client_width", client.right)
      .number("client_height", client.bottom);
  // The client rect is read again on each poll, and the newest bounds must start at (0,0) and end
  // exactly at its right and bottom edges.
  auto follows = [bounds_before] {
    if (active_controller == nullptr || bounds_given.size() <= bounds_before) return false;
    RECT client{};
    ::GetClientRect(active_controller->parent, &client);
    const RECT& last = bounds_given.back();
    return last.left == 0 && last.top == 0 && last.right == client.right && last.bottom == client.bottom;
  };
  wait_for(follows, kHostLimitMs, [next](bool followed) {
    // Zeros are recorded when no bounds were ever given.
    RECT last = bounds_given.empty() ? RECT{} : bounds_given.back();
    record("resize_outcome").flag("followed", followed).number("right", last.right).number("bottom", last.bottom);
    next();
  });
}

// False when there is no controller or no bounds. Otherwise true only when the newest bounds cover
// the parent's client area exactly, from (0,0).
bool bounds_fill_client() {
  if (active_controller == nullptr || bounds_given.empty()) return false;
  RECT client{};
  ::GetClientRect(active_controller->parent, &client);
  const RECT& last = bounds_given.back();
  return last.left == 0 && last.top == 0 && last.right == client.right && last.bottom == client.bottom;
}

// A move to a monitor of 150 %: the system suggests a larger frame; the host should take it and
// give the controller the new client area.
void change_dpi(Next next) {
  current_step = "dpi_change";
  HWND root = root_window();
  if (root == nullptr) {
    record("dpi_outcome").text("problem", "no controller");
    next();
    return;
  }
  RECT frame{};
  ::GetWindowRect(root, &frame);
  // Keeps the top-left corner and scales the width and height by 3/2 with integer division. For
  // example, a frame at (100,100) of size 800×600 gives a right edge of 1300 and a bottom edge of
  // 1000.
  RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                 frame.top + (frame.bottom - frame.top) * 3 / 2};
  const std::size_t bounds_before = bounds_given.size();
  ::SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT after{};
  ::GetWindowRect(root, &after);
  // Only the width is compared.
  const bool resized = after.right - after.left != frame.right - frame.left;
  wait_for([bounds_before] { return bounds_given.size() > bounds_before && bounds_fill_client(); }, kHostLimitMs,
           [resized, next](bool followed) {
             record("dpi_outcome").flag("window_resized", resized).flag("followed", followed);
             next();
           });
}

// Minimised and restored: the web view is shown again, filling the client area.
void minimise_and_restore(Next next) {
  current_step = "minimise";
  HWND root = root_window();
  if (root == nullptr) {
    record("restore_outcome").text("problem", "no controller");
    next();
    return;
  }
  ::ShowWindow(root, SW_MINIMIZE);
  // Waits for the host to hide the controller, or for the controller to disappear. The restore
  // step runs whatever the outcome.
  wait_for([] { return active_controller == nullptr || !active_controller->visible; }, kHostLimitMs,
           [root, next](bool hidden) {
             // IsIconic is recorded separately, so the window's own state can be told apart from
             // the host's reaction to it.
             record("minimise_outcome").flag("hidden", hidden).flag("iconic", ::IsIconic(root) != FALSE);
             current_step = "restore";
             ::ShowWindow(root, SW_RESTORE);
             // Restore succeeds only if the controller still exists, is visible, and its bounds
             // fill the client area.
             wait_for([] { return active_controller != nullptr && active_controller->visible && bounds_fill_client(); },
                      kHostLimitMs, [next](bool shown) {
                        record("restore_outcome").flag("visible_and_filling", shown);
                        next();
                      });
           });
}

// The close is posted rather than sent, so the host handles it from its message loop after this
// step returns. It is the last step, and no continuation follows.
void close_window() {
  current_step = "close";
  HWND root = root_window();
  record("close_posted").flag("window", root != nullptr);
  if (root != nullptr) ::PostMessageW(root, WM_CLOSE, 0, 0);
}

void run_bridge_scenario(WebView* webview) {
  auto page = std::make_shared<Page>();
  page->address = webview->source;
  page->origin = origin_of(page->address);
  page->key = key_from_scripts(*webview);
  record("scenario_page")
      .text("address", page->address.c_str())
      .text("origin", page->origin.c_str())
      .flag("key_found", !page->key.empty());
  // The percent-encoded form of "plugin:app|version" (%3A is ':' and %7C is '|').
  const std::wstring command_uri = L"http://ipc.localhost/plugin%3Aapp%7Cversion";
  // Shares no prefix with the run's key, so a report of the key received cannot leak it.
  const std::wstring wrong_key = L"WrongKeyWrongKeyWron";

  // Steps run strictly one after another, each started by the previous step's continuation: two
  // POSTs, a preflight, two channel messages, then the window steps. [=] copies the page pointer
  // and the URIs into each lambda.
  send_request("refused", command_uri, L"POST", bridge_headers(*page, page->key, 1001, 1002), "{}", [=] {
    send_request("wrong_key", command_uri, L"POST", bridge_headers(*page, wrong_key, 2001, 2002), "{}", [=] {
      std::vector<Header> preflight = {{L"Accept", L"*/*"},
                                       {L"Access-Control-Request-Method", L"POST"},
                                       {L"Access-Control-Request-Headers",
                                        L"content-type,vestral-callback,vestral-error,vestral-invoke-key"},
                                       {L"Origin", page->origin}};
      // The preflight carries no key or callback headers and an empty body.
      send_request("preflight", command_uri, L"OPTIONS", std::move(preflight), "", [=] {
        // Only the message carrying the run's key waits for a reply; the wrong-key message expects
        // none.
        send_message("channel_wrong_key", *page, channel_message(wrong_key, 3001, 3002), false, [=] {
          send_message("channel", *page, channel_message(page->key, 4001, 4002), true, [=] {
            resize([] { change_dpi([] { minimise_and_restore([] { close_window(); }); }); });
          });
        });
      });
    });
  });
}

}  // namespace

Scenario scenario() {
  // Read once, on the first call. Later changes to the variable have no effect, and an unset or
  // unknown value gives Record.
  static const Scenario chosen = [] {
    const std::string name = environment_text(L"VESTRAL_STUB_SCENARIO");
    if (name == "bridge") return Scenario::Bridge;
    if (name == "entry_fails") return Scenario::EntryFails;
    if (name == "environment_fails") return Scenario::EnvironmentFails;
    if (name == "controller_fails") return Scenario::ControllerFails;
    return Scenario::Record;
  }();
  return chosen;
}

// Starts the bridge scenario at most once per process, and only in the Bridge scenario. The task
// is posted, so it runs after the current navigation call returns. The reference keeps the pointer
// valid until then, and a web view that is no longer active by that time runs nothing.
void after_navigation(WebView* webview) {
  static bool started = false;
  if (started || scenario() != Scenario::Bridge) return;
  started = true;
  add_ref(webview);
  post([webview] {
    if (active_webview == webview) run_bridge_scenario(webview);
    release(webview);
  });
}

void on_controller_closed(Controller*) { current_step = "closed"; }

}  // namespace stub
