// The stand-in runtime's own view of the WebView2 ABI: IIDs and C-style vtables, one function
// pointer per slot in slot order. Written apart from the program's declarations, so that a slot
// or IID that either side has wrong shows up as a wrong call in the record.
// Every method takes the object pointer first and is STDMETHODCALLTYPE, as COM lays it out.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <eventtoken.h>

#include <cstddef>

namespace stub {

// ---- IIDs -------------------------------------------------------------------------------------
inline constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The completed-handler IIDs name objects the host implements and hands to the stub. The stub
// calls Invoke at slot 3 of EnvironmentCompletedHandlerVtbl or ControllerCompletedHandlerVtbl.
inline constexpr IID kIidEnvironmentCompletedHandler = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// Each IID is compared as all 16 bytes. A constant that differs from the program's own declaration
// by one byte makes the two sides disagree about which interface is meant.
inline constexpr IID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// The base options interface is read through OptionsVtbl. Options2, 3, 5, 6 and 8 are read through
// OptionsOnePropertyVtbl, Options4 through Options4Vtbl and Options7 through Options7Vtbl.
inline constexpr IID kIidOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr IID kIidOptions2 = {0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
inline constexpr IID kIidOptions3 = {0x4a5c436e, 0xa9e3, 0x4a2e, {0x89, 0xc3, 0x91, 0x0d, 0x35, 0x13, 0xf5, 0xcc}};
inline constexpr IID kIidOptions4 = {0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
// Listed among the options IIDs because the registrations passed through Options4 are objects of
// this interface, laid out as CustomSchemeRegistrationVtbl.
inline constexpr IID kIidCustomSchemeRegistration = {0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
inline constexpr IID kIidOptions5 = {0x0ae35d64, 0xc47f, 0x4464, {0x81, 0x4e, 0x25, 0x9c, 0x34, 0x5d, 0x15, 0x01}};
inline constexpr IID kIidOptions6 = {0x57d29cc3, 0xc84f, 0x42a0, {0xb0, 0xe2, 0xef, 0xfb, 0xd5, 0xe1, 0x79, 0xde}};
inline constexpr IID kIidOptions7 = {0xc48d539f, 0xe39f, 0x441c, {0xae, 0x68, 0x1f, 0x66, 0xe5, 0x70, 0xbd, 0xc5}};
inline constexpr IID kIidOptions8 = {0x7c7ecf51, 0xe918, 0x5caf, {0x85, 0x3c, 0xe9, 0xa2, 0xbc, 0xc2, 0x77, 0x75}};
// The controller handler delivers an object laid out as ControllerVtbl, whose get_CoreWebView2
// leads on to the web view.
inline constexpr IID kIidControllerCompletedHandler = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};

// ICoreWebView2 and its successors _2 … _22, in that order.
inline constexpr IID kIidWebViews[] = {
    {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}},
    {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}},
    {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}},
    {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}},
    {0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}},
    {0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}},
    {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}},
    {0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}},
    {0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}},
    {0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}},
    {0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}},
    {0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}},
    {0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}},
    {0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}},
    {0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}},
    {0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}},
    {0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}},
    {0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}},
    {0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}},
    {0xb4bc1926, 0x7305, 0x11ee, {0xb9, 0x62, 0x02, 0x42, 0xac, 0x12, 0x00, 0x02}},
    {0xc4980dea, 0x587b, 0x43b9, {0x81, 0x43, 0x3e, 0xf3, 0xbf, 0x55, 0x2d, 0x95}},
    {0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}},
};

