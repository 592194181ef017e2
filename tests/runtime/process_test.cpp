// Whole-process behaviour of the runtime: each test runs one scenario of
// runtime_scenarios and compares its standard error byte for byte, and how it
// ended, with what the report layout prescribes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/io_error.hpp"

// The test's own environment; each scenario gets a copy with the backtrace switch and, when asked,
// the sanitizer options changed.
extern char** environ;

namespace {

// Follows a fatal report when the backtrace switch is unset or "0": only after the first report of
// a process, but after every allocation failure line.
constexpr std::string_view kNote =
    "note: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n";
// Closes each short backtrace, which any switch value other than "full" or "0" gives; with "full"
// no note appears at all.
constexpr std::string_view kShortNote =
    "note: Some details are omitted, run with `VESTRAL_BACKTRACE=full` for a verbose backtrace.\n";
// Printed in each report before the line the scenario announced and kCallColumn.
constexpr std::string_view kScenarioFile = "tests/runtime/scenarios.cpp";
// Every check in the scenarios is written "  halt_with_message(" or
// "  capacity_overflow(": g++ records a call's column at its opening parenthesis.
constexpr int kCallColumn = 20;

#if defined(__SANITIZE_ADDRESS__)
// Decides the ASAN_OPTIONS additions for the allocation scenarios and skips the tests whose
// SIGSEGV the sanitizer would take over.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// What one scenario run left: its pid, which names the main thread in reports, the raw wait
// status, both captured streams and the announcements parsed from standard output.
struct Outcome {
  pid_t pid = 0;
  int status = 0;
  std::string out;
  std::string err;
  std::vector<int> lines;                  // "line N" announcements, in order
  std::map<std::string, std::string> tids; // "tid NAME N" announcements

  // Both helpers decode the raw waitpid status; a status left at 0 by a run that never started
  // reads as exit 0, but run_scenario has already added a failure then.
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool killed_by(int signal_number) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal_number; }
};

// Used after a failed expectation, so the message shows how the process ended and both streams in
// full.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  os << "status " << outcome.status;
  if (WIFEXITED(outcome.status)) os << " (exit " << WEXITSTATUS(outcome.status) << ")";
  if (WIFSIGNALED(outcome.status)) os << " (signal " << WTERMSIG(outcome.status) << ")";
  return os << "\nstdout:\n" << outcome.out << "\nstderr:\n" << outcome.err;
}

