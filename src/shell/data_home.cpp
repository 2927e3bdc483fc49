// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/data_home.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tarvik::data_home {
namespace {

// An environment value that is an absolute path, else empty. The XDG base
// directory rules ignore relative values.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // A null value, an empty one (value[0] is '\0') or a relative one such as "data" all give an
  // empty path.
  if (!value || value[0] != '/') return {};
  return std::filesystem::path(value);
}

}  // namespace

bool requested(int argc, char** argv) {
  // The loop starts at 1 to skip the program name. Only an exact match counts, so "--data-home=x"
  // does not.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kOption) == 0) return true;
  return false;
}

std::filesystem::path folder() {
  if (auto xdg = absolute_env("XDG_DATA_HOME"); !xdg.empty()) return xdg / "tarvik";
  if (auto home = absolute_env("HOME"); !home.empty()) return home / ".local" / "share" / "tarvik";
  return {};
}

bool enter(std::string& error) {
  const std::filesystem::path dir = folder();
  if (dir.empty()) {
    error = "neither XDG_DATA_HOME nor HOME is an absolute path";
    return false;
  }
  std::error_code ec;
  // create_directories also succeeds when the folder already exists. current_path runs only if
  // that worked, and the shared ec carries whichever step failed into the message.
  std::filesystem::create_directories(dir, ec);
  if (!ec) std::filesystem::current_path(dir, ec);
  if (ec) {
    error = dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tarvik::data_home
