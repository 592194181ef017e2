// One failure of the runtime per process, chosen by name, so that the tests watch a whole
// Windows process: its standard error byte for byte and its exit code. Lines "line N" and
// "tid NAME N" on standard output tell where a report was raised and by which thread, the id
// taken from GetCurrentThreadId here.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"

using vestral::halt_with_message;

namespace {

// Writes straight to the standard output handle with WriteFile, without C stdio buffering, so the
// line is already out when a halt ends the process right after.
void say(std::string_view text) {
  std::string line(text);
  line += '\n';
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The tests parse "line N" into the line number the report header should cite.
void say_line(int line) { say("line " + std::to_string(line)); }

// Prints the runtime's name for this thread and the system's thread id; the tests read these into
// a map from name to id.
void say_tid(std::string_view name) {
  say("tid " + std::string(name) + " " + std::to_string(::GetCurrentThreadId()));
}

// volatile keeps the compiler from seeing these sizes and removing the allocation or reservation.
// 1 << 50 bytes is 1 PiB, and SIZE_MAX / 2 ints is beyond what a vector can hold.
volatile std::size_t g_impossible_size = std::size_t{1} << 50;
volatile std::size_t g_huge_count = SIZE_MAX / 2;

void header() {
  say_tid(vestral::current_thread_name());
  // __LINE__ + 1 is the line of the halt call, which the report header is expected to name.
  say_line(__LINE__ + 1);
  halt_with_message("header check", vestral::IoError{ERROR_FILE_NOT_FOUND});
}

void context_body() {
  say_tid(vestral::current_thread_name());
  say_line(__LINE__ + 1);
  halt_with_message("context failed");
}

// The program's own path: a failing context thread, then the fixed line, then 101.
void thread_report() {
  // 8 << 20 is an 8 MiB stack. A failure to start or to join halts on main instead.
  auto thread = vestral::start_native_thread({"app context creation", 8 << 20}, &context_body);
  if (!thread) halt_with_message("unable to create thread", thread.error());
  if (auto joined = vestral::join_native_thread(*thread); !joined) halt_with_message("join", joined.error());
  // The thread is joined first, so its report comes before this fixed line, which is the order the
  // test expects.
  vestral::write_error_line("the generated application context failed during creation\n");
  vestral::end_process(101);
}

// A thread the runtime did not start.
DWORD WINAPI foreign_body(void*) {
  // This thread comes from CreateThread, so the runtime has no name for it. Catching FatalUnwind
  // lets it return 0, and the process then ends normally with exit code 0.
  say_tid(vestral::current_thread_name());
  try {
    say_line(__LINE__ + 1);
    halt_with_message("from a foreign thread");
  } catch (const vestral::FatalUnwind&) {
  }
  return 0;
}

void unnamed_thread() {
  HANDLE thread = ::CreateThread(nullptr, 0, &foreign_body, nullptr, 0, nullptr);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

void alloc_failure() {
  // The volatile pointer keeps the allocation from being removed. The tests expect neither
  // "allocated" nor "null", because the failed allocation ends the process first.
  void* volatile block = ::operator new(g_impossible_size);
  say(block != nullptr ? "allocated" : "null");
}

void vector_too_long() {
  std::vector<int> values;
  // Asking for more than max_size raises the runtime's capacity overflow report, which ends with
  // status 101.
  values.reserve(g_huge_count);
}

void string_too_long() {
  std::string text;
  // g_huge_count * 2 is SIZE_MAX - 1, beyond any string's max_size.
  text.reserve(g_huge_count * 2);  // checked inside the C++ library's own objects
}

void end_with_status() {
  vestral::write_error_line("ending\n");
  vestral::end_process(42);
}

// Left at 0, so the depth check in recurse never matches and recursion goes on until the stack
// overflows. volatile keeps the compiler from proving the recursion endless.
volatile std::uint64_t g_depth_limit = 0;

[[gnu::noinline]] std::uint64_t recurse(std::uint64_t depth) {
  if (depth == g_depth_limit && depth != 0) return 0;
  // Each level writes its 256-byte frame and reads it again after the call returns. So every level
  // keeps a frame of its own, and the call cannot become a loop.
  volatile char frame[256];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[(depth + 1) % sizeof frame];
}

void stack_overflow_main() {
  say_tid(vestral::current_thread_name());
  say(std::to_string(recurse(0)));
}

void overflow_body() {
  say_tid(vestral::current_thread_name());
  say(std::to_string(recurse(0)));
}

void stack_overflow_thread() {
  // 1 << 20 is a 1 MiB stack, so this thread overflows much sooner than main. The result of the
  // join is ignored because the overflow ends the process.
  auto thread = vestral::start_native_thread({"deep", 1 << 20}, &overflow_body);
  if (thread) (void)vestral::join_native_thread(*thread);
}

// What the first thread was given: its description, its stack guarantee.
void main_thread_setup() {
  using Getter = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time, so the program still runs without it and then
  // prints no "description" line.
  auto getter = reinterpret_cast<Getter>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (getter != nullptr) {
    PWSTR description = nullptr;
    // The system allocates the description, which is freed with LocalFree. Each UTF-16 unit is
    // narrowed by a cast, which is enough for "main".
    if (SUCCEEDED(getter(::GetCurrentThread(), &description)) && description != nullptr) {
      std::string narrow;
      for (const wchar_t* c = description; *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
      say("description " + narrow);
      ::LocalFree(description);
    }
  }
  ULONG guarantee = 0;
  // A guarantee of 0 going in leaves the setting alone and returns the current value, which the
  // test expects to be 20480.
  if (::SetThreadStackGuarantee(&guarantee)) say("guarantee " + std::to_string(guarantee));
  say(std::string("first ") + (vestral::on_first_thread() ? "yes" : "no"));
  say(std::string("name ") + std::string(vestral::current_thread_name()));
}

struct Scenario {
  const char* name;
  void (*run)();
};

// Looked up by exact strcmp against the single argument; the first matching name runs.
constexpr Scenario kScenarios[] = {
    {"header", &header},
    {"thread_report", &thread_report},
    {"unnamed_thread", &unnamed_thread},
    {"alloc_failure", &alloc_failure},
    {"vector_too_long", &vector_too_long},
    {"string_too_long", &string_too_long},
    {"end_with_status", &end_with_status},
    {"stack_overflow_main", &stack_overflow_main},
    {"stack_overflow_thread", &stack_overflow_thread},
    {"main_thread_setup", &main_thread_setup},
};

// Set by main before run_main_thread, because entry takes no arguments.
const char* g_chosen = nullptr;

void entry() {
  for (const Scenario& scenario : kScenarios) {
    if (std::strcmp(scenario.name, g_chosen) == 0) {
      scenario.run();
      return;
    }
  }
  // An unknown name ends with status 2, the same as a wrong argument count.
  std::fprintf(stderr, "unknown scenario %s\n", g_chosen);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_chosen = argv[1];
  // Whatever run_main_thread returns becomes the exit code, unless a scenario ends the process
  // first.
  return vestral::run_main_thread(&entry);
}
