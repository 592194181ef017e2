// A program that runs one failure of the runtime by name, so that the tests
// can watch a whole process: its standard error byte for byte and how it ends.
// Lines of the form "line N" and "tid NAME N" on standard output tell the
// tests where a report was raised and by which thread (the system's id:
// gettid, GetCurrentThreadId). One source for Linux and Windows: a few
// scenarios exist on one system only.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "tests/runtime/indirect.hpp"

using vestral::capacity_overflow;
using vestral::halt_with_message;

namespace {

// One write a line, so that the lines of several threads do not mix.
void say(std::string_view text) {
  std::string line(text);
  line += '\n';
#ifdef _WIN32
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
#else
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
#endif
}

void say_line(int line) { say("line " + std::to_string(line)); }

std::uint64_t system_thread_id() {
#ifdef _WIN32
  return ::GetCurrentThreadId();
#else
  return static_cast<std::uint64_t>(::gettid());
#endif
}

void say_tid(std::string_view name) { say("tid " + std::string(name) + " " + std::to_string(system_thread_id())); }

// Every allocation through malloc fails while this is set: the program is linked with
// --wrap=malloc, so the runtime's operator new reaches __wrap_malloc.
std::atomic<bool> g_refuse_allocations{false};

// Sizes the optimiser cannot see through.
volatile std::size_t g_impossible_size = std::size_t{1} << 50;
volatile std::size_t g_huge_count = SIZE_MAX / 2;

// Code 2 is "not found" on both systems.
void header() {
  say_tid(vestral::current_thread_name());
  say_line(__LINE__ + 1);
  halt_with_message("header check", vestral::IoError{2});
}

// Runs a step that raises a fatal error and carries on after it.
void catching(void (*step)()) {
  try {
    step();
  } catch (const vestral::FatalUnwind&) {
  }
}

void first_report() {
  say_line(__LINE__ + 1);
  halt_with_message("first report");
}

void two_reports() {
  catching(&first_report);
  say_line(__LINE__ + 1);
  halt_with_message("second report");
}

void before_switch() {
  say_line(__LINE__ + 1);
  halt_with_message("before the switch");
}

void switch_read_once() {
  catching(&before_switch);
#ifdef _WIN32
  ::_putenv_s("VESTRAL_BACKTRACE", "full");
#else
  ::setenv("VESTRAL_BACKTRACE", "full", 1);
#endif
  say_line(__LINE__ + 1);
  halt_with_message("after the switch");
}

void long_report() {
  std::string message;
  for (int i = 0; message.size() < 2000; ++i) message += "piece " + std::to_string(i) + "; ";
  say_line(__LINE__ + 1);
  halt_with_message(message);
}

void context_body() {
  say_tid(vestral::current_thread_name());
  say_line(__LINE__ + 1);
  halt_with_message("context failed");
}

// The program's own path: a failing context thread, then the fixed line, then 101.
void thread_report() {
  auto thread = vestral::start_native_thread({"app context creation", 8 << 20}, &context_body);
  if (!thread) halt_with_message("unable to create thread", thread.error());
  if (auto joined = vestral::join_native_thread(*thread); !joined) halt_with_message("join", joined.error());
  vestral::write_error_line("the generated application context failed during creation\n");
  vestral::end_process(101);
}

void foreign_report() {
  say_tid(vestral::current_thread_name());
  say_line(__LINE__ + 1);
  halt_with_message("from a foreign thread");
}

void foreign_body() { catching(&foreign_report); }

void unnamed_thread() {
  std::thread thread(&foreign_body);
  thread.join();
}

constexpr int kReporters = 8;
std::latch g_reporters_ready(kReporters);

// Each reporter's message is 3000 times its own letter: "reporter-2" writes c's.
void reporter_body() {
  std::string_view name = vestral::current_thread_name();
  say_tid(name);
  std::string message(3000, static_cast<char>('a' + (name.back() - '0')));
  g_reporters_ready.arrive_and_wait();
  say_line(__LINE__ + 1);
  halt_with_message(message);
}

void concurrent() {
  std::vector<vestral::NativeThread> threads;
  for (int i = 0; i < kReporters; ++i) {
    auto thread = vestral::start_native_thread({"reporter-" + std::to_string(i), std::nullopt}, &reporter_body);
    if (!thread) halt_with_message("start", thread.error());
    threads.push_back(std::move(*thread));
  }
  for (auto& thread : threads) (void)vestral::join_native_thread(thread);
}

void alloc_failure() {
  void* volatile block = ::operator new(g_impossible_size);
  say(block != nullptr ? "allocated" : "null");
}

void alloc_failure_in_container() {
  std::vector<char> bytes;
  bytes.reserve(g_impossible_size);
  say("allocated");
}

void alloc_failure_after_report() {
  catching(&first_report);
  alloc_failure();
}

// The stop itself may not allocate: here every allocation after the first failure fails as
// well, and one on the report's path would start the stop again from inside itself.
void alloc_failure_refusing_all() {
  g_refuse_allocations.store(true);
  void* volatile block = ::operator new(64);
  g_refuse_allocations.store(false);
  say(block != nullptr ? "allocated" : "null");
}

void alloc_failure_nothrow() {
  void* block = ::operator new(g_impossible_size, std::nothrow);
  say(block == nullptr ? "null" : "allocated");
  ::operator delete(block);
}

#ifndef _WIN32
// A second failure arriving while the first one ends the process: here from
// the handler of the first one's abort signal.
void on_abort(int) { vestral::abort_on_alloc_failure(64); }

void alloc_failure_twice() {
  struct sigaction action {};
  action.sa_handler = &on_abort;
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGABRT, &action, nullptr);
  alloc_failure();
}
#endif

