// Converting between the runtime's resource requests and responses and the shell's records.
#include "shell/win32/web_resource.hpp"

#include <shlwapi.h>

#include "lib/url/web_address.hpp"
#include "shell/win32/win32_backend.hpp"

namespace vestral::win32_backend {

using namespace webview2;

std::optional<ServedHost> served_host(std::string_view uri) {
  std::expected<WebAddress, AddressError> address = parse_web_address(AddressParseOptions{}, uri);
  if (!address || address->scheme() != "http" || address->port().has_value()) return std::nullopt;
  const std::optional<std::string_view> host = address->host();
  if (!host) return std::nullopt;
  if (*host == "ipc.localhost") return ServedHost::Bridge;
  if (*host == "vestral.localhost") return ServedHost::Assets;
  return std::nullopt;
}

// A header with an empty name, a colon in its name, or CR or LF in its name or value is dropped,
// so no header can add lines; the kept ones are joined by CRLF with no trailing break.
std::wstring response_header_block(const std::vector<HttpHeader>& headers) {
  std::wstring block;
  for (const HttpHeader& header : headers) {
    const auto breaks_line = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    if (header.name.empty() || breaks_line(header.name) || breaks_line(header.value) ||
        header.name.find(':') != std::string::npos) {
      continue;
    }
    if (!block.empty()) block += L"\r\n";
    block += widen(header.name);
    block += L": ";
    block += widen(header.value);
  }
  return block;
}

// Codes not listed get an empty reason phrase.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// A null stream gives an empty body, unlike a failed read, which gives absent. Reading goes in 16
// KiB chunks until S_FALSE or a read of zero bytes.
std::optional<std::vector<std::uint8_t>> read_stream(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  std::uint8_t chunk[16384];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(read)) return std::nullopt;
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (read == S_FALSE || got == 0) break;
  }
  return bytes;
}

// Adopts the reference the stream is returned with; a null result is checked by the caller, and an
// empty vector passes a null pointer.
ComPtr<IStream> memory_stream(const std::vector<std::uint8_t>& bytes) {
  return ComPtr<IStream>::adopt(::SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(),
                                                    static_cast<UINT>(bytes.size())));
}

// Absent only when the URI cannot be read; a missing or empty method becomes GET, and the headers
// are copied as they are read.
std::optional<SchemeRequest> read_web_request(ICoreWebView2WebResourceRequest* request) {
  SchemeRequest record;
  TaskString uri;
  if (FAILED(request->get_Uri(uri.put())) || !uri.value()) return std::nullopt;
  record.uri = narrow_utf8(*uri.value());
  TaskString method;
  if (SUCCEEDED(request->get_Method(method.put())) && method.value()) record.method = narrow_utf8(*method.value());
  if (record.method.empty()) record.method = "GET";  // HTTP's own default

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> at;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(at.put())) && at) {
    BOOL has_current = FALSE;
    // Bounded: a header list is never this long, and a broken iterator must not spin for ever.
    for (int guard = 0; guard < 4096 && SUCCEEDED(at->get_HasCurrentHeader(&has_current)) && has_current; ++guard) {
      TaskString name;
      TaskString value;
      // A failed read ends the walk, keeping the headers read so far.
      if (FAILED(at->GetCurrentHeader(name.put(), value.put()))) break;
      if (name.value()) {
        record.headers.push_back(HttpHeader{narrow_utf8(*name.value()), narrow_utf8(value.value().value_or(L""))});
      }
      BOOL has_next = FALSE;
      if (FAILED(at->MoveNext(&has_next)) || !has_next) break;
    }
  }
  // The closure holds its own reference to the request, so read_body still works when it runs
  // after this call has returned.
  ComPtr<ICoreWebView2WebResourceRequest> kept = ComPtr<ICoreWebView2WebResourceRequest>::share(request);
  record.read_body = [kept]() -> std::optional<std::vector<std::uint8_t>> {
    ComPtr<IStream> content;
    if (FAILED(kept->get_Content(content.put()))) return std::nullopt;
    return read_stream(content.get());
  };
  return record;
}

// A 403 with no headers and no body.
SchemeResponse unreadable_response() { return SchemeResponse{403, {}, {}}; }

// Builds the body stream, the reason phrase and the header block, has the environment create the
// response and sets it on the event's arguments; the first failing HRESULT is returned, and
// E_POINTER when creation reports success with no response.
HRESULT answer_web_request(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                           const SchemeResponse& reply) {
  ComPtr<IStream> body = memory_stream(reply.body);
  if (!body) return E_OUTOFMEMORY;
  const std::wstring reason = widen(reason_phrase(reply.status));
  const std::wstring headers = response_header_block(reply.headers);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made =
      environment->CreateWebResourceResponse(body.get(), reply.status, reason.c_str(), headers.c_str(), response.put());
  if (FAILED(made)) return made;
  if (!response) return E_POINTER;
  return args->put_Response(response.get());
}

}  // namespace vestral::win32_backend
