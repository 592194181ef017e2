// The recording null backend: every function of the backend seam, without a toolkit.
#include "tests/shell/null_backend.hpp"

namespace vestral {

namespace null_backend {

// Each call returns the same function-local static Recorder, built on first use, so the backend
// functions below and the tests share one record for the whole process.
Recorder& recorder() {
  static Recorder instance;
  return instance;
}

// Assigning a fresh Recorder clears every list and result, and sets on_drive back to its default
// of running only the loop's first turn. A default-built std::expected<void, E> holds a value, so
// both open_result and create_result go back to success.
void reset() { recorder() = Recorder{}; }

}  // namespace null_backend

namespace backend {

// A static constexpr value is returned by reference, so every caller sees the same facts for the
// whole run.
const BackendFacts& facts() {
  // As the Linux web view: the schemes under their own names only.
  static constexpr BackendFacts kFacts{.app_address = "vestral://localhost", .schemes_on_localhost = false,
                                       .bridge_roads = kWebKitRoads};
  return kFacts;
}

// Records the call and the options it was given, then answers with whatever the test stored in
// open_result, which is success after a reset.
std::expected<void, ShellError> open_event_loop(ShellCore&, const LoopOptions& options) {
  null_backend::recorder().calls.emplace_back("open_event_loop");
  null_backend::recorder().loop_options = options;
  return null_backend::recorder().open_result;
}

// request.spec is dereferenced without a check, so a request must carry a spec. Each call adds one
// line to calls and one RecordedWindow, even when create_result is set to fail.
std::expected<void, std::string> create_window(ShellCore&, const WindowRequest& request) {
  auto& record = null_backend::recorder();
  record.calls.push_back("create_window " + request.spec->label);
  record.windows.push_back(null_backend::RecordedWindow{request.spec->label, request.start_address,
                                                        request.icon != nullptr, request.page_scripts,
                                                        request.data_directory});
  return record.create_result;
}

// The script is moved into the record and paired with its web view's label.
void evaluate_script(std::string_view webview_label, std::string script) {
  null_backend::recorder().calls.push_back("evaluate_script " + std::string(webview_label));
  null_backend::recorder().scripts.emplace_back(std::string(webview_label), std::move(script));
}

void show_error_dialog(std::string_view title, std::string_view text) {
  null_backend::recorder().calls.push_back("show_error_dialog " + std::string(title) + ": " + std::string(text));
}

// Never returns normally: it runs on_drive only when one is set, then throws LoopLeft so that
// run() unwinds back to the test. An exception thrown inside on_drive escapes first, and LoopLeft
// is then not thrown.
void drive_event_loop(ShellCore& core) {
  null_backend::recorder().calls.emplace_back("drive_event_loop");
  if (null_backend::recorder().on_drive) null_backend::recorder().on_drive(core);
  throw null_backend::LoopLeft{};
}

// Each call adds its own line to calls, while exit_status keeps only the last status it was given.
void request_exit(int status) {
  null_backend::recorder().calls.push_back("request_exit " + std::to_string(status));
  null_backend::recorder().exit_status = status;
}

}  // namespace backend

}  // namespace vestral