// The settings object is reached from the web view's get_Settings at slot 3 and laid out by
// SettingsVtbl.
inline constexpr IID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// These two handlers share StringCompletedHandlerVtbl; only the IID tells them apart.
inline constexpr IID kIidAddScriptCompletedHandler = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID kIidExecuteScriptCompletedHandler = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// Each event has two IIDs. One is for the handler, which the host implements with
// EventHandlerVtbl's Invoke(sender, args). The other is for the object the stub passes as args.
inline constexpr IID kIidWebMessageReceivedHandler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidWebMessageReceivedArgs = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID kIidNavigationStartingHandler = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidNavigationStartingArgs = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID kIidNavigationCompletedHandler = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID kIidNavigationCompletedArgs = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID kIidWebResourceRequestedHandler = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIidWebResourceRequestedArgs = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// Args2 extends Args by one slot, so both IIDs fit WebResourceRequestedArgsVtbl, whose slot 8
// exists only for Args2.
inline constexpr IID kIidWebResourceRequestedArgs2 = {0x9c562c24, 0xb219, 0x4d7f, {0x92, 0xf6, 0xb1, 0x87, 0xfb, 0xba, 0xdd, 0x56}};
inline constexpr IID kIidWebResourceRequest = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID kIidWebResourceResponse = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
// The request and response header interfaces differ in IID and also in slot order; see their
// vtables below.
inline constexpr IID kIidHttpRequestHeaders = {0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
inline constexpr IID kIidHttpResponseHeaders = {0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
inline constexpr IID kIidHttpHeadersIterator = {0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
inline constexpr IID kIidDeferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};

// The enums are 32 bits.
enum : int { kResourceContextAll = 0, kResourceContextDocument = 1, kResourceContextFetch = 8 };
// Passed as the unsigned kinds argument of the FilterKindsFn slots and returned by
// get_RequestedSourceKind. It is a separate enum from the signed resource contexts.
enum : unsigned { kSourceKindDocument = 0x1 };

// ---- Shared slot types ------------------------------------------------------------------------
using QueryInterfaceFn = HRESULT(STDMETHODCALLTYPE*)(void* self, REFIID iid, void** out);
using AddRefFn = ULONG(STDMETHODCALLTYPE*)(void* self);
using ReleaseFn = ULONG(STDMETHODCALLTYPE*)(void* self);
// A slot the stub does not serve: only its position matters. On x64 the caller cleans the
// stack, so a function that ignores the arguments is a valid target for any slot.
using Unserved = HRESULT(STDMETHODCALLTYPE*)(void* self);
using AddHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, void* handler, EventRegistrationToken* token);
using RemoveHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, EventRegistrationToken token);
using GetBoolFn = HRESULT(STDMETHODCALLTYPE*)(void* self, BOOL* value);
using PutBoolFn = HRESULT(STDMETHODCALLTYPE*)(void* self, BOOL value);
using GetStringFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPWSTR* value);
using PutStringFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR value);
using GetObjectFn = HRESULT(STDMETHODCALLTYPE*)(void* self, void** value);
using GetIntFn = HRESULT(STDMETHODCALLTYPE*)(void* self, int* value);
using PutIntFn = HRESULT(STDMETHODCALLTYPE*)(void* self, int value);

// Expands to slots 0 to 2, the IUnknown prefix that every COM vtable starts with. The last member
// has no semicolon, so each use supplies one, as in STUB_IUNKNOWN_SLOTS;. The numbered comments on
// later members continue from 3.
#define STUB_IUNKNOWN_SLOTS \
  QueryInterfaceFn QueryInterface; /* 0 */ \
  AddRefFn AddRef;                 /* 1 */ \
  ReleaseFn Release                /* 2 */

// ---- Objects the host implements, called by the stub -----------------------------------------
struct UnknownVtbl {
  // With only the three IUnknown slots, this view can AddRef, Release or query any COM object
  // whatever its full interface, since every such object starts the same way.
  STUB_IUNKNOWN_SLOTS;
};
struct Unknown {
  // A COM object's first field is its vtable pointer; nothing else about the object's layout is
  // assumed here.
  const UnknownVtbl* lpVtbl;
};

struct EnvironmentCompletedHandlerVtbl {
  STUB_IUNKNOWN_SLOTS;
  // error_code reports the outcome of the creation, and environment is the created object, laid
  // out as EnvironmentVtbl.
  HRESULT(STDMETHODCALLTYPE* Invoke)(void* self, HRESULT error_code, void* environment);  // 3
};
struct ControllerCompletedHandlerVtbl {
  STUB_IUNKNOWN_SLOTS;
  HRESULT(STDMETHODCALLTYPE* Invoke)(void* self, HRESULT error_code, void* controller);  // 3
};
// AddScriptToExecuteOnDocumentCreated's and ExecuteScript's handlers share this shape.
struct StringCompletedHandlerVtbl {
  STUB_IUNKNOWN_SLOTS;
  // result carries the method's string outcome, and error_code tells whether it is meaningful.
  HRESULT(STDMETHODCALLTYPE* Invoke)(void* self, HRESULT error_code, LPCWSTR result);  // 3
};
// Every event handler: Invoke(sender, args).
struct EventHandlerVtbl {
  STUB_IUNKNOWN_SLOTS;
  HRESULT(STDMETHODCALLTYPE* Invoke)(void* self, void* sender, void* args);  // 3
};
// Types a raw pointer for a call: cast a void* to Interface<XVtbl>* and call p->lpVtbl->Slot(p,
// ...). The object itself is passed as self, because C-style vtables have no implicit this.
template <class Vtbl>
struct Interface {
  const Vtbl* lpVtbl;
};

