// The objects of one resource request (request, headers, response, deferral, event args), of a
// web message and of a navigation, as the runtime hands them to the host's handlers.
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "runtime_objects.hpp"

namespace stub {

namespace {

// Compares case-insensitively, one character at a time through towlower. A null right never
// matches, and a length mismatch fails before any character is read. For example, "Content-Type"
// matches "content-type", but "Host" fails against "Hosts" on length alone.
bool same_name(const std::wstring& left, const wchar_t* right) {
  if (right == nullptr) return false;
  const std::size_t length = wcslen(right);
  if (left.size() != length) return false;
  for (std::size_t index = 0; index < length; ++index) {
    if (std::towlower(left[index]) != std::towlower(right[index])) return false;
  }
  return true;
}

using HeaderList = std::vector<Header>;

// ---- Header iterator --------------------------------------------------------------------------------
struct HeaderIterator : Object {
  // The iterator's own copy of the headers. give_iterator takes its list by value, so headers set
  // or removed after the iterator exists do not change what it walks.
  HeaderList headers;
  // Index of the current header. It starts at 0, so a fresh iterator already sits on the first
  // header, and it equals headers.size() once the walk is past the end.
  std::size_t at = 0;
};

// Needs both out pointers. Once at has reached the end it fails with ERROR_INVALID_INDEX and hands
// out no strings.
HRESULT STDMETHODCALLTYPE iterator_current(void* self, LPWSTR* name, LPWSTR* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  HeaderIterator* iterator = self_of<HeaderIterator>(self);
  if (iterator->at >= iterator->headers.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  give_string(iterator->headers[iterator->at].name, name);
  return give_string(iterator->headers[iterator->at].value, value);
}

// An empty list reports FALSE at once, so a caller that checks this first never calls
// GetCurrentHeader on nothing.
HRESULT STDMETHODCALLTYPE iterator_has_current(void* self, BOOL* has) {
  if (has == nullptr) return E_POINTER;
  HeaderIterator* iterator = self_of<HeaderIterator>(self);
  *has = iterator->at < iterator->headers.size();
  return S_OK;
}

// Advances only while inside the list, so calls at the end leave at on headers.size(). With two
// headers: 0 to 1 reports TRUE, 1 to 2 reports FALSE, and a further call stays at 2 and reports
// FALSE.
HRESULT STDMETHODCALLTYPE iterator_move_next(void* self, BOOL* has_next) {
  if (has_next == nullptr) return E_POINTER;
  HeaderIterator* iterator = self_of<HeaderIterator>(self);
  if (iterator->at < iterator->headers.size()) ++iterator->at;
  *has_next = iterator->at < iterator->headers.size();
  return S_OK;
}

// Null-terminated list of interface ids handed to make_object for this kind of object; each object
// kind below has one.
const IID* const kIteratorIids[] = {&kIidHttpHeadersIterator, nullptr};
// C++ designated initialisers must follow the struct's member order, so a slot written out of
// order fails to compile instead of landing in the wrong place.
constexpr HttpHeadersIteratorVtbl kIteratorVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .GetCurrentHeader = iterator_current,
    .get_HasCurrentHeader = iterator_has_current,
    .MoveNext = iterator_move_next,
};

// The list is moved into the new iterator, so callers pass either a fresh result of named or a
// copy of a collection's list.
HRESULT give_iterator(HeaderList headers, void** out) {
  if (out == nullptr) return E_POINTER;
  HeaderIterator* iterator = make_object<HeaderIterator>(&kIteratorVtbl, "header_iterator", kIteratorIids);
  iterator->headers = std::move(headers);
  *out = iterator;
  return S_OK;
}

// Keeps every header whose name matches in any case, in list order, duplicates included. A null
// name yields an empty list. For example, [Accept:a, accept:b, Host:h] asked for "ACCEPT" gives
// [Accept:a, accept:b].
HeaderList named(const HeaderList& headers, LPCWSTR name) {
  HeaderList found;
  for (const Header& header : headers) {
    if (same_name(header.name, name)) found.push_back(header);
  }
  return found;
}

// ---- Header collections: the request's and the response's share one owner --------------------------
struct Headers : Object {
  // Shared with the Request or Response that made this collection. Each get_Headers call makes a
  // new Headers object over the same list, so a header set through one object shows in every other
  // and in the request itself.
  std::shared_ptr<HeaderList> list;
};

// Returns the first matching header's value in list order. A missing name gives ERROR_NOT_FOUND
// rather than an empty string.
HRESULT STDMETHODCALLTYPE headers_get(void* self, LPCWSTR name, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  const HeaderList found = named(*self_of<Headers>(self)->list, name);
  if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return give_string(found.front().value, value);
}

// The iterator walks a copy of the matching headers only. A null out pointer is rejected inside
// give_iterator.
HRESULT STDMETHODCALLTYPE headers_get_all(void* self, LPCWSTR name, void** iterator) {
  return give_iterator(named(*self_of<Headers>(self)->list, name), iterator);
}

HRESULT STDMETHODCALLTYPE headers_contains(void* self, LPCWSTR name, BOOL* contains) {
  if (contains == nullptr) return E_POINTER;
  *contains = !named(*self_of<Headers>(self)->list, name).empty();
  return S_OK;
}

// Replaces rather than adds: every header of that name in any case is erased, then one header is
// appended with the caller's spelling. For example, [A:1, b:2, B:3] after SetHeader("b","9")
// becomes [A:1, b:9], and the header moves to the end.
HRESULT STDMETHODCALLTYPE headers_set(void* self, LPCWSTR name, LPCWSTR value) {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  HeaderList& list = *self_of<Headers>(self)->list;
  std::erase_if(list, [name](const Header& header) { return same_name(header.name, name); });
  list.push_back({name, value});
  return S_OK;
}

// Always succeeds, even when nothing matched. A null name removes nothing, because same_name never
// matches null.
HRESULT STDMETHODCALLTYPE headers_remove(void* self, LPCWSTR name) {
  std::erase_if(*self_of<Headers>(self)->list, [name](const Header& header) { return same_name(header.name, name); });
  return S_OK;
}

// The whole list is copied into the iterator, so changing the headers during the walk does not
// disturb it.
HRESULT STDMETHODCALLTYPE headers_iterator(void* self, void** iterator) {
  return give_iterator(*self_of<Headers>(self)->list, iterator);
}

// Unlike headers_set, this keeps existing headers of the same name, so repeated appends produce
// duplicates that GetHeaders returns in order.
HRESULT STDMETHODCALLTYPE headers_append(void* self, LPCWSTR name, LPCWSTR value) {
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  self_of<Headers>(self)->list->push_back({name, value});
  return S_OK;
}

// The request and response tables reuse the same functions. The request side offers SetHeader and
// RemoveHeader; the response side offers only AppendHeader for changes.
const IID* const kRequestHeadersIids[] = {&kIidHttpRequestHeaders, nullptr};
constexpr HttpRequestHeadersVtbl kRequestHeadersVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .GetHeader = headers_get,
    .GetHeaders = headers_get_all,
    .Contains = headers_contains,
    .SetHeader = headers_set,
    .RemoveHeader = headers_remove,
    .GetIterator = headers_iterator,
};
const IID* const kResponseHeadersIids[] = {&kIidHttpResponseHeaders, nullptr};
constexpr HttpResponseHeadersVtbl kResponseHeadersVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .AppendHeader = headers_append,
    .Contains = headers_contains,
    .GetHeader = headers_get,
    .GetHeaders = headers_get_all,
    .GetIterator = headers_iterator,
};

