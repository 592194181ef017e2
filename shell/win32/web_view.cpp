// The WebView2 host of each window. Creation is a chain of completions that the runtime calls
// from the message loop: the environment (one per process, shared), then each window's
// controller; then settings, the message and resource events with their filters, the page
// scripts one after another, and the start address. A runtime call that fails anywhere in that
// chain ends the process with a fatal error naming the step and the HRESULT.
#include <windows.h>

#include <memory>
#include <variant>
#include <vector>

#include "runtime/fatal.hpp"
#include "shell/win32/com_object.hpp"
#include "shell/win32/web_resource.hpp"
#include "shell/win32/webview2_abi.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/webview_runtime.hpp"
#include "shell/win32/win32_backend.hpp"

namespace vestral::win32_backend {

namespace {

using namespace webview2;

// missing_runtime_text returns this when no installed version was read (too_old is empty), which
// also covers the default RuntimeMissing{} held before prepare_web_views has run.
constexpr char kNoRuntimeText[] =
    "the Microsoft Edge WebView2 Runtime is not installed; install it and start VESTRAL again";

// One window's web view. start_web_view fills in the fields it knows, and the creation chain adds
// the controller and web view as the completions arrive. The host is found again by window handle
// or by label, and the completion lambdas hold references to it.
struct WebViewHost {
  std::string label;
  HWND window = nullptr;
  // Copied from the spec's visible flag. When false, show leaves the window as it is and only sets
  // the web view's visibility from whether the window is already shown.
  bool show_window = true;
  // Set by close_web_view, or by a failed environment start. host_of and run_script_in_web_view
  // skip a closed host, and pending completions check this flag before going on.
  bool closed = false;
  std::string start_address;
  // Widened to UTF-16 once, then added in this order by add_script.
  std::vector<std::wstring> scripts;
  std::optional<std::string> browser_arguments;
  // Points into the request rather than holding a copy. show and apply_settings read it later in
  // the chain, so it must stay valid until the page is shown.
  const WindowSpec* spec = nullptr;
  // Empty until controller_ready. environment_ready uses an empty one to find hosts that still
  // need a controller, and the fit, move and visibility calls do nothing while it is empty.
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
};

// Starting covers the time from the start call to its completion. Windows opened then are only
// registered, and environment_ready makes their controllers, so a second environment is never
// started.
enum class EnvironmentState { NotStarted, Starting, Ready };

// Process-wide state shared by every window: the apartment flag, the runtime lookup result, the
// one environment and the data folder it was started with.
struct HostState {
  bool com_entered = false;
  std::variant<RuntimeLocation, RuntimeMissing> runtime = RuntimeMissing{};
  EnvironmentState environment_state = EnvironmentState::NotStarted;
  ComPtr<ICoreWebView2Environment> environment;
  // The folder the environment was started with. Any later window must name the same folder.
  std::wstring user_data_folder;
  // Hosts are never freed before the process ends: a late completion may still name one.
  std::vector<std::unique_ptr<WebViewHost>> hosts;
};

// Allocated on first call and never deleted, so no exit-time destructor runs while a late
// completion may still reach the state through this function.
HostState& hosts() {
  static HostState* const held = new HostState();  // outlives every completion
  return *held;
}

// Declared noreturn, so callers need no cleanup after a failed step. The message is the failure's
// text behind a fixed prefix.
[[noreturn]] void fail_start(const StartFailure& failure) { halt_with_message("Failed to setup app: " + failure.text()); }

// Only a failing HRESULT stops the process; S_FALSE and other success codes pass through.
void check(const char* step, HRESULT code) {
  if (FAILED(code)) fail_start(StartFailure{step, code});
}

// Linear search that skips closed hosts, so calls for a window whose web view was already closed
// find nothing and do nothing.
WebViewHost* host_of(HWND window) {
  for (const auto& host : hosts().hosts) {
    if (host->window == window && !host->closed) return host.get();
  }
  return nullptr;
}

// Starts from an all-zero rectangle so the value is defined before GetClientRect fills it in.
RECT client_bounds(HWND window) {
  RECT bounds{0, 0, 0, 0};
  ::GetClientRect(window, &bounds);
  return bounds;
}

// A minimized window counts as not shown, so its web view is not made visible.
bool shown(HWND window) { return ::IsWindowVisible(window) && !::IsIconic(window); }

// The steps run in order: size the web view, maybe show the window, then set the web view's
// visibility from the window's state after ShowWindow. With show_window false and the window still
// hidden, the web view stays hidden too.
void show(WebViewHost& host) {
  check("putting the web view's bounds", host.controller->put_Bounds(client_bounds(host.window)));
  if (host.show_window) {
    ::ShowWindow(host.window, host.spec->maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    // Focus is taken only when the window was shown here and the spec asks for it.
    if (host.spec->focus) ::SetForegroundWindow(host.window);
  }
  check("showing the web view", host.controller->put_IsVisible(shown(host.window) ? TRUE : FALSE));
}

// The last step of the chain. The start address is passed to the runtime before show runs, so
// loading is already requested when the window appears.
void navigate(WebViewHost& host) {
  const std::wstring address = widen(host.start_address);
  check("navigating to the start address", host.web_view->Navigate(address.c_str()));
  show(host);
}

// The scripts go in one at a time, each once the runtime has taken the one before, so that all of
// them are in place, in order, before the first document starts.
void add_script(WebViewHost& host, std::size_t index) {
  // A window closed while a script was being added stops the chain here. Its web_view may already
  // be reset, so nothing below may run.
  if (host.closed) return;
  // An index equal to the count ends the chain. With no scripts, index 0 goes straight to
  // navigate.
  if (index == host.scripts.size()) {
    navigate(host);
    return;
  }
  auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [&host, index](HRESULT code, LPCWSTR) -> HRESULT {
        run_callback([&host, index, code] {
          check("adding a page script", code);
          // Each success moves on to the next index. A failing code has already ended the process
          // in check.
          add_script(host, index + 1);
        });
        return S_OK;
      });
  check("adding a page script",
        host.web_view->AddScriptToExecuteOnDocumentCreated(host.scripts[index].c_str(), added.get()));
}

// Returns the web view's current document address at the time of the request. It is absent when
// there is no sender, when the call fails, or when no string comes back.
std::optional<std::string> page_address(ICoreWebView2* web_view) {
  TaskString source;
  if (web_view == nullptr || FAILED(web_view->get_Source(source.put())) || !source.value()) return std::nullopt;
  return narrow_utf8(*source.value());
}

// Runs for each request the filters route here. The record gains the window's label and the page's
// address, and bridge and asset addresses go to different core handlers. Any early return inside
// the lambda leaves reply empty, and the request then gets unreadable_response.
void on_web_resource(WebViewHost& host, ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
  std::optional<SchemeResponse> reply;
  run_callback([&] {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    std::optional<SchemeRequest> record = read_web_request(request.get());
    if (!record) return;
    const std::optional<ServedHost> served = served_host(record->uri);
    // An address that passed the filters but that served_host does not name also gets the empty
    // response.
    if (!served) return;
    record->webview_label = host.label;
    record->page_address = page_address(sender);
    if (*served == ServedHost::Bridge) {
      reply = shell_events::bridge_request(*state().core, *record);
    } else {
      reply = shell_events::asset_request(*state().core, *record);
    }
  });
  // Every request the filters route here is answered, also when the shell gives no reply: one
  // left without a response would go on to the network.
  if (hosts().environment) {
    answer_web_request(hosts().environment.get(), args, reply ? *reply : unreadable_response());
  }
}

// Takes the message as a string when the page posted one, else as its JSON text. It passes the
// message on with the window's label and the page's address. A reply from the core is run as
// script in the window found by this host's label.
void on_web_message(WebViewHost& host, ICoreWebView2WebMessageReceivedEventArgs* args) {
  run_callback([&] {
    TaskString text;
    std::optional<std::wstring> message;
    if (SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) message = text.value();
    if (!message) {
      // Not a string: the shell reads it as JSON, as the other backend does.
      TaskString json;
      if (SUCCEEDED(args->get_WebMessageAsJson(json.put()))) message = json.value();
    }
    TaskString source;
    std::string page;
    // The page address is an empty string, not absent, when it cannot be read.
    if (SUCCEEDED(args->get_Source(source.put())) && source.value()) page = narrow_utf8(*source.value());
    // When neither form can be read, the message is dropped and no reply is sent.
    if (!message) return;
    if (std::optional<std::string> reply =
            shell_events::channel_message(*state().core, host.label, page, narrow_utf8(*message))) {
      // Lookup is by label, so when several open hosts share a label, the first one in the list
      // runs the reply.
      run_script_in_web_view(host.label, *reply);
    }
  });
}

// Runs before the handlers, filters and scripts are added, so every setting is in place before the
// first navigation.
void apply_settings(WebViewHost& host) {
  ComPtr<ICoreWebView2Settings> settings;
  check("getting the web view's settings", host.web_view->get_Settings(settings.put()));
  // A success code with no settings object is still fatal, reported as E_POINTER under the same
  // step.
  if (!settings) fail_start(StartFailure{"getting the web view's settings", E_POINTER});
  const WindowSpec& spec = *host.spec;
  check("setting IsScriptEnabled", settings->put_IsScriptEnabled(spec.javascript_disabled ? FALSE : TRUE));
  check("setting IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE));
  // Devtools stay off when the spec leaves them unset.
  check("setting AreDevToolsEnabled", settings->put_AreDevToolsEnabled(spec.devtools.value_or(false) ? TRUE : FALSE));
  check("setting IsZoomControlEnabled", settings->put_IsZoomControlEnabled(spec.zoom_hotkeys_enabled ? TRUE : FALSE));
  // The page reaches the native side only through the bridge.
  check("setting AreHostObjectsAllowed", settings->put_AreHostObjectsAllowed(FALSE));
}

// Adds the bridge filter and then the asset filter, with the same context and source arguments for
// both.
void add_filters(WebViewHost& host) {
  // The newer filter also sees requests of cross-origin frames and workers; the first one only
  // those of the page and its same-origin frames.
  ComPtr<ICoreWebView2_22> newer = host.web_view.query<ICoreWebView2_22>();
  for (const std::wstring_view filter : {kBridgeFilter, kAssetFilter}) {
    const std::wstring text(filter);
    if (newer) {
      check("adding a resource-request filter", newer->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                                     text.c_str(), kWebResourceContextAll, kRequestSourceAll));
    } else {
      check("adding a resource-request filter",
            host.web_view->AddWebResourceRequestedFilter(text.c_str(), kWebResourceContextAll));
    }
  }
}

// Order matters here. The web view is fetched and sized, the settings applied, both handlers
// registered and the filters added before add_script starts. The navigation at the end of the
// script chain therefore finds everything in place.
void controller_ready(WebViewHost& host, ICoreWebView2Controller* controller) {
  host.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  check("getting the controller's web view", host.controller->get_CoreWebView2(host.web_view.put()));
  // As in apply_settings, a success code without an object is fatal under E_POINTER.
  if (!host.web_view) fail_start(StartFailure{"getting the controller's web view", E_POINTER});
  check("putting the web view's bounds", host.controller->put_Bounds(client_bounds(host.window)));
  apply_settings(host);

  // Both registrations write into this one token, which is not kept; close_web_view closes the
  // controller instead of removing the handlers one by one.
  EventToken token{};
  auto messages = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [&host](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        // A call without args is ignored and still answered with S_OK.
        if (args != nullptr) on_web_message(host, args);
        return S_OK;
      });
  check("adding the message handler", host.web_view->add_WebMessageReceived(messages.get(), &token));
  auto resources = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [&host](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (args != nullptr) on_web_resource(host, sender, args);
        return S_OK;
      });
  check("adding the resource-request handler", host.web_view->add_WebResourceRequested(resources.get(), &token));
  add_filters(host);
  add_script(host, 0);
}

