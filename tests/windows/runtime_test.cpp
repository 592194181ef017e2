// The runtime's Windows half: system errors with the system's own texts, threads with their
// names, ids, stack reservations and guarantees, the random source, and whole processes of
// the runtime's scenario program (tests/runtime/scenarios.cpp) for the reports and the ways a
// process ends, on a pipe and on a console.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "runtime/io_error.hpp"
#include "runtime/random.hpp"
#include "runtime/thread.hpp"
#include "tests/windows/child_process.hpp"

namespace {

using vestral::IoError;
using vestral::windows_tests::ChildRun;
using vestral::windows_tests::own_folder;
using vestral::windows_tests::run_child;

// Compared byte for byte, unlike the Linux test's pattern for the note.
constexpr std::string_view kNote =
    "note: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n";
// The file name the tests expect in every report header of the scenario program.
constexpr std::string_view kScenarioFile = "tests/runtime/scenarios.cpp";
constexpr DWORD kFailFastStatus = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN
// The exit status the system gives a process it ends for stack overflow (STATUS_STACK_OVERFLOW).
constexpr DWORD kStackOverflowStatus = 0xC00000FD;

// Windows itself has no wine_get_version export in ntdll, so finding one means the tests run under
// Wine.
bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The system's text for a code, trimmed, straight from FormatMessageW.
std::string system_text(DWORD code) {
  wchar_t wide[512];
  // Language 0 lets the system choose its default language, and FORMAT_MESSAGE_IGNORE_INSERTS
  // leaves %1-style placeholders as they are.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                                  512, nullptr);
  // Strips trailing spaces and the characters \t through \r. For example, "The system cannot find
  // the file specified.\r\n" loses its \r\n.
  while (length > 0 && (wide[length - 1] == L' ' || (wide[length - 1] >= L'\t' && wide[length - 1] <= L'\r'))) {
    --length;
  }
  char narrow[1024];
  const int written =
      ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), narrow, sizeof narrow, nullptr, nullptr);
  // A failed or empty conversion gives 0 and so an empty string.
  return std::string(narrow, static_cast<std::size_t>(written > 0 ? written : 0));
}