// ---- Request --------------------------------------------------------------------------------------
struct Request : Object {
  std::wstring uri;
  std::wstring method;
  // Made per request, and shared by reference with every headers collection handed out by
  // request_headers.
  std::shared_ptr<HeaderList> headers = std::make_shared<HeaderList>();
  // Holds its own reference, dropped by put_Content on replacement and by destroy_request.
  IStream* content = nullptr;
};

HRESULT STDMETHODCALLTYPE request_uri(void* self, LPWSTR* out) { return give_string(self_of<Request>(self)->uri, out); }
// The change is recorded before it is applied, and even when the value is the same. A null uri
// becomes an empty string.
HRESULT STDMETHODCALLTYPE request_put_uri(void* self, LPCWSTR uri) {
  record("request_changed").text("uri", uri);
  self_of<Request>(self)->uri = uri == nullptr ? L"" : uri;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(void* self, LPWSTR* out) {
  return give_string(self_of<Request>(self)->method, out);
}
HRESULT STDMETHODCALLTYPE request_put_method(void* self, LPCWSTR method) {
  record("request_changed").text("method", method);
  self_of<Request>(self)->method = method == nullptr ? L"" : method;
  return S_OK;
}
// With no body, this succeeds and hands out null. Otherwise the caller gets its own reference to
// the same stream.
HRESULT STDMETHODCALLTYPE request_content(void* self, IStream** out) {
  if (out == nullptr) return E_POINTER;
  IStream* content = self_of<Request>(self)->content;
  if (content != nullptr) {
    // Each reader starts at the beginning, as a fresh stream would.
    LARGE_INTEGER start{};
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    content->AddRef();
  }
  *out = content;
  return S_OK;
}
// AddRef comes before Release, so putting the stream already held does not drop it to zero in
// between.
HRESULT STDMETHODCALLTYPE request_put_content(void* self, IStream* content) {
  record("request_changed").text("content", "replaced");
  Request* request = self_of<Request>(self);
  if (content != nullptr) content->AddRef();
  if (request->content != nullptr) request->content->Release();
  request->content = content;
  return S_OK;
}
// Each call returns a new collection object, but all of them edit the request's single header
// list.
HRESULT STDMETHODCALLTYPE request_headers(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  Headers* headers = make_object<Headers>(&kRequestHeadersVtbl, "request_headers", kRequestHeadersIids);
  headers->list = self_of<Request>(self)->headers;
  *out = headers;
  return S_OK;
}

// The stream reference is released while the request's fields still exist; destroy_object comes
// last.
void destroy_request(Object* object) {
  Request* request = static_cast<Request*>(object);
  if (request->content != nullptr) request->content->Release();
  destroy_object<Request>(object);
}

const IID* const kRequestIids[] = {&kIidWebResourceRequest, nullptr};
constexpr WebResourceRequestVtbl kRequestVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Uri = request_uri,
    .put_Uri = request_put_uri,
    .get_Method = request_method,
    .put_Method = request_put_method,
    .get_Content = request_content,
    .put_Content = request_put_content,
    .get_Headers = request_headers,
};

