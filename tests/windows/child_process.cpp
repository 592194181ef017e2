// CreateProcessW with both output streams on pipes, each drained on a thread of its own so
// that neither can fill up and stall the child.
#include "tests/windows/child_process.hpp"

#include <windows.h>

#include <thread>

namespace vestral::windows_tests {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call, with no buffer, returns the length in
// wide characters, and the second fills a string of exactly that size. Empty text gives length 0
// and an empty string.
std::wstring widen(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring quoted(const std::string& argument) {
  std::wstring out = L"\"";
  out += widen(argument);
  out += L"\"";
  return out;
}

// Builds a block for CREATE_UNICODE_ENVIRONMENT: each NAME=VALUE ends with its own null character,
// and the whole block ends with one more. The inherited block is walked entry by entry until the
// empty entry that ends it.
std::wstring environment_block(const std::vector<std::string>& extra) {
  std::wstring block;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (text.starts_with(L"VESTRAL_BACKTRACE=")) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(inherited);
  for (const std::string& entry : extra) {
    block += widen(entry);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Reads until ReadFile fails or returns zero bytes. That happens once every write handle of the
// pipe is closed, so the loop ends when the child has ended. The read handle is closed afterwards.
void drain(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got != 0) into.append(buffer, got);
  ::CloseHandle(pipe);
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extra_environment) {
  // The pipes are created inheritable so the child receives the write ends. The read ends then
  // lose inheritance, so only this process holds them.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  ::CreatePipe(&out_read, &out_write, &inheritable, 0);
  ::CreatePipe(&err_read, &err_write, &inheritable, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard input is passed through from this process unchanged.
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;

  std::wstring command = quoted(program);
  for (const std::string& argument : arguments) command += L" " + quoted(argument);
  std::wstring environment = environment_block(extra_environment);
  PROCESS_INFORMATION process{};
  ChildRun run;
  // Handle inheritance is on so the child gets the write ends. Closing this process's copies right
  // afterwards leaves the child as the only writer, so the drains see end of file when it ends.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), nullptr, &startup, &process);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    // 0xffffffff in exit_code marks a child that never started; err carries the GetLastError code.
    run.exit_code = 0xffffffff;
    run.err = "CreateProcessW failed: " + std::to_string(::GetLastError());
    return run;
  }
  // Both pipes are drained at once: a child blocked on a full pipe that nobody reads would never
  // end. Each string is written only by its own thread until the joins below.
  std::thread out_reader(drain, out_read, std::ref(run.out));
  std::thread err_reader(drain, err_read, std::ref(run.err));
  // Bounded, so that a child that hangs fails its test with a reason instead of stalling the
  // run; generous, for a busy machine where Wine starts processes slowly.
  const bool ended = ::WaitForSingleObject(process.hProcess, kChildLimitSeconds * 1000) == WAIT_OBJECT_0;
  // After TerminateProcess, the wait gives the child up to 30 s to end, so that GetExitCodeProcess
  // then reads kChildTimedOut.
  if (!ended) {
    ::TerminateProcess(process.hProcess, kChildTimedOut);
    ::WaitForSingleObject(process.hProcess, 30 * 1000);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  run.exit_code = code;
  // The readers are joined before run.err is appended to below, because until then err belongs to
  // its reader thread.
  out_reader.join();
  err_reader.join();
  if (!ended) run.err += "\nrun_child: still running after " + std::to_string(kChildLimitSeconds) + " s, ended\n";
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return run;
}

// Returns the folder of the running executable, keeping the separator: find_last_of plus one, so
// C:\t\tests.exe gives C:\t\. Each UTF-16 unit is narrowed by a plain cast, so the result matches
// the path only where the path is ASCII.
std::string own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring_view wide(path, length);
  wide = wide.substr(0, wide.find_last_of(L"\\/") + 1);
  std::string out;
  for (wchar_t c : wide) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace vestral::windows_tests
