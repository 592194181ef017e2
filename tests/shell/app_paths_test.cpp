// The application folders: defaults from the environment, both override forms, and the report
// for an override that cannot be used.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/app_paths.hpp"

namespace vestral {
namespace {

// Appended as the last folder component of every default path.
constexpr std::string_view kId = "com.halvercove.vestral";

// Turns a fixed map into an EnvironmentLookup. The map is moved into the lambda, so the lookup
// owns its values, and a name not in the map yields nullopt.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(AppPaths, Defaults) {
  const auto home_only = environment({{"HOME", "/home/u"}});
  const auto xdg = environment({{"HOME", "/home/u"},
                                {"XDG_DATA_HOME", "/xdg/data"},
                                {"XDG_CONFIG_HOME", "/xdg/config"},
                                {"XDG_CACHE_HOME", "/xdg/cache/"}});
  // A relative XDG_DATA_HOME is ignored, and the default under HOME is used instead.
  const auto relative_xdg = environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}});
  struct Case {
    AppFolder folder;
    const EnvironmentLookup* env;
    const char* expected;
  };
  // Data and LocalData resolve alike, and Log is the local data folder plus logs.
  for (const Case& c : std::initializer_list<Case>{
           {AppFolder::LocalData, &home_only, "/home/u/.local/share/com.halvercove.vestral"},
           {AppFolder::Data, &home_only, "/home/u/.local/share/com.halvercove.vestral"},
           {AppFolder::Config, &home_only, "/home/u/.config/com.halvercove.vestral"},
           {AppFolder::Cache, &home_only, "/home/u/.cache/com.halvercove.vestral"},
           {AppFolder::Log, &home_only, "/home/u/.local/share/com.halvercove.vestral/logs"},
           {AppFolder::LocalData, &xdg, "/xdg/data/com.halvercove.vestral"},
           {AppFolder::Config, &xdg, "/xdg/config/com.halvercove.vestral"},
           {AppFolder::Cache, &xdg, "/xdg/cache/com.halvercove.vestral"},
           {AppFolder::LocalData, &relative_xdg, "/home/u/.local/share/com.halvercove.vestral"},
       }) {
    // value_or turns a failed resolve into a string that fails the comparison visibly.
    EXPECT_EQ(resolve_app_folder(c.folder, kId, std::nullopt, *c.env).value_or("<error>"), c.expected);
  }
  // With neither HOME nor any XDG variable set, the result is an error text, not a path.
  EXPECT_EQ(resolve_app_folder(AppFolder::LocalData, kId, std::nullopt, environment({})).error(),
            "the home folder is unknown");
}

TEST(AppPaths, OneBaseFolder) {
  const std::optional<AppDirectoriesOverride> base = AppDirectoriesOverride(LocalPath{"/srv/app", true});
  const auto env = environment({{"HOME", "/home/u"}});
  // Config, Data and LocalData use the single base folder as given, without the id appended. Cache
  // and Log get the subfolders caches and logs below it.
  EXPECT_EQ(resolve_app_folder(AppFolder::Config, kId, base, env), "/srv/app");
  EXPECT_EQ(resolve_app_folder(AppFolder::Data, kId, base, env), "/srv/app");
  EXPECT_EQ(resolve_app_folder(AppFolder::LocalData, kId, base, env), "/srv/app");
  EXPECT_EQ(resolve_app_folder(AppFolder::Cache, kId, base, env), "/srv/app/caches");
  EXPECT_EQ(resolve_app_folder(AppFolder::Log, kId, base, env), "/srv/app/logs");
}

TEST(AppPaths, FolderPerKind) {
  AppFolderList list;
  // The list is indexed by the AppFolder value, and only the LocalData entry is set.
  list[static_cast<std::size_t>(AppFolder::LocalData)] = LocalPath{"/data/here", true};
  const std::optional<AppDirectoriesOverride> given = AppDirectoriesOverride(list);
  const auto env = environment({{"HOME", "/home/u"}});
  EXPECT_EQ(resolve_app_folder(AppFolder::LocalData, kId, given, env), "/data/here");
  // An entry left unset falls back to the default path for that kind.
  EXPECT_EQ(resolve_app_folder(AppFolder::Cache, kId, given, env), "/home/u/.cache/com.halvercove.vestral");
}

TEST(AppPaths, UnusableOverride) {
  const auto env = environment({{"HOME", "/home/u"}});
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : std::initializer_list<Case>{{"relative/dir", "the path is not absolute"},
                                                   {"", "the path is empty"},
                                                   {std::string("/a\0b", 4), "the path contains a NUL byte"}}) {
    const std::optional<AppDirectoriesOverride> base = AppDirectoriesOverride(LocalPath{c.path, false});
    // The error quotes the config key and the rejected path, then gives the reason.
    EXPECT_EQ(resolve_app_folder(AppFolder::Cache, kId, base, env).error(),
              "invalid `app > appDirectoriesOverride` path `" + c.path + "`: " + c.reason);
  }
}

}  // namespace
}  // namespace vestral
