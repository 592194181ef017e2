// The access gate: built from the program's empty grants it refuses
// everything; with hand-made grants, denial, execution context and labels
// decide in that order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "context/permissions/access_gate.hpp"
#include "context/permissions/tables.hpp"
#include "lib/url/web_address.hpp"

namespace vestral {
namespace {

// The big records move and are never copied.
template <class T>
constexpr bool kMoveOnly = !std::is_copy_constructible_v<T> && std::is_move_constructible_v<T>;
static_assert(kMoveOnly<CommandGrant> && kMoveOnly<GrantGroup> && kMoveOnly<PluginGrantTable>);
static_assert(kMoveOnly<CommandAccessTable> && kMoveOnly<AccessGate>);

RequestOrigin local_origin() { return RequestOrigin{OriginKind::Local, std::nullopt}; }

RequestOrigin remote_origin(std::string_view address) {
  auto parsed = parse_web_address(AddressParseOptions{}, address);
  if (!parsed) throw std::runtime_error("bad test address " + std::string(address));
  return RequestOrigin{OriginKind::Remote, std::move(*parsed)};
}

CommandEntry local_entry(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
  return CommandEntry{LocalContext{}, std::move(windows), std::move(webviews), std::nullopt};
}

CommandEntry remote_entry(std::string pattern, std::vector<std::string> windows,
                          std::vector<std::string> webviews = {}) {
  return CommandEntry{RemoteContext{std::move(pattern)}, std::move(windows), std::move(webviews),
                      std::nullopt};
}

template <class... Entries>
std::vector<CommandEntry> entries(Entries... e) {
  std::vector<CommandEntry> out;
  (out.push_back(std::move(e)), ...);
  return out;
}

TEST(AccessGate, EmptyGrantsRefuseEverything) {
  AccessGate gate = build_access_gate(build_permission_tables(), CommandAccessTable{});
  EXPECT_FALSE(gate.has_app_table());
  EXPECT_EQ(gate.permission_tables().size(), 10u);
  EXPECT_TRUE(gate.allowed_commands().empty());
  EXPECT_TRUE(gate.denied_commands().empty());
  EXPECT_TRUE(gate.command_scopes().empty());
  EXPECT_TRUE(gate.global_scopes().empty());
  EXPECT_TRUE(gate.command_scope_stores().empty());
  EXPECT_TRUE(gate.global_scope_store().empty());

  const RequestOrigin origins[] = {local_origin(),
                                   remote_origin("https://halvercove.com/vestral/")};
  const std::string_view commands[] = {"plugin:app|version", "plugin:nope|x", "anything",
                                       "plugin:window|set_title", ""};
  for (const RequestOrigin& origin : origins) {
    for (std::string_view command : commands) {
      SCOPED_TRACE(std::string(command));
      GateAnswer answer = gate.answer(command, "main", "main", origin);
      EXPECT_FALSE(answer.allowed);
      EXPECT_TRUE(answer.entries.empty());
    }
  }
}

TEST(AccessGate, MakesOneEmptyStorePerCommandScope) {
  CommandAccessTable grants;
  grants.command_scopes.emplace(7, ScopeEntry{{JsonValue("a")}, {}});
  grants.command_scopes.emplace(3, ScopeEntry{});
  grants.global_scopes.add_or_replace("fs", ScopeEntry{{}, {JsonValue(1)}});
  grants.has_app_table = true;
  AccessGate gate = build_access_gate(SortedTextMap<PluginGrantTable>{}, std::move(grants));

  std::vector<std::uint64_t> keys;
  for (const auto& [key, store] : gate.command_scope_stores()) {
    keys.push_back(key);
    EXPECT_TRUE(store.empty());
  }
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{3, 7}));
  EXPECT_TRUE(gate.global_scope_store().empty());
  EXPECT_EQ(gate.command_scopes().at(7).allowed, std::vector<JsonValue>{JsonValue("a")});
  ASSERT_NE(gate.global_scopes().find("fs"), nullptr);
  EXPECT_TRUE(gate.has_app_table());
}

