// The WebView2 interfaces this host calls or implements, declared by the project itself from the
// runtime's published IIDs and vtable slot orders. Each struct lists every slot of its vtable in
// order: the ones the host uses with their real parameters, the others as unused_<slot>
// placeholders, which keep the later slots where the runtime has them. The comment on a method
// gives its slot number. Only .cpp files of this backend include this header: it needs the
// system's COM types.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace vestral::webview2 {

// Declares a slot nobody calls; its signature does not matter, only its place.
#define VESTRAL_WV2_UNUSED(slot) virtual HRESULT STDMETHODCALLTYPE unused_##slot() = 0

// 32-bit enums, as the runtime declares all of its enums.
enum WebResourceContext : std::int32_t { kWebResourceContextAll = 0 };
// Each named kind is one bit; kRequestSourceAll sets all 32 bits at once.
enum WebResourceRequestSourceKinds : std::uint32_t {
  kRequestSourceDocument = 0x1,
  kRequestSourceSharedWorker = 0x2,
  kRequestSourceServiceWorker = 0x4,
  kRequestSourceAll = 0xffffffffu,
};

// The runtime's registration token for an event handler.
struct EventToken {
  // Filled in by the runtime when a handler is added. It is needed only to remove that handler,
  // and the remove slots are placeholders here.
  std::int64_t value;
};

// Declared ahead so the interfaces can name one another in parameters before their bodies appear.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2Deferral;