// ---- Response -------------------------------------------------------------------------------------
struct Response : Object {
  IStream* content = nullptr;
  std::shared_ptr<HeaderList> headers = std::make_shared<HeaderList>();
  // Starts at 200 until put_StatusCode or make_response sets it. No range is enforced.
  int status = 200;
  std::wstring reason;
};

// Unlike the request's stream, this one is not rewound. The caller sees whatever position it was
// left at, which response_json reports as body_start.
HRESULT STDMETHODCALLTYPE response_content(void* self, IStream** out) {
  if (out == nullptr) return E_POINTER;
  IStream* content = self_of<Response>(self)->content;
  if (content != nullptr) content->AddRef();
  *out = content;
  return S_OK;
}
// Takes the new reference before releasing the old one, as in request_put_content.
HRESULT STDMETHODCALLTYPE response_put_content(void* self, IStream* content) {
  Response* response = self_of<Response>(self);
  if (content != nullptr) content->AddRef();
  if (response->content != nullptr) response->content->Release();
  response->content = content;
  return S_OK;
}
// Like request_headers, each call makes a new collection over the response's one shared list.
HRESULT STDMETHODCALLTYPE response_headers(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  Headers* headers = make_object<Headers>(&kResponseHeadersVtbl, "response_headers", kResponseHeadersIids);
  headers->list = self_of<Response>(self)->headers;
  *out = headers;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_status(void* self, int* status) {
  if (status == nullptr) return E_POINTER;
  *status = self_of<Response>(self)->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_put_status(void* self, int status) {
  self_of<Response>(self)->status = status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_reason(void* self, LPWSTR* out) {
  return give_string(self_of<Response>(self)->reason, out);
}
HRESULT STDMETHODCALLTYPE response_put_reason(void* self, LPCWSTR reason) {
  self_of<Response>(self)->reason = reason == nullptr ? L"" : reason;
  return S_OK;
}

void destroy_response(Object* object) {
  Response* response = static_cast<Response*>(object);
  if (response->content != nullptr) response->content->Release();
  destroy_object<Response>(object);
}

const IID* const kResponseIids[] = {&kIidWebResourceResponse, nullptr};
constexpr WebResourceResponseVtbl kResponseVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Content = response_content,
    .put_Content = response_put_content,
    .get_Headers = response_headers,
    .get_StatusCode = response_status,
    .put_StatusCode = response_put_status,
    .get_ReasonPhrase = response_reason,
    .put_ReasonPhrase = response_put_reason,
};

// ---- Deferral ---------------------------------------------------------------------------------------
struct Deferral : Object {
  // The deferral keeps args alive until destroy_deferral, so Complete can still update the outcome
  // after the event has returned.
  ResourceRequestedArgs* args = nullptr;  // referenced
};

}  // namespace

struct ResourceRequestedArgs : Object {
  // Owned by the args and released in destroy_args.
  Request* request = nullptr;
  // Carries the chosen response, the count of Complete calls and whether a deferral was taken;
  // outcome_of hands it to the rest of the stub.
  RequestOutcome outcome;
  // Overwritten by make_resource_request; the default applies only to args made some other way.
  int context = kResourceContextFetch;
};

namespace {

// Counts every call. The first returns S_OK; each later one is recorded and fails with
// ERROR_INVALID_STATE. For example, completions going 0 to 1 succeeds, and 1 to 2 fails.
HRESULT STDMETHODCALLTYPE deferral_complete(void* self) {
  on_ui_thread("Deferral::Complete");
  RequestOutcome& outcome = self_of<Deferral>(self)->args->outcome;
  ++outcome.completions;
  if (outcome.completions > 1) {
    record("deferral_completed_again");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  return S_OK;
}

// Drops the reference on args taken in args_deferral.
void destroy_deferral(Object* object) {
  release(static_cast<Deferral*>(object)->args);
  destroy_object<Deferral>(object);
}

const IID* const kDeferralIids[] = {&kIidDeferral, nullptr};
constexpr DeferralVtbl kDeferralVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .Complete = deferral_complete,
};

// ---- WebResourceRequested args -------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE args_request(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  // The caller gets an added reference to the request owned by the args.
  Request* request = self_of<ResourceRequestedArgs>(self)->request;
  add_ref(request);
  *out = request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_response(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  // Null until a response has been put.
  void* response = self_of<ResourceRequestedArgs>(self)->outcome.response;
  add_ref(response);
  *out = response;
  return S_OK;
}
// A response set after a deferral was completed is recorded, but it is still stored. The new
// reference is added before the old one is released.
HRESULT STDMETHODCALLTYPE args_put_response(void* self, void* response) {
  on_ui_thread("put_Response");
  RequestOutcome& outcome = self_of<ResourceRequestedArgs>(self)->outcome;
  if (outcome.completions > 0) record("response_after_completion");
  add_ref(response);
  release(outcome.response);
  outcome.response = response;
  return S_OK;
}
// Every call makes a new Deferral; taking one again is recorded but still succeeds. Any of the
// deferrals counts toward the same completions.
HRESULT STDMETHODCALLTYPE args_deferral(void* self, void** out) {
  if (out == nullptr) return E_POINTER;
  ResourceRequestedArgs* args = self_of<ResourceRequestedArgs>(self);
  if (args->outcome.deferred) record("deferral_taken_again");
  args->outcome.deferred = true;
  Deferral* deferral = make_object<Deferral>(&kDeferralVtbl, "deferral", kDeferralIids);
  deferral->destroy = destroy_deferral;
  deferral->args = args;
  add_ref(args);
  *out = deferral;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_context(void* self, int* context) {
  if (context == nullptr) return E_POINTER;
  *context = self_of<ResourceRequestedArgs>(self)->context;
  return S_OK;
}
// Always reports the document kind, which matches filter_matches requiring that bit.
HRESULT STDMETHODCALLTYPE args_source_kind(void*, unsigned* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kSourceKindDocument;
  return S_OK;
}

// Releases the request and whichever response was last put.
void destroy_args(Object* object) {
  ResourceRequestedArgs* args = static_cast<ResourceRequestedArgs*>(object);
  release(args->request);
  release(args->outcome.response);
  destroy_object<ResourceRequestedArgs>(object);
}

// Both interface ids are answered by the same object and vtable, which ends with
// get_RequestedSourceKind.
const IID* const kArgsIids[] = {&kIidWebResourceRequestedArgs, &kIidWebResourceRequestedArgs2, nullptr};
constexpr WebResourceRequestedArgsVtbl kArgsVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Request = args_request,
    .get_Response = args_response,
    .put_Response = args_put_response,
    .GetDeferral = args_deferral,
    .get_ResourceContext = args_context,
    .get_RequestedSourceKind = args_source_kind,
};

// ---- Web message args ---------------------------------------------------------------------------
struct WebMessage : Object {
  std::wstring source;
  std::wstring json;
  // Decides whether TryGetWebMessageAsString hands out text or fails.
  bool is_string = false;
  std::wstring text;
};

HRESULT STDMETHODCALLTYPE message_source(void* self, LPWSTR* out) {
  return give_string(self_of<WebMessage>(self)->source, out);
}
HRESULT STDMETHODCALLTYPE message_json(void* self, LPWSTR* out) {
  return give_string(self_of<WebMessage>(self)->json, out);
}
// For a JSON-only message this fails with E_INVALIDARG and, when out is given, sets it to null so
// the caller never reads garbage.
HRESULT STDMETHODCALLTYPE message_string(void* self, LPWSTR* out) {
  WebMessage* message = self_of<WebMessage>(self);
  if (!message->is_string) {
    if (out != nullptr) *out = nullptr;
    return E_INVALIDARG;
  }
  return give_string(message->text, out);
}

const IID* const kMessageIids[] = {&kIidWebMessageReceivedArgs, nullptr};
constexpr WebMessageReceivedArgsVtbl kMessageVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Source = message_source,
    .get_WebMessageAsJson = message_json,
    .TryGetWebMessageAsString = message_string,
};

// ---- Navigation args -------------------------------------------------------------------------------
struct NavigationStarting : Object {
  std::wstring uri;
  UINT64 id = 0;
  // Starts FALSE. The host may set it in its handler; navigate's posted task reads it back after
  // raising NavigationStarting.
  BOOL cancel = FALSE;
};

HRESULT STDMETHODCALLTYPE starting_uri(void* self, LPWSTR* out) {
  return give_string(self_of<NavigationStarting>(self)->uri, out);
}
// Serves both IsUserInitiated and IsRedirected; neither is ever TRUE here.
HRESULT STDMETHODCALLTYPE no(void*, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = FALSE;
  return S_OK;
}
// Returns a new empty list on each call, not tied to these args. Headers set on it are kept by
// nothing else.
HRESULT STDMETHODCALLTYPE starting_headers(void*, void** out) {
  if (out == nullptr) return E_POINTER;
  Headers* headers = make_object<Headers>(&kRequestHeadersVtbl, "request_headers", kRequestHeadersIids);
  headers->list = std::make_shared<HeaderList>();
  *out = headers;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_cancel(void* self, BOOL* cancel) {
  if (cancel == nullptr) return E_POINTER;
  *cancel = self_of<NavigationStarting>(self)->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_put_cancel(void* self, BOOL cancel) {
  self_of<NavigationStarting>(self)->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_id(void* self, UINT64* id) {
  if (id == nullptr) return E_POINTER;
  *id = self_of<NavigationStarting>(self)->id;
  return S_OK;
}

const IID* const kStartingIids[] = {&kIidNavigationStartingArgs, nullptr};
constexpr NavigationStartingArgsVtbl kStartingVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_Uri = starting_uri,
    .get_IsUserInitiated = no,
    .get_IsRedirected = no,
    .get_RequestHeaders = starting_headers,
    .get_Cancel = starting_cancel,
    .put_Cancel = starting_put_cancel,
    .get_NavigationId = starting_id,
};

struct NavigationCompleted : Object {
  UINT64 id = 0;
};

// Every navigation that reaches NavigationCompleted reports success, with web error status 0.
HRESULT STDMETHODCALLTYPE completed_success(void*, BOOL* success) {
  if (success == nullptr) return E_POINTER;
  *success = TRUE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_status(void*, int* status) {
  if (status == nullptr) return E_POINTER;
  *status = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_id(void* self, UINT64* id) {
  if (id == nullptr) return E_POINTER;
  *id = self_of<NavigationCompleted>(self)->id;
  return S_OK;
}

const IID* const kCompletedIids[] = {&kIidNavigationCompletedArgs, nullptr};
constexpr NavigationCompletedArgsVtbl kCompletedVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .get_IsSuccess = completed_success,
    .get_WebErrorStatus = completed_status,
    .get_NavigationId = completed_id,
};

// '*' matches any run of characters, '?' one character, '\' escapes either.
bool glob(const wchar_t* pattern, const wchar_t* text) {
  for (;;) {
    // The pattern is used up, so it matches only if the text is used up too.
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') {
      for (const wchar_t* rest = text;; ++rest) {
        if (glob(pattern + 1, rest)) return true;
        if (*rest == L'\0') return false;
      }
    }
    // No text remains, so a '?' or literal cannot match. This is why "a?" fails on "a".
    if (*text == L'\0') return false;
    // A backslash escapes only '*' or '?'. For example, "a\\*b" matches only "a*b". Before any
    // other character the backslash is compared as a literal.
    if (*pattern == L'\\' && (pattern[1] == L'*' || pattern[1] == L'?')) {
      ++pattern;
      if (*pattern != *text) return false;
    } else if (*pattern != L'?' && *pattern != *text) {
      return false;
    }
    ++pattern;
    ++text;
  }
}

}  // namespace

// The args hold the only stored pointer to the new request, released in destroy_args. The caller
// owns the returned args.
ResourceRequestedArgs* make_resource_request(std::wstring uri, std::wstring method, std::vector<Header> headers,
                                             std::string body, int context) {
  Request* request = make_object<Request>(&kRequestVtbl, "request", kRequestIids);
  request->destroy = destroy_request;
  request->uri = std::move(uri);
  request->method = std::move(method);
  *request->headers = std::move(headers);
  // An empty body leaves content null, so get_Content hands out null rather than an empty stream.
  if (!body.empty()) {
    // SHCreateMemStream copies the bytes, so body may be destroyed when this function returns.
    request->content =
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
  }
  ResourceRequestedArgs* args = make_object<ResourceRequestedArgs>(&kArgsVtbl, "resource_requested_args", kArgsIids);
  args->destroy = destroy_args;
  args->request = request;
  args->context = context;
  return args;
}

// Gives other code in the stub direct access to the outcome that handlers and deferrals update.
RequestOutcome& outcome_of(ResourceRequestedArgs* args) { return args->outcome; }

// Takes its own reference to content and parses headers from a text block. A null reason or a null
// header block is treated as empty.
void* make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers) {
  Response* response = make_object<Response>(&kResponseVtbl, "response", kResponseIids);
  response->destroy = destroy_response;
  if (content != nullptr) content->AddRef();
  response->content = content;
  response->status = status;
  response->reason = reason == nullptr ? L"" : reason;
  // The raw header block: one "Name: value" per line.
  std::wstring block = headers == nullptr ? L"" : headers;
  std::size_t start = 0;
  // Splits on '\n', and the final line needs no newline. For example, "Content-Type:
  // text/html\r\nX-A:b:c" gives (Content-Type, text/html) and (X-A, b:c).
  while (start < block.size()) {
    std::size_t end = block.find(L'\n', start);
    if (end == std::wstring::npos) end = block.size();
    std::wstring line = block.substr(start, end - start);
    // Dropping the trailing '\r' lets both CRLF and LF blocks parse the same.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Splits at the first colon only, so a value may itself contain colons.
    const std::size_t colon = line.find(L':');
    if (colon != std::wstring::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == L' ') ++value;
      response->headers->push_back({line.substr(0, colon), line.substr(value)});
    } else if (!line.empty()) {
      record("malformed_response_header").text("line", utf8(line.c_str()));
    }
    start = end + 1;
  }
  return response;
}

