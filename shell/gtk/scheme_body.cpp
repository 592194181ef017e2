// The body of a scheme request. webkit_uri_scheme_request_get_http_body resolves Blob parts of
// the body through a blob registry that only exists in the web and network processes; in this
// process the lookup reads through a null pointer and the whole program dies. Nothing that the
// handler can see first tells such a body apart (a page may send a Blob with any Content-Type,
// from a worker or a form submission as well as from fetch), so the call runs under a guard:
// a fault on the null page while it runs jumps back here and the body counts as unreadable.
// That fault comes before the engine takes any lock; what it leaves behind is a copy of the
// request record and the partly resolved body, a small leak per such request.
#include "shell/gtk/scheme_body.hpp"

#include <webkit2/webkit2.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>

namespace vestral::gtk_backend {

namespace {

// Faults below this address are reads through a null pointer.
constexpr std::uintptr_t kNullPageEnd = 4096;

thread_local sigjmp_buf* t_body_guard = nullptr;
struct sigaction g_previous_fault_action {};

void on_fault(int signal_number, siginfo_t* info, void*) {
  if (t_body_guard != nullptr && reinterpret_cast<std::uintptr_t>(info->si_addr) < kNullPageEnd) {
    siglongjmp(*t_body_guard, 1);
  }
  // Not the fault we wait for: with the previous handler back, the fault repeats and goes there.
  ::sigaction(signal_number, &g_previous_fault_action, nullptr);
}

// The engine's body stream, null when there is no body; *faulted when the engine could not make it.
GInputStream* guarded_body_stream(WebKitURISchemeRequest* request, bool* faulted) {
  struct sigaction guard {};
  guard.sa_sigaction = on_fault;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&guard.sa_mask);
  ::sigaction(SIGSEGV, &guard, &g_previous_fault_action);

  sigjmp_buf landing;
  GInputStream* volatile stream = nullptr;
  volatile bool jumped = false;
  if (sigsetjmp(landing, 1) == 0) {
    t_body_guard = &landing;
    stream = webkit_uri_scheme_request_get_http_body(request);
  } else {
    jumped = true;
  }
  t_body_guard = nullptr;
  ::sigaction(SIGSEGV, &g_previous_fault_action, nullptr);
  *faulted = jumped;
  return jumped ? nullptr : stream;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_scheme_body(void* opaque_request) {
  auto* request = static_cast<WebKitURISchemeRequest*>(opaque_request);
  bool faulted = false;
  GInputStream* stream = guarded_body_stream(request, &faulted);
  if (faulted) return std::nullopt;
  std::vector<std::uint8_t> body;
  if (stream == nullptr) return body;
  // The stream is in memory (or a file the page's user picked): a synchronous read is whole.
  std::uint8_t chunk[16384];
  for (;;) {
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.insert(body.end(), chunk, chunk + got);
  }
  g_object_unref(stream);
  return body;
}

}  // namespace vestral::gtk_backend