// For each code, checks the kind name and both texts built around the system's own message. Debug
// text looks like Os { code: 2, kind: NotFound, message: "..." }, and display text looks like "...
// (os error 2)".
TEST(IoError, KindsAndTheSystemsTexts) {
  struct Case {
    DWORD code;
    std::string_view kind;
  };
  constexpr Case kCases[] = {
      {ERROR_FILE_NOT_FOUND, "NotFound"},     {ERROR_ACCESS_DENIED, "PermissionDenied"},
      {ERROR_NOT_ENOUGH_MEMORY, "OutOfMemory"}, {ERROR_INVALID_PARAMETER, "InvalidInput"},
      {ERROR_ALREADY_EXISTS, "AlreadyExists"}, {ERROR_BROKEN_PIPE, "BrokenPipe"},
      {ERROR_DIR_NOT_EMPTY, "DirectoryNotEmpty"}, {ERROR_INVALID_FUNCTION, "Uncategorized"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    const IoError error{static_cast<int>(c.code)};
    const std::string text = system_text(c.code);
    // Makes sure the expected texts really contain a system message rather than an empty one.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(error.kind_name(), c.kind);
    EXPECT_EQ(error.debug_text(), "Os { code: " + std::to_string(c.code) + ", kind: " + std::string(c.kind) +
                                      ", message: \"" + text + "\" }");
    EXPECT_EQ(error.display_text(), text + " (os error " + std::to_string(c.code) + ")");
  }
}

// Codes from waits, sockets, the disk and unsupported calls also map to kinds; only kind_name is
// checked here.
TEST(IoError, KindsOfCodesBeyondTheFileSystem) {
  struct Case {
    DWORD code;
    std::string_view kind;
  };
  constexpr Case kCases[] = {
      {WAIT_TIMEOUT, "TimedOut"},          {ERROR_TIMEOUT, "TimedOut"},
      {WSAEWOULDBLOCK, "WouldBlock"},      {WSAECONNREFUSED, "ConnectionRefused"},
      {ERROR_DISK_FULL, "StorageFull"},    {ERROR_CALL_NOT_IMPLEMENTED, "Unsupported"},
      {ERROR_FILENAME_EXCED_RANGE, "InvalidFilename"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IoError{static_cast<int>(c.code)}.kind_name(), c.kind) << c.code;
  }
}

TEST(IoError, CodeWithoutATextSaysSo) {
  // 0x3fffffff is 1073741823 in decimal. With no system text for it, display_text reports the
  // FormatMessageW failure instead.
  const IoError error{0x3fffffff};
  EXPECT_EQ(error.kind_name(), "Uncategorized");
  EXPECT_TRUE(error.display_text().starts_with("OS Error 1073741823 (FormatMessageW() returned error "))
      << error.display_text();
}

TEST(IoError, LastOsErrorTakesGetLastError) {
  ::SetLastError(ERROR_PATH_NOT_FOUND);
  // last_os_error must run straight after SetLastError, before any other call can overwrite the
  // thread's last error.
  EXPECT_EQ(IoError::last_os_error().code, ERROR_PATH_NOT_FOUND);
}

TEST(Random, FillsLargeBuffersCompletelyAndDiffers) {
  // 1 MiB each: two fills are expected to differ, and a working source gives equal buffers with
  // negligible chance.
  std::vector<std::uint8_t> first(1 << 20, 0);
  std::vector<std::uint8_t> second(1 << 20, 0);
  vestral::fill_random(first);
  vestral::fill_random(second);
  EXPECT_NE(first, second);
  // Every 4 KiB stretch got bytes: none is left all zero.
  for (std::size_t at = 0; at < first.size(); at += 4096) {
    bool any = false;
    // A 4096-byte stretch of all zeros from a working source has a chance of 256^-4096.
    for (std::size_t i = at; i < at + 4096; ++i) any = any || first[i] != 0;
    ASSERT_TRUE(any) << at;
  }
}

// What the started thread recorded about itself; the test reads it only after the join, which
// makes the writes visible.
struct Seen {
  std::string name;
  std::uint64_t id = 0;
  DWORD system_id = 0;
  // The span between the thread's stack limits, which is its whole reserved stack.
  ULONG_PTR reserved = 0;
  ULONG guarantee = 0;
  std::wstring description;
};

TEST(Threads, StartedThreadHasItsNameIdReservationGuaranteeAndDescription) {
  Seen seen;
  // The body runs on the new thread and captures seen by reference, so seen must outlive the join
  // below.
  auto thread = vestral::start_native_thread({"app context creation", std::size_t{8} << 20}, [&seen] {
    seen.name = vestral::current_thread_name();
    seen.id = vestral::current_thread_id();
    seen.system_id = ::GetCurrentThreadId();
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    // Expected to equal the requested 8 << 20, which is 8388608 bytes.
    seen.reserved = high - low;
    ::SetThreadStackGuarantee(&seen.guarantee);  // 0 in: asks for the current value
    using Getter = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto getter = reinterpret_cast<Getter>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (getter != nullptr && SUCCEEDED(getter(::GetCurrentThread(), &description)) && description != nullptr) {
      seen.description = description;
      ::LocalFree(description);
    }
  });
  ASSERT_TRUE(thread.has_value());
  ASSERT_TRUE(vestral::join_native_thread(*thread).has_value());
  EXPECT_EQ(seen.name, "app context creation");
  // On this platform the runtime's thread id is the system's own, and it differs from the id of
  // the test's thread.
  EXPECT_EQ(seen.id, seen.system_id);
  EXPECT_NE(seen.system_id, ::GetCurrentThreadId());
  EXPECT_EQ(seen.reserved, std::size_t{8} << 20);
  // 20480 is the same guarantee StartUp expects on the first thread.
  EXPECT_EQ(seen.guarantee, 20480u);
  EXPECT_EQ(seen.description, L"app context creation");
}

TEST(Threads, JoinOnlyOnceAndForeignThreadsAreUnnamed) {
  std::string name;
  // std::nullopt leaves the stack size to the system. A second join on the same handle fails with
  // ERROR_INVALID_HANDLE.
  auto thread = vestral::start_native_thread({"worker", std::nullopt}, [] {});
  ASSERT_TRUE(thread.has_value());
  EXPECT_TRUE(vestral::join_native_thread(*thread).has_value());
  const auto again = vestral::join_native_thread(*thread);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ERROR_INVALID_HANDLE);

  // A thread the runtime did not start. The lambda captures nothing, so it converts to a thread
  // function, and it writes the name through its argument.
  HANDLE foreign = ::CreateThread(
      nullptr, 0,
      [](void* out) -> DWORD {
        *static_cast<std::string*>(out) = vestral::current_thread_name();
        return 0;
      },
      &name, 0, nullptr);
  ::WaitForSingleObject(foreign, INFINITE);
  ::CloseHandle(foreign);
  EXPECT_EQ(name, "<unnamed>");
}