// Reads the response only through its vtable, so it works for any object put as the response, not
// just those from make_response. A null response gives "null". The result has this shape:
// {"status":N,"reason":"…","headers":[[name,value],…],"body":"…","body_start":P}, or "body":null
// with no body_start.
std::string response_json(void* response) {
  if (response == nullptr) return "null";
  const auto* vtable = vtable_of<WebResourceResponseVtbl>(response);
  int status = 0;
  vtable->get_StatusCode(response, &status);
  LPWSTR reason = nullptr;
  vtable->get_ReasonPhrase(response, &reason);
  std::string json = "{\"status\":" + std::to_string(status) + ",\"reason\":" +
                     json_string(utf8(take_string(reason).c_str())) + ",\"headers\":[";
  void* headers = nullptr;
  void* iterator = nullptr;
  if (SUCCEEDED(vtable->get_Headers(response, &headers)) && headers != nullptr &&
      SUCCEEDED(vtable_of<HttpResponseHeadersVtbl>(headers)->GetIterator(headers, &iterator)) && iterator != nullptr) {
    const auto* walk = vtable_of<HttpHeadersIteratorVtbl>(iterator);
    BOOL has = FALSE;
    bool first = true;
    // Stops when the iterator reports no current header or fails. A failing GetCurrentHeader or
    // MoveNext ends the list early instead of looping.
    while (SUCCEEDED(walk->get_HasCurrentHeader(iterator, &has)) && has) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (FAILED(walk->GetCurrentHeader(iterator, &name, &value))) break;
      if (!first) json += ",";
      first = false;
      json += "[" + json_string(utf8(take_string(name).c_str())) + "," + json_string(utf8(take_string(value).c_str())) +
              "]";
      BOOL next = FALSE;
      if (FAILED(walk->MoveNext(iterator, &next))) break;
    }
  }
  release(iterator);
  release(headers);
  // Closes the headers array whether or not the walk succeeded, so the JSON stays well formed.
  json += "],\"body\":";
  IStream* content = nullptr;
  if (SUCCEEDED(vtable->get_Content(response, &content)) && content != nullptr) {
    // Read from where the stream stands, as the runtime does; say where that was.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    // A zero move from STREAM_SEEK_CUR only reports the position, and that is stored as
    // body_start.
    content->Seek(zero, STREAM_SEEK_CUR, &position);
    std::string body;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    content->Release();
    json += json_string(body) + ",\"body_start\":" + std::to_string(position.QuadPart);
  } else {
    json += "null";
  }
  return json + "}";
}