// Three string properties and one BOOL, each as a getter then a putter, in slots 3 to 10; the
// total of 11 slots is checked below.
struct OptionsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetStringFn get_AdditionalBrowserArguments;          // 3
  PutStringFn put_AdditionalBrowserArguments;          // 4
  GetStringFn get_Language;                            // 5
  PutStringFn put_Language;                            // 6
  GetStringFn get_TargetCompatibleBrowserVersion;      // 7
  PutStringFn put_TargetCompatibleBrowserVersion;      // 8
  GetBoolFn get_AllowSingleSignOnUsingOSPrimaryAccount;  // 9
  PutBoolFn put_AllowSingleSignOnUsingOSPrimaryAccount;  // 10
};
// Options2, 3, 5, 6 and 8: one 32-bit property each (a BOOL or an enum).
struct OptionsOnePropertyVtbl {
  STUB_IUNKNOWN_SLOTS;
  // BOOL is an int in Win32, so GetIntFn and PutIntFn fit each of these properties, whichever IID
  // was queried.
  GetIntFn get_Property;  // 3
  PutIntFn put_Property;  // 4
};
struct Options4Vtbl {
  STUB_IUNKNOWN_SLOTS;
  // Returns a count and an array of that many registration pointers, each readable as
  // Interface<CustomSchemeRegistrationVtbl>.
  HRESULT(STDMETHODCALLTYPE* GetCustomSchemeRegistrations)(void* self, UINT32* count, void*** registrations);  // 3
  // The setter takes the count and the array by value, in the same order.
  HRESULT(STDMETHODCALLTYPE* SetCustomSchemeRegistrations)(void* self, UINT32 count, void** registrations);    // 4
};
struct Options7Vtbl {
  STUB_IUNKNOWN_SLOTS;
  // Two 32-bit properties, each a getter then a putter, so slot 5 begins the second one.
  GetIntFn get_ChannelSearchKind;  // 3
  PutIntFn put_ChannelSearchKind;  // 4
  GetIntFn get_ReleaseChannels;    // 5
  PutIntFn put_ReleaseChannels;    // 6
};
struct CustomSchemeRegistrationVtbl {
  STUB_IUNKNOWN_SLOTS;
  // The scheme name has only a getter. The allowed origins are a method pair taking a count and an
  // array of strings. Every other property here is a getter then a putter.
  GetStringFn get_SchemeName;                                                                           // 3
  GetBoolFn get_TreatAsSecure;                                                                          // 4
  PutBoolFn put_TreatAsSecure;                                                                          // 5
  // origins receives an array of count strings.
  HRESULT(STDMETHODCALLTYPE* GetAllowedOrigins)(void* self, UINT32* count, LPWSTR** origins);           // 6
  HRESULT(STDMETHODCALLTYPE* SetAllowedOrigins)(void* self, UINT32 count, LPCWSTR* origins);            // 7
  GetBoolFn get_HasAuthorityComponent;                                                                  // 8
  PutBoolFn put_HasAuthorityComponent;                                                                  // 9
};

// ---- Objects the stub implements ----------------------------------------------------------------
struct EnvironmentVtbl {
  STUB_IUNKNOWN_SLOTS;
  // parent is the window the controller will live in. handler is a host object with
  // ControllerCompletedHandlerVtbl, whose Invoke receives the result code and the controller.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(void* self, HWND parent, void* handler);  // 3
  // Builds a response from a content stream, an HTTP status, a reason phrase and a headers string.
  // The new object, laid out as WebResourceResponseVtbl, comes back through response.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(void* self, IStream* content, int status,
                                                        LPCWSTR reason, LPCWSTR headers, void** response);  // 4
  GetStringFn get_BrowserVersionString;              // 5
  // An add_ slot takes a handler and fills an EventRegistrationToken; the matching remove_ takes
  // that token back by value. Every event slot in this file uses this pair of types.
  AddHandlerFn add_NewBrowserVersionAvailable;       // 6
  RemoveHandlerFn remove_NewBrowserVersionAvailable;  // 7
};

