// The resource-request event and the shell's records: which of the shell's hosts a request is
// for, the runtime's request read into a SchemeRequest, and a SchemeResponse made into the
// runtime's response. Private to this backend's .cpp files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/win32/com_object.hpp"
#include "shell/win32/webview2_abi.hpp"

namespace vestral::win32_backend {

// The filters that route the shell's hosts to the resource-request event; anything they miss
// would go to the network, where *.localhost is whatever listens on loopback.
inline constexpr std::wstring_view kBridgeFilter = L"http://ipc.localhost/*";
inline constexpr std::wstring_view kAssetFilter = L"http://vestral.localhost/*";

enum class ServedHost { Bridge, Assets };

// The shell's host a request address names, or absent for any other address.
std::optional<ServedHost> served_host(std::string_view uri);

// The response headers as the runtime takes them: one "Name: value" a line. A header whose name
// or value would break a line is left out rather than let it add a header of its own.
std::wstring response_header_block(const std::vector<HttpHeader>& headers);

// "OK", "Method Not Allowed", …; "" for a status without a phrase of ours.
std::string_view reason_phrase(int status);

// The whole of a stream (empty for none), or absent when reading it fails.
std::optional<std::vector<std::uint8_t>> read_stream(IStream* stream);

// A stream over a copy of the bytes.
ComPtr<IStream> memory_stream(const std::vector<std::uint8_t>& bytes);

// The request's method, address and headers; the body is read only when a handler asks.
std::optional<SchemeRequest> read_web_request(webview2::ICoreWebView2WebResourceRequest* request);

// What a request gets when the shell gives no reply (a wrong key): a response without the
// cross-origin headers and with no body, which every page sees as a failed fetch. The request is
// answered at once, so it neither waits forever nor goes on to the network.
SchemeResponse unreadable_response();

// Makes the runtime's response from the shell's and sets it on the event's args.
HRESULT answer_web_request(webview2::ICoreWebView2Environment* environment,
                           webview2::ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& reply);

}  // namespace vestral::win32_backend