TEST(Threads, RefusedReservationGivesTheSystemErrorAndNeverRunsTheBody) {
  bool ran = false;
  // More address space than the process has.
  auto thread = vestral::start_native_thread({"huge", std::size_t{1} << 47}, [&ran] { ran = true; });
  ASSERT_FALSE(thread.has_value());
  const IoError error = thread.error();
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(error.debug_text(), "Os { code: " + std::to_string(error.code) + ", kind: " +
                                    std::string(error.kind_name()) + ", message: \"" +
                                    system_text(static_cast<DWORD>(error.code)) + "\" }");
  ::Sleep(50);
  EXPECT_FALSE(ran);
}

// --- whole processes ---------------------------------------------------------------------

struct Scenario {
  ChildRun run;
  // Line numbers from the "line N" lines, in the order they were printed.
  std::vector<int> lines;
  // Thread name to id as text; if a name appears twice, the last id is kept.
  std::map<std::string, std::string> tids;
};

// Runs windows_runtime_scenarios.exe from the test's own folder with the scenario name as its only
// argument, then parses standard output.
Scenario scenario(const std::string& name, const std::vector<std::string>& environment = {}) {
  Scenario result{run_child(own_folder() + "windows_runtime_scenarios.exe", {name}, environment), {}, {}};
  std::istringstream out(result.run.out);
  std::string line;
  while (std::getline(out, line)) {
    if (line.starts_with("line ")) result.lines.push_back(std::stoi(line.substr(5)));
    if (line.starts_with("tid ")) {
      // Names may contain spaces, so the id is whatever follows the last space. For example, "tid
      // app context creation 4120" gives the name "app context creation" and the id "4120".
      const std::size_t space = line.rfind(' ');
      result.tids[line.substr(4, space - 4)] = line.substr(space + 1);
    }
  }
  return result;
}

// Stops after the line number and its colon, leaving the column to each test. For example,
// header("main", "4120", 37) gives "\nthread 'main' (4120) stopped on a fatal error at
// tests/runtime/scenarios.cpp:37:".
std::string header(const std::string& name, const std::string& id, int line) {
  return "\nthread '" + name + "' (" + id + ") stopped on a fatal error at " + std::string(kScenarioFile) + ":" +
         std::to_string(line) + ":";
}