// 26 slots, ending at get_CoreWebView2, which is how a controller leads to its web view here.
struct ControllerVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetBoolFn get_IsVisible;                                                              // 3
  PutBoolFn put_IsVisible;                                                              // 4
  // Bounds travel through a pointer on get and as a RECT by value on put.
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(void* self, RECT* bounds);                      // 5
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(void* self, RECT bounds);                       // 6
  HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(void* self, double* zoom);                  // 7
  HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(void* self, double zoom);                   // 8
  AddHandlerFn add_ZoomFactorChanged;                                                   // 9
  RemoveHandlerFn remove_ZoomFactorChanged;                                             // 10
  // Sets bounds and zoom in one call, placed after the zoom event pair.
  HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(void* self, RECT bounds, double zoom);  // 11
  // reason is the 32-bit focus-reason enum, passed as an int.
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(void* self, int reason);                         // 12
  AddHandlerFn add_MoveFocusRequested;                                                  // 13
  RemoveHandlerFn remove_MoveFocusRequested;                                            // 14
  AddHandlerFn add_GotFocus;                                                            // 15
  RemoveHandlerFn remove_GotFocus;                                                      // 16
  AddHandlerFn add_LostFocus;                                                           // 17
  RemoveHandlerFn remove_LostFocus;                                                     // 18
  AddHandlerFn add_AcceleratorKeyPressed;                                               // 19
  RemoveHandlerFn remove_AcceleratorKeyPressed;                                         // 20
  HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(void* self, HWND* parent);                // 21
  HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(void* self, HWND parent);                 // 22
  Unserved NotifyParentWindowPositionChanged;                                           // 23 (no arguments)
  Unserved Close;                                                                       // 24 (no arguments)
  GetObjectFn get_CoreWebView2;                                                         // 25
};

using ScriptFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR script, void* handler);
using FilterFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR uri, int context);
using FilterKindsFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR uri, int context, unsigned kinds);