// ---- Handlers the host implements: IUnknown (0-2), then Invoke (3). ----

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // kIid is this interface's IID, taken as given from the runtime's published value.
  static constexpr GUID kIid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // The runtime passes an error code and an environment pointer, and environment_ready checks the
  // code first and the pointer second.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* result) = 0;  // 3
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID kIid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // The controller can be null even with a success code, and the completion in create_controller
  // treats that as E_POINTER.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* result) = 0;  // 3
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr GUID kIid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  // id names the added script; add_script's handler ignores it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;  // 3
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr GUID kIid{0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // result_json holds the script's result as JSON; run_script_in_web_view's handler ignores both
  // arguments.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;  // 3
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID kIid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Slot 3, as with the other handlers. The message handler drops sender and passes only args on.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr GUID kIid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // sender is the web view the request belongs to; on_web_resource reads the page address from it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};

// ---- The options object the host implements. Strings it returns are CoTaskMemAlloc copies,
// which the runtime frees. ----

struct ICoreWebView2EnvironmentOptions : IUnknown {
  static constexpr GUID kIid{0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // Slots 3 to 10 come in get and put pairs, each pair for one option, in the runtime's order.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;        // 3
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;        // 4
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                          // 5
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                          // 6
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;    // 7
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;    // 8
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;   // 10
};

// ---- Objects of the runtime. ----

struct ICoreWebView2Environment : IUnknown {
  static constexpr GUID kIid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // Creates a controller hosted in parent and reports through handler. It is reached only through
  // create_controller once the environment is Ready.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
  // Builds a response from a body stream, a status, a reason phrase and a header block of one
  // "Name: value" per line.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;  // 5
  VESTRAL_WV2_UNUSED(6);   // add_NewBrowserVersionAvailable
  VESTRAL_WV2_UNUSED(7);   // remove_NewBrowserVersionAvailable
};

struct ICoreWebView2Controller : IUnknown {
  static constexpr GUID kIid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  // BOOL and RECT are the Windows types, matching the runtime's binary layout rather than C++
  // bool.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;   // 4
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;      // 5
  // Takes the RECT by value; show, controller_ready and web_view_fit pass the window's client
  // area.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;       // 6
  // Slots 7 to 22 are placeholders so NotifyParentWindowPositionChanged lands on slot 23. Dropping
  // any one of them would shift every later call onto the wrong method.
  VESTRAL_WV2_UNUSED(7);   // get_ZoomFactor
  VESTRAL_WV2_UNUSED(8);   // put_ZoomFactor
  VESTRAL_WV2_UNUSED(9);   // add_ZoomFactorChanged
  VESTRAL_WV2_UNUSED(10);  // remove_ZoomFactorChanged
  VESTRAL_WV2_UNUSED(11);  // SetBoundsAndZoomFactor
  VESTRAL_WV2_UNUSED(12);  // MoveFocus
  VESTRAL_WV2_UNUSED(13);  // add_MoveFocusRequested
  VESTRAL_WV2_UNUSED(14);  // remove_MoveFocusRequested
  VESTRAL_WV2_UNUSED(15);  // add_GotFocus
  VESTRAL_WV2_UNUSED(16);  // remove_GotFocus
  VESTRAL_WV2_UNUSED(17);  // add_LostFocus
  VESTRAL_WV2_UNUSED(18);  // remove_LostFocus
  VESTRAL_WV2_UNUSED(19);  // add_AcceleratorKeyPressed
  VESTRAL_WV2_UNUSED(20);  // remove_AcceleratorKeyPressed
  VESTRAL_WV2_UNUSED(21);  // get_ParentWindow
  VESTRAL_WV2_UNUSED(22);  // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
  // After Close, close_web_view drops its controller pointer, and the host is already marked
  // closed, so no later call reaches this slot.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
  // The struct ends here: no slot past 25 is declared, and none is called.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;  // 25
};

struct ICoreWebView2 : IUnknown {
  static constexpr GUID kIid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
  // Only the placeholders' count and order matter; the uncommented ones still take one slot each.
  VESTRAL_WV2_UNUSED(6);   // NavigateToString
  VESTRAL_WV2_UNUSED(7);   // add_NavigationStarting
  VESTRAL_WV2_UNUSED(8);
  VESTRAL_WV2_UNUSED(9);   // add_ContentLoading
  VESTRAL_WV2_UNUSED(10);
  VESTRAL_WV2_UNUSED(11);  // add_SourceChanged
  VESTRAL_WV2_UNUSED(12);
  VESTRAL_WV2_UNUSED(13);  // add_HistoryChanged
  VESTRAL_WV2_UNUSED(14);
  VESTRAL_WV2_UNUSED(15);  // add_NavigationCompleted
  VESTRAL_WV2_UNUSED(16);
  VESTRAL_WV2_UNUSED(17);  // add_FrameNavigationStarting
  VESTRAL_WV2_UNUSED(18);
  VESTRAL_WV2_UNUSED(19);  // add_FrameNavigationCompleted
  VESTRAL_WV2_UNUSED(20);
  VESTRAL_WV2_UNUSED(21);  // add_ScriptDialogOpening
  VESTRAL_WV2_UNUSED(22);
  VESTRAL_WV2_UNUSED(23);  // add_PermissionRequested
  VESTRAL_WV2_UNUSED(24);
  VESTRAL_WV2_UNUSED(25);  // add_ProcessFailed
  VESTRAL_WV2_UNUSED(26);
  // Slot 27: the 21 placeholders from 6 to 26 keep it after Navigate at slot 5.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
  VESTRAL_WV2_UNUSED(28);  // RemoveScriptToExecuteOnDocumentCreated
  // Slot 29, after the single placeholder at 28.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
  VESTRAL_WV2_UNUSED(30);  // CapturePreview
  VESTRAL_WV2_UNUSED(31);  // Reload
  VESTRAL_WV2_UNUSED(32);  // PostWebMessageAsJson
  VESTRAL_WV2_UNUSED(33);  // PostWebMessageAsString
  // Slot 34, after the four placeholders from 30 to 33.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventToken* token) = 0;  // 34
  VESTRAL_WV2_UNUSED(35);  // remove_WebMessageReceived
  VESTRAL_WV2_UNUSED(36);  // CallDevToolsProtocolMethod
  VESTRAL_WV2_UNUSED(37);  // get_BrowserProcessId
  VESTRAL_WV2_UNUSED(38);  // get_CanGoBack
  VESTRAL_WV2_UNUSED(39);  // get_CanGoForward
  VESTRAL_WV2_UNUSED(40);  // GoBack
  VESTRAL_WV2_UNUSED(41);  // GoForward
  VESTRAL_WV2_UNUSED(42);  // GetDevToolsProtocolEventReceiver
  VESTRAL_WV2_UNUSED(43);  // Stop
  VESTRAL_WV2_UNUSED(44);  // add_NewWindowRequested
  VESTRAL_WV2_UNUSED(45);
  VESTRAL_WV2_UNUSED(46);  // add_DocumentTitleChanged
  VESTRAL_WV2_UNUSED(47);
  VESTRAL_WV2_UNUSED(48);  // get_DocumentTitle
  VESTRAL_WV2_UNUSED(49);  // AddHostObjectToScript
  VESTRAL_WV2_UNUSED(50);  // RemoveHostObjectFromScript
  VESTRAL_WV2_UNUSED(51);  // OpenDevToolsWindow
  VESTRAL_WV2_UNUSED(52);  // add_ContainsFullScreenElementChanged
  VESTRAL_WV2_UNUSED(53);
  VESTRAL_WV2_UNUSED(54);  // get_ContainsFullScreenElement
  // Slot 55, after the 20 placeholders from 35 to 54.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventToken* token) = 0;  // 55
  VESTRAL_WV2_UNUSED(56);  // remove_WebResourceRequested
  // context is the 32-bit enum, and add_filters passes kWebResourceContextAll.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;  // 57
  VESTRAL_WV2_UNUSED(58);  // RemoveWebResourceRequestedFilter
  VESTRAL_WV2_UNUSED(59);  // add_WindowCloseRequested
  VESTRAL_WV2_UNUSED(60);  // remove_WindowCloseRequested
};

// ICoreWebView2_2 … _21 add slots 61-122, none of which the host calls; _22 adds the filter
// that also covers cross-origin frames and workers.
struct ICoreWebView2_22 : ICoreWebView2 {
  // Derives from ICoreWebView2, so its slots continue after the base's last slot at 60.
  static constexpr GUID kIid{0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
// Pastes a tens number onto each digit 0 to 9, so VESTRAL_WV2_UNUSED_10(7) declares unused_70 to
// unused_79, and (10) declares unused_100 to unused_109.
#define VESTRAL_WV2_UNUSED_10(tens) \
  VESTRAL_WV2_UNUSED(tens##0); VESTRAL_WV2_UNUSED(tens##1); VESTRAL_WV2_UNUSED(tens##2); \
  VESTRAL_WV2_UNUSED(tens##3); VESTRAL_WV2_UNUSED(tens##4); VESTRAL_WV2_UNUSED(tens##5); \
  VESTRAL_WV2_UNUSED(tens##6); VESTRAL_WV2_UNUSED(tens##7); VESTRAL_WV2_UNUSED(tens##8); \
  VESTRAL_WV2_UNUSED(tens##9)
  // Slots 61 to 69 are written out, tens 7 to 11 cover 70 to 119, then 120 to 122: 9 + 50 + 3 = 62
  // placeholders for 61 to 122. The names must not repeat the base's, since a base name with the
  // same signature would override that slot instead of adding one.
  VESTRAL_WV2_UNUSED(61); VESTRAL_WV2_UNUSED(62); VESTRAL_WV2_UNUSED(63); VESTRAL_WV2_UNUSED(64);
  VESTRAL_WV2_UNUSED(65); VESTRAL_WV2_UNUSED(66); VESTRAL_WV2_UNUSED(67); VESTRAL_WV2_UNUSED(68);
  VESTRAL_WV2_UNUSED(69);
  VESTRAL_WV2_UNUSED_10(7);
  VESTRAL_WV2_UNUSED_10(8);
  VESTRAL_WV2_UNUSED_10(9);
  VESTRAL_WV2_UNUSED_10(10);
  VESTRAL_WV2_UNUSED_10(11);
  VESTRAL_WV2_UNUSED(120); VESTRAL_WV2_UNUSED(121); VESTRAL_WV2_UNUSED(122);
#undef VESTRAL_WV2_UNUSED_10
  // Lands on slot 123: 61 base slots (0 to 60) plus the 62 placeholders.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, WebResourceContext context, WebResourceRequestSourceKinds kinds) = 0;  // 123
  VESTRAL_WV2_UNUSED(124);  // RemoveWebResourceRequestedFilterWithRequestSourceKinds
};

// Getters sit on the odd slots 3 to 19 as placeholders, and each setter follows its getter on the
// even slots 4 to 20.
struct ICoreWebView2Settings : IUnknown {
  static constexpr GUID kIid{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  VESTRAL_WV2_UNUSED(3);  // get_IsScriptEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;  // 4
  VESTRAL_WV2_UNUSED(5);
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;  // 6
  VESTRAL_WV2_UNUSED(7);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;  // 8
  VESTRAL_WV2_UNUSED(9);
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;  // 10
  VESTRAL_WV2_UNUSED(11);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;  // 12
  VESTRAL_WV2_UNUSED(13);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;  // 14
  VESTRAL_WV2_UNUSED(15);
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;  // 16
  VESTRAL_WV2_UNUSED(17);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;  // 18
  VESTRAL_WV2_UNUSED(19);
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;  // 20
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr GUID kIid{0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;     // 4
  // Fails when the message was not posted as a string, and on_web_message then reads
  // get_WebMessageAsJson instead.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr GUID kIid{0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  // Under the COM out-parameter rule, the caller owns the returned reference and releases it;
  // on_web_resource holds it in a ComPtr.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;     // 3
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;   // 5
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;              // 6
  VESTRAL_WV2_UNUSED(7);  // get_ResourceContext
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr GUID kIid{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  // Out strings follow the COM rule: the caller frees them with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;        // 3
  VESTRAL_WV2_UNUSED(4);                                             // put_Uri
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
  VESTRAL_WV2_UNUSED(6);                                             // put_Method
  // A request without a body may give no stream, and read_stream then yields empty bytes.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;  // 7
  VESTRAL_WV2_UNUSED(8);                                                 // put_Content
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;  // 9
};

// Only the type is needed to create and hand over a response, so all seven slots after IUnknown
// are placeholders.
struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr GUID kIid{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
  VESTRAL_WV2_UNUSED(3);  // get_Content
  VESTRAL_WV2_UNUSED(4);  // put_Content
  VESTRAL_WV2_UNUSED(5);  // get_Headers
  VESTRAL_WV2_UNUSED(6);  // get_StatusCode
  VESTRAL_WV2_UNUSED(7);  // put_StatusCode
  VESTRAL_WV2_UNUSED(8);  // get_ReasonPhrase
  VESTRAL_WV2_UNUSED(9);  // put_ReasonPhrase
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  static constexpr GUID kIid{0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
  VESTRAL_WV2_UNUSED(3);  // GetHeader
  VESTRAL_WV2_UNUSED(4);  // GetHeaders
  VESTRAL_WV2_UNUSED(5);  // Contains
  VESTRAL_WV2_UNUSED(6);  // SetHeader
  VESTRAL_WV2_UNUSED(7);  // RemoveHeader
  // Slot 8, after five placeholders: headers are read by walking the iterator below rather than by
  // name.
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;  // 8
};

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  static constexpr GUID kIid{0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
  // Gives the name and value of the header the iterator is on. MoveNext advances and reports
  // whether another header follows.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;        // 4
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;                       // 5
};

struct ICoreWebView2Deferral : IUnknown {
  static constexpr GUID kIid{0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // 3
};

#undef VESTRAL_WV2_UNUSED

// The runtime DLL's entry point: (a flag the loader always sets, the runtime kind, the user data
// folder, the options object, the completion handler).
enum RuntimeKind : std::int32_t { kRuntimeInstalled = 0, kRuntimeFixedFolder = 1 };
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(bool, RuntimeKind, PCWSTR, IUnknown*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// The export name to look up in the runtime DLL; the address found is called with the
// CreateEnvironmentEntry signature.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace vestral::webview2
