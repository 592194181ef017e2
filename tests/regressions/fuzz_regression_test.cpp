// Every seed of the fuzz corpora, and every input that once broke a fuzz target (kept under
// inputs/<target>/), run through the targets' own checks. A target aborts on an input that breaks
// what it checks, so a failing input ends this test program with the target's message.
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

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedCorpus) {
  const std::vector<std::filesystem::path> seeds =
      inputs_in(std::filesystem::path(VESTRAL_FUZZ_CORPUS_DIR) / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "the seed corpus of " << GetParam().name << " is missing";
  for (const auto& file : seeds) replay(GetParam(), file);
}

TEST_P(FuzzReplay, InputsThatOnceFailed) {
  for (const auto& file : inputs_in(std::filesystem::path(VESTRAL_REGRESSION_INPUT_DIR) / GetParam().name)) {
    replay(GetParam(), file);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vestral