// ICoreWebView2_22, which holds ICoreWebView2 and _2 … _21 in its first 123 slots.
struct WebViewVtbl {
  STUB_IUNKNOWN_SLOTS;
  // Returns a raw pointer to an object laid out as SettingsVtbl, whose IID is kIidSettings.
  GetObjectFn get_Settings;                                   // 3
  GetStringFn get_Source;                                     // 4
  // Navigate and NavigateToString reuse PutStringFn because their shape is self plus one string,
  // the same as a string setter.
  PutStringFn Navigate;                                       // 5
  PutStringFn NavigateToString;                               // 6
  // From slot 7 to slot 26 the events come in add_ then remove_ pairs, so each add_ in this block
  // sits at an odd slot.
  AddHandlerFn add_NavigationStarting;                        // 7
  RemoveHandlerFn remove_NavigationStarting;                  // 8
  AddHandlerFn add_ContentLoading;                            // 9
  RemoveHandlerFn remove_ContentLoading;                      // 10
  AddHandlerFn add_SourceChanged;                             // 11
  RemoveHandlerFn remove_SourceChanged;                       // 12
  AddHandlerFn add_HistoryChanged;                            // 13
  RemoveHandlerFn remove_HistoryChanged;                      // 14
  AddHandlerFn add_NavigationCompleted;                       // 15
  RemoveHandlerFn remove_NavigationCompleted;                 // 16
  AddHandlerFn add_FrameNavigationStarting;                   // 17
  RemoveHandlerFn remove_FrameNavigationStarting;             // 18
  AddHandlerFn add_FrameNavigationCompleted;                  // 19
  RemoveHandlerFn remove_FrameNavigationCompleted;            // 20
  AddHandlerFn add_ScriptDialogOpening;                       // 21
  RemoveHandlerFn remove_ScriptDialogOpening;                 // 22
  AddHandlerFn add_PermissionRequested;                       // 23
  RemoveHandlerFn remove_PermissionRequested;                 // 24
  AddHandlerFn add_ProcessFailed;                             // 25
  RemoveHandlerFn remove_ProcessFailed;                       // 26
  // handler is a host object with StringCompletedHandlerVtbl. The string it receives for this call
  // is the id that slot 28 takes to remove the script again.
  ScriptFn AddScriptToExecuteOnDocumentCreated;               // 27
  PutStringFn RemoveScriptToExecuteOnDocumentCreated;         // 28
  // Same ScriptFn shape as slot 27, with the result handed back as a string through
  // StringCompletedHandlerVtbl.
  ScriptFn ExecuteScript;                                     // 29
  Unserved CapturePreview;                                    // 30
  Unserved Reload;                                            // 31
  // Both post methods take one string, either JSON text or plain text, so they share PutStringFn.
  PutStringFn PostWebMessageAsJson;                           // 32
  PutStringFn PostWebMessageAsString;                         // 33
  // The handler receives the web view as sender and an args object laid out as
  // WebMessageReceivedArgsVtbl.
  AddHandlerFn add_WebMessageReceived;                        // 34
  RemoveHandlerFn remove_WebMessageReceived;                  // 35
  Unserved CallDevToolsProtocolMethod;                        // 36
  // The process id is returned as a UINT32 rather than through GetIntFn, matching the interface's
  // unsigned type.
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)(void* self, UINT32* id);  // 37
  GetBoolFn get_CanGoBack;                                    // 38
  GetBoolFn get_CanGoForward;                                 // 39
  Unserved GoBack;                                            // 40
  Unserved GoForward;                                         // 41
  Unserved GetDevToolsProtocolEventReceiver;                  // 42
  Unserved Stop;                                              // 43
  AddHandlerFn add_NewWindowRequested;                        // 44
  RemoveHandlerFn remove_NewWindowRequested;                  // 45
  AddHandlerFn add_DocumentTitleChanged;                      // 46
  RemoveHandlerFn remove_DocumentTitleChanged;                // 47
  GetStringFn get_DocumentTitle;                              // 48
  Unserved AddHostObjectToScript;                             // 49
  Unserved RemoveHostObjectFromScript;                        // 50
  Unserved OpenDevToolsWindow;                                // 51
  AddHandlerFn add_ContainsFullScreenElementChanged;          // 52
  RemoveHandlerFn remove_ContainsFullScreenElementChanged;    // 53
  GetBoolFn get_ContainsFullScreenElement;                    // 54
  // This event's handler receives args laid out as WebResourceRequestedArgsVtbl.
  AddHandlerFn add_WebResourceRequested;                      // 55
  RemoveHandlerFn remove_WebResourceRequested;                // 56
  // context is one of the kResourceContext values. The filter pair uses FilterFn: a URI pattern
  // plus that int.
  FilterFn AddWebResourceRequestedFilter;                     // 57
  FilterFn RemoveWebResourceRequestedFilter;                  // 58
  AddHandlerFn add_WindowCloseRequested;                      // 59
  RemoveHandlerFn remove_WindowCloseRequested;                // 60
  // _2
  AddHandlerFn add_WebResourceResponseReceived;               // 61
  RemoveHandlerFn remove_WebResourceResponseReceived;         // 62
  Unserved NavigateWithWebResourceRequest;                    // 63
  AddHandlerFn add_DOMContentLoaded;                          // 64
  RemoveHandlerFn remove_DOMContentLoaded;                    // 65
  Unserved get_CookieManager;                                 // 66
  // Leads back from a web view to its environment, the object behind EnvironmentVtbl.
  GetObjectFn get_Environment;                                // 67
  // _3
  Unserved TrySuspend;                                        // 68
  Unserved Resume;                                            // 69
  GetBoolFn get_IsSuspended;                                  // 70
  Unserved SetVirtualHostNameToFolderMapping;                 // 71
  Unserved ClearVirtualHostNameToFolderMapping;               // 72
  // _4
  AddHandlerFn add_FrameCreated;                              // 73
  RemoveHandlerFn remove_FrameCreated;                        // 74
  AddHandlerFn add_DownloadStarting;                          // 75
  RemoveHandlerFn remove_DownloadStarting;                    // 76
  // _5
  AddHandlerFn add_ClientCertificateRequested;                // 77
  RemoveHandlerFn remove_ClientCertificateRequested;          // 78
  // _6, _7
  Unserved OpenTaskManagerWindow;                             // 79
  Unserved PrintToPdf;                                        // 80
  // _8
  AddHandlerFn add_IsMutedChanged;                            // 81
  RemoveHandlerFn remove_IsMutedChanged;                      // 82
  GetBoolFn get_IsMuted;                                      // 83
  PutBoolFn put_IsMuted;                                      // 84
  AddHandlerFn add_IsDocumentPlayingAudioChanged;             // 85
  RemoveHandlerFn remove_IsDocumentPlayingAudioChanged;       // 86
  GetBoolFn get_IsDocumentPlayingAudio;                       // 87
  // _9
  AddHandlerFn add_IsDefaultDownloadDialogOpenChanged;        // 88
  RemoveHandlerFn remove_IsDefaultDownloadDialogOpenChanged;  // 89
  GetBoolFn get_IsDefaultDownloadDialogOpen;                  // 90
  Unserved OpenDefaultDownloadDialog;                         // 91
  Unserved CloseDefaultDownloadDialog;                        // 92
  Unserved get_DefaultDownloadDialogCornerAlignment;          // 93
  Unserved put_DefaultDownloadDialogCornerAlignment;          // 94
  Unserved get_DefaultDownloadDialogMargin;                   // 95
  Unserved put_DefaultDownloadDialogMargin;                   // 96
  // _10
  AddHandlerFn add_BasicAuthenticationRequested;              // 97
  RemoveHandlerFn remove_BasicAuthenticationRequested;        // 98
  // _11
  Unserved CallDevToolsProtocolMethodForSession;              // 99
  AddHandlerFn add_ContextMenuRequested;                      // 100
  RemoveHandlerFn remove_ContextMenuRequested;                // 101
  // _12
  AddHandlerFn add_StatusBarTextChanged;                      // 102
  RemoveHandlerFn remove_StatusBarTextChanged;                // 103
  GetStringFn get_StatusBarText;                              // 104
  // _13
  Unserved get_Profile;                                       // 105
  // _14
  AddHandlerFn add_ServerCertificateErrorDetected;            // 106
  RemoveHandlerFn remove_ServerCertificateErrorDetected;      // 107
  Unserved ClearServerCertificateErrorActions;                // 108
  // _15
  AddHandlerFn add_FaviconChanged;                            // 109
  RemoveHandlerFn remove_FaviconChanged;                      // 110
  GetStringFn get_FaviconUri;                                 // 111
  Unserved GetFavicon;                                        // 112
  // _16
  Unserved Print;                                             // 113
  Unserved ShowPrintUI;                                       // 114
  Unserved PrintToPdfStream;                                  // 115
  // _17
  Unserved PostSharedBufferToScript;                          // 116
  // _18
  AddHandlerFn add_LaunchingExternalUriScheme;                // 117
  RemoveHandlerFn remove_LaunchingExternalUriScheme;          // 118
  // _19
  Unserved get_MemoryUsageTargetLevel;                        // 119
  Unserved put_MemoryUsageTargetLevel;                        // 120
  // _20
  HRESULT(STDMETHODCALLTYPE* get_FrameId)(void* self, UINT32* id);  // 121
  // _21
  Unserved ExecuteScriptWithResult;                           // 122
  // _22
  FilterKindsFn AddWebResourceRequestedFilterWithRequestSourceKinds;     // 123
  FilterKindsFn RemoveWebResourceRequestedFilterWithRequestSourceKinds;  // 124
};
// 125 pointers means slots 0 to 124 with no gap. Every member is a function pointer, so no padding
// can hide a missing or extra slot.
static_assert(sizeof(WebViewVtbl) == 125 * sizeof(void*));
// The checkpoints include the first slot of several generations: _2 at 61, _3 at 68, _8 at 81, _10
// at 97, _13 at 105, _16 at 113 and _20 at 121. A slot lost or added trips the first check after
// it at compile time.
static_assert(offsetof(WebViewVtbl, Navigate) == 5 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, AddScriptToExecuteOnDocumentCreated) == 27 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, add_WebMessageReceived) == 34 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, add_WebResourceRequested) == 55 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, add_WebResourceResponseReceived) == 61 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, TrySuspend) == 68 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, add_IsMutedChanged) == 81 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, add_BasicAuthenticationRequested) == 97 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, get_Profile) == 105 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, Print) == 113 * sizeof(void*));
static_assert(offsetof(WebViewVtbl, get_FrameId) == 121 * sizeof(void*));
// The controller, environment, options and scheme-registration vtables are pinned by total size.
// The controller is also pinned by Close at 24, one of its two argument-less slots.
static_assert(sizeof(ControllerVtbl) == 26 * sizeof(void*));
static_assert(offsetof(ControllerVtbl, Close) == 24 * sizeof(void*));
static_assert(sizeof(EnvironmentVtbl) == 8 * sizeof(void*));
static_assert(sizeof(OptionsVtbl) == 11 * sizeof(void*));
static_assert(sizeof(CustomSchemeRegistrationVtbl) == 10 * sizeof(void*));