void alloc_failure_on_thread() {
  auto thread = vestral::start_native_thread({"allocator", std::nullopt}, &alloc_failure);
  if (thread) (void)vestral::join_native_thread(*thread);
}

void direct_capacity_overflow() {
  say_line(__LINE__ + 1);
  capacity_overflow();
}

void vector_too_long() {
  std::vector<int> values;
  values.reserve(g_huge_count);
}

void string_too_long() {
  std::string text;
  text.reserve(g_huge_count * 2);  // checked inside the shared C++ library
}

void array_too_long() {
  int* values = new int[g_huge_count];
  delete[] values;
}

// Without end: the limit stays 0, though the compiler cannot know.
volatile std::uint64_t g_depth_limit = 0;

// Marked so that no call turns into a jump and the frames really pile up.
[[gnu::noinline]] std::uint64_t recurse(std::uint64_t depth) {
  if (depth == g_depth_limit && depth != 0) return 0;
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
  auto thread = vestral::start_native_thread({"deep recursion", 256 << 10}, &overflow_body);
  if (thread) (void)vestral::join_native_thread(*thread);
}

// A fault far from any stack: a write to a page that allows no access.
void segfault() {
#ifdef _WIN32
  void* page = ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
  *static_cast<volatile int*>(page) = 1;
}

#ifndef _WIN32
std::size_t current_vm_size() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::size_t kib = 0;
      status >> kib;
      return kib << 10;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

struct ReleaseMarker {
  ~ReleaseMarker() { say("body released"); }
};

// The system refuses an 8 MiB stack when the address space is nearly used up.
void refused_thread() {
  auto marker = std::make_shared<ReleaseMarker>();
  std::function<void()> body = [marker = std::move(marker)] { say("body ran"); };
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = current_vm_size() + (2 << 20);
  ::setrlimit(RLIMIT_AS, &limit);
  auto thread = vestral::start_native_thread({"app context creation", 8 << 20}, std::move(body));
  if (thread) {
    (void)vestral::join_native_thread(*thread);
    say("started");
    return;
  }
  say_line(__LINE__ + 1);
  halt_with_message("unable to create thread with 8MiB stack", thread.error());
}
#endif