// Rewinds first, because the child wrote through a shared descriptor whose offset sits at the end
// of its output.
std::string read_all(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  // Appends exactly the bytes each read gave, so zero bytes survive; reading stops at end of file
  // or on an error.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Per-run changes; the default runs the scenario with VESTRAL_BACKTRACE removed and standard error
// captured in memory.
struct RunOptions {
  std::optional<std::string> backtrace;  // VESTRAL_BACKTRACE; absent: unset
  // Appended to the parent's own ASAN_OPTIONS after a ':'; when absent the parent's entry passes
  // through unchanged.
  std::optional<std::string> asan_options;
  // Opened write-only without creating, so the file must exist; standard error is then not read
  // back and Outcome::err stays empty.
  const char* stderr_path = nullptr;     // a file to write standard error to instead
};

// Shorthand for a run that changes only the backtrace switch.
RunOptions backtrace_switch(std::optional<std::string> value) {
  RunOptions options;
  options.backtrace = std::move(value);
  return options;
}

// Spawns the scenarios program with the scenario's name, waits for it, collects both streams and
// parses the announcements; VESTRAL_BACKTRACE from the test's own environment never reaches the
// child, so it cannot change the expected reports.
Outcome run_scenario(const std::string& name, const RunOptions& options = {}) {
  std::vector<std::string> environment;
  // Becomes the parent's whole entry plus ':' if it has one, so an addition is appended:
  // "ASAN_OPTIONS=a=1" and "detect_leaks=0" give "ASAN_OPTIONS=a=1:detect_leaks=0".
  std::string asan_options = "ASAN_OPTIONS=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // Always dropped; added again below only when the options set a value.
    if (text.starts_with("VESTRAL_BACKTRACE=")) continue;
    // Taken out only when an addition is asked for; otherwise the parent's entry is copied below
    // like any other.
    if (options.asan_options && text.starts_with(asan_options)) {
      asan_options = std::string(text) + ":";  // added to, not replaced
      continue;
    }
    environment.emplace_back(text);
  }
  if (options.backtrace) environment.push_back("VESTRAL_BACKTRACE=" + *options.backtrace);
  if (options.asan_options) environment.push_back(asan_options + *options.asan_options);
  // envp points into the strings of environment, which must stay alive until posix_spawn has run.
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  // The exec interface needs the list to end with a null pointer.
  envp.push_back(nullptr);

  // In-memory files hold the output without pipes, so a child writing much cannot block while the
  // parent only waits; close-on-exec keeps the originals out of the child.
  int out_fd = ::memfd_create("scenario-out", MFD_CLOEXEC);
  int err_fd = options.stderr_path != nullptr ? ::open(options.stderr_path, O_WRONLY | O_CLOEXEC)
                                              : ::memfd_create("scenario-err", MFD_CLOEXEC);
  // Appends, so that the threads of a scenario cannot overwrite each other's lines.
  ::fcntl(out_fd, F_SETFL, O_APPEND);
  ::fcntl(err_fd, F_SETFL, O_APPEND);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 in the child gives standard output and error fresh descriptors without close-on-exec, so
  // only these two reach the scenario.
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  // Copied because argv needs non-const char pointers.
  std::string program = VESTRAL_SCENARIOS_PATH;
  // main in the scenarios program looks up argv[1] and returns 2 for an unknown name or a wrong
  // argument count.
  char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
  Outcome outcome;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = ::posix_spawn(&outcome.pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
  } else {
    // Retries only when a signal interrupted the wait; any other error leaves the status at 0.
    while (::waitpid(outcome.pid, &outcome.status, 0) < 0 && errno == EINTR) {
    }
  }
  // Read even after a failed spawn, so the printed outcome still shows whatever there is.
  outcome.out = read_all(out_fd);
  if (options.stderr_path == nullptr) outcome.err = read_all(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("line ")) outcome.lines.push_back(std::stoi(line.substr(5)));
    if (line.starts_with("tid ")) {
      auto last_blank = line.rfind(' ');
      // Splits at the last blank so names may hold blanks: in "tid app context creation 4242" the
      // name is the 20 characters from index 4.
      outcome.tids[line.substr(4, last_blank - 4)] = line.substr(last_blank + 1);
    }
  }
  return outcome;
}

// Builds one fatal report as the runtime must write it: report("main", "42", 80, "x") gives
// "\nthread 'main' (42) stopped on a fatal error at tests/runtime/scenarios.cpp:80:20:\nx\n".
std::string report(std::string_view thread, const std::string& id, int line, std::string_view message) {
  std::string text = "\nthread '";
  text += thread;
  text += "' (" + id + ") stopped on a fatal error at ";
  text += kScenarioFile;
  text += ":" + std::to_string(line) + ":" + std::to_string(kCallColumn) + ":\n";
  text += message;
  text += "\n";
  return text;
}

// On Linux the first thread's system id equals the process id, so the pid names the main thread.
std::string main_id(const Outcome& outcome) { return std::to_string(outcome.pid); }

// Gives -1 for a missing announcement, so the comparison fails on a visibly wrong line instead of
// reading out of range.
int line_at(const Outcome& outcome, std::size_t index) {
  return index < outcome.lines.size() ? outcome.lines[index] : -1;
}

// Counts matches that may overlap, since each search restarts one character after the previous
// match.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The switch absent and set to "0" must behave alike: report, note, exit code 101.
TEST(FatalReport, LayoutWithErrorValueAndNoteWhenSwitchUnsetOrZero) {
  for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{"0"}}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    Outcome outcome = run_scenario("header", backtrace_switch(value));
    EXPECT_TRUE(outcome.exited_with(101)) << outcome;
    // IoError{2} must print in the Os { code, kind, message } form with the system's text.
    EXPECT_EQ(outcome.err,
              report("main", main_id(outcome), line_at(outcome, 0),
                     "header check: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }") +
                  std::string(kNote));
  }
}