// Precondition: the environment must exist, so this runs only when the state is Ready. The
// completion checks closed before anything else, since the window may have gone in the meantime.
void create_controller(WebViewHost& host) {
  if (host.closed) return;
  auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&host](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
        run_callback([&host, code, controller] {
          if (host.closed) {
            // The window went while the controller was being made.
            if (controller != nullptr) controller->Close();
            return;
          }
          check("creating the web view's controller", code);
          // A success code with a null controller is treated as E_POINTER.
          if (controller == nullptr) fail_start(StartFailure{"creating the web view's controller", E_POINTER});
          controller_ready(host, controller);
        });
        return S_OK;
      });
  check("creating the web view's controller",
        hosts().environment->CreateCoreWebView2Controller(host.window, created.get()));
}

// Runs from the environment's completion. It stores the environment, marks it Ready, and makes a
// controller for every host registered while Starting. Hosts with a controller are skipped, and
// closed hosts return early inside create_controller.
void environment_ready(HRESULT code, ICoreWebView2Environment* environment) {
  check("creating the WebView2 environment", code);
  if (environment == nullptr) fail_start(StartFailure{"creating the WebView2 environment", E_POINTER});
  HostState& held = hosts();
  held.environment = ComPtr<ICoreWebView2Environment>::share(environment);
  held.environment_state = EnvironmentState::Ready;
  for (const auto& host : held.hosts) {
    if (!host->controller) create_controller(*host);
  }
}

