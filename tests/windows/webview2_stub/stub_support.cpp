// The record file, reference counting, and the tasks posted to the host's message loop.
#include "stub_support.hpp"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace stub {

// When empty, records carry no "step" field.
std::string current_step;

namespace {

// Serialises writes to the file and its lazy opening.
std::mutex record_lock;
FILE* record_file = nullptr;
bool record_opened = false;

// The file is opened on the first line only, in append mode, at the path from VESTRAL_STUB_RECORD.
// If the variable is unset or too long, record_opened still becomes true, so the open is never
// retried and every line is dropped. Each line is flushed as it is written.
void write_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(record_lock);
  if (!record_opened) {
    record_opened = true;
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(L"VESTRAL_STUB_RECORD", path, MAX_PATH * 2);
    if (length > 0 && length < MAX_PATH * 2) record_file = ::_wfopen(path, L"ab");
  }
  if (record_file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), record_file);
  std::fputc('\n', record_file);
  std::fflush(record_file);
}

std::map<std::string, long>& live_counts() {
  static std::map<std::string, long> counts;
  return counts;
}

}  // namespace

// With length -1 the count includes the terminator, so 1 means an empty string. The second call
// writes `length` bytes, and its final null lands on the string's own terminator.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

// The explicit size means no terminator is counted, so `length` is exactly the number of wide
// characters.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Starts the object with the event, then the step if there is one. The destructor closes it and
// writes it, so `record("x").flag("a", true)` writes {"event":"x","a":true} when the temporary
// dies at the end of the statement.
Line::Line(std::string_view event) : json_("{\"event\":" + json_string(event)) {
  if (!current_step.empty()) json_ += ",\"step\":" + json_string(current_step);
}
Line::~Line() { write_line(json_ + "}"); }
Line& Line::text(std::string_view name, std::string_view value) { return raw(name, json_string(value)); }
// A null value becomes JSON null rather than a string.
Line& Line::text(std::string_view name, const wchar_t* value) {
  return raw(name, value == nullptr ? std::string("null") : json_string(utf8(value)));
}
Line& Line::number(std::string_view name, long long value) { return raw(name, std::to_string(value)); }
Line& Line::flag(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
Line& Line::hresult(std::string_view name, HRESULT value) { return text(name, hex(value)); }
// The name is escaped, but the value is appended unchanged, so the caller must pass valid JSON.
Line& Line::raw(std::string_view name, std::string_view json) {
  json_ += "," + json_string(name) + ":";
  json_ += json;
  return *this;
}

// Records the call, then reports E_NOTIMPL to the host.
HRESULT unserved(const char* object, int slot) {
  record("unexpected_call").text("object", object).number("slot", slot);
  return E_NOTIMPL;
}

// Compares against the thread that called start_tasks.
bool on_ui_thread(const char* where) {
  if (::GetCurrentThreadId() == ui_thread()) return true;
  record("wrong_thread").text("call", where);
  return false;
}

// ---- Objects ------------------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE object_query(void* self, REFIID iid, void** out) {
  // IUnknown is always answered. Otherwise the null-terminated iids list is walked, and every
  // interface gets the same pointer, since they all share one head.
  if (out == nullptr) return E_POINTER;
  Object* object = static_cast<Object*>(self);
  bool known = IsEqualIID(iid, kIidUnknown);
  for (const IID* const* each = object->iids; !known && *each != nullptr; ++each) known = IsEqualIID(iid, **each);
  if (!known) {
    // Not a fault: a host asks for newer interfaces and falls back. Recorded to explain a
    // fallback when a test fails.
    wchar_t text[40] = L"";
    ::StringFromGUID2(iid, text, 40);
    record("query_interface_miss").text("object", object->kind).text("iid", text);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ::InterlockedIncrement(&object->refs);
  *out = object;
  return S_OK;
}

ULONG STDMETHODCALLTYPE object_add_ref(void* self) {
  return static_cast<ULONG>(::InterlockedIncrement(&static_cast<Object*>(self)->refs));
}

// Destroys the object only when the count reaches exactly zero. A count below zero is recorded,
// does not destroy the object again, and is returned as 0.
ULONG STDMETHODCALLTYPE object_release(void* self) {
  Object* object = static_cast<Object*>(self);
  const LONG left = ::InterlockedDecrement(&object->refs);
  if (left < 0) record("released_too_often").text("object", object->kind);
  if (left == 0) object->destroy(object);
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Counts are kept per kind name. live_objects sums them, and live_objects_json leaves out kinds
// whose count is zero.
void count_created(const char* kind) { ++live_counts()[kind]; }
void count_destroyed(const char* kind) { --live_counts()[kind]; }

long live_objects() {
  long total = 0;
  for (const auto& [kind, count] : live_counts()) total += count;
  return total;
}

std::string live_objects_json() {
  std::string out = "{";
  for (const auto& [kind, count] : live_counts()) {
    if (count == 0) continue;
    if (out.size() > 1) out += ",";
    out += json_string(kind) + ":" + std::to_string(count);
  }
  return out + "}";
}

// ---- Strings ------------------------------------------------------------------------------------
namespace {

// Guards the two containers below, since the spy runs on whichever thread allocates or frees.
std::mutex strings_lock;
std::map<void*, std::string> strings_out;  // handed out, not yet freed: pointer -> start of the text
std::set<void*> strings_freed;             // handed out and freed, until the address is reused
// True only after registration succeeds; give_string tracks strings only then.
bool spying = false;

// Sees every CoTaskMemAlloc/CoTaskMemFree of the process and changes none of them.
class TaskMemorySpy final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The spy is a static object that is never deleted, so these return fixed values and keep no
  // count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
  // A new block at an address that was freed before leaves the freed set, so freeing it later is
  // not taken for a second free.
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
    forget_freed(actual);
    return actual;
  }
  // A handed-out string moves from strings_out to strings_freed. A free of an address already in
  // strings_freed is recorded. Any other address is ignored, and every pointer is returned
  // unchanged, so the free proceeds.
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    if (request == nullptr) return request;
    bool twice = false;
    {
      std::lock_guard<std::mutex> guard(strings_lock);
      auto found = strings_out.find(request);
      if (found != strings_out.end()) {
        strings_out.erase(found);
        strings_freed.insert(request);
      } else if (strings_freed.count(request) != 0) {
        twice = true;
      }
    }
    if (twice) record("string_freed_twice");
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  // Passes the request and size through unchanged.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request, BOOL) override {
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override {
    forget_freed(actual);
    return actual;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  static void forget_freed(void* address) {
    if (address == nullptr) return;
    std::lock_guard<std::mutex> guard(strings_lock);
    strings_freed.erase(address);
  }
};

TaskMemorySpy task_memory_spy;

}  // namespace

// Pins the module found from its base address, so COM's pointer to the spy stays valid after
// unloading. If registration fails, it is recorded and spying stays false, so a later call tries
// again.
void watch_task_memory(HINSTANCE module) {
  if (spying) return;
  HMODULE pinned = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(module), &pinned);
  const HRESULT status = ::CoRegisterMallocSpy(&task_memory_spy);
  spying = SUCCEEDED(status);
  if (!spying) record("malloc_spy_unavailable").hresult("status", status);
}