// A caught fatal error lets the scenario raise a second one; only the first report has the note.
TEST(FatalReport, NoteOnlyAtTheFirstReport) {
  Outcome outcome = run_scenario("two_reports");
  EXPECT_TRUE(outcome.exited_with(101)) << outcome;
  EXPECT_EQ(outcome.err, report("main", main_id(outcome), line_at(outcome, 0), "first report") + std::string(kNote) +
                             report("main", main_id(outcome), line_at(outcome, 1), "second report"));
}

// The scenario sets VESTRAL_BACKTRACE=full between its reports; the second still has no backtrace,
// because the switch was read at the first.
TEST(FatalReport, SwitchIsReadOnceAtTheFirstReport) {
  Outcome outcome = run_scenario("switch_read_once");
  EXPECT_TRUE(outcome.exited_with(101)) << outcome;
  EXPECT_EQ(outcome.err, report("main", main_id(outcome), line_at(outcome, 0), "before the switch") +
                             std::string(kNote) +
                             report("main", main_id(outcome), line_at(outcome, 1), "after the switch"));
}

// Builds the same message as the scenario, over 2000 characters, and expects it whole.
TEST(FatalReport, ReportLongerThanItsBufferIsComplete) {
  std::string message;
  for (int i = 0; message.size() < 2000; ++i) message += "piece " + std::to_string(i) + "; ";
  Outcome outcome = run_scenario("long_report");
  EXPECT_TRUE(outcome.exited_with(101)) << outcome;
  EXPECT_EQ(outcome.err, report("main", main_id(outcome), line_at(outcome, 0), message) + std::string(kNote));
}

// The report names the runtime-started thread and its own id, not the pid; after the note comes
// the program's fixed line, then exit 101 from end_process.
TEST(FatalReport, FailedContextThreadReportsUnderItsNameThenTheFixedLine) {
  Outcome outcome = run_scenario("thread_report");
  EXPECT_TRUE(outcome.exited_with(101)) << outcome;
  ASSERT_TRUE(outcome.tids.contains("app context creation")) << outcome;
  std::string tid = outcome.tids["app context creation"];
  EXPECT_NE(tid, main_id(outcome));
  EXPECT_EQ(outcome.err, report("app context creation", tid, line_at(outcome, 0), "context failed") +
                             std::string(kNote) + "the generated application context failed during creation\n");
}

// A std::thread reports as "<unnamed>"; the scenario catches the error, so the process exits 0.
TEST(FatalReport, ThreadNotStartedByTheRuntimeIsUnnamed) {
  Outcome outcome = run_scenario("unnamed_thread");
  EXPECT_TRUE(outcome.exited_with(0)) << outcome;
  ASSERT_TRUE(outcome.tids.contains("<unnamed>")) << outcome;
  EXPECT_EQ(outcome.err, report("<unnamed>", outcome.tids["<unnamed>"], line_at(outcome, 0), "from a foreign thread") +
                             std::string(kNote));
}

// Eight reporters raise together after a latch; standard error must split into eight whole reports
// in any order, the note only after the first.
TEST(FatalReport, ConcurrentReportsAreWholeAndOneAfterAnother) {
  Outcome outcome = run_scenario("concurrent");
  EXPECT_TRUE(outcome.exited_with(0)) << outcome;
  ASSERT_EQ(outcome.tids.size(), 8u) << outcome;
  std::string_view rest = outcome.err;
  std::set<std::string> seen;
  bool first = true;
  while (!rest.empty()) {
    constexpr std::string_view kStart = "\nthread 'reporter-";
    ASSERT_TRUE(rest.starts_with(kStart)) << rest.substr(0, 80);
    // One digit suffices because the reporters are numbered 0 to 7.
    std::string name = "reporter-" + std::string(1, rest[kStart.size()]);
    ASSERT_TRUE(outcome.tids.contains(name)) << name;
    // The digit picks the letter: reporter-2 expects 3000 'c'.
    int index = name.back() - '0';
    // All reporters raise from one call, so the first line announcement serves every report.
    std::string expected = report(name, outcome.tids[name], line_at(outcome, 0),
                                  std::string(3000, static_cast<char>('a' + index)));
    if (first) expected += kNote;
    ASSERT_TRUE(rest.starts_with(expected)) << "report of " << name << " is broken:\n" << rest.substr(0, 200);
    // Consuming each matched report makes a torn report or stray bytes fail at the next
    // starts_with.
    rest.remove_prefix(expected.size());
    seen.insert(name);
    first = false;
  }
  EXPECT_EQ(seen.size(), 8u);
}

