// The entry's failure paths as whole processes: programs built from the same entry with broken
// constants, and the real program with the system refusing its context thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProcessRun {
  // Filled from waitpid: the exit code when the child exited normally, otherwise the negated
  // signal number, so a child killed by SIGSEGV reads -11.
  int status = -1;  // exit status, or -signal
  std::string err;
};

// Spawns program with only its own path as argument, sends its standard output to /dev/null, and
// captures its standard error through a pipe. It reads that pipe to end of file and then reaps the
// child. The environment is this process's, minus VESTRAL_BACKTRACE and DISPLAY, followed by
// env_extra. Removing them makes every report carry the note and leaves the shell without a
// display.
ProcessRun run(const std::string& program, const std::vector<std::string>& env_extra = {}) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // rfind with position 0 only matches at the start, so this is a starts-with test on the
    // variable's name.
    if (entry.rfind("VESTRAL_BACKTRACE=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
    env_store.push_back(entry);
  }
  for (const auto& e : env_extra) env_store.push_back(e);
  std::vector<char*> envp;
  // envp points into the strings of env_store, so env_store must stay alive and unchanged until
  // posix_spawn has returned.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed here: while it stays open, read never sees
  // end of file, even after the child has exited.
  close(pipe_fds[1]);
  ProcessRun result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// The header line with the thread id and the fixed phrase replaced by patterns.
std::string header(const std::string& thread, const std::string& position) {
  // Builds a regex for one header line. For example, header("main", "src/main.cpp:4:10") matches
  // "\nthread 'main' (4711) stopped on a fatal error at src/main.cpp:4:10:\n".
  return "\nthread '" + thread + "' \\([0-9]+\\) [a-z ]+ " + position + ":\n";
}

// Matches one note line that mentions VESTRAL_BACKTRACE, whatever else it says.
const std::string kNote = "note: [^\n]*VESTRAL_BACKTRACE[^\n]*\n";

TEST(Entry, ContextBuildFailuresReportOnTheContextThreadThenTheFixedLine) {
  struct Case {
    const char* program;
    const char* message;  // regex
  };
  const Case cases[] = {
      {ENTRY_BAD_ADDRESS, "called `value\\(\\)` on a failed result: InvalidDomainCharacter\n"},
      {ENTRY_BAD_VERSION, "called `value\\(\\)` on a failed result: Error\\(\"[^\n]+\"\\)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessRun r = run(c.program);
    EXPECT_EQ(r.status, 101);
    const std::regex expected(header("app context creation", "src/main.cpp:3:14") + c.message + kNote +
                              "the generated application context failed during creation\n");
    // regex_match must cover the whole of standard error, so any extra or reordered line fails the
    // case.
    EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
  }
}

TEST(Entry, RefusedContextThreadIsReportedOnTheMainThread) {
  // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime.
  ProcessRun r = run(VESTRAL_PROGRAM, {std::string("LD_PRELOAD=") + REFUSE_THREAD_LIBRARY,
                                       "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(r.status, 101);
  // The preloaded pthread_create returns EAGAIN, which shows up here as code 11. The report comes
  // from main because the context thread never started.
  const std::regex expected(header("main", "src/main.cpp:3:14") +
                            "unable to create thread with 8MiB stack: Os \\{ code: 11, kind: WouldBlock, "
                            "message: \"Resource temporarily unavailable\" \\}\n" +
                            kNote);
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
}

TEST(Entry, NoDisplayEndsBuildingTheShellWithAReport) {
  ProcessRun r = run(VESTRAL_PROGRAM);
  EXPECT_EQ(r.status, 101);
  // With DISPLAY removed by run, the failure is raised on main at the later position 4:10, not on
  // the context thread at 3:14.
  const std::regex expected(header("main", "src/main.cpp:4:10") +
                            "error while running VESTRAL: Runtime\\([^\n]+\\)\n" + kNote);
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
}

}  // namespace
