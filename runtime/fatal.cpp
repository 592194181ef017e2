// The fatal-error report and the allocation-failure stop: their layout, the
// once-per-process note and the backtrace switch. Writing is the system half's.
#include "runtime/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/io_error.hpp"
#include "runtime/platform.hpp"
#include "runtime/report.hpp"
#include "runtime/report_writer.hpp"
#include "runtime/thread.hpp"

namespace vestral {
namespace detail {
namespace {

constexpr std::string_view kHeaderPhrase = ") stopped on a fatal error at ";
constexpr std::string_view kNoteLine =
    "note: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n";
constexpr std::string_view kShortBacktraceNote =
    "note: Some details are omitted, run with `VESTRAL_BACKTRACE=full` for a verbose backtrace.\n";

std::atomic<bool> g_note_written{false};
std::atomic<bool> g_alloc_failure_seen{false};
// Holds -1 until the first report reads VESTRAL_BACKTRACE, and a BacktraceStyle value after that.
std::atomic<int> g_backtrace_style{-1};

// Holds the platform report lock for a scope; copying is deleted, so each lock is matched by
// exactly one unlock.
class ReportLock {
 public:
  ReportLock() { platform::lock_reports(); }
  ~ReportLock() { platform::unlock_reports(); }
  ReportLock(const ReportLock&) = delete;
  ReportLock& operator=(const ReportLock&) = delete;
};

// Read once, at the first report, and kept: a later change of the environment
// does not change how this process reports.
BacktraceStyle backtrace_style() {
  int style = g_backtrace_style.load(std::memory_order_acquire);
  if (style < 0) {
    const char* value = std::getenv("VESTRAL_BACKTRACE");
    BacktraceStyle chosen = BacktraceStyle::Short;
    // An unset variable or "0" means no backtrace, "full" a full one, and any other value, such as
    // "1", a short one.
    if (value == nullptr || std::strcmp(value, "0") == 0) {
      chosen = BacktraceStyle::Off;
    } else if (std::strcmp(value, "full") == 0) {
      chosen = BacktraceStyle::Full;
    }
    style = static_cast<int>(chosen);
    int expected = -1;
    // Two threads may both read the environment; the first store wins and a loser adopts the
    // stored value, so every report in the process uses the same style.
    if (!g_backtrace_style.compare_exchange_strong(expected, style, std::memory_order_acq_rel)) {
      style = expected;
    }
  }
  return static_cast<BacktraceStyle>(style);
}

void append_backtrace(ReportWriter& out, BacktraceStyle style, const void* first_caller) {
  platform::write_backtrace(out, style, first_caller);
  if (style == BacktraceStyle::Short) out.append(kShortBacktraceNote);
}

}  // namespace

// The header reads e.g. "thread 'worker' (7) stopped on a fatal error at a.cpp:10:5:", followed by
// the message; the inner block releases the lock before FatalUnwind is thrown, so code run during
// unwinding can report again.
[[gnu::noinline]] void halt_from(std::string_view message, const std::source_location& where,
                                 const void* first_caller) {
  {
    ReportLock lock;
    ReportWriter out;
    out.append("\nthread '");
    out.append(current_thread_name());
    out.append("' (");
    out.append_decimal(current_thread_id());
    out.append(kHeaderPhrase);
    out.append(where.file_name());
    out.append(":");
    out.append_decimal(where.line());
    out.append(":");
    out.append_decimal(where.column());
    out.append(":\n");
    out.append(message);
    out.append("\n");
    BacktraceStyle style = backtrace_style();
    if (style == BacktraceStyle::Off) {
      // The hint about VESTRAL_BACKTRACE appears in at most one fatal report per process.
      if (!g_note_written.exchange(true, std::memory_order_acq_rel)) out.append(kNoteLine);
    } else {
      append_backtrace(out, style, first_caller);
    }
  }
  throw FatalUnwind{};
}

[[gnu::noinline]] void alloc_failure_from(std::size_t size, const void* first_caller) {
  // The lock is kept until the process is gone, so no other report starts meanwhile.
  platform::lock_reports();
  ReportWriter out;
  out.append("memory allocation of ");
  out.append_decimal(size);
  out.append(" bytes failed\n");
  // exchange returns the earlier value, so only the first allocation failure attempts a backtrace.
  if (g_alloc_failure_seen.exchange(true, std::memory_order_acq_rel)) {
    // Most likely there is not even memory to describe the first failure.
    out.append("skipping backtrace printing to avoid potential recursion\n");
  } else {
    BacktraceStyle style = backtrace_style();
    if (style == BacktraceStyle::Off) {
      // Unlike halt_from, this path writes the note every time backtraces are off, not only once.
      out.append(kNoteLine);
    } else {
      append_backtrace(out, style, first_caller);
    }
  }
  // Flushed explicitly before fail_fast, so the report is out whatever that call does to the
  // process.
  out.flush();
  platform::fail_fast();
}

// Takes no report lock and names the thread through given_thread_name with "<unknown>" as the
// fallback, not through current_thread_name.
void write_overflow_line() {
  ReportWriter out;
  out.append("\nthread '");
  out.append(platform::given_thread_name().value_or("<unknown>"));
  out.append("' (");
  out.append_decimal(current_thread_id());
  out.append(") has overflowed its stack\n");
}

}  // namespace detail

// noinline keeps this frame, so __builtin_return_address(0) is the return address in the caller,
// which shown_frames uses to pick the first frame of a short backtrace.
[[gnu::noinline]] void halt_with_message(std::string_view message, std::source_location where) {
  detail::halt_from(message, where, __builtin_return_address(0));
}

[[gnu::noinline]] void capacity_overflow(std::source_location where) {
  detail::halt_from("capacity overflow", where, __builtin_return_address(0));
}

[[gnu::noinline]] void abort_on_alloc_failure(std::size_t size) {
  detail::alloc_failure_from(size, __builtin_return_address(0));
}

void write_error_line(std::string_view text) {
  int code = 0;
  {
    detail::ReportLock lock;
    code = detail::platform::write_stderr(text);
  }
  // halt_from takes the report lock itself, so it runs only after the block above has released it.
  if (code != 0) {
    std::string message = "failed printing to stderr: ";
    message += IoError{code}.display_text();
    detail::halt_from(message, std::source_location::current(), __builtin_return_address(0));
  }
}

// Buffered stdout is flushed here, and exit_now is given only the status.
void end_process(int status) {
  std::fflush(stdout);
  detail::platform::exit_now(status);
}

}  // namespace vestral