// The message args own copies of all four values.
void* make_web_message(std::wstring source, std::wstring json, bool is_string, std::wstring text) {
  WebMessage* message = make_object<WebMessage>(&kMessageVtbl, "web_message_args", kMessageIids);
  message->source = std::move(source);
  message->json = std::move(json);
  message->is_string = is_string;
  message->text = std::move(text);
  return message;
}

// The caller owns the returned args; cancel starts FALSE.
void* make_navigation_starting(std::wstring uri, UINT64 id) {
  NavigationStarting* args = make_object<NavigationStarting>(&kStartingVtbl, "navigation_starting_args", kStartingIids);
  args->uri = std::move(uri);
  args->id = id;
  return args;
}

void* make_navigation_completed(UINT64 id) {
  NavigationCompleted* args =
      make_object<NavigationCompleted>(&kCompletedVtbl, "navigation_completed_args", kCompletedIids);
  args->id = id;
  return args;
}

// True if any filter fits three conditions: its context is All or equal to the request's, it
// includes the document kind bit, and its uri pattern glob-matches the uri, with case counting.
// For example, a filter of "*", All and Document matches every request.
bool filter_matches(const WebView& webview, const std::wstring& uri, int context) {
  return std::any_of(webview.filters.begin(), webview.filters.end(), [&](const Filter& filter) {
    return (filter.context == kResourceContextAll || filter.context == context) &&
           (filter.kinds & kSourceKindDocument) != 0 && glob(filter.uri.c_str(), uri.c_str());
  });
}

}  // namespace stub
