// The stand-in runtime's objects and what the scenario needs from them.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stub_support.hpp"

namespace stub {

// Handlers registered with add_X, by the slot of add_X.
struct EventTable {
  std::map<int, std::vector<std::pair<INT64, void*>>> handlers;
  INT64 next_token = 1;

  HRESULT add(const char* object, int slot, void* handler, EventRegistrationToken* token);
  HRESULT remove(const char* object, int slot, EventRegistrationToken token);
  bool has(int slot) const;
  // Invokes each handler of `slot` with (sender, args); the handlers stay referenced meanwhile.
  void raise(int slot, void* sender, void* args);
  void clear();
};

struct Environment : Object {
  std::wstring version;
};

struct Settings : Object {
  BOOL values[9] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
};

struct WebView;

struct Controller : Object {
  Environment* environment = nullptr;
  WebView* webview = nullptr;
  HWND parent = nullptr;
  HWND child = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;
  double zoom = 1.0;
  bool closed = false;
  EventTable events;
};

struct Filter {
  std::wstring uri;
  int context = 0;
  unsigned kinds = 0;
};

struct WebView : Object {
  Environment* environment = nullptr;
  Settings* settings = nullptr;
  bool closed = false;
  std::wstring source = L"about:blank";
  std::vector<Filter> filters;
  int scripts_added = 0;
  std::vector<std::wstring> scripts;  // in the order added
  int scripts_executed = 0;
  UINT64 navigations = 0;
  EventTable events;
};

// Slots of the events the stub raises.
enum : int {
  kNavigationStartingSlot = 7,
  kNavigationCompletedSlot = 15,
  kWebMessageReceivedSlot = 34,
  kWebResourceRequestedSlot = 55,
};

Environment* make_environment(std::wstring version);
// The controller (with its web view) for `parent`; one reference, for the completion handler.
Controller* make_controller(Environment* environment, HWND parent);

// The one web view the scenario drives; null before it exists and after its controller closed.
extern WebView* active_webview;
extern Controller* active_controller;
extern std::vector<RECT> bounds_given;

// ---- Requests and messages the scenario makes --------------------------------------------------
struct Header {
  std::wstring name;
  std::wstring value;
};

struct RequestOutcome {
  bool filtered = false;
  bool deferred = false;
  int completions = 0;
  void* response = nullptr;  // what the host put, referenced; null when none
};

// The args of one WebResourceRequested event; the outcome is read once the host is done.
struct ResourceRequestedArgs;
ResourceRequestedArgs* make_resource_request(std::wstring uri, std::wstring method, std::vector<Header> headers,
                                             std::string body, int context);
RequestOutcome& outcome_of(ResourceRequestedArgs* args);
// Reads a response through its own interface (the host may have made it some other way).
std::string response_json(void* response);
void* make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);

void* make_web_message(std::wstring source, std::wstring json, bool is_string, std::wstring text);
void* make_navigation_starting(std::wstring uri, UINT64 id);
void* make_navigation_completed(UINT64 id);

bool filter_matches(const WebView& webview, const std::wstring& uri, int context);

// ---- The scenario ------------------------------------------------------------------------------
enum class Scenario { Record, Bridge, EntryFails, EnvironmentFails, ControllerFails };
Scenario scenario();
void after_navigation(WebView* webview);
void on_controller_closed(Controller* controller);

inline constexpr HRESULT kEntryFailure = static_cast<HRESULT>(0x8007139F);        // ERROR_INVALID_STATE
inline constexpr HRESULT kEnvironmentFailure = static_cast<HRESULT>(0x80070070);  // ERROR_DISK_FULL
inline constexpr HRESULT kControllerFailure = static_cast<HRESULT>(0x80004004);   // E_ABORT

}  // namespace stub
