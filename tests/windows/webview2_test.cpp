// The WebView2 host's own parts, without a runtime: where each method sits in its vtable, the
// reference counts of our handler objects, the options object's strings, the loader's folder and
// argument rules, and the conversion of resource requests and responses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "shell/win32/com_object.hpp"
#include "shell/win32/web_resource.hpp"
#include "shell/win32/webview2_abi.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/win32_backend.hpp"
#include "tests/windows/fake_system.hpp"

namespace {

using namespace vestral;
using namespace vestral::win32_backend;
using namespace vestral::webview2;
using vestral::testing_support::FakeSystem;
using vestral::testing_support::policy;

// The vtable slot of a virtual method, read from its member pointer (the Itanium ABI, which
// g++ uses for mingw too, stores 1 + the slot's byte offset for a virtual method).
template <class Member>
std::size_t slot_of(Member member) {
  // Mirrors how a member function pointer is stored under this ABI: a code word (for a virtual
  // method, 1 plus the slot's byte offset) followed by a this-adjustment that the slot calculation
  // ignores.
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  // Makes the build fail on a compiler whose member pointers are not two words, instead of reading
  // a different layout as if it were this one.
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation representation;
  // A member pointer cannot be cast to an integer, so its bytes are copied into the mirror struct.
  std::memcpy(&representation, &member, sizeof representation);
  // Worked example with 8-byte pointers: slot 3 is stored as 1 + 24 = 25, and (25 - 1) / 8 = 3.
  // Slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release, so 3 is the first method an
  // interface adds.
  return (representation.pointer - 1) / sizeof(void*);
}

// The host calls the runtime through these declarations, so a method declared out of place would
// make each call land on a different runtime method. Every slot the host uses is pinned here
// against a fixed number.
TEST(Webview2Declarations, EveryMethodTheHostUsesSitsInItsSlot) {
  struct Case {
    const char* method;
    std::size_t slot;
    std::size_t expected;
  };
  // Each expected value counts slots from zero, IUnknown's three included. The fakes below fill
  // the gaps with unused_N methods so that their real methods land on these same numbers.
  const Case cases[] = {
      {"EnvironmentCompletedHandler::Invoke", slot_of(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3},
      {"ControllerCompletedHandler::Invoke", slot_of(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3},
      {"AddScriptCompletedHandler::Invoke", slot_of(&ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3},
      {"WebResourceRequestedEventHandler::Invoke", slot_of(&ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3},
      {"Options::get_AdditionalBrowserArguments", slot_of(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3},
      {"Options::get_Language", slot_of(&ICoreWebView2EnvironmentOptions::get_Language), 5},
      {"Options::get_TargetCompatibleBrowserVersion", slot_of(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
      {"Options::put_AllowSingleSignOnUsingOSPrimaryAccount", slot_of(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
      {"Environment::CreateCoreWebView2Controller", slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
      {"Environment::CreateWebResourceResponse", slot_of(&ICoreWebView2Environment::CreateWebResourceResponse), 4},
      {"Controller::put_IsVisible", slot_of(&ICoreWebView2Controller::put_IsVisible), 4},
      {"Controller::put_Bounds", slot_of(&ICoreWebView2Controller::put_Bounds), 6},
      {"Controller::NotifyParentWindowPositionChanged", slot_of(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
      {"Controller::Close", slot_of(&ICoreWebView2Controller::Close), 24},
      {"Controller::get_CoreWebView2", slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25},
      {"WebView::get_Settings", slot_of(&ICoreWebView2::get_Settings), 3},
      {"WebView::get_Source", slot_of(&ICoreWebView2::get_Source), 4},
      {"WebView::Navigate", slot_of(&ICoreWebView2::Navigate), 5},
      {"WebView::AddScriptToExecuteOnDocumentCreated", slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
      {"WebView::ExecuteScript", slot_of(&ICoreWebView2::ExecuteScript), 29},
      {"WebView::add_WebMessageReceived", slot_of(&ICoreWebView2::add_WebMessageReceived), 34},
      {"WebView::add_WebResourceRequested", slot_of(&ICoreWebView2::add_WebResourceRequested), 55},
      {"WebView::AddWebResourceRequestedFilter", slot_of(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
      {"WebView_22::AddWebResourceRequestedFilterWithRequestSourceKinds", slot_of(&ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds), 123},
      {"Settings::put_IsScriptEnabled", slot_of(&ICoreWebView2Settings::put_IsScriptEnabled), 4},
      {"Settings::put_IsWebMessageEnabled", slot_of(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6},
      {"Settings::put_AreDevToolsEnabled", slot_of(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
      {"Settings::put_AreHostObjectsAllowed", slot_of(&ICoreWebView2Settings::put_AreHostObjectsAllowed), 16},
      {"Settings::put_IsZoomControlEnabled", slot_of(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18},
      {"Settings::put_IsBuiltInErrorPageEnabled", slot_of(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20},
      {"MessageArgs::get_Source", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
      {"MessageArgs::get_WebMessageAsJson", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
      {"MessageArgs::TryGetWebMessageAsString", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
      {"ResourceArgs::get_Request", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3},
      {"ResourceArgs::put_Response", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
      {"ResourceArgs::GetDeferral", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::GetDeferral), 6},
      {"Request::get_Uri", slot_of(&ICoreWebView2WebResourceRequest::get_Uri), 3},
      {"Request::get_Method", slot_of(&ICoreWebView2WebResourceRequest::get_Method), 5},
      {"Request::get_Content", slot_of(&ICoreWebView2WebResourceRequest::get_Content), 7},
      {"Request::get_Headers", slot_of(&ICoreWebView2WebResourceRequest::get_Headers), 9},
      {"RequestHeaders::GetIterator", slot_of(&ICoreWebView2HttpRequestHeaders::GetIterator), 8},
      {"HeaderIterator::GetCurrentHeader", slot_of(&ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader), 3},
      {"HeaderIterator::get_HasCurrentHeader", slot_of(&ICoreWebView2HttpHeadersCollectionIterator::get_HasCurrentHeader), 4},
      {"HeaderIterator::MoveNext", slot_of(&ICoreWebView2HttpHeadersCollectionIterator::MoveNext), 5},
      {"Deferral::Complete", slot_of(&ICoreWebView2Deferral::Complete), 3},
  };
  // Streams the method's name into the message so that a failing row says which declaration moved.
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

// Checks that a handler from make_handler answers IUnknown and its own interface, refuses others,
// counts each reference it hands out, and destroys its body when the last reference goes.
TEST(Webview2Handlers, CountReferencesAnswerTheirOwnInterfaceAndGoAtZero) {
  // The body captures this shared_ptr by move, so the body becomes its only owner. The weak_ptr
  // then expires exactly when the body is destroyed.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  int calls = 0;
  // The returned holder keeps the handler's first reference, which is the one reset() drops at the
  // end.
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [alive = std::move(alive), &calls](HRESULT code, LPCWSTR result) -> HRESULT {
        ++calls;
        EXPECT_EQ(code, E_ABORT);
        EXPECT_STREQ(result, L"null");
        return S_OK;
      });
  ICoreWebView2ExecuteScriptCompletedHandler* raw = handler.get();

  void* unknown = nullptr;
  // The IUnknown answer must be the very same pointer, which COM identity comparisons rely on.
  // This QueryInterface also adds a reference.
  ASSERT_EQ(raw->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(raw));
  void* own = nullptr;
  ASSERT_EQ(raw->QueryInterface(ICoreWebView2ExecuteScriptCompletedHandler::kIid, &own), S_OK);
  // Starts the out pointer as non-null so the next check proves that a refused QueryInterface
  // clears it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(raw->QueryInterface(ICoreWebView2WebMessageReceivedEventHandler::kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Count trace: the holder's 1 plus the 2 from the successful QueryInterface calls gives 3.
  // Release therefore returns 2 here and 1 on the next line.
  EXPECT_EQ(raw->Release(), 2u);  // the two that QueryInterface added
  // The remaining 1 is the holder's own reference, so the object must still be usable for Invoke.
  EXPECT_EQ(raw->Release(), 1u);

  // Invoke passes its arguments straight to the body, which checks them and counts the call.
  EXPECT_EQ(raw->Invoke(E_ABORT, L"null"), S_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(watch.expired());
  // Dropping the last reference must free the object. That destroys the lambda and its captured
  // shared_ptr, and the weak_ptr then expires.
  handler.reset();
  EXPECT_TRUE(watch.expired()) << "the last Release must free the handler and its body";
}

// A body that throws must not let the exception unwind through the runtime's call. Invoke still
// returns S_OK, and the failure is recorded for the message loop to end on.
TEST(Webview2Handlers, AThrowingBodyIsCarriedNotLetIntoTheRuntime) {
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [](HRESULT, ICoreWebView2Environment*) -> HRESULT { throw 7; });
  // The body throws an int, not a std::exception, so the handler has to catch every exception
  // type.
  EXPECT_EQ(handler->Invoke(S_OK, nullptr), S_OK);
  EXPECT_TRUE(state().loop_exit.ending()) << "the failure must be carried out of the loop";
}

// The options object hands strings to the runtime, which frees them with CoTaskMemFree. Each
// getter therefore has to allocate a new copy, and each setter has to keep a copy of what it was
// given.
TEST(Webview2Options, GettersHandOutFreshCopiesAndSettersKeepTheirOwn) {
  auto options = make_environment_options(L"--disable-gpu", std::wstring(kTargetRuntimeVersion));
  LPWSTR first = nullptr;
  LPWSTR second = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&first), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&second), S_OK);
  EXPECT_STREQ(first, L"--disable-gpu");
  // Two calls must yield two allocations. If they shared one buffer, freeing both copies below
  // would free it twice.
  EXPECT_NE(first, second) << "each getter call must return a copy the runtime can free";
  ::CoTaskMemFree(first);
  ::CoTaskMemFree(second);

  LPWSTR version = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&version), S_OK);
  EXPECT_STREQ(version, L"86.0.622.22");
  ::CoTaskMemFree(version);

  // A writable local buffer, so the test can change it after the call and show that put_Language
  // kept its own copy.
  wchar_t given[] = L"de-DE";
  ASSERT_EQ(options->put_Language(given), S_OK);
  given[0] = L'X';  // an [in] string is the caller's again once the call returns
  LPWSTR language = nullptr;
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_STREQ(language, L"de-DE");
  ::CoTaskMemFree(language);

  // Starts at TRUE so that FALSE afterwards shows the getter really wrote the default of not
  // allowing single sign-on.
  BOOL single_sign_on = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
  EXPECT_FALSE(single_sign_on);

  // The later options interfaces are not ours: the runtime must fall back, not misuse a vtable.
  const GUID options2{0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
  // Preset to non-null to prove that a refused QueryInterface clears the out pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(options->QueryInterface(options2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

// Order of sources, shown case by case: an environment variable or a policy naming this executable
// overrides the shell's folder, while an empty variable and a policy aimed at every application
// are ignored. Without a shell folder the result is an error.
TEST(Webview2Loader, UserDataFolder) {
  struct Case {
    const char* what;
    // A fake environment built from a list of variables and a list of registry policies, which
    // lookups() exposes to the code under test.
    FakeSystem system;
    std::string shell_folder;
    // Either the folder the loader should use, or the exact error text it should return.
    std::expected<std::wstring, std::string> expected;
  };
  // This folder mixes separators on purpose: the first case expects the forward slash turned into
  // a backslash.
  const std::string shell_folder = "C:\\Users\\me\\AppData\\Local/com.halvercove.vestral";
  const Case cases[] = {
      {"the shell's folder, with backslashes", {}, shell_folder,
       L"C:\\Users\\me\\AppData\\Local\\com.halvercove.vestral"},
      {"the variable overrides", {{{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\data"}}, {}}, shell_folder, L"D:\\data"},
      {"an empty variable does not", {{{L"WEBVIEW2_USER_DATA_FOLDER", L""}}, {}}, shell_folder,
       L"C:\\Users\\me\\AppData\\Local\\com.halvercove.vestral"},
      {"a policy for this executable overrides", {{}, {{policy(L"HKCU", L"UserDataFolder", L"vestral.exe"), L"E:\\p"}}}, shell_folder,
       L"E:\\p"},
      {"a policy for every application does not", {{}, {{policy(L"HKLM", L"UserDataFolder", L"*"), L"E:\\all"}}}, shell_folder,
       L"C:\\Users\\me\\AppData\\Local\\com.halvercove.vestral"},
      {"no local application-data folder is an error", {}, "",
       std::unexpected(std::string("the web view's data folder is unknown: no local application-data folder"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The comparison covers the whole expected value, so an error case must match its message word
    // for word.
    EXPECT_EQ(user_data_folder(c.shell_folder, c.system.lookups()), c.expected);
  }
}

// Worked traces: no shell arguments and no variable gives ""; "--a" plus the variable "--b --c"
// gives "--a --b --c", joined by one space. An application-wide HKLM policy is honoured here,
// unlike for the data folder.
TEST(Webview2Loader, AdditionalBrowserArgumentsAppendTheVariable) {
  const FakeSystem none;
  EXPECT_EQ(additional_browser_arguments(std::nullopt, none.lookups()), L"");
  EXPECT_EQ(additional_browser_arguments("--a", none.lookups()), L"--a");
  const FakeSystem variable{{{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--b --c"}}, {}};
  EXPECT_EQ(additional_browser_arguments("--a", variable.lookups()), L"--a --b --c");
  EXPECT_EQ(additional_browser_arguments(std::nullopt, variable.lookups()), L"--b --c");
  const FakeSystem with_policy{{}, {{policy(L"HKLM", L"AdditionalBrowserArguments", L"*"), L"--d"}}};
  EXPECT_EQ(additional_browser_arguments(std::nullopt, with_policy.lookups()), L"--d");
}

// HRESULTs print as 0x followed by eight hex digits, zero-padded. ERROR_FILE_NOT_FOUND (2) wrapped
// by HRESULT_FROM_WIN32 reads 0x80070002, and S_OK reads 0x00000000.
TEST(Webview2Loader, HresultsPrintAsEightHexDigits) {
  EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "0x80070002");
  EXPECT_EQ(hresult_text(S_OK), "0x00000000");
  // A start failure's text is the step's description, "failed with HRESULT", and E_FAIL's code.
  EXPECT_EQ((StartFailure{"creating the WebView2 environment", E_FAIL}.text()),
            "creating the WebView2 environment failed with HRESULT 0x80004005");
}

// Only plain-http addresses on exactly the two hosts are served. Host names match without regard
// to case, and a missing path is accepted. Any port, https, extra subdomain, longer suffix, the
// bare localhost and unparsable text all give nullopt.
TEST(Webview2Resources, OnlyTheShellsTwoHostsAreServed) {
  struct Case {
    const char* uri;
    std::optional<ServedHost> expected;
  };
  const Case cases[] = {
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", ServedHost::Bridge},
      {"http://IPC.localhost/x", ServedHost::Bridge},
      {"http://vestral.localhost/index.html", ServedHost::Assets},
      {"http://vestral.localhost", ServedHost::Assets},
      {"https://ipc.localhost/x", std::nullopt},
      {"http://ipc.localhost:8080/x", std::nullopt},
      {"http://evil.ipc.localhost/x", std::nullopt},
      {"http://ipc.localhost.evil.example/x", std::nullopt},
      {"http://localhost/x", std::nullopt},
      {"not an address", std::nullopt},
  };
  // The address goes into the message so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(served_host(c.uri), c.expected) << c.uri;
}

// Each header must stay on its own line. A value containing CR or LF, or a name containing a
// colon, is dropped entirely. The rest are joined by CRLF in their given order, with no CRLF after
// the last.
TEST(Webview2Resources, HeaderBlockKeepsOneHeaderALine) {
  const std::vector<HttpHeader> headers{{"Content-Type", "application/json"},
                                        {"Access-Control-Allow-Origin", "*"},
                                        {"X-Injected", "a\r\nSet-Cookie: b"},
                                        {"Bad:Name", "c"},
                                        {"Vestral-Response", "error"}};
  // The injected Set-Cookie line and the colon-named header are both absent here, and
  // Vestral-Response follows directly after the allowed origin.
  EXPECT_EQ(response_header_block(headers),
            L"Content-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\nVestral-Response: error");
}

// A request as the runtime would hand it over: its strings are CoTaskMemAlloc copies, its body a
// stream that records whether it was asked for.
class FakeIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // Holds its own copy of the header pairs and starts at the first one.
  explicit FakeIterator(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  // Past the end there is no current header, so the call fails. Otherwise name and value are
  // returned as task-allocated copies that the caller frees.
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_FAIL;
    task_copy(headers_[at_].first, name);
    return task_copy(headers_[at_].second, value);
  }
  // A current header exists while the position is still inside the list, which makes an empty list
  // report none at once.
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    // Stops advancing at the end, so extra MoveNext calls never move the position past the list's
    // size.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  // Index of the current header.
  std::size_t at_ = 0;
};

// The five unused_N stubs fill slots 3 to 7, so GetIterator sits at slot 8 as the slot test
// expects.
class FakeHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit FakeHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE unused_3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_7() override { return E_NOTIMPL; }
  // Every call makes a new iterator with its own copy of the headers, starting at the first one,
  // so separate walks never share a position.
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new FakeIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// The unused_N stubs place get_Uri, get_Method, get_Content and get_Headers at slots 3, 5, 7 and
// 9, matching the slot test.
class FakeRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  FakeRequest(std::wstring uri, std::wstring method, std::vector<std::uint8_t> body,
              std::vector<std::pair<std::wstring, std::wstring>> headers)
      : uri_(std::move(uri)), method_(std::move(method)), body_(std::move(body)), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE unused_4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return task_copy(method_, method); }
  HRESULT STDMETHODCALLTYPE unused_6() override { return E_NOTIMPL; }
  // Counts each request for the body, so the test can show that reading a request leaves the body
  // unread.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    ++content_reads;
    *content = nullptr;
    // An empty body gives a null stream with S_OK. The host must accept that and treat it as no
    // body.
    if (body_.empty()) return S_OK;
    // The ComPtr releases its reference when it goes out of scope, so the stream needs one more
    // reference for the caller to own.
    ComPtr<IStream> stream = memory_stream(body_);
    *content = stream.get();
    (*content)->AddRef();  // the caller's reference
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE unused_8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new FakeHeaders(headers_);
    return S_OK;
  }
  // Public so the test can read it through the fake's own type.
  int content_reads = 0;

 private:
  std::wstring uri_, method_;
  std::vector<std::uint8_t> body_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// Turns a runtime request into the shell's record. The URI, method and headers are read at once
// and converted to UTF-8, while the body is read only when read_body is called.
TEST(Webview2Resources, ARequestBecomesTheShellsRecordWithItsBodyReadOnDemand) {
  // The body is the seven bytes of the JSON text {"a":1}.
  const std::vector<std::uint8_t> body{'{', '"', 'a', '"', ':', '1', '}'};
  auto request = ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeRequest(
      L"http://ipc.localhost/plugin%3Aapp%7Cversion", L"POST", body,
      {{L"Content-Type", L"application/json"}, {L"Vestral-Invoke-Key", L"k\u00e9y"}, {L"Origin", L"https://a.example"}}));
  // Gets back the fake's concrete type so its read counter can be checked.
  auto* fake = static_cast<FakeRequest*>(request.get());

  std::optional<SchemeRequest> record = read_web_request(request.get());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->method, "POST");
  EXPECT_EQ(record->uri, "http://ipc.localhost/plugin%3Aapp%7Cversion");
  ASSERT_EQ(record->headers.size(), 3u);
  EXPECT_EQ(record->headers[0].name, "Content-Type");
  // The header's é becomes its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(record->headers[1].value, "k\xc3\xa9y");
  EXPECT_EQ(record->headers[2].value, "https://a.example");
  // Deciding how to route a request needs only its URI and headers, so fetching the body here
  // would be wasted work.
  EXPECT_EQ(fake->content_reads, 0) << "deciding a request must not read its body";
  ASSERT_TRUE(record->read_body);
  EXPECT_EQ(record->read_body(), body);

  // An empty method, no body and no headers: the edge cases of a plain page load.
  auto empty = ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeRequest(L"http://vestral.localhost/", L"", {}, {}));
  std::optional<SchemeRequest> plain = read_web_request(empty.get());
  ASSERT_TRUE(plain.has_value());
  // An empty method string is recorded as GET.
  EXPECT_EQ(plain->method, "GET");
  EXPECT_TRUE(plain->headers.empty());
  // The null stream from an empty body reads back as an empty vector rather than failing.
  EXPECT_EQ(plain->read_body(), std::vector<std::uint8_t>{});
}

// Only stubs, placed to fill slots 3 to 9. The object is needed only as something
// CreateWebResourceResponse can return and put_Response can hold.
class FakeResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  HRESULT STDMETHODCALLTYPE unused_3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_9() override { return E_NOTIMPL; }
};

// Records what CreateWebResourceResponse was given, reading the body stream at once as the
// runtime would before the event completes.
class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
 public:
  // Never called by the tests in this file.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND,
                                                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // Records its inputs for the test and returns a new FakeResponse, whose creation reference goes
  // to the caller.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    this->status = status;
    // Records null as "<null>" so that a null argument can be told apart from an empty string.
    this->reason = reason != nullptr ? reason : L"<null>";
    this->headers = headers != nullptr ? headers : L"<null>";
    // A stream that cannot be read is recorded as the single byte '?', which keeps it distinct
    // from an empty body.
    body = read_stream(content).value_or(std::vector<std::uint8_t>{'?'});
    *response = new FakeResponse();
    return S_OK;
  }
  // With this at slot 5, the two unused stubs make up slots 6 and 7.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return task_copy(L"1.2.3.4", version); }
  HRESULT STDMETHODCALLTYPE unused_6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_7() override { return E_NOTIMPL; }

  // Overwritten on each call, so a check reads the most recent response.
  int status = 0;
  std::wstring reason, headers;
  std::vector<std::uint8_t> body;
};

// The stubs and put_Response keep the slots the slot test pins: get_Request 3, put_Response 5,
// GetDeferral 6.
class FakeResourceArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  // Keeps the given response in a ComPtr so the test can see that one was set.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
    response = ComPtr<ICoreWebView2WebResourceResponse>::share(given);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE unused_7() override { return E_NOTIMPL; }
  ComPtr<ICoreWebView2WebResourceResponse> response;
};

// Turns the shell's reply into a runtime response and sets it on the event's args. The reason
// phrase comes from the status code, and the headers pass through the header-block rules.
TEST(Webview2Resources, TheShellsReplyBecomesTheRuntimesResponse) {
  // The raw pointer stays alongside the owning ComPtr so the test can read the fake's recorded
  // fields.
  FakeEnvironment* environment = new FakeEnvironment();
  auto held_environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
  FakeResourceArgs* args = new FakeResourceArgs();
  auto held_args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::adopt(args);

  // A reply with status 200 that still carries an error marker header. It goes through unchanged:
  // the status, each header in its order, and the body.
  const SchemeResponse refusal{200,
                               {{"Content-Type", "application/json"},
                                {"Vestral-Response", "error"},
                                {"Access-Control-Allow-Origin", "*"}},
                               {'"', 'n', 'o', '"'}};
  // The reason is derived from the status, so 200 must arrive as "OK".
  ASSERT_EQ(answer_web_request(environment, args, refusal), S_OK);
  EXPECT_EQ(environment->status, 200);
  EXPECT_EQ(environment->reason, L"OK");
  EXPECT_EQ(environment->headers,
            L"Content-Type: application/json\r\nVestral-Response: error\r\nAccess-Control-Allow-Origin: *");
  EXPECT_EQ(environment->body, refusal.body);
  // An empty ComPtr converts to false, so this fails if put_Response was never called.
  EXPECT_TRUE(args->response) << "the response must be set on the event's args";

  // No reply from the shell: answered at once, with nothing a page may read.
  ASSERT_EQ(answer_web_request(environment, args, unreadable_response()), S_OK);
  // This second answer overwrites the fields recorded by the first, so these checks see only the
  // unreadable response.
  EXPECT_EQ(environment->headers, L"") << "no cross-origin header: the page's fetch fails";
  EXPECT_TRUE(environment->body.empty());
}

}  // namespace