class HandBuiltGrants : public ::testing::Test {
 protected:
  static constexpr std::string_view kVersion = "plugin:app|version";
  static constexpr std::string_view kEmit = "plugin:event|emit";
  static constexpr std::string_view kTitle = "plugin:window|set_title";

  HandBuiltGrants() : gate_(make_gate()) {}

  static AccessGate make_gate() {
    CommandAccessTable grants;
    grants.allowed_commands.add_or_replace(std::string(kVersion),
                                           entries(remote_entry("https://*", {"*"})));
    // The deny entry names a window that never asks: labels play no part in a denial.
    grants.denied_commands.add_or_replace(
        std::string(kVersion), entries(remote_entry("https://evil.test/*", {"nobody"})));
    grants.allowed_commands.add_or_replace(std::string(kEmit), entries(local_entry({"*"})));
    grants.allowed_commands.add_or_replace(
        std::string(kTitle), entries(local_entry({"main"}, {"side-*"}), local_entry({"ma?n"})));
    // A local denial must not touch remote requests.
    grants.denied_commands.add_or_replace(std::string(kTitle),
                                          entries(remote_entry("https://nowhere.test/*", {"*"})));
    return build_access_gate(SortedTextMap<PluginGrantTable>{}, std::move(grants));
  }

  AccessGate gate_;
};

TEST_F(HandBuiltGrants, Answers) {
  struct Case {
    std::string_view name;
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    std::string_view remote_address;  // empty: a local request
    bool allowed;
    std::size_t entry_count;
  };
  constexpr Case kCases[] = {
      {"remote allow", kVersion, "main", "main", "https://good.test/page", true, 1},
      {"deny beats allow", kVersion, "main", "main", "https://evil.test/page", false, 0},
      {"deny ignores labels", kVersion, "other", "other", "https://evil.test/", false, 0},
      {"remote pattern needs https", kVersion, "main", "main", "http://good.test/", false, 0},
      {"remote entry not for local", kVersion, "main", "main", "", false, 0},
      {"local allow", kEmit, "main", "main", "", true, 1},
      {"local entry not for remote", kEmit, "main", "main", "https://good.test/", false, 0},
      {"both entries by window", kTitle, "main", "x", "", true, 2},
      {"one entry by web view", kTitle, "other", "side-left", "", true, 1},
      {"one entry by window glob", kTitle, "mayn", "x", "", true, 1},
      {"no label matches", kTitle, "other", "main", "", false, 0},
      {"unknown command", "plugin:event|listen", "main", "main", "", false, 0},
      {"command text is exact", "plugin:app|version2", "main", "main", "https://good.test/",
       false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    const RequestOrigin origin =
        c.remote_address.empty() ? local_origin() : remote_origin(c.remote_address);
    GateAnswer answer = gate_.answer(c.command, c.window, c.webview, origin);
    EXPECT_EQ(answer.allowed, c.allowed);
    EXPECT_EQ(answer.entries.size(), c.entry_count);
  }
}

TEST_F(HandBuiltGrants, AnswerPointsAtTheMatchingEntries) {
  const std::vector<CommandEntry>* title = gate_.allowed_commands().find(kTitle);
  ASSERT_NE(title, nullptr);
  GateAnswer answer = gate_.answer(kTitle, "other", "side-1", local_origin());
  ASSERT_EQ(answer.entries.size(), 1u);
  EXPECT_EQ(answer.entries.front(), &title->front());

  // Moving the gate (as into the shell) keeps the entries where they were.
  AccessGate moved = std::move(gate_);
  GateAnswer again = moved.answer(kTitle, "main", "x", local_origin());
  ASSERT_EQ(again.entries.size(), 2u);
  EXPECT_EQ(again.entries[0], &title->at(0));
  EXPECT_EQ(again.entries[1], &title->at(1));
}

TEST_F(HandBuiltGrants, RemoteOriginWithoutAddressMatchesNoRemoteEntry) {
  const RequestOrigin unknown{OriginKind::Remote, std::nullopt};
  EXPECT_FALSE(gate_.answer(kVersion, "main", "main", unknown).allowed);
  EXPECT_FALSE(gate_.answer(kEmit, "main", "main", unknown).allowed);
}

}  // namespace
}  // namespace vestral