// Nine BOOL properties, each a getter then a putter from slot 3, ending at slot 20.
struct SettingsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetBoolFn get_IsScriptEnabled;                // 3
  PutBoolFn put_IsScriptEnabled;                // 4
  GetBoolFn get_IsWebMessageEnabled;            // 5
  PutBoolFn put_IsWebMessageEnabled;            // 6
  GetBoolFn get_AreDefaultScriptDialogsEnabled;  // 7
  PutBoolFn put_AreDefaultScriptDialogsEnabled;  // 8
  GetBoolFn get_IsStatusBarEnabled;             // 9
  PutBoolFn put_IsStatusBarEnabled;             // 10
  GetBoolFn get_AreDevToolsEnabled;             // 11
  PutBoolFn put_AreDevToolsEnabled;             // 12
  GetBoolFn get_AreDefaultContextMenusEnabled;  // 13
  PutBoolFn put_AreDefaultContextMenusEnabled;  // 14
  GetBoolFn get_AreHostObjectsAllowed;          // 15
  PutBoolFn put_AreHostObjectsAllowed;          // 16
  GetBoolFn get_IsZoomControlEnabled;           // 17
  PutBoolFn put_IsZoomControlEnabled;           // 18
  GetBoolFn get_IsBuiltInErrorPageEnabled;      // 19
  PutBoolFn put_IsBuiltInErrorPageEnabled;      // 20
};
// 21 slots: three for IUnknown and eighteen for the nine pairs.
static_assert(sizeof(SettingsVtbl) == 21 * sizeof(void*));

