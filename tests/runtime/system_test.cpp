// System errors, quoting in debug texts, random bytes and hash seeds.
#include <cerrno>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/debug_quote.hpp"
#include "runtime/hash_seed.hpp"
#include "runtime/io_error.hpp"
#include "runtime/random.hpp"
#include "runtime/thread.hpp"

namespace {

// Each errno maps to a kind, and codes can share one: EACCES and EPERM both give PermissionDenied.
// EOPNOTSUPP and the unknown code 4242 fall to Uncategorized, and 4242 gets the message "Unknown
// error 4242".
TEST(IoError, KindsAndTexts) {
  struct Case {
    int code;
    std::string_view kind;
    std::string_view message;
  };
  constexpr Case kCases[] = {
      {EAGAIN, "WouldBlock", "Resource temporarily unavailable"},
      {ENOENT, "NotFound", "No such file or directory"},
      {EACCES, "PermissionDenied", "Permission denied"},
      {EPERM, "PermissionDenied", "Operation not permitted"},
      {ENOMEM, "OutOfMemory", "Cannot allocate memory"},
      {EINVAL, "InvalidInput", "Invalid argument"},
      {ECONNREFUSED, "ConnectionRefused", "Connection refused"},
      {ENOSPC, "StorageFull", "No space left on device"},
      {EXDEV, "CrossesDevices", "Invalid cross-device link"},
      {ENOSYS, "Unsupported", "Function not implemented"},
      {EOPNOTSUPP, "Uncategorized", "Operation not supported"},
      {4242, "Uncategorized", "Unknown error 4242"},
  };
  for (const Case& c : kCases) {
    // Tags every failure in this iteration with its code, since one loop runs all twelve cases.
    SCOPED_TRACE(c.code);
    vestral::IoError error{c.code};
    std::string code = std::to_string(c.code);
    EXPECT_EQ(error.kind_name(), c.kind);
    // For 4242 the expected debug text is Os { code: 4242, kind: Uncategorized, message: "Unknown
    // error 4242" }, with the message in double quotes.
    EXPECT_EQ(error.debug_text(), "Os { code: " + code + ", kind: " + std::string(c.kind) + ", message: \"" +
                                      std::string(c.message) + "\" }");
    // The display form puts the code after the message, as in Unknown error 4242 (os error 4242).
    EXPECT_EQ(error.display_text(), std::string(c.message) + " (os error " + code + ")");
  }
}

TEST(IoError, LastOsErrorTakesErrno) {
  // errno is set just before the call, so no other library call can overwrite it first.
  errno = ENOENT;
  EXPECT_EQ(vestral::IoError::last_os_error().code, ENOENT);
}

TEST(DebugQuote, EscapesQuoteBackslashAndControls) {
  std::string out;
  vestral::append_debug_quoted(out, std::string_view("say \"hi\" \\ now\n\t\x01\x7f", 18));
  EXPECT_EQ(out, R"("say \"hi\" \\ now\n\t\u{01}\u{7f}")");
}

TEST(Random, FillsLargeBuffersCompletely) {
  // More than one getrandom call gives (32 MiB), so the loop over short reads matters.
  std::vector<std::uint8_t> bytes(40u << 20, 0);
  // Must fill all 40 MiB even when one read returns fewer bytes than asked.
  vestral::fill_random(bytes);
  auto all_zero = [](std::span<const std::uint8_t> part) {
    for (auto b : part) {
      if (b != 0) return false;
    }
    return true;
  };
  // Checking both the first and the last 64 bytes shows that the tail, past the first read, was
  // written too. Sixty-four random bytes are all zero with odds of 2^-512.
  EXPECT_FALSE(all_zero(std::span(bytes).first(64)));
  EXPECT_FALSE(all_zero(std::span(bytes).last(64)));
}

TEST(HashSeed, CountsUpPerThreadAndDiffersBetweenThreads) {
  vestral::HashSeed first = vestral::new_hash_seed();
  vestral::HashSeed second = vestral::new_hash_seed();
  EXPECT_EQ(second.k0, first.k0 + 1);
  EXPECT_EQ(second.k1, first.k1);

  vestral::HashSeed other{}, other_next{};
  // The lambda writes other and other_next by reference. The join below orders those writes before
  // the checks read them.
  auto thread = vestral::start_native_thread({"seeds", std::nullopt}, [&] {
    other = vestral::new_hash_seed();
    other_next = vestral::new_hash_seed();
  });
  ASSERT_TRUE(thread.has_value());
  ASSERT_TRUE(vestral::join_native_thread(*thread).has_value());
  EXPECT_EQ(other_next.k0, other.k0 + 1);
  EXPECT_EQ(other_next.k1, other.k1);
  EXPECT_NE(other.k1, first.k1);  // distinct draws; a clash has odds of 2^-64

  vestral::HashSeed third = vestral::new_hash_seed();
  // k0 is exactly two past first because only two calls ran on this thread.
  EXPECT_EQ(third.k0, first.k0 + 2);  // the other thread did not touch ours
}

}  // namespace
