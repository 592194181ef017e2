// The controller, its web view and the settings: each call the host makes is recorded; slots the
// stub does not serve answer E_NOTIMPL and are recorded as unexpected.
#include <utility>

#include "runtime_objects.hpp"

namespace stub {

// Points to the most recently made web view, and is cleared by close_controller or destroy_webview
// when it is that one.
WebView* active_webview = nullptr;
// The most recently made controller, cleared when it closes.
Controller* active_controller = nullptr;
// Every RECT applied through put_Bounds or SetBoundsAndZoomFactor, in call order, across all
// controllers.
std::vector<RECT> bounds_given;

// ---- Event tables -------------------------------------------------------------------------------
HRESULT EventTable::add(const char* object, int slot, void* handler, EventRegistrationToken* token) {
  // Keeps a reference to the handler until remove or clear. Tokens come from a per-table counter,
  // so each is unique within the table. Handlers in one slot keep registration order.
  if (handler == nullptr || token == nullptr) return E_POINTER;
  add_ref(handler);
  token->value = next_token++;
  handlers[slot].emplace_back(token->value, handler);
  record("add_handler").text("object", object).number("slot", slot);
  return S_OK;
}

// Looks only in the given slot. An unknown token, or a token from another slot, is recorded but
// still returns S_OK.
HRESULT EventTable::remove(const char* object, int slot, EventRegistrationToken token) {
  auto& list = handlers[slot];
  for (auto each = list.begin(); each != list.end(); ++each) {
    if (each->first == token.value) {
      // The list entry is erased before release, so the table no longer holds the pointer when the
      // handler's last reference may go.
      void* handler = each->second;
      list.erase(each);
      release(handler);
      record("remove_handler").text("object", object).number("slot", slot);
      return S_OK;
    }
  }
  record("remove_handler").text("object", object).number("slot", slot).flag("unknown_token", true);
  return S_OK;
}

// A slot can exist with an empty list after remove, so emptiness is checked as well as presence.
bool EventTable::has(int slot) const {
  const auto found = handlers.find(slot);
  return found != handlers.end() && !found->second.empty();
}

// Invokes from a snapshot with an added reference on each handler. A handler that removes itself
// or others during Invoke therefore cannot invalidate this loop or free a handler still to be
// called. Handlers added during the raise wait for the next one.
void EventTable::raise(int slot, void* sender, void* args) {
  const auto found = handlers.find(slot);
  if (found == handlers.end()) return;
  std::vector<void*> list;
  for (const auto& [token, handler] : found->second) {
    add_ref(handler);
    list.push_back(handler);
  }
  for (void* handler : list) {
    const HRESULT status = vtable_of<EventHandlerVtbl>(handler)->Invoke(handler, sender, args);
    // A failing handler is only recorded; the remaining handlers still run, and raise reports
    // nothing to its caller.
    if (FAILED(status)) record("handler_failed").number("slot", slot).hresult("status", status);
    release(handler);
  }
}

void EventTable::clear() {
  // Moving the map out first means any re-entry during release sees an empty table, not the map
  // being walked. The clear puts the moved-from map into a known empty state.
  auto all = std::move(handlers);
  handlers.clear();
  for (auto& [slot, list] : all) {
    for (auto& [token, handler] : list) release(handler);
  }
}

namespace {

// ---- Settings -----------------------------------------------------------------------------------
const char* const kSettingNames[9] = {
    "IsScriptEnabled",      "IsWebMessageEnabled",           "AreDefaultScriptDialogsEnabled",
    "IsStatusBarEnabled",   "AreDevToolsEnabled",            "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed", "IsZoomControlEnabled",         "IsBuiltInErrorPageEnabled"};

// Index runs from 0 to 8 and must agree between kSettingNames, values and the vtable entries
// below.
template <int Index>
HRESULT STDMETHODCALLTYPE get_setting(void* self, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = self_of<Settings>(self)->values[Index];
  return S_OK;
}

// Stores the value, then records it under its setting name, even when it is unchanged.
template <int Index>
HRESULT STDMETHODCALLTYPE put_setting(void* self, BOOL value) {
  on_ui_thread(kSettingNames[Index]);
  self_of<Settings>(self)->values[Index] = value;
  record("setting").text("name", kSettingNames[Index]).flag("value", value != FALSE);
  return S_OK;
}

const IID* const kSettingsIids[] = {&kIidSettings, nullptr};

constexpr SettingsVtbl kSettingsVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_IsScriptEnabled = get_setting<0>,
    .put_IsScriptEnabled = put_setting<0>,
    .get_IsWebMessageEnabled = get_setting<1>,
    .put_IsWebMessageEnabled = put_setting<1>,
    .get_AreDefaultScriptDialogsEnabled = get_setting<2>,
    .put_AreDefaultScriptDialogsEnabled = put_setting<2>,
    .get_IsStatusBarEnabled = get_setting<3>,
    .put_IsStatusBarEnabled = put_setting<3>,
    .get_AreDevToolsEnabled = get_setting<4>,
    .put_AreDevToolsEnabled = put_setting<4>,
    .get_AreDefaultContextMenusEnabled = get_setting<5>,
    .put_AreDefaultContextMenusEnabled = put_setting<5>,
    .get_AreHostObjectsAllowed = get_setting<6>,
    .put_AreHostObjectsAllowed = put_setting<6>,
    .get_IsZoomControlEnabled = get_setting<7>,
    .put_IsZoomControlEnabled = put_setting<7>,
    .get_IsBuiltInErrorPageEnabled = get_setting<8>,
    .put_IsBuiltInErrorPageEnabled = put_setting<8>,
};

// ---- The web view (ICoreWebView2 … ICoreWebView2_22 on one object) -------------------------------
const IID* const kWebViewIids[] = {
    &kIidWebViews[0],  &kIidWebViews[1],  &kIidWebViews[2],  &kIidWebViews[3],  &kIidWebViews[4],
    &kIidWebViews[5],  &kIidWebViews[6],  &kIidWebViews[7],  &kIidWebViews[8],  &kIidWebViews[9],
    &kIidWebViews[10], &kIidWebViews[11], &kIidWebViews[12], &kIidWebViews[13], &kIidWebViews[14],
    &kIidWebViews[15], &kIidWebViews[16], &kIidWebViews[17], &kIidWebViews[18], &kIidWebViews[19],
    &kIidWebViews[20], &kIidWebViews[21], nullptr};

// After Close the web view refuses every call, as the real one does.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Each refused call is recorded with its name, so tests can see which calls arrived after Close.
bool closed(void* self, const char* call) {
  if (!self_of<WebView>(self)->closed) return false;
  record("call_after_close").text("object", "webview").text("call", call);
  return true;
}

// Slot is the member's index in the web view vtable, counting QueryInterface as 0. For example,
// CapturePreview is 30.
template <int Slot>
HRESULT STDMETHODCALLTYPE webview_unserved(void*) {
  return unserved("webview", Slot);
}

// The slot number, which is the add_ member's own vtable index, keys the handler list. raise must
// use the same number, and the matching remove uses it too.
template <int Slot>
HRESULT STDMETHODCALLTYPE webview_add(void* self, void* handler, EventRegistrationToken* token) {
  on_ui_thread("webview add_handler");
  if (closed(self, "add_handler")) return kClosed;
  return self_of<WebView>(self)->events.add("webview", Slot, handler, token);
}

template <int Slot>
HRESULT STDMETHODCALLTYPE webview_remove(void* self, EventRegistrationToken token) {
  return self_of<WebView>(self)->events.remove("webview", Slot, token);
}

// Made on the first call and reused afterwards. The web view keeps its own reference, released in
// destroy_webview; the caller gets an added one.
HRESULT STDMETHODCALLTYPE get_settings(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  if (closed(self, "get_Settings")) return kClosed;
  WebView* webview = self_of<WebView>(self);
  if (webview->settings == nullptr) {
    webview->settings = make_object<Settings>(&kSettingsVtbl, "settings", kSettingsIids);
  }
  add_ref(webview->settings);
  *out = webview->settings;
  return S_OK;
}

// Returns the uri of the last Navigate, set at call time, or an empty string before any.
HRESULT STDMETHODCALLTYPE get_source(void* self, LPWSTR* out) { return give_string(self_of<WebView>(self)->source, out); }

// Returns before any event fires. The events run in a posted task, which the added reference keeps
// the web view alive for. The task reads source when it runs, so Navigate(a) then Navigate(b)
// before the queue is pumped gives two tasks, with ids 1 and 2, both reporting b.
HRESULT STDMETHODCALLTYPE navigate(void* self, LPCWSTR uri) {
  on_ui_thread("Navigate");
  if (closed(self, "Navigate")) return kClosed;
  if (uri == nullptr) return E_INVALIDARG;
  WebView* webview = self_of<WebView>(self);
  record("navigate").text("uri", uri).number("scripts_added_before", webview->scripts_added);
  webview->source = uri;
  const UINT64 id = ++webview->navigations;
  add_ref(webview);
  post([webview, id] {
    // A Close between Navigate and the task skips every event, but the reference is still dropped
    // below.
    if (!webview->closed) {
      void* starting = make_navigation_starting(webview->source, id);
      webview->events.raise(kNavigationStartingSlot, webview, starting);
      BOOL cancel = FALSE;
      vtable_of<NavigationStartingArgsVtbl>(starting)->get_Cancel(starting, &cancel);
      release(starting);
      // A cancelled navigation raises no NavigationCompleted and skips after_navigation.
      if (cancel) {
        record("navigation_cancelled_by_host").text("uri", webview->source.c_str());
      } else {
        void* completed = make_navigation_completed(id);
        webview->events.raise(kNavigationCompletedSlot, webview, completed);
        release(completed);
        after_navigation(webview);
      }
    }
    release(webview);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE navigate_to_string(void* self, LPCWSTR html) {
  // Only the length is recorded, or -1 for null; no navigation or events follow.
  record("navigate_to_string").number("length", html == nullptr ? -1 : static_cast<long long>(wcslen(html)));
  return closed(self, "NavigateToString") ? kClosed : S_OK;
}

// Scripts keep their order in scripts. The id "stub-script-N" uses the index from scripts_added
// and reaches the handler in a posted task, which holds a reference to the handler until it runs.
HRESULT STDMETHODCALLTYPE add_script(void* self, LPCWSTR script, void* handler) {
  on_ui_thread("AddScriptToExecuteOnDocumentCreated");
  if (closed(self, "AddScriptToExecuteOnDocumentCreated")) return kClosed;
  if (script == nullptr) return E_INVALIDARG;
  WebView* webview = self_of<WebView>(self);
  const int index = webview->scripts_added++;
  webview->scripts.emplace_back(script);
  record("add_script")
      .number("index", index)
      .number("navigations_before", static_cast<long long>(webview->navigations))
      .text("script", script);
  if (handler != nullptr) {
    add_ref(handler);
    const std::wstring id = L"stub-script-" + std::to_wstring(index);
    post([handler, id] {
      vtable_of<StringCompletedHandlerVtbl>(handler)->Invoke(handler, S_OK, id.c_str());
      release(handler);
    });
  }
  return S_OK;
}

// Only records the id; the script stays in scripts, and this is recorded even after Close.
HRESULT STDMETHODCALLTYPE remove_script(void* self, LPCWSTR id) {
  record("remove_script").text("id", id);
  return closed(self, "RemoveScriptToExecuteOnDocumentCreated") ? kClosed : S_OK;
}

// The completion handler receives the JSON text "null" later, from a posted task, never within
// this call.
HRESULT STDMETHODCALLTYPE execute_script(void* self, LPCWSTR script, void* handler) {
  on_ui_thread("ExecuteScript");
  if (closed(self, "ExecuteScript")) return kClosed;
  if (script == nullptr) return E_INVALIDARG;
  WebView* webview = self_of<WebView>(self);
  ++webview->scripts_executed;
  record("execute_script").text("script", script);
  if (handler != nullptr) {
    add_ref(handler);
    post([handler] {
      vtable_of<StringCompletedHandlerVtbl>(handler)->Invoke(handler, S_OK, L"null");
      release(handler);
    });
  }
  return S_OK;
}

// Recorded before the closed check, so a post after Close shows both the message and the refusal.
HRESULT STDMETHODCALLTYPE post_json(void* self, LPCWSTR json) {
  record("post_web_message").text("json", json);
  return closed(self, "PostWebMessageAsJson") ? kClosed : S_OK;
}

HRESULT STDMETHODCALLTYPE post_string(void* self, LPCWSTR text) {
  record("post_web_message").text("string", text);
  return closed(self, "PostWebMessageAsString") ? kClosed : S_OK;
}

// Reports the test's own process, since no separate browser process exists.
HRESULT STDMETHODCALLTYPE browser_process_id(void*, UINT32* id) {
  if (id == nullptr) return E_POINTER;
  *id = ::GetCurrentProcessId();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE false_property(void*, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE put_muted(void*, BOOL value) {
  record("put_IsMuted").flag("value", value != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE empty_string(void*, LPWSTR* out) { return give_string(L"", out); }

// A zero kinds mask is rejected before anything is recorded. A null uri is recorded but not
// stored, and the call still succeeds.
HRESULT STDMETHODCALLTYPE add_filter_kinds(void* self, LPCWSTR uri, int context, unsigned kinds) {
  on_ui_thread("AddWebResourceRequestedFilter");
  if (closed(self, "AddWebResourceRequestedFilter")) return kClosed;
  if (kinds == 0) return E_INVALIDARG;
  record("add_filter").text("uri", uri).number("context", context).number("source_kinds", kinds);
  if (uri != nullptr) self_of<WebView>(self)->filters.push_back({uri, context, kinds});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(void* self, LPCWSTR uri, int context) {
  record("add_filter_deprecated").text("uri", uri).number("context", context);
  // The old filter covers the main frame's own requests only.
  return add_filter_kinds(self, uri, context, kSourceKindDocument);
}

// Removes only the first filter matching uri, with case counting, and the same context and kinds
// mask. No match, or a null uri, gives E_INVALIDARG. This is not refused after Close.
HRESULT STDMETHODCALLTYPE remove_filter_kinds(void* self, LPCWSTR uri, int context, unsigned kinds) {
  record("remove_filter").text("uri", uri).number("context", context).number("source_kinds", kinds);
  auto& filters = self_of<WebView>(self)->filters;
  for (auto each = filters.begin(); each != filters.end(); ++each) {
    if (uri != nullptr && each->uri == uri && each->context == context && each->kinds == kinds) {
      filters.erase(each);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// Matches only filters stored with the document kind alone, which are the ones the older
// add_filter makes.
HRESULT STDMETHODCALLTYPE remove_filter(void* self, LPCWSTR uri, int context) {
  return remove_filter_kinds(self, uri, context, kSourceKindDocument);
}

// Hands out the environment reference taken in make_controller, with one added for the caller.
HRESULT STDMETHODCALLTYPE get_environment(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  WebView* webview = self_of<WebView>(self);
  add_ref(webview->environment);
  *out = webview->environment;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE frame_id(void*, UINT32* id) {
  if (id == nullptr) return E_POINTER;
  *id = 1;
  return S_OK;
}

// Clears the global pointer only if it still names this view, then drops handlers, settings and
// environment before freeing.
void destroy_webview(Object* object) {
  WebView* webview = static_cast<WebView*>(object);
  if (active_webview == webview) active_webview = nullptr;
  webview->events.clear();
  release(webview->settings);
  release(webview->environment);
  destroy_object<WebView>(object);
}

#define STUB_ADD(slot) webview_add<slot>
#define STUB_REMOVE(slot) webview_remove<slot>
#define STUB_UNSERVED(slot) webview_unserved<slot>

// Each template argument equals that member's index in the table, as webview_unserved expects.
constexpr WebViewVtbl kWebViewVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Settings = get_settings,
    .get_Source = get_source,
    .Navigate = navigate,
    .NavigateToString = navigate_to_string,
    .add_NavigationStarting = STUB_ADD(7),
    .remove_NavigationStarting = STUB_REMOVE(7),
    .add_ContentLoading = STUB_ADD(9),
    .remove_ContentLoading = STUB_REMOVE(9),
    .add_SourceChanged = STUB_ADD(11),
    .remove_SourceChanged = STUB_REMOVE(11),
    .add_HistoryChanged = STUB_ADD(13),
    .remove_HistoryChanged = STUB_REMOVE(13),
    .add_NavigationCompleted = STUB_ADD(15),
    .remove_NavigationCompleted = STUB_REMOVE(15),
    .add_FrameNavigationStarting = STUB_ADD(17),
    .remove_FrameNavigationStarting = STUB_REMOVE(17),
    .add_FrameNavigationCompleted = STUB_ADD(19),
    .remove_FrameNavigationCompleted = STUB_REMOVE(19),
    .add_ScriptDialogOpening = STUB_ADD(21),
    .remove_ScriptDialogOpening = STUB_REMOVE(21),
    .add_PermissionRequested = STUB_ADD(23),
    .remove_PermissionRequested = STUB_REMOVE(23),
    .add_ProcessFailed = STUB_ADD(25),
    .remove_ProcessFailed = STUB_REMOVE(25),
    .AddScriptToExecuteOnDocumentCreated = add_script,
    .RemoveScriptToExecuteOnDocumentCreated = remove_script,
    .ExecuteScript = execute_script,
    .CapturePreview = STUB_UNSERVED(30),
    .Reload = STUB_UNSERVED(31),
    .PostWebMessageAsJson = post_json,
    .PostWebMessageAsString = post_string,
    .add_WebMessageReceived = STUB_ADD(34),
    .remove_WebMessageReceived = STUB_REMOVE(34),
    .CallDevToolsProtocolMethod = STUB_UNSERVED(36),
    .get_BrowserProcessId = browser_process_id,
    .get_CanGoBack = false_property,
    .get_CanGoForward = false_property,
    .GoBack = STUB_UNSERVED(40),
    .GoForward = STUB_UNSERVED(41),
    .GetDevToolsProtocolEventReceiver = STUB_UNSERVED(42),
    .Stop = STUB_UNSERVED(43),
    .add_NewWindowRequested = STUB_ADD(44),
    .remove_NewWindowRequested = STUB_REMOVE(44),
    .add_DocumentTitleChanged = STUB_ADD(46),
    .remove_DocumentTitleChanged = STUB_REMOVE(46),
    .get_DocumentTitle = empty_string,
    .AddHostObjectToScript = STUB_UNSERVED(49),
    .RemoveHostObjectFromScript = STUB_UNSERVED(50),
    .OpenDevToolsWindow = STUB_UNSERVED(51),
    .add_ContainsFullScreenElementChanged = STUB_ADD(52),
    .remove_ContainsFullScreenElementChanged = STUB_REMOVE(52),
    .get_ContainsFullScreenElement = false_property,
    .add_WebResourceRequested = STUB_ADD(55),
    .remove_WebResourceRequested = STUB_REMOVE(55),
    .AddWebResourceRequestedFilter = add_filter,
    .RemoveWebResourceRequestedFilter = remove_filter,
    .add_WindowCloseRequested = STUB_ADD(59),
    .remove_WindowCloseRequested = STUB_REMOVE(59),
    .add_WebResourceResponseReceived = STUB_ADD(61),
    .remove_WebResourceResponseReceived = STUB_REMOVE(61),
    .NavigateWithWebResourceRequest = STUB_UNSERVED(63),
    .add_DOMContentLoaded = STUB_ADD(64),
    .remove_DOMContentLoaded = STUB_REMOVE(64),
    .get_CookieManager = STUB_UNSERVED(66),
    .get_Environment = get_environment,
    .TrySuspend = STUB_UNSERVED(68),
    .Resume = STUB_UNSERVED(69),
    .get_IsSuspended = false_property,
    .SetVirtualHostNameToFolderMapping = STUB_UNSERVED(71),
    .ClearVirtualHostNameToFolderMapping = STUB_UNSERVED(72),
    .add_FrameCreated = STUB_ADD(73),
    .remove_FrameCreated = STUB_REMOVE(73),
    .add_DownloadStarting = STUB_ADD(75),
    .remove_DownloadStarting = STUB_REMOVE(75),
    .add_ClientCertificateRequested = STUB_ADD(77),
    .remove_ClientCertificateRequested = STUB_REMOVE(77),
    .OpenTaskManagerWindow = STUB_UNSERVED(79),
    .PrintToPdf = STUB_UNSERVED(80),
    .add_IsMutedChanged = STUB_ADD(81),
    .remove_IsMutedChanged = STUB_REMOVE(81),
    .get_IsMuted = false_property,
    .put_IsMuted = put_muted,
    .add_IsDocumentPlayingAudioChanged = STUB_ADD(85),
    .remove_IsDocumentPlayingAudioChanged = STUB_REMOVE(85),
    .get_IsDocumentPlayingAudio = false_property,
    .add_IsDefaultDownloadDialogOpenChanged = STUB_ADD(88),
    .remove_IsDefaultDownloadDialogOpenChanged = STUB_REMOVE(88),
    .get_IsDefaultDownloadDialogOpen = false_property,
    .OpenDefaultDownloadDialog = STUB_UNSERVED(91),
    .CloseDefaultDownloadDialog = STUB_UNSERVED(92),
    .get_DefaultDownloadDialogCornerAlignment = STUB_UNSERVED(93),
    .put_DefaultDownloadDialogCornerAlignment = STUB_UNSERVED(94),
    .get_DefaultDownloadDialogMargin = STUB_UNSERVED(95),
    .put_DefaultDownloadDialogMargin = STUB_UNSERVED(96),
    .add_BasicAuthenticationRequested = STUB_ADD(97),
    .remove_BasicAuthenticationRequested = STUB_REMOVE(97),
    .CallDevToolsProtocolMethodForSession = STUB_UNSERVED(99),
    .add_ContextMenuRequested = STUB_ADD(100),
    .remove_ContextMenuRequested = STUB_REMOVE(100),
    .add_StatusBarTextChanged = STUB_ADD(102),
    .remove_StatusBarTextChanged = STUB_REMOVE(102),
    .get_StatusBarText = empty_string,
    .get_Profile = STUB_UNSERVED(105),
    .add_ServerCertificateErrorDetected = STUB_ADD(106),
    .remove_ServerCertificateErrorDetected = STUB_REMOVE(106),
    .ClearServerCertificateErrorActions = STUB_UNSERVED(108),
    .add_FaviconChanged = STUB_ADD(109),
    .remove_FaviconChanged = STUB_REMOVE(109),
    .get_FaviconUri = empty_string,
    .GetFavicon = STUB_UNSERVED(112),
    .Print = STUB_UNSERVED(113),
    .ShowPrintUI = STUB_UNSERVED(114),
    .PrintToPdfStream = STUB_UNSERVED(115),
    .PostSharedBufferToScript = STUB_UNSERVED(116),
    .add_LaunchingExternalUriScheme = STUB_ADD(117),
    .remove_LaunchingExternalUriScheme = STUB_REMOVE(117),
    .get_MemoryUsageTargetLevel = STUB_UNSERVED(119),
    .put_MemoryUsageTargetLevel = STUB_UNSERVED(120),
    .get_FrameId = frame_id,
    .ExecuteScriptWithResult = STUB_UNSERVED(122),
    .AddWebResourceRequestedFilterWithRequestSourceKinds = add_filter_kinds,
    .RemoveWebResourceRequestedFilterWithRequestSourceKinds = remove_filter_kinds,
};

// ---- The controller --------------------------------------------------------------------------------
const IID* const kControllerIids[] = {&kIidController, nullptr};

// Works like closed, but for the controller, recording with object "controller".
bool controller_closed(void* self, const char* call) {
  if (!self_of<Controller>(self)->closed) return false;
  record("call_after_close").text("object", "controller").text("call", call);
  return true;
}

// Unlike webview_add, this does not check the UI thread.
template <int Slot>
HRESULT STDMETHODCALLTYPE controller_add(void* self, void* handler, EventRegistrationToken* token) {
  if (controller_closed(self, "add_handler")) return kClosed;
  return self_of<Controller>(self)->events.add("controller", Slot, handler, token);
}

template <int Slot>
HRESULT STDMETHODCALLTYPE controller_remove(void* self, EventRegistrationToken token) {
  return self_of<Controller>(self)->events.remove("controller", Slot, token);
}

HRESULT STDMETHODCALLTYPE get_visible(void* self, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = self_of<Controller>(self)->visible;
  return S_OK;
}

// SW_SHOWNA shows the child window without activating it, so the host's focus does not move.
HRESULT STDMETHODCALLTYPE put_visible(void* self, BOOL value) {
  on_ui_thread("put_IsVisible");
  if (controller_closed(self, "put_IsVisible")) return kClosed;
  Controller* controller = self_of<Controller>(self);
  controller->visible = value;
  ::ShowWindow(controller->child, value ? SW_SHOWNA : SW_HIDE);
  record("put_visible").flag("value", value != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE get_bounds(void* self, RECT* bounds) {
  if (bounds == nullptr) return E_POINTER;
  *bounds = self_of<Controller>(self)->bounds;
  return S_OK;
}

// The child window gets width right minus left and height bottom minus top. For example,
// {10,20,110,70} becomes 100 by 50 at (10,20). GetClientRect always reports left and top as 0, so
// right and bottom are the parent's client width and height.
void apply_bounds(Controller* controller, RECT bounds, const char* call) {
  controller->bounds = bounds;
  bounds_given.push_back(bounds);
  ::MoveWindow(controller->child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               TRUE);
  RECT client{};
  ::GetClientRect(controller->parent, &client);
  record("put_bounds")
      .text("call", call)
      .number("left", bounds.left)
      .number("top", bounds.top)
      .number("right", bounds.right)
      .number("bottom", bounds.bottom)
      .number("parent_client_width", client.right)
      .number("parent_client_height", client.bottom);
}

HRESULT STDMETHODCALLTYPE put_bounds(void* self, RECT bounds) {
  on_ui_thread("put_Bounds");
  if (controller_closed(self, "put_Bounds")) return kClosed;
  apply_bounds(self_of<Controller>(self), bounds, "put_Bounds");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE get_zoom(void* self, double* zoom) {
  if (zoom == nullptr) return E_POINTER;
  *zoom = self_of<Controller>(self)->zoom;
  return S_OK;
}

// Records the zoom as a whole number of thousandths, truncated. For example, 1.25 records 1250 and
// 0.9999 records 999.
HRESULT STDMETHODCALLTYPE put_zoom(void* self, double zoom) {
  if (controller_closed(self, "put_ZoomFactor")) return kClosed;
  self_of<Controller>(self)->zoom = zoom;
  record("put_zoom").number("permille", static_cast<long long>(zoom * 1000));
  return S_OK;
}

// The zoom is stored but only the bounds are recorded, under this call's name. There is no UI
// thread check here.
HRESULT STDMETHODCALLTYPE bounds_and_zoom(void* self, RECT bounds, double zoom) {
  if (controller_closed(self, "SetBoundsAndZoomFactor")) return kClosed;
  self_of<Controller>(self)->zoom = zoom;
  apply_bounds(self_of<Controller>(self), bounds, "SetBoundsAndZoomFactor");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE move_focus(void* self, int reason) {
  if (controller_closed(self, "MoveFocus")) return kClosed;
  record("move_focus").number("reason", reason);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE get_parent(void* self, HWND* parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = self_of<Controller>(self)->parent;
  return S_OK;
}

// The child window is moved under the new parent, so later bounds are relative to that parent's
// client area.
HRESULT STDMETHODCALLTYPE put_parent(void* self, HWND parent) {
  if (controller_closed(self, "put_ParentWindow")) return kClosed;
  record("put_parent").number("parent", static_cast<long long>(reinterpret_cast<INT_PTR>(parent)));
  Controller* controller = self_of<Controller>(self);
  controller->parent = parent;
  ::SetParent(controller->child, parent);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE parent_moved(void* self) {
  if (controller_closed(self, "NotifyParentWindowPositionChanged")) return kClosed;
  record("parent_position_changed");
  return S_OK;
}

// A second Close is recorded and succeeds without doing anything. The first records window state
// before teardown, marks the controller and its web view closed, drops both handler tables,
// destroys the child window, then clears the global pointers. The web view object itself lives on
// until destroy_controller.
HRESULT STDMETHODCALLTYPE close_controller(void* self) {
  on_ui_thread("Close");
  Controller* controller = self_of<Controller>(self);
  if (controller->closed) {
    record("close").flag("again", true);
    return S_OK;
  }
  record("close")
      .flag("parent_alive", ::IsWindow(controller->parent) != FALSE)
      .flag("parent_visible", ::IsWindowVisible(controller->parent) != FALSE)
      .flag("child_alive", ::IsWindow(controller->child) != FALSE);
  controller->closed = true;
  // Close releases every handler, which breaks the host's reference cycles.
  controller->events.clear();
  if (controller->webview != nullptr) {
    controller->webview->closed = true;
    controller->webview->events.clear();
  }
  if (::IsWindow(controller->child)) ::DestroyWindow(controller->child);
  controller->child = nullptr;
  on_controller_closed(controller);
  if (active_controller == controller) active_controller = nullptr;
  if (active_webview == controller->webview) active_webview = nullptr;
  return S_OK;
}

// Hands out the controller's web view with an added reference, even after Close.
HRESULT STDMETHODCALLTYPE get_webview(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  Controller* controller = self_of<Controller>(self);
  add_ref(controller->webview);
  *out = controller->webview;
  return S_OK;
}

// As in the web view table, each template argument is the member's vtable index. For example,
// add_ZoomFactorChanged is 9.
constexpr ControllerVtbl kControllerVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_IsVisible = get_visible,
    .put_IsVisible = put_visible,
    .get_Bounds = get_bounds,
    .put_Bounds = put_bounds,
    .get_ZoomFactor = get_zoom,
    .put_ZoomFactor = put_zoom,
    .add_ZoomFactorChanged = controller_add<9>,
    .remove_ZoomFactorChanged = controller_remove<9>,
    .SetBoundsAndZoomFactor = bounds_and_zoom,
    .MoveFocus = move_focus,
    .add_MoveFocusRequested = controller_add<13>,
    .remove_MoveFocusRequested = controller_remove<13>,
    .add_GotFocus = controller_add<15>,
    .remove_GotFocus = controller_remove<15>,
    .add_LostFocus = controller_add<17>,
    .remove_LostFocus = controller_remove<17>,
    .add_AcceleratorKeyPressed = controller_add<19>,
    .remove_AcceleratorKeyPressed = controller_remove<19>,
    .get_ParentWindow = get_parent,
    .put_ParentWindow = put_parent,
    .NotifyParentWindowPositionChanged = parent_moved,
    .Close = close_controller,
    .get_CoreWebView2 = get_webview,
};

// Closes first if the host never did, so handlers are dropped and the window destroyed before the
// references are released.
void destroy_controller(Object* object) {
  Controller* controller = static_cast<Controller*>(object);
  // Dropping the last reference closes, as the real controller does.
  if (!controller->closed) {
    record("controller_released_without_close");
    close_controller(controller);
  }
  release(controller->webview);
  release(controller->environment);
  destroy_object<Controller>(object);
}

// The child window only draws its white class brush; every message gets default handling.
LRESULT CALLBACK child_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Controller* make_controller(Environment* environment, HWND parent) {
  // Registered once per process through the static initialiser. Its result is ignored, and
  // CreateWindowExW below uses the same class name.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = child_window_proc;
    window_class.hInstance = module_handle();
    window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = L"VestralStubWebView";
    return ::RegisterClassW(&window_class) != 0;
  }();
  (void)registered;

  Controller* controller = make_object<Controller>(&kControllerVtbl, "controller", kControllerIids);
  controller->destroy = destroy_controller;
  controller->environment = environment;
  add_ref(environment);
  controller->parent = parent;
  // The child window starts at zero size until the host applies bounds.
  controller->child = ::CreateWindowExW(0, L"VestralStubWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                        nullptr, module_handle(), nullptr);
  WebView* webview = make_object<WebView>(&kWebViewVtbl, "webview", kWebViewIids);
  webview->destroy = destroy_webview;
  // The environment gets two references, one for the controller and one for the web view, each
  // released by its own destroy function.
  webview->environment = environment;
  add_ref(environment);
  controller->webview = webview;
  // The newest controller and web view replace any earlier ones in the global pointers.
  active_controller = controller;
  active_webview = webview;
  RECT client{};
  ::GetClientRect(parent, &client);
  record("controller_made").number("parent_client_width", client.right).number("parent_client_height", client.bottom);
  return controller;
}

}  // namespace stub