// Passed as args to the host's WebMessageReceived handler. All three reads return a string through
// LPWSTR*.
struct WebMessageReceivedArgsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetStringFn get_Source;                // 3
  GetStringFn get_WebMessageAsJson;      // 4
  // Uses the same out-string shape as the getters, although it is named as a method.
  GetStringFn TryGetWebMessageAsString;  // 5
};

// Passed to NavigationStarting handlers. put_Cancel at slot 8 is its only setter, and it lets the
// handler stop the navigation.
struct NavigationStartingArgsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetStringFn get_Uri;                                                          // 3
  GetBoolFn get_IsUserInitiated;                                                // 4
  GetBoolFn get_IsRedirected;                                                   // 5
  // The request headers come back as an object laid out as HttpRequestHeadersVtbl.
  GetObjectFn get_RequestHeaders;                                               // 6
  GetBoolFn get_Cancel;                                                         // 7
  PutBoolFn put_Cancel;                                                         // 8
  // The navigation id is 64-bit, unlike the 32-bit ids elsewhere. NavigationCompletedArgs reports
  // the same kind of id at its slot 5.
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)(void* self, UINT64* id);          // 9
};
struct NavigationCompletedArgsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetBoolFn get_IsSuccess;                                                      // 3
  // The web error status is a 32-bit enum, read as an int.
  GetIntFn get_WebErrorStatus;                                                  // 4
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)(void* self, UINT64* id);          // 5
};

