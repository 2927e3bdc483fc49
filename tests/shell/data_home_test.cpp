// SPDX-License-Identifier: GPL-3.0-or-later
// The folder the menu entry's --data-home moves the program into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/data_home.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using testing::TempCwd;
using testing::write_bytes;

// Sets (or, with nullopt, unsets) one environment variable for a scope.
class EnvValue {
 public:
  // The old value is copied into a std::string at once, because setenv or unsetenv may invalidate
  // the pointer getenv returned.
  EnvValue(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Puts back the earlier value, or unsets the variable if it had none. Only the name pointer is
  // kept, so the name must outlive the object; the callers here pass literals.
  ~EnvValue() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An absolute XDG_DATA_HOME gets "tarvik" appended. An unset, empty or relative one falls back to
// HOME/.local/share/tarvik. A relative or unset HOME then gives an empty path.
TEST(DataHome, FolderFollowsTheXdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string folder;
  } cases[] = {
      {"/x/data", "/home/p", "/x/data/tarvik"},
      {std::nullopt, "/home/p", "/home/p/.local/share/tarvik"},
      {"", "/home/p", "/home/p/.local/share/tarvik"},
      {"relative/data", "/home/p", "/home/p/.local/share/tarvik"},  // relative values are ignored
      {std::nullopt, "relative", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " | " + c.home.value_or("(unset)"));
    // Both guards are made per iteration, so each case starts from the environment as it was
    // before the loop.
    EnvValue xdg("XDG_DATA_HOME", c.xdg);
    EnvValue home("HOME", c.home);
    EXPECT_EQ(data_home::folder().string(), c.folder);
  }
}

TEST(DataHome, EnterCreatesTheFolderAndMovesIntoIt) {
  TempCwd start("datahome");
  // Two levels that do not exist yet: enter() must create the whole chain, and then change into
  // it.
  EnvValue xdg("XDG_DATA_HOME", (start.path() / "not" / "yet").string());
  std::string error;
  ASSERT_TRUE(data_home::enter(error)) << error;
  EXPECT_EQ(std::filesystem::current_path(), start.path() / "not" / "yet" / "tarvik");
  // A second start finds it there.
  std::filesystem::current_path(start.path());
  ASSERT_TRUE(data_home::enter(error)) << error;
  EXPECT_EQ(std::filesystem::current_path(), start.path() / "not" / "yet" / "tarvik");
}

// A regular file where a parent folder should be, or neither variable set: enter() returns false,
// explains why, and leaves the working directory alone.
TEST(DataHome, FailureSaysWhyAndStaysPut) {
  TempCwd start("datahome");
  write_bytes(start.path() / "a-file", "x");
  struct Case {
    std::optional<std::string> xdg, home;
  } cases[] = {
      {(start.path() / "a-file").string(), "/unused"},  // a file where the folder's parent should be
      {std::nullopt, std::nullopt},                     // nowhere to go
  };
  for (const Case& c : cases) {
    EnvValue xdg("XDG_DATA_HOME", c.xdg);
    EnvValue home("HOME", c.home);
    std::string error;
    EXPECT_FALSE(data_home::enter(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::filesystem::current_path(), start.path());
  }
}

TEST(DataHome, OnlyTheExactOptionAsksForIt) {
  // "--data-home" stands last in `with`, so its position does not matter. "--data-homes" shows
  // that a longer option sharing the prefix does not count, and argc 1 shows that only the first
  // argc entries are looked at.
  char prog[] = "Tarvik", opt[] = "--data-home", other[] = "--data-homes", plat[] = "-platform";
  char* with[] = {prog, plat, opt};
  char* without[] = {prog, other, plat};
  EXPECT_TRUE(data_home::requested(3, with));
  EXPECT_FALSE(data_home::requested(3, without));
  EXPECT_FALSE(data_home::requested(1, with));
}

}  // namespace
}  // namespace tarvik
