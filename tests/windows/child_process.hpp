// Running a program of the build as a child process and collecting what it wrote and how it
// ended, with the Win32 calls a test needs for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vestral::windows_tests {

struct ChildRun {
  std::uint32_t exit_code = 0;  // GetExitCodeProcess
  std::string out;
  std::string err;
};

// How long run_child waits for a child, and the exit code it gives one it had to end.
inline constexpr unsigned kChildLimitSeconds = 180;
inline constexpr std::uint32_t kChildTimedOut = 0xdead0124;

// Runs program with the arguments and this process's environment, less VESTRAL_BACKTRACE,
// plus the extra NAME=VALUE entries; waits for it up to kChildLimitSeconds, then ends it with
// kChildTimedOut and says so at the end of err.
ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extra_environment = {});

// The folder that holds this test program, with a trailing backslash.
std::string own_folder();

}  // namespace vestral::windows_tests