std::string missing_runtime_text(const RuntimeMissing& missing) {
  if (!missing.too_old) return kNoRuntimeText;
  return "the installed Microsoft Edge WebView2 Runtime " + *missing.too_old + " is older than " +
         std::string(kMinimumRuntimeVersion) + "; update it and start VESTRAL again";
}

}  // namespace

void carry_failure(std::exception_ptr failure) { state().loop_exit.carry(std::move(failure)); }

// Enters the apartment only once but looks the runtime up on every call. A missing runtime is
// stored rather than returned, and start_web_view reports it.
std::expected<void, ShellError> prepare_web_views() {
  HostState& held = hosts();
  if (!held.com_entered) {
    const HRESULT entered = ::OleInitialize(nullptr);
    if (FAILED(entered)) {
      return std::unexpected(ShellError::runtime(
          {RuntimeCause::Kind::Os, "entering the single-threaded apartment failed with HRESULT " + hresult_text(entered)}));
    }
    held.com_entered = true;
  }
  held.runtime = find_webview_runtime(system_runtime_lookups());
  return {};
}

// Missing runtime, unusable folder, second folder and failed environment start come back as
// errors; the runtime shows a dialog first. Later failures in the chain end the process. The first
// call starts the environment, calls while it is Starting only register, and later calls make the
// controller at once.
std::expected<void, std::string> start_web_view(void* window, const WindowRequest& request) {
  HostState& held = hosts();
  const auto* runtime = std::get_if<RuntimeLocation>(&held.runtime);
  if (runtime == nullptr) {
    const std::string text = missing_runtime_text(std::get<RuntimeMissing>(held.runtime));
    backend::show_error_dialog("Error", text);
    return std::unexpected(text);
  }
  const RuntimeLookups lookups = system_runtime_lookups();
  std::expected<std::wstring, std::string> folder = user_data_folder(request.data_directory, lookups);
  if (!folder) return std::unexpected(folder.error());
  // Only a folder that differs from the first one is rejected. The same folder is accepted in any
  // state.
  if (held.environment_state != EnvironmentState::NotStarted && *folder != held.user_data_folder) {
    // One browser process serves one data folder; a second folder needs an environment of its own.
    return std::unexpected("a second web-view data folder is not supported: " + request.data_directory);
  }

  auto host = std::make_unique<WebViewHost>();
  host->label = request.spec->label;
  host->window = static_cast<HWND>(window);
  host->show_window = request.spec->visible;
  host->start_address = request.start_address;
  for (const std::string& script : request.page_scripts) host->scripts.push_back(widen(script));
  host->spec = request.spec;
  // The reference stays valid after the move because the vector holds unique_ptrs, not the hosts
  // themselves.
  WebViewHost& added = *host;
  held.hosts.push_back(std::move(host));

  switch (held.environment_state) {
    case EnvironmentState::Ready:
      create_controller(added);
      break;
    case EnvironmentState::Starting:
      break;  // the environment's completion makes this window's controller too
    case EnvironmentState::NotStarted: {
      // Browser arguments are read only from the request that starts the environment; later
      // windows share it as it is.
      auto options = make_environment_options(
          additional_browser_arguments(request.spec->additional_browser_args, lookups),
          std::wstring(kTargetRuntimeVersion));
      auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [](HRESULT code, ICoreWebView2Environment* environment) -> HRESULT {
            run_callback([code, environment] { environment_ready(code, environment); });
            return S_OK;
          });
      // State and folder are set before the start call and put back to NotStarted if the call
      // fails.
      held.environment_state = EnvironmentState::Starting;
      held.user_data_folder = *folder;
      if (auto started = start_environment(*runtime, *folder, options.get(), created.get()); !started) {
        held.environment_state = EnvironmentState::NotStarted;
        // The host stays in the list but closed, so nothing reaches it and a later call can start
        // the environment again with a fresh host.
        added.closed = true;
        return std::unexpected(started.error().text());
      }
      break;
    }
  }
  return {};
}

