// Every seed of the fuzz corpora, and every input that once broke a fuzz target, kept under
// inputs/<target>/, run through the targets' own checks:
// - web_address_fuzz/many_non_ascii_labels, a host of 340,000 non-ASCII labels, once ran out of
//   time in ICU's quadratic IDNA;
// - channel_message_fuzz/deeply_nested_payload, a message whose payload nests 200,000 arrays,
//   once exhausted the stack of the recursive JSON copy.
// A target aborts on an input that breaks what it checks, so a failing input ends this test
// program with the target's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"

namespace vestral {
namespace {

using TargetBody = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  TargetBody body;
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

constexpr Target kTargets[] = {
    {"web_address_fuzz", fuzz_targets::web_address},
    {"asset_lookup_fuzz", fuzz_targets::asset_lookup},
    {"bridge_request_fuzz", fuzz_targets::bridge_request},
    {"channel_message_fuzz", fuzz_targets::channel_message},
};

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Each input gets a buffer of exactly its size, so the sanitizers see any read past its end.
void replay(const Target& target, const std::filesystem::path& file) {
  SCOPED_TRACE(file.string());
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << file;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), exact.get());
  EXPECT_EQ(target.body(exact.get(), bytes.size()), 0);
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, SeedsReplay) {
  const std::vector<std::filesystem::path> seeds =
      inputs_in(std::filesystem::path(VESTRAL_FUZZ_CORPUS_DIR) / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "the seed corpus of " << GetParam().name << " is missing";
  for (const auto& file : seeds) replay(GetParam(), file);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

// inputs/<target>/ for each target that an input once broke (crashed, or ran out of time or
// memory). A missing or empty folder, or one named for no target, would replay nothing and
// pass: each is a failure.
TEST(FuzzReplay, InputsThatOnceFailed) {
  const std::filesystem::path root(VESTRAL_REGRESSION_INPUT_DIR);
  ASSERT_TRUE(std::filesystem::is_directory(root)) << "the inputs that once failed are missing: " << root;
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    const Target* target = nullptr;
    for (const Target& known : kTargets) {
      if (name == known.name) target = &known;
    }
    if (target == nullptr) {
      ADD_FAILURE() << entry.path() << " names no fuzz target";
      continue;
    }
    const std::vector<std::filesystem::path> files = inputs_in(entry.path());
    EXPECT_FALSE(files.empty()) << entry.path() << " holds no input";
    for (const auto& file : files) replay(*target, file);
    replayed += files.size();
  }
  EXPECT_GT(replayed, 0u) << root << " holds no input";
}

}  // namespace
}  // namespace vestral
