// Threads the runtime starts: names, ids, stack size, join.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/start.hpp"
#include "runtime/thread.hpp"

namespace {

// Values read on the thread under test and copied out, so the test thread checks them after join.
// stack_size stays 0 if the thread's attributes cannot be read.
struct SeenOnThread {
  std::string name;
  std::string system_name;
  std::uint64_t id = 0;
  pid_t tid = 0;
  bool first = true;
  std::size_t stack_size = 0;
};

SeenOnThread look_around() {
  SeenOnThread seen;
  seen.name = std::string(vestral::current_thread_name());
  // Zero-filled so that a failed name read leaves an empty string. Linux thread names fit in 16
  // bytes, NUL included.
  char system_name[32] = {};
  pthread_getname_np(pthread_self(), system_name, sizeof system_name);
  seen.system_name = system_name;
  seen.id = vestral::current_thread_id();
  seen.tid = gettid();
  seen.first = vestral::on_first_thread();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen.stack_size);
    pthread_attr_destroy(&attr);
  }
  return seen;
}

TEST(Threads, StartedThreadHasItsNameIdAndExactStack) {
  SeenOnThread seen;
  // 8 << 20 asks for exactly 8 MiB, which is 8388608 bytes.
  auto thread = vestral::start_native_thread({"app context creation", std::size_t{8} << 20},
                                             [&seen] { seen = look_around(); });
  ASSERT_TRUE(thread.has_value()) << thread.error().debug_text();
  ASSERT_TRUE(vestral::join_native_thread(*thread).has_value());
  EXPECT_EQ(seen.name, "app context creation");
  EXPECT_EQ(seen.system_name, "app context cre");  // the system keeps 15 bytes
  // The runtime's id is the kernel thread id. Since it differs from the process id, this is not
  // the main thread.
  EXPECT_EQ(seen.id, static_cast<std::uint64_t>(seen.tid));
  EXPECT_NE(seen.tid, getpid());
  EXPECT_FALSE(seen.first);
  EXPECT_EQ(seen.stack_size, std::size_t{8} << 20);
}

TEST(Threads, FirstThreadIsMainAndForeignThreadsAreUnnamed) {
  EXPECT_EQ(vestral::current_thread_name(), "main");
  EXPECT_TRUE(vestral::on_first_thread());
  // The first thread's id equals the process id, as the main thread's kernel id does on Linux.
  EXPECT_EQ(vestral::current_thread_id(), static_cast<std::uint64_t>(getpid()));

  SeenOnThread seen;
  // A thread the runtime did not start reports the name <unnamed>.
  std::thread([&seen] { seen = look_around(); }).join();
  EXPECT_EQ(seen.name, "<unnamed>");
  EXPECT_FALSE(seen.first);
}

TEST(Threads, JoinOnlyOnce) {
  auto thread = vestral::start_native_thread({"short-lived", std::nullopt}, [] {});
  ASSERT_TRUE(thread.has_value());
  EXPECT_TRUE(vestral::join_native_thread(*thread).has_value());
  // The same handle is passed again after a successful join. The second join fails with EINVAL
  // instead of joining twice.
  auto again = vestral::join_native_thread(*thread);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, EINVAL);
}

TEST(Threads, TinyStackIsRaisedToTheSystemMinimum) {
  SeenOnThread seen;
  auto thread = vestral::start_native_thread({"tiny", std::size_t{1}}, [&seen] { seen = look_around(); });
  ASSERT_TRUE(thread.has_value()) << thread.error().debug_text();
  ASSERT_TRUE(vestral::join_native_thread(*thread).has_value());
  // Checks with EXPECT_GE, not EQ, because the system may round the raised size up.
  EXPECT_GE(seen.stack_size, static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

}  // namespace
