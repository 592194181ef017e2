// What every part of the stand-in runtime shares: the record file, the objects' common head and
// reference counts, the tasks it posts to the host's message loop, and string helpers.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "com_declarations.hpp"

namespace stub {

// ---- Record file: one JSON object per line, appended and flushed at once ----------------------
std::string utf8(const wchar_t* text);  // null gives ""
std::wstring wide(std::string_view text);
std::string hex(HRESULT value);          // "0x80070005"

class Line {
 public:
  explicit Line(std::string_view event);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  Line& text(std::string_view name, std::string_view value);
  Line& text(std::string_view name, const wchar_t* value);  // null is recorded as JSON null
  Line& number(std::string_view name, long long value);
  Line& flag(std::string_view name, bool value);
  Line& hresult(std::string_view name, HRESULT value);
  Line& raw(std::string_view name, std::string_view json);  // value already JSON

 private:
  std::string json_;
};
inline Line record(std::string_view event) { return Line(event); }
std::string json_string(std::string_view text);

// A call the host made that the stub does not serve, or one made off the UI thread.
HRESULT unserved(const char* object, int slot);
bool on_ui_thread(const char* where);

// The step of the scenario that is running, so that calls the host makes during it say so.
extern std::string current_step;

// ---- Objects ------------------------------------------------------------------------------------
// The head of every object: its vtable pointer first, as COM lays it out.
struct Object {
  const void* lpVtbl;
  LONG refs;
  const char* kind;
  const IID* const* iids;  // the interfaces it answers besides IUnknown, null-terminated
  void (*destroy)(Object*);
};

template <class T>
T* self_of(void* self) {
  return static_cast<T*>(static_cast<Object*>(self));
}

HRESULT STDMETHODCALLTYPE object_query(void* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE object_add_ref(void* self);
ULONG STDMETHODCALLTYPE object_release(void* self);

void count_created(const char* kind);
void count_destroyed(const char* kind);
long live_objects();
std::string live_objects_json();

template <class T>
void destroy_object(Object* object) {
  count_destroyed(object->kind);
  delete static_cast<T*>(object);
}

// Makes a T with one reference; T derives from Object.
template <class T, class Vtbl>
T* make_object(const Vtbl* vtable, const char* kind, const IID* const* iids) {
  T* object = new T();
  object->lpVtbl = vtable;
  object->refs = 1;
  object->kind = kind;
  object->iids = iids;
  object->destroy = &destroy_object<T>;
  count_created(kind);
  return object;
}

template <class Vtbl>
const Vtbl* vtable_of(void* object) {
  return static_cast<Interface<Vtbl>*>(object)->lpVtbl;
}
inline void add_ref(void* object) {
  if (object != nullptr) vtable_of<UnknownVtbl>(object)->AddRef(object);
}
inline void release(void* object) {
  if (object != nullptr) vtable_of<UnknownVtbl>(object)->Release(object);
}

// ---- Strings the stub hands out: CoTaskMemAlloc'd, as the runtime does -------------------------
// Each one is watched through a malloc spy until the host frees it with CoTaskMemFree.
HRESULT give_string(const std::wstring& text, LPWSTR* out);
// Registers the spy (once); the module stays loaded from then on, since COM calls into it.
void watch_task_memory(HINSTANCE module);
// The strings handed out and never freed, as a JSON list of their starts.
std::string unfreed_strings_json();
// A string the host handed out, freed the way the runtime frees it.
std::wstring take_string(LPWSTR text);

// ---- The host's message loop ----------------------------------------------------------------------
// Runs on the thread that called the entry point; the hidden window is made on first use.
bool start_tasks(HINSTANCE module);
void post(std::function<void()> task);
void after(unsigned milliseconds, std::function<void()> task);
// Polls `ready` every 20 ms; runs `then` with true once it holds, with false after `limit_ms`.
void wait_for(std::function<bool()> ready, unsigned limit_ms, std::function<void(bool)> then);

HINSTANCE module_handle();
DWORD ui_thread();

}  // namespace stub