// With "full" every report gets a backtrace including the runtime's frames and no note; any other
// value gives short backtraces, each followed by kShortNote.
TEST(FatalReport, BacktraceSwitch) {
  // Full: every report has a backtrace with the runtime's own frames, and no note.
  Outcome full = run_scenario("backtrace", backtrace_switch("full"));
  EXPECT_TRUE(full.exited_with(101)) << full;
  EXPECT_TRUE(full.err.starts_with(report("main", main_id(full), line_at(full, 0), "first with backtrace") +
                                   "stack backtrace:\n"))
      << full;
  EXPECT_NE(full.err.find(report("main", main_id(full), line_at(full, 1), "second with backtrace") +
                          "stack backtrace:\n"),
            std::string::npos)
      << full;
  // Two reports, two backtraces: the switch applies to every report once read.
  EXPECT_EQ(count_of(full.err, "stack backtrace:\n"), 2u);
  EXPECT_EQ(full.err.find("note: run with"), std::string::npos);
  EXPECT_NE(full.err.find("vestral::halt_with_message("), std::string::npos) << full;
  EXPECT_NE(full.err.find("first_with_backtrace()"), std::string::npos) << full;
  EXPECT_NE(full.err.find("vestral::run_main_thread("), std::string::npos) << full;

  // Any other value: short backtraces, from the failing function down to the entry.
  Outcome brief = run_scenario("backtrace", backtrace_switch("1"));
  EXPECT_TRUE(brief.exited_with(101)) << brief;
  std::string head = report("main", main_id(brief), line_at(brief, 0), "first with backtrace") +
                     "stack backtrace:\n   0: (anonymous namespace)::first_with_backtrace()\n";
  EXPECT_TRUE(brief.err.starts_with(head)) << brief;
  EXPECT_EQ(count_of(brief.err, "stack backtrace:\n"), 2u);
  // Each short backtrace ends with its own kShortNote, so two reports give two and the text ends
  // with one.
  EXPECT_EQ(count_of(brief.err, kShortNote), 2u);
  EXPECT_TRUE(brief.err.ends_with(kShortNote));
  EXPECT_EQ(brief.err.find("note: run with"), std::string::npos);
  EXPECT_NE(brief.err.find("(anonymous namespace)::backtrace()"), std::string::npos) << brief;
  // No frame of the runtime may appear in a short backtrace.
  for (std::string_view own : {"halt_with_message", "halt_from", "write_backtrace", "run_main_thread"}) {
    EXPECT_EQ(brief.err.find(own), std::string::npos) << own << " in\n" << brief.err;
  }
}

// alloc_line(64) gives "memory allocation of 64 bytes failed\n".
std::string alloc_line(std::size_t size) { return "memory allocation of " + std::to_string(size) + " bytes failed\n"; }

// Under AddressSanitizer an impossible size is refused by its allocator, which
// reports and stops unless told to give null like the C library does; it then
// still warns on one line of its own, which is taken out before comparing.
RunOptions alloc_options() {
  RunOptions options;
  if (kAddressSanitizer) options.asan_options = "allocator_may_return_null=1";
  return options;
}

// Drops the sanitizer's warning lines; a kept line gets back its "\n" unless getline reached end
// of text, so a last line without newline stays without one.
Outcome run_alloc_scenario(const std::string& name, RunOptions options) {
  Outcome outcome = run_scenario(name, options);
  if (kAddressSanitizer) {
    std::string kept;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("==") && line.find("WARNING: AddressSanitizer failed to allocate") != std::string::npos) continue;
      kept += line + (lines.eof() ? "" : "\n");
    }
    outcome.err = kept;
  }
  return outcome;
}

