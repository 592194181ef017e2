// Stack overflow on POSIX: each of the runtime's threads gets an alternate
// signal stack, so that a SIGSEGV/SIGBUS from running into the guard below the
// stack can still be reported. The handler writes the overflow line, puts the
// default action back and returns: the fault repeats and the system ends the
// process with its own signal.
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "runtime/posix/posix_internal.hpp"
#include "runtime/report.hpp"
#include "runtime/start.hpp"

namespace vestral::detail::posix {
namespace {

// Room for the report of an overflow, whatever the system's minimum says.
constexpr std::size_t kAltStackReserve = 20480;

// [low, high) of addresses whose fault means this thread ran out of stack.
thread_local std::uintptr_t t_guard_low = 0;
thread_local std::uintptr_t t_guard_high = 0;

std::atomic<bool> g_handler_installed{false};

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

std::size_t alt_stack_size() {
  std::size_t size = std::max<std::size_t>(SIGSTKSZ, kAltStackReserve);
  size = std::max<std::size_t>(size, ::getauxval(AT_MINSIGSTKSZ));
  std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

void on_fault(int signal_number, siginfo_t* info, void*) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (t_guard_low <= address && address < t_guard_high) write_overflow_line();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // A fault recurs on return and now ends the process. A signal sent by
  // someone does not recur, so it is raised again (delivered on return).
  if (info->si_code <= 0) ::raise(signal_number);
}

}  // namespace

AltStack install_alt_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return {};
  std::size_t page = page_size();
  std::size_t size = alt_stack_size();
  // One page more, kept inaccessible below the stack so that an overflow of
  // the handler itself faults instead of running into other memory.
  void* base = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return {};
  ::mprotect(base, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(base) + page;
  stack.ss_size = size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(base, size + page);
    return {};
  }
  return AltStack{base, size + page};
}

void remove_alt_stack(AltStack stack) {
  if (stack.base == nullptr) return;
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  disable.ss_size = alt_stack_size();  // some systems check it even when disabling
  ::sigaltstack(&disable, nullptr);
  ::munmap(stack.base, stack.size);
}

void record_stack_guard() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard = 0;
  bool known = ::pthread_attr_getstack(&attr, &stack_low, &stack_size) == 0 &&
               ::pthread_attr_getguardsize(&attr, &guard) == 0;
  ::pthread_attr_destroy(&attr);
  if (!known) return;
  auto low = reinterpret_cast<std::uintptr_t>(stack_low);
  std::size_t page = page_size();
  if (on_first_thread()) {
    // The first thread's stack grows on demand up to the stack limit, where
    // the kernel refuses to grow it further; there is no guard page of ours.
    t_guard_low = low - page;
    t_guard_high = low + page;
  } else {
    // The guard lies just below the reported stack; older C libraries counted
    // it inside the stack, so both sides of the boundary count.
    guard = std::max(guard, page);
    t_guard_low = low - guard;
    t_guard_high = low + guard;
  }
}

void clear_stack_guard() {
  t_guard_low = 0;
  t_guard_high = 0;
}

void install_overflow_handler() {
  if (g_handler_installed.exchange(true)) return;
  for (int signal_number : {SIGSEGV, SIGBUS}) {
    struct sigaction current {};
    ::sigaction(signal_number, nullptr, &current);
    // Someone else's handler (a sanitizer's, a debugger's) is left alone.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_sigaction = &on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace vestral::detail::posix