// Copies the text with its terminator. When spying, the string is tracked by its first 60
// characters in UTF-8. On a failed allocation, *out is left untouched.
HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  if (spying) {
    std::lock_guard<std::mutex> guard(strings_lock);
    strings_out[copy] = utf8(text.substr(0, 60).c_str());
  }
  *out = copy;
  return S_OK;
}

// Listed in address order.
std::string unfreed_strings_json() {
  std::lock_guard<std::mutex> guard(strings_lock);
  std::string out = "[";
  for (const auto& [address, start] : strings_out) {
    if (out.size() > 1) out += ",";
    out += json_string(start);
  }
  return out + "]";
}

// Copies the text before freeing it; null gives "".
std::wstring take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::wstring copy(text);
  ::CoTaskMemFree(text);
  return copy;
}

// ---- Tasks on the host's message loop ----------------------------------------------------------------
namespace {

constexpr UINT kRunTask = WM_APP + 1;
HINSTANCE stub_module = nullptr;
HWND task_window = nullptr;
DWORD task_thread = 0;
// FIFO: post adds one message per task, and each message runs the front task, if there is one.
std::deque<std::function<void()>> tasks;
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;

// Timers are one-shot: KillTimer comes first. Each task is moved out and removed before it runs,
// so it can post or start timers itself.
LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    if (tasks.empty()) return 0;
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
    return 0;
  }
  if (message == WM_TIMER) {
    ::KillTimer(window, wparam);
    auto found = timers.find(wparam);
    if (found == timers.end()) return 0;
    std::function<void()> task = std::move(found->second);
    timers.erase(found);
    task();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Once the window exists, further calls do nothing. The RegisterClassW result is not checked, and
// a failed window creation is retried on the next call. The calling thread becomes the UI thread.
bool start_tasks(HINSTANCE module) {
  if (task_window != nullptr) return true;
  stub_module = module;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = task_window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = L"VestralStubRuntimeTasks";
  ::RegisterClassW(&window_class);
  task_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                                  nullptr);
  task_thread = ::GetCurrentThreadId();
  return task_window != nullptr;
}

void post(std::function<void()> task) {
  tasks.push_back(std::move(task));
  ::PostMessageW(task_window, kRunTask, 0, 0);
}

// Ids start at 1 and increase; each timer fires once, through task_window_proc.
void after(unsigned milliseconds, std::function<void()> task) {
  const UINT_PTR id = next_timer++;
  timers.emplace(id, std::move(task));
  ::SetTimer(task_window, id, milliseconds, nullptr);
}

// ready is checked on every call, including the one that reaches a limit of zero. For example,
// with a limit of 30: check, wait 20, check, wait 10, check, then then(false).
void wait_for(std::function<bool()> ready, unsigned limit_ms, std::function<void(bool)> then) {
  if (ready()) {
    then(true);
    return;
  }
  if (limit_ms == 0) {
    then(false);
    return;
  }
  const unsigned step = limit_ms < 20 ? limit_ms : 20;
  after(step, [ready = std::move(ready), limit_ms, step, then = std::move(then)]() mutable {
    wait_for(std::move(ready), limit_ms - step, std::move(then));
  });
}

HINSTANCE module_handle() { return stub_module; }
DWORD ui_thread() { return task_thread; }

}  // namespace stub