// Each allocation failure writes its line and the note, then dies by SIGABRT instead of exiting
// 101; no "allocated" may be printed.
TEST(AllocationFailure, LineAndNoteThenAbortNever101) {
  // 2^50, matching g_impossible_size in the scenarios, so the line reads 1125899906842624 bytes.
  constexpr std::size_t kSize = std::size_t{1} << 50;
  struct Case {
    const char* scenario;
    std::size_t size;
    // Whether the scenario raises and catches "first report" before the failing allocation.
    bool report_first;
  };
  // "refusing_all" fails every allocation after the first failure too, which a stop that
  // allocated would run into.
  for (Case test : {Case{"alloc_failure", kSize, false}, Case{"alloc_failure_in_container", kSize, false},
                    Case{"alloc_failure_on_thread", kSize, false}, Case{"alloc_failure_after_report", kSize, true},
                    Case{"alloc_failure_refusing_all", 64, false}}) {
    SCOPED_TRACE(test.scenario);
    Outcome outcome = run_alloc_scenario(test.scenario, alloc_options());
    EXPECT_TRUE(outcome.killed_by(SIGABRT)) << outcome;
    EXPECT_EQ(outcome.out.find("allocated"), std::string::npos);
    std::string expected;
    // The note comes at every allocation failure, even after a report had it.
    if (test.report_first) expected = report("main", main_id(outcome), line_at(outcome, 0), "first report") + std::string(kNote);
    expected += alloc_line(test.size) + std::string(kNote);
    EXPECT_EQ(outcome.err, expected);
  }
}

// The abort handler fails a 64-byte allocation while the first failure is ending the process; that
// second failure prints its line and the recursion message, with no note.
TEST(AllocationFailure, SecondFailureSkipsTheBacktrace) {
  Outcome outcome = run_alloc_scenario("alloc_failure_twice", alloc_options());
  EXPECT_TRUE(outcome.killed_by(SIGABRT)) << outcome;
  EXPECT_EQ(outcome.err, alloc_line(std::size_t{1} << 50) + std::string(kNote) + alloc_line(64) +
                             "skipping backtrace printing to avoid potential recursion\n");
}

// With switch "1", a short backtrace starting at the failing scenario function replaces the note
// and ends with kShortNote.
TEST(AllocationFailure, BacktraceTakesTheNotesPlace) {
  RunOptions options = alloc_options();
  options.backtrace = "1";
  Outcome outcome = run_alloc_scenario("alloc_failure", options);
  EXPECT_TRUE(outcome.killed_by(SIGABRT)) << outcome;
  EXPECT_TRUE(outcome.err.starts_with(alloc_line(std::size_t{1} << 50) +
                                      "stack backtrace:\n   0: (anonymous namespace)::alloc_failure()\n"))
      << outcome;
  EXPECT_TRUE(outcome.err.ends_with(kShortNote)) << outcome;
}

// The nothrow form returns null instead of stopping; after the sanitizer lines are removed,
// standard error must be empty.
TEST(AllocationFailure, NothrowFormGivesNull) {
  Outcome outcome = run_alloc_scenario("alloc_failure_nothrow", alloc_options());
  EXPECT_TRUE(outcome.exited_with(0)) << outcome;
  EXPECT_EQ(outcome.out, "null\n");
  EXPECT_EQ(outcome.err, "");
}

// capacity_overflow() reports at the scenario's line; sizes the library refuses report from
// operator_new.cpp, whose line is not fixed here, so only head and tail are compared.
TEST(CapacityOverflow, IsARegularFatalError) {
  Outcome direct = run_scenario("capacity_overflow");
  EXPECT_TRUE(direct.exited_with(101)) << direct;
  EXPECT_EQ(direct.err, report("main", main_id(direct), line_at(direct, 0), "capacity overflow") + std::string(kNote));

  // Sizes the C++ library refuses, in inline code and inside the shared library.
  for (const char* scenario : {"vector_too_long", "string_too_long", "array_too_long"}) {
    SCOPED_TRACE(scenario);
    Outcome outcome = run_scenario(scenario);
    EXPECT_TRUE(outcome.exited_with(101)) << outcome;
    EXPECT_TRUE(outcome.err.starts_with("\nthread 'main' (" + main_id(outcome) +
                                        ") stopped on a fatal error at runtime/posix/operator_new.cpp:"))
        << outcome;
    EXPECT_TRUE(outcome.err.ends_with(":\ncapacity overflow\n" + std::string(kNote))) << outcome;
  }
}

