// The runtime DLL's exports and the environment: the entry point checks the caller's apartment,
// reads the host's options the way the runtime would, and completes asynchronously.
#include <shlobj.h>

#include "runtime_objects.hpp"

namespace stub {

namespace {

HINSTANCE this_module = nullptr;

// The version is the name of the folder above EBWebView\x64\, where an installed runtime keeps it.
std::wstring version_of_this_runtime() {
  // Cuts the last three path components off this module's file name and returns the folder name
  // that is then last. For C:\R\V\EBWebView\x64\stub.dll the cuts leave C:\R\V, so the result is
  // V. A path with fewer than three separators returns an empty string, and so does a failed
  // GetModuleFileNameW, whose zero length gives empty text.
  wchar_t path[MAX_PATH * 2];
  const DWORD length = ::GetModuleFileNameW(this_module, path, MAX_PATH * 2);
  std::wstring text(path, length);
  for (int level = 0; level < 3; ++level) {
    const std::size_t cut = text.find_last_of(L'\\');
    if (cut == std::wstring::npos) return L"";
    text.resize(cut);
  }
  const std::size_t name = text.find_last_of(L'\\');
  return name == std::wstring::npos ? text : text.substr(name + 1);
}

// Turns the CoGetApartmentType result into a label for the log. The implicit MTA is checked before
// the switch because its type is also APTTYPE_MTA and would otherwise be reported as plain "mta".
std::string apartment_text(HRESULT status, APTTYPE type, APTTYPEQUALIFIER qualifier) {
  if (status == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(status)) return "unknown " + hex(status);
  if (type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return "implicit-mta";
  switch (type) {
    case APTTYPE_STA: return "sta";
    case APTTYPE_MAINSTA: return "main-sta";
    case APTTYPE_MTA: return "mta";
    case APTTYPE_NA: return "neutral";
    default: return "other";
  }
}

// Returns nullptr when QueryInterface fails. On success the caller holds a reference from the
// QueryInterface call and must release it.
template <class Vtbl>
Interface<Vtbl>* query(void* object, const IID& iid) {
  void* found = nullptr;
  if (FAILED(vtable_of<UnknownVtbl>(object)->QueryInterface(object, iid, &found))) return nullptr;
  return static_cast<Interface<Vtbl>*>(found);
}

// Builds a JSON value: an error object holding the hex status when the getter failed, the literal
// null for a null string, otherwise the string quoted as UTF-8. The string goes through
// take_string, so it must not be used again after this call.
std::string string_property(HRESULT status, LPWSTR value) {
  if (FAILED(status)) return "{\"error\":" + json_string(hex(status)) + "}";
  if (value == nullptr) return "null";
  return json_string(utf8(take_string(value).c_str()));
}

// Used for BOOL and int getters alike; the value is written as a decimal number, so TRUE gives 1
// and a release-channel mask keeps its integer value.
std::string bool_property(HRESULT status, int value) {
  if (FAILED(status)) return "{\"error\":" + json_string(hex(status)) + "}";
  return std::to_string(value);
}

// Reads every custom scheme registration into one JSON array. Each registration is released after
// it is read, and the array holding them is freed with CoTaskMemFree.
void record_scheme_registrations(Interface<Options4Vtbl>* options) {
  UINT32 count = 0;
  void** registrations = nullptr;
  const HRESULT status = options->lpVtbl->GetCustomSchemeRegistrations(options, &count, &registrations);
  std::string list = "[";
  // The loop does not run if the call failed or returned no array, so a failure is recorded as its
  // status with an empty list.
  for (UINT32 index = 0; SUCCEEDED(status) && registrations != nullptr && index < count; ++index) {
    auto* registration = static_cast<Interface<CustomSchemeRegistrationVtbl>*>(registrations[index]);
    LPWSTR name = nullptr;
    const HRESULT name_status = registration->lpVtbl->get_SchemeName(registration, &name);
    BOOL secure = FALSE;
    const HRESULT secure_status = registration->lpVtbl->get_TreatAsSecure(registration, &secure);
    BOOL authority = FALSE;
    const HRESULT authority_status = registration->lpVtbl->get_HasAuthorityComponent(registration, &authority);
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    std::string origin_list = "[";
    // The origin strings each pass through take_string, and the array itself is freed here only
    // when it was returned.
    if (SUCCEEDED(registration->lpVtbl->GetAllowedOrigins(registration, &origin_count, &origins)) &&
        origins != nullptr) {
      for (UINT32 each = 0; each < origin_count; ++each) {
        if (each > 0) origin_list += ",";
        origin_list += json_string(utf8(take_string(origins[each]).c_str()));
      }
      ::CoTaskMemFree(origins);
    }
    origin_list += "]";
    // Commas go before every entry after the first, so two registrations give [{...},{...}].
    if (index > 0) list += ",";
    list += "{\"name\":" + string_property(name_status, name) + ",\"treat_as_secure\":" +
            bool_property(secure_status, secure) + ",\"has_authority\":" + bool_property(authority_status, authority) +
            ",\"allowed_origins\":" + origin_list + "}";
    release(registration);
  }
  if (registrations != nullptr) ::CoTaskMemFree(registrations);
  record("option_schemes").hresult("status", status).raw("registrations", list + "]");
}

// Every getter the runtime reads from the host's options, each string freed as it frees them.
void record_options(void* options) {
  // A host that passes no options gets a record with given=false and nothing else.
  if (options == nullptr) {
    record("options").flag("given", false);
    return;
  }
  // Without the base options interface none of the later interfaces are queried, even if the
  // object would answer them.
  Interface<OptionsVtbl>* first = query<OptionsVtbl>(options, kIidOptions);
  if (first == nullptr) {
    record("options").flag("given", true).flag("has_options_interface", false);
    return;
  }
  LPWSTR arguments = nullptr;
  const HRESULT arguments_status = first->lpVtbl->get_AdditionalBrowserArguments(first, &arguments);
  LPWSTR language = nullptr;
  const HRESULT language_status = first->lpVtbl->get_Language(first, &language);
  LPWSTR target = nullptr;
  const HRESULT target_status = first->lpVtbl->get_TargetCompatibleBrowserVersion(first, &target);
  BOOL single_sign_on = FALSE;
  const HRESULT sso_status = first->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(first, &single_sign_on);
  record("options")
      .flag("given", true)
      .flag("has_options_interface", true)
      .raw("additional_browser_arguments", string_property(arguments_status, arguments))
      .raw("language", string_property(language_status, language))
      .raw("target_compatible_browser_version", string_property(target_status, target))
      .raw("allow_single_sign_on", bool_property(sso_status, single_sign_on));
  // Each later query takes its own reference, so the base interface can be released here.
  release(first);

  // The table lists the option interfaces read through the one shared OptionsOnePropertyVtbl
  // layout, each through its single get_Property getter.
  struct OneProperty {
    const IID* iid;
    const char* name;
  };
  static constexpr OneProperty kOneProperty[] = {{&kIidOptions2, "exclusive_user_data_folder_access"},
                                                 {&kIidOptions3, "custom_crash_reporting"},
                                                 {&kIidOptions5, "tracking_prevention"},
                                                 {&kIidOptions6, "browser_extensions"},
                                                 {&kIidOptions8, "scroll_bar_style"}};
  for (const OneProperty& each : kOneProperty) {
    Interface<OptionsOnePropertyVtbl>* options_n = query<OptionsOnePropertyVtbl>(options, *each.iid);
    // An interface the host's object does not implement leaves no record at all, which tells it
    // apart from a getter that failed.
    if (options_n == nullptr) continue;
    int value = 0;
    const HRESULT status = options_n->lpVtbl->get_Property(options_n, &value);
    record("option").text("name", each.name).raw("value", bool_property(status, value));
    release(options_n);
  }
  // Options7 has two getters, and each is logged as its own option record.
  if (Interface<Options7Vtbl>* options7 = query<Options7Vtbl>(options, kIidOptions7)) {
    int kind = 0;
    const HRESULT kind_status = options7->lpVtbl->get_ChannelSearchKind(options7, &kind);
    int channels = 0;
    const HRESULT channels_status = options7->lpVtbl->get_ReleaseChannels(options7, &channels);
    record("option").text("name", "channel_search_kind").raw("value", bool_property(kind_status, kind));
    record("option").text("name", "release_channels").raw("value", bool_property(channels_status, channels));
    release(options7);
  }
  if (Interface<Options4Vtbl>* options4 = query<Options4Vtbl>(options, kIidOptions4)) {
    record_scheme_registrations(options4);
    release(options4);
  }
}

void record_known_folders() {
  PWSTR local = nullptr;
  // The folder is recorded only on success. CoTaskMemFree accepts null, so freeing unconditionally
  // is fine when the call fails.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    record("known_folder").text("local_app_data", local);
  }
  ::CoTaskMemFree(local);
}

// ---- ICoreWebView2Environment ----------------------------------------------------------------------
const IID* const kEnvironmentIids[] = {&kIidEnvironment, nullptr};

// The call is always recorded before any argument is checked, so a null handler still shows up in
// the log. Every later outcome returns S_OK and reports through the handler in a posted task. The
// handler is AddRef'd before posting and released inside the task after Invoke.
HRESULT STDMETHODCALLTYPE create_controller(void* self, HWND parent, void* handler) {
  on_ui_thread("CreateCoreWebView2Controller");
  record("create_controller")
      .number("parent", static_cast<long long>(reinterpret_cast<INT_PTR>(parent)))
      .flag("parent_is_window", ::IsWindow(parent) != FALSE)
      .flag("parent_is_top_level", ::GetAncestor(parent, GA_ROOT) == parent);
  if (handler == nullptr) return E_POINTER;
  auto* environment = self_of<Environment>(self);
  add_ref(handler);
  // An invalid parent does not fail the call. It completes later with
  // HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE) and a null controller.
  if (!::IsWindow(parent)) {
    post([handler] {
      vtable_of<ControllerCompletedHandlerVtbl>(handler)->Invoke(handler, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE),
                                                                  nullptr);
      release(handler);
    });
    return S_OK;
  }
  if (scenario() == Scenario::ControllerFails) {
    post([handler] {
      record("controller_completion").hresult("error_code", kControllerFailure);
      vtable_of<ControllerCompletedHandlerVtbl>(handler)->Invoke(handler, kControllerFailure, nullptr);
      release(handler);
    });
    return S_OK;
  }
  // The real runtime puts its child window into the parent before this call returns.
  Controller* controller = make_controller(environment, parent);
  post([handler, controller] {
    record("controller_completion").hresult("error_code", S_OK);
    vtable_of<ControllerCompletedHandlerVtbl>(handler)->Invoke(handler, S_OK, controller);
    // The task drops the creation reference right after Invoke, so a handler that keeps the
    // controller must AddRef it.
    release(controller);
    release(handler);
  });
  return S_OK;
}

// The environment itself is not used. The response object is built straight from the arguments and
// handed back through the out parameter.
HRESULT STDMETHODCALLTYPE create_response(void*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                          void** response) {
  on_ui_thread("CreateWebResourceResponse");
  if (response == nullptr) return E_POINTER;
  *response = make_response(content, status, reason, headers);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE browser_version(void* self, LPWSTR* out) {
  return give_string(self_of<Environment>(self)->version, out);
}

// Every registration receives token value 1, and the handler is not stored or AddRef'd.
HRESULT STDMETHODCALLTYPE add_version_handler(void*, void* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  // Never raised: the runtime does not change under a test.
  token->value = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE remove_version_handler(void*, EventRegistrationToken) { return S_OK; }

// All environment objects share this one table.
constexpr EnvironmentVtbl kEnvironmentVtbl = {
    .QueryInterface = object_query,
    .AddRef = object_add_ref,
    .Release = object_release,
    .CreateCoreWebView2Controller = create_controller,
    .CreateWebResourceResponse = create_response,
    .get_BrowserVersionString = browser_version,
    .add_NewBrowserVersionAvailable = add_version_handler,
    .remove_NewBrowserVersionAvailable = remove_version_handler,
};

}  // namespace

// The returned object carries the creation reference, which the caller must release.
Environment* make_environment(std::wstring version) {
  Environment* environment = make_object<Environment>(&kEnvironmentVtbl, "environment", kEnvironmentIids);
  environment->version = std::move(version);
  return environment;
}

}  // namespace stub

using namespace stub;

extern "C" {

// The checks run in a fixed order. The apartment and the arguments are logged first. A thread
// without COM, or one in the implicit MTA, gets CO_E_NOTINITIALIZED, and an explicit MTA gets
// RPC_E_CHANGED_MODE. Only then is a null handler rejected with E_POINTER, which writes no
// entry_result. The options are read while the call is still running.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int runtime_type, PCWSTR user_data_folder, IUnknown* options, void* handler) {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT apartment = ::CoGetApartmentType(&type, &qualifier);
  record("entry")
      .flag("first_argument", first)
      .number("runtime_type", runtime_type)
      .text("user_data_folder", user_data_folder)
      .text("apartment", apartment_text(apartment, type, qualifier))
      .flag("handler_given", handler != nullptr)
      .number("thread", static_cast<long long>(::GetCurrentThreadId()));
  record_known_folders();
  // Both cases mean the thread never initialized COM itself. The implicit MTA arises when another
  // thread of the process created the MTA.
  if (apartment == CO_E_NOTINITIALIZED ||
      (SUCCEEDED(apartment) && type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA)) {
    record("entry_result").hresult("status", CO_E_NOTINITIALIZED);
    return CO_E_NOTINITIALIZED;
  }
  // Reached only for a thread that joined the MTA itself, since the implicit case returned above.
  if (SUCCEEDED(apartment) && type == APTTYPE_MTA) {
    record("entry_result").hresult("status", RPC_E_CHANGED_MODE);
    return RPC_E_CHANGED_MODE;
  }
  if (handler == nullptr) return E_POINTER;
  // Runs before the options are read and before any failure scenario can return.
  watch_task_memory(this_module);
  record_options(options);
  if (scenario() == Scenario::EntryFails) {
    record("entry_result").hresult("status", kEntryFailure);
    return kEntryFailure;
  }
  // If tasks cannot start, the handler has not yet been AddRef'd, so returning here takes no
  // reference that would need releasing.
  if (!start_tasks(this_module)) {
    record("entry_result").hresult("status", E_FAIL);
    return E_FAIL;
  }
  add_ref(handler);
  const bool fails = scenario() == Scenario::EnvironmentFails;
  // In the EnvironmentFails scenario no environment is built, and the handler later receives
  // kEnvironmentFailure with a null environment.
  Environment* environment = fails ? nullptr : make_environment(version_of_this_runtime());
  post([handler, environment, fails] {
    const HRESULT code = fails ? kEnvironmentFailure : S_OK;
    record("environment_completion").hresult("error_code", code);
    vtable_of<EnvironmentCompletedHandlerVtbl>(handler)->Invoke(handler, code, environment);
    release(environment);
    release(handler);
  });
  // This record is written before the posted task runs, so entry_result always precedes
  // environment_completion in the log.
  record("entry_result").hresult("status", S_OK);
  return S_OK;
}

// Returns S_FALSE while any object counted by live_objects is still alive.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return live_objects() == 0 ? S_OK : S_FALSE; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Kept for the module path and for the task and memory helpers, which need this DLL's handle.
    this_module = module;
    ::DisableThreadLibraryCalls(module);
    // The scenario name comes from an environment variable read into a 64-character buffer. An
    // unset variable returns 0 and gives an empty name. A value too long for the buffer makes
    // GetEnvironmentVariableW return the size it needs, for example 71 for 70 characters, and also
    // gives an empty name.
    record("loaded").text("scenario", [] {
      wchar_t name[64];
      const DWORD length = ::GetEnvironmentVariableW(L"VESTRAL_STUB_SCENARIO", name, 64);
      return length > 0 && length < 64 ? utf8(name) : std::string();
    }());
  } else if (reason == DLL_PROCESS_DETACH) {
    // At process exit (reserved set) or FreeLibrary: whatever is still alive was never released.
    current_step.clear();
    // A non-null reserved argument means the process is ending rather than the DLL being freed.
    record("unloaded")
        .flag("process_ending", reserved != nullptr)
        .raw("live_objects", live_objects_json())
        .raw("strings_not_freed", unfreed_strings_json());
  }
  return TRUE;
}

}  // extern "C"