// Refits the web view to the client area. Before the controller exists this does nothing, and
// controller_ready then sizes the web view itself.
void web_view_fit(void* window) {
  WebViewHost* host = host_of(static_cast<HWND>(window));
  if (host == nullptr || !host->controller) return;
  host->controller->put_Bounds(client_bounds(host->window));
}

void web_view_moved(void* window) {
  WebViewHost* host = host_of(static_cast<HWND>(window));
  if (host == nullptr || !host->controller) return;
  host->controller->NotifyParentWindowPositionChanged();
}

void web_view_visibility(void* window, bool visible) {
  WebViewHost* host = host_of(static_cast<HWND>(window));
  if (host == nullptr || !host->controller) return;
  host->controller->put_IsVisible(visible ? TRUE : FALSE);
}

// Marks the host closed first, so pending completions stop and host_of no longer finds it. Only
// the first open host of this window is closed.
void close_web_view(void* window) {
  WebViewHost* host = host_of(static_cast<HWND>(window));
  if (host == nullptr) return;
  host->closed = true;
  host->web_view.reset();
  if (host->controller) {
    // Closing also lets go of our handlers, which the runtime holds.
    host->controller->Close();
    host->controller.reset();
  }
}

// Runs the script in the first open host with this label. The result says whether the runtime
// accepted the call, not how the script ran, and the completion's result is ignored.
bool run_script_in_web_view(std::string_view label, const std::string& script) {
  for (const auto& host : hosts().hosts) {
    if (host->closed || host->label != label || !host->web_view) continue;
    const std::wstring text = widen(script);
    auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    return SUCCEEDED(host->web_view->ExecuteScript(text.c_str(), done.get()));
  }
  return false;
}

// Closes every open host, drops the environment, then leaves the apartment if prepare_web_views
// entered it. The host records themselves stay allocated.
void release_web_views() {
  HostState& held = hosts();
  for (const auto& host : held.hosts) {
    if (!host->closed) close_web_view(host->window);
  }
  held.environment.reset();
  if (held.com_entered) {
    held.com_entered = false;
    ::OleUninitialize();
  }
}

}  // namespace vestral::win32_backend