TEST(FatalReport, HeaderNamesMainWithGetCurrentThreadIdAndTheSystemErrorFollows) {
  const Scenario s = scenario("header");
  EXPECT_EQ(s.run.exit_code, 101u);
  ASSERT_EQ(s.lines.size(), 1u);
  ASSERT_TRUE(s.tids.contains("main"));
  const std::string start = header("main", s.tids.at("main"), s.lines[0]);
  ASSERT_TRUE(s.run.err.starts_with(start)) << s.run.err;
  const std::regex rest("[0-9]+:\nheader check: Os \\{ code: 2, kind: NotFound, message: \"([^\"]+)\" \\}\n");
  std::smatch found;
  const std::string tail = s.run.err.substr(start.size());
  // match_continuous anchors the pattern at the start of the tail, which is the column. The suffix
  // after the match must then be exactly the note.
  ASSERT_TRUE(std::regex_search(tail, found, rest, std::regex_constants::match_continuous)) << s.run.err;
  EXPECT_EQ(found[1].str(), system_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(found.suffix().str(), kNote);
}

TEST(FatalReport, FailedContextThreadReportsUnderItsNameThenTheFixedLine) {
  const Scenario s = scenario("thread_report");
  EXPECT_EQ(s.run.exit_code, 101u);
  ASSERT_EQ(s.lines.size(), 1u);
  ASSERT_TRUE(s.tids.contains("app context creation"));
  const std::string start = header("app context creation", s.tids.at("app context creation"), s.lines[0]);
  ASSERT_TRUE(s.run.err.starts_with(start)) << s.run.err;
  // The note and the fixed line must close standard error in this order, after the thread's own
  // message.
  EXPECT_TRUE(s.run.err.ends_with(":\ncontext failed\n" + std::string(kNote) +
                                  "the generated application context failed during creation\n"))
      << s.run.err;
}

TEST(FatalReport, ThreadNotStartedByTheRuntimeIsUnnamed) {
  const Scenario s = scenario("unnamed_thread");
  // The scenario catches the stop on its foreign thread, so the process still ends with 0.
  EXPECT_EQ(s.run.exit_code, 0u);
  ASSERT_TRUE(s.tids.contains("<unnamed>"));
  // lines.at(0) throws when no line was printed, which fails the test instead of reading out of
  // range.
  EXPECT_TRUE(s.run.err.starts_with(header("<unnamed>", s.tids.at("<unnamed>"), s.lines.at(0)))) << s.run.err;
}

TEST(FatalReport, BacktraceSwitchReplacesTheNote) {
  // run_child drops any inherited VESTRAL_BACKTRACE, so this entry alone sets it. The backtrace
  // then replaces the note, with frames shown as module+offset.
  const Scenario s = scenario("header", {"VESTRAL_BACKTRACE=full"});
  EXPECT_EQ(s.run.exit_code, 101u);
  EXPECT_EQ(s.run.err.find("note: run with"), std::string::npos) << s.run.err;
  EXPECT_NE(s.run.err.find("stack backtrace:\n"), std::string::npos) << s.run.err;
  EXPECT_NE(s.run.err.find("windows_runtime_scenarios.exe+0x"), std::string::npos) << s.run.err;
}

// For example, alloc_line(64) gives "memory allocation of 64 bytes failed\n".
std::string alloc_line(std::size_t size) { return "memory allocation of " + std::to_string(size) + " bytes failed\n"; }

// Every kind of allocation failure ends through fail-fast, not with 101. Standard error must then
// be exactly the allocation line and the note, and standard output empty.
TEST(ProcessEnd, AllocationFailureStopsThroughFailFastWithoutStatus101) {
  constexpr std::size_t kSize = std::size_t{1} << 50;
  struct Case {
    const char* scenario;
    std::size_t size;
  };
  // "refusing_all" fails every allocation after the first failure too, which a stop that
  // allocated would run into.
  for (const Case c : {Case{"alloc_failure", kSize}, Case{"alloc_failure_in_container", kSize},
                       Case{"alloc_failure_on_thread", kSize}, Case{"alloc_failure_refusing_all", 64}}) {
    SCOPED_TRACE(c.scenario);
    const Scenario s = scenario(c.scenario);
    EXPECT_EQ(s.run.exit_code, kFailFastStatus);
    EXPECT_EQ(s.run.err, alloc_line(c.size) + std::string(kNote));
    EXPECT_EQ(s.run.out, "");
  }
}

TEST(ProcessEnd, UnrepresentableSizesAreCapacityOverflow) {
  for (const char* name : {"vector_too_long", "string_too_long", "array_too_long"}) {
    SCOPED_TRACE(name);
    const Scenario s = scenario(name);
    EXPECT_EQ(s.run.exit_code, 101u);
    // The ":\n" ends the header after its column, so the report must be the header, this line and
    // the note.
    EXPECT_TRUE(s.run.err.ends_with(":\ncapacity overflow\n" + std::string(kNote))) << s.run.err;
  }
}

TEST(ProcessEnd, EndProcessGivesTheStatus) {
  // The scenario writes one bare line and ends with status 3; nothing else may reach standard
  // error.
  const Scenario s = scenario("error_line");
  EXPECT_EQ(s.run.exit_code, 3u);
  EXPECT_EQ(s.run.err, "a line of its own\n");
}

TEST(ProcessEnd, StackOverflowNamesTheThreadThenTheSystemEndsIt) {
  struct Case {
    const char* scenario;
    const char* thread;
  };
  for (const Case c : {Case{"stack_overflow_main", "main"}, Case{"stack_overflow_thread", "deep recursion"}}) {
    SCOPED_TRACE(c.scenario);
    const Scenario s = scenario(c.scenario);
    // Wine ends such a process from outside its Windows side and reports 0 for it.
    if (!under_wine()) {
      EXPECT_EQ(s.run.exit_code, kStackOverflowStatus);
    }
    ASSERT_TRUE(s.tids.contains(c.thread));
    // Standard error must hold only this line, written before the system ends the process.
    EXPECT_EQ(s.run.err, "\nthread '" + std::string(c.thread) + "' (" + s.tids.at(c.thread) +
                             ") has overflowed its stack\n");
  }
}

TEST(StartUp, FirstThreadIsMainWithItsDescriptionAndGuarantee) {
  const Scenario s = scenario("main_thread_setup");
  EXPECT_EQ(s.run.exit_code, 0u);
  EXPECT_NE(s.run.out.find("description main\n"), std::string::npos) << s.run.out;
  EXPECT_NE(s.run.out.find("guarantee 20480\n"), std::string::npos) << s.run.out;
  // Checking "first yes\nname main\n" as one string also fixes the order of the two lines.
  EXPECT_NE(s.run.out.find("first yes\nname main\n"), std::string::npos) << s.run.out;
}

// --- standard error on a console --------------------------------------------------------

// What a scenario left on a console: the screen buffer that was its standard error, read
// back row by row with the blanks at each row's end taken off, after the child has ended.
struct ConsoleRun {
  DWORD exit_code = 0;
  std::vector<std::wstring> rows;
};

// Each row is read as 200 cells, and a longer line wraps onto the next row. The 64 rows bound what
// can be read back.
constexpr SHORT kConsoleColumns = 200;
constexpr SHORT kConsoleRows = 64;

// The test takes a console of its own (under Wine that needs a display, which
// tools/windows_build.sh gives), makes a screen buffer there that the child inherits as its
// standard error, and reads it once the child has ended.
ConsoleRun run_on_console(const std::string& name) {
  ConsoleRun run;
  ::FreeConsole();
  if (!::AllocConsole()) {
    ADD_FAILURE() << "no console for the test: AllocConsole failed with " << ::GetLastError();
    return run;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The buffer is inheritable so that the child can use it as both standard output and standard
  // error.
  HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inheritable, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "CreateConsoleScreenBuffer failed with " << ::GetLastError();
    ::FreeConsole();
    return run;
  }
  // Sizing the buffer to 200 x 64 keeps the later reads inside it.
  EXPECT_TRUE(::SetConsoleScreenBufferSize(screen, COORD{kConsoleColumns, kConsoleRows})) << ::GetLastError();
  ::SetEnvironmentVariableW(L"VESTRAL_BACKTRACE", nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  std::wstring command = L"\"";
  // Widening char by char carries the path over only when the path is ASCII.
  for (char c : own_folder() + "windows_runtime_scenarios.exe") command.push_back(static_cast<wchar_t>(c));
  command += L"\" ";
  for (char c : name) command.push_back(static_cast<wchar_t>(c));
  PROCESS_INFORMATION process{};
  // Creation flags 0 attach the child to this process's console, and inheritance passes it the
  // screen buffer handle.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed with " << ::GetLastError();
  } else {
    if (::WaitForSingleObject(process.hProcess, 120'000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the scenario " << name << " did not end within 120 s";
      ::TerminateProcess(process.hProcess, 1);
      ::WaitForSingleObject(process.hProcess, 10'000);
    }
    ::GetExitCodeProcess(process.hProcess, &run.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    for (SHORT y = 0; y < kConsoleRows; ++y) {
      wchar_t cells[kConsoleColumns];
      DWORD read = 0;
      // The rows are read only after the child has ended, so they hold everything it wrote.
      if (!::ReadConsoleOutputCharacterW(screen, cells, kConsoleColumns, COORD{0, y}, &read)) {
        ADD_FAILURE() << "ReadConsoleOutputCharacterW failed with " << ::GetLastError();
        break;
      }
      std::wstring row(cells, read);
      // Blank cells read back as spaces. For an all-blank row, find_last_not_of gives npos, and
      // npos + 1 wraps to 0, which erases the whole row.
      row.erase(row.find_last_not_of(L' ') + 1);
      run.rows.push_back(row);
    }
    while (!run.rows.empty() && run.rows.back().empty()) run.rows.pop_back();
  }
  ::CloseHandle(screen);
  ::FreeConsole();
  return run;
}

// Widens byte by byte, which is right only for ASCII text such as kNote.
std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(Console, AllocationFailureWritesItsLinesWithoutAllocating) {
  // Every allocation fails once the first one has: a stop that allocated on its way to the
  // console would fail again from inside itself instead of ending the process.
  const ConsoleRun run = run_on_console("alloc_failure_refusing_all");
  EXPECT_EQ(run.exit_code, kFailFastStatus);
  // The note is compared without its newline, because rows carry no line ends.
  const std::vector<std::wstring> expected = {L"memory allocation of 64 bytes failed",
                                              wide(kNote.substr(0, kNote.size() - 1))};
  EXPECT_EQ(run.rows, expected);
}

TEST(Console, TextReachesTheConsoleAsUtf16AcrossThePiecesItIsConvertedIn) {
  // Two- and three-byte characters and an ill-formed byte (U+FFFD, as MultiByteToWideChar
  // makes it), 4,200 bytes: the pieces it is converted in end inside characters of each kind.
  std::wstring row;
  // Each piece is 7 bytes of UTF-8 and 4 UTF-16 units, so a row is 80 characters and fits in 200
  // columns without wrapping.
  for (int piece = 0; piece < 20; ++piece) row += L"\u00e9\u20aca\ufffd";
  const ConsoleRun run = run_on_console("unicode_lines");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.rows, std::vector<std::wstring>(30, row));

  // On a pipe the bytes go as they are.
  std::string line;
  // The same row as raw bytes: é is C3 A9, € is E2 82 AC, then "a", then a lone FF byte, which the
  // console shows as U+FFFD.
  for (int piece = 0; piece < 20; ++piece) line += "\xc3\xa9\xe2\x82\xac" "a\xff";
  std::string text;
  for (int i = 0; i < 30; ++i) text += line + "\n";
  // On a pipe the child's standard error is these 30 lines byte for byte, each ending in a
  // newline.
  EXPECT_EQ(scenario("unicode_lines").run.err, text);
}

}  // namespace