// One vtable serves both Args and Args2, because Args2 begins with the first eight slots of Args.
// Slot 8 is meant only for callers that asked for kIidWebResourceRequestedArgs2.
struct WebResourceRequestedArgsVtbl {
  STUB_IUNKNOWN_SLOTS;
  GetObjectFn get_Request;                                                      // 3
  GetObjectFn get_Response;                                                     // 4
  // Takes a response object such as one made by slot 4 of EnvironmentVtbl.
  HRESULT(STDMETHODCALLTYPE* put_Response)(void* self, void* response);          // 5
  // Returns an object laid out as DeferralVtbl.
  GetObjectFn GetDeferral;                                                      // 6
  // Returns one of the kResourceContext values.
  GetIntFn get_ResourceContext;                                                 // 7
  HRESULT(STDMETHODCALLTYPE* get_RequestedSourceKind)(void* self, unsigned* kind);  // 8 (Args2)
};

struct WebResourceRequestVtbl {
  STUB_IUNKNOWN_SLOTS;
  // Uri and Method are read-write strings. The content is an IStream and the headers are an object
  // laid out as HttpRequestHeadersVtbl.
  GetStringFn get_Uri;                                                  // 3
  PutStringFn put_Uri;                                                  // 4
  GetStringFn get_Method;                                               // 5
  PutStringFn put_Method;                                               // 6
  HRESULT(STDMETHODCALLTYPE* get_Content)(void* self, IStream** content);  // 7
  HRESULT(STDMETHODCALLTYPE* put_Content)(void* self, IStream* content);   // 8
  GetObjectFn get_Headers;                                              // 9
};

// Content is an IStream, the status code a 32-bit int and the reason phrase a string, each
// readable and writable. The headers are read only, as an object.
struct WebResourceResponseVtbl {
  STUB_IUNKNOWN_SLOTS;
  HRESULT(STDMETHODCALLTYPE* get_Content)(void* self, IStream** content);  // 3
  HRESULT(STDMETHODCALLTYPE* put_Content)(void* self, IStream* content);   // 4
  GetObjectFn get_Headers;                                              // 5
  GetIntFn get_StatusCode;                                              // 6
  PutIntFn put_StatusCode;                                              // 7
  GetStringFn get_ReasonPhrase;                                         // 8
  PutStringFn put_ReasonPhrase;                                         // 9
};

using HeaderLookupFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR name, LPWSTR* value);
using HeadersOfNameFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR name, void** iterator);
using HeaderContainsFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR name, BOOL* contains);
using HeaderPairFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR name, LPCWSTR value);

// Request headers put GetHeader first, at slot 3. Response headers put AppendHeader there and
// GetHeader at 5, so the two layouts cannot be swapped.
struct HttpRequestHeadersVtbl {
  STUB_IUNKNOWN_SLOTS;
  HeaderLookupFn GetHeader;                                          // 3
  HeadersOfNameFn GetHeaders;                                        // 4
  HeaderContainsFn Contains;                                         // 5
  HeaderPairFn SetHeader;                                            // 6
  // RemoveHeader takes only a name, so it uses the one-string PutStringFn shape.
  PutStringFn RemoveHeader;                                          // 7
  GetObjectFn GetIterator;                                           // 8
};
struct HttpResponseHeadersVtbl {
  STUB_IUNKNOWN_SLOTS;
  HeaderPairFn AppendHeader;                                         // 3
  HeaderContainsFn Contains;                                         // 4
  HeaderLookupFn GetHeader;                                          // 5
  HeadersOfNameFn GetHeaders;                                        // 6
  // Both header interfaces end with GetIterator, which returns an object laid out as
  // HttpHeadersIteratorVtbl.
  GetObjectFn GetIterator;                                           // 7
};
struct HttpHeadersIteratorVtbl {
  STUB_IUNKNOWN_SLOTS;
  // Returns the current name and value as two out strings. get_HasCurrentHeader says whether there
  // is a current header, and MoveNext's BOOL says whether the iterator moved onto another one.
  HRESULT(STDMETHODCALLTYPE* GetCurrentHeader)(void* self, LPWSTR* name, LPWSTR* value);  // 3
  GetBoolFn get_HasCurrentHeader;                                                       // 4
  GetBoolFn MoveNext;                                                                   // 5
};
// The object returned by GetDeferral. Complete uses the argument-less Unserved type because it
// takes only self.
struct DeferralVtbl {
  STUB_IUNKNOWN_SLOTS;
  Unserved Complete;  // 3 (no arguments)
};

}  // namespace stub