[[gnu::noinline]] void first_with_backtrace() {
  say_line(__LINE__ + 1);
  halt_with_message("first with backtrace");
}

[[gnu::noinline]] void backtrace_inner() {
  catching(&first_with_backtrace);
  say_line(__LINE__ + 1);
  halt_with_message("second with backtrace");
}

[[gnu::noinline]] void backtrace() {
  backtrace_inner();
  say("unreachable");
}

void error_line() {
  vestral::write_error_line("a line of its own\n");
  vestral::end_process(3);
}

// A long line of one-, two- and three-byte characters and an ill-formed byte, in lines
// short enough for a console's row; the tests build the same text.
void unicode_lines() {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    for (int piece = 0; piece < 20; ++piece) text += "\xc3\xa9\xe2\x82\xac" "a\xff";
    text += '\n';
  }
  vestral::write_error_line(text);
  vestral::end_process(0);
}

struct NoisyStatic {
  ~NoisyStatic() { say("destructor ran"); }
};

void end_without_cleanup() {
  static NoisyStatic noisy;
  std::atexit([] { say("atexit ran"); });
  std::printf("buffered output");
  vestral::end_process(7);
}

// The contrast: an ordinary end runs static destructors.
void normal_end() {
  static NoisyStatic noisy;
  say("done");
}

#ifdef _WIN32
// What the first thread was given: its description, its stack guarantee.
void main_thread_setup() {
  using Getter = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto getter = reinterpret_cast<Getter>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (getter != nullptr) {
    PWSTR description = nullptr;
    if (SUCCEEDED(getter(::GetCurrentThread(), &description)) && description != nullptr) {
      std::string narrow;
      for (const wchar_t* c = description; *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
      say("description " + narrow);
      ::LocalFree(description);
    }
  }
  ULONG guarantee = 0;
  if (::SetThreadStackGuarantee(&guarantee)) say("guarantee " + std::to_string(guarantee));
  say(std::string("first ") + (vestral::on_first_thread() ? "yes" : "no"));
  say(std::string("name ") + std::string(vestral::current_thread_name()));
}
#endif

struct Scenario {
  std::string_view name;
  void (*entry)();
};

constexpr Scenario kScenarios[] = {
    {"header", &header},
    {"two_reports", &two_reports},
    {"switch_read_once", &switch_read_once},
    {"long_report", &long_report},
    {"thread_report", &thread_report},
    {"unnamed_thread", &unnamed_thread},
    {"concurrent", &concurrent},
    {"alloc_failure", &alloc_failure},
    {"alloc_failure_in_container", &alloc_failure_in_container},
    {"alloc_failure_after_report", &alloc_failure_after_report},
    {"alloc_failure_refusing_all", &alloc_failure_refusing_all},
    {"alloc_failure_nothrow", &alloc_failure_nothrow},
#ifndef _WIN32
    {"alloc_failure_twice", &alloc_failure_twice},
#endif
    {"alloc_failure_on_thread", &alloc_failure_on_thread},
    {"capacity_overflow", &direct_capacity_overflow},
    {"vector_too_long", &vector_too_long},
    {"string_too_long", &string_too_long},
    {"array_too_long", &array_too_long},
    {"stack_overflow_main", &stack_overflow_main},
    {"stack_overflow_thread", &stack_overflow_thread},
    {"segfault", &segfault},
#ifndef _WIN32
    {"refused_thread", &refused_thread},
#endif
    {"backtrace", &backtrace},
    {"error_line", &error_line},
    {"unicode_lines", &unicode_lines},
    {"end_without_cleanup", &end_without_cleanup},
    {"normal_end", &normal_end},
#ifdef _WIN32
    {"main_thread_setup", &main_thread_setup},
#endif
};

}  // namespace

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
  return g_refuse_allocations.load(std::memory_order_relaxed) ? nullptr : __real_malloc(size);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (const Scenario& scenario : kScenarios) {
    if (scenario.name == argv[1]) return indirect_run_main_thread(scenario.entry);
  }
  return 2;
}