// A stack overflow writes one line naming the thread, main or one started with a 256 KiB stack,
// then the process dies by SIGSEGV.
TEST(StackOverflow, NamesTheThreadThenDiesBySegfault) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer handles SIGSEGV and stack overflows itself";
  Outcome main_thread = run_scenario("stack_overflow_main");
  EXPECT_TRUE(main_thread.killed_by(SIGSEGV)) << main_thread;
  EXPECT_EQ(main_thread.err, "\nthread 'main' (" + main_id(main_thread) + ") has overflowed its stack\n");

  Outcome started = run_scenario("stack_overflow_thread");
  EXPECT_TRUE(started.killed_by(SIGSEGV)) << started;
  ASSERT_TRUE(started.tids.contains("deep recursion")) << started;
  EXPECT_EQ(started.err, "\nthread 'deep recursion' (" + started.tids["deep recursion"] + ") has overflowed its stack\n");
}

// A fault on an inaccessible page far from any stack writes nothing and still dies by SIGSEGV.
TEST(StackOverflow, OrdinaryCrashIsNoOverflow) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer handles SIGSEGV itself";
  Outcome outcome = run_scenario("segfault");
  EXPECT_TRUE(outcome.killed_by(SIGSEGV)) << outcome;
  EXPECT_EQ(outcome.err, "");
}

// The scenario lowers RLIMIT_AS to 2 MiB above its current size, so the 8 MiB stack is refused;
// code 11 must print as WouldBlock.
TEST(Threads, RefusedThreadGivesTheSystemErrorAndNeverRunsTheBody) {
  RunOptions options;
  // The leak check at exit needs address space that the lowered limit no longer gives.
  if (kAddressSanitizer) options.asan_options = "detect_leaks=0";
  Outcome outcome = run_scenario("refused_thread", options);
  EXPECT_TRUE(outcome.exited_with(101)) << outcome;
  EXPECT_EQ(outcome.out.find("body ran"), std::string::npos) << outcome;
  // The body is released before the error comes back.
  EXPECT_TRUE(outcome.out.starts_with("body released\n")) << outcome;
  EXPECT_EQ(outcome.err, report("main", main_id(outcome), line_at(outcome, 0),
                                "unable to create thread with 8MiB stack: Os { code: 11, kind: WouldBlock, message: "
                                "\"Resource temporarily unavailable\" }") +
                             std::string(kNote));
}

// end_process gives its code directly: 3 after the line, 7 below.
TEST(ProcessEnd, ErrorLineAndEndProcess) {
  Outcome line = run_scenario("error_line");
  EXPECT_TRUE(line.exited_with(3)) << line;
  EXPECT_EQ(line.err, "a line of its own\n");

  // A standard error that refuses the line is itself fatal (and its report is lost too).
  RunOptions full_disk;
  // Writes to /dev/full fail, so neither the line nor the fatal report can be checked; only the
  // code 101 is.
  full_disk.stderr_path = "/dev/full";
  Outcome refused = run_scenario("error_line", full_disk);
  EXPECT_TRUE(refused.exited_with(101)) << refused;

  // Standard output is flushed; neither exit handlers nor static destructors run.
  Outcome ended = run_scenario("end_without_cleanup");
  EXPECT_TRUE(ended.exited_with(7)) << ended;
  // printf's buffered text, without newline, is flushed; neither "atexit ran" nor "destructor ran"
  // may follow.
  EXPECT_EQ(ended.out, "buffered output");

  Outcome normal = run_scenario("normal_end");
  EXPECT_TRUE(normal.exited_with(0)) << normal;
  // An ordinary return runs the static destructor after "done".
  EXPECT_EQ(normal.out, "done\ndestructor ran\n");
  EXPECT_EQ(normal.err, "");
}

}  // namespace
