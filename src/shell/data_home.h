// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the settings files go when the desktop menu starts the program:
// started from a menu the current directory is the home directory, so the
// menu entry passes --data-home and the program moves into a folder of its
// own under the XDG data home. Started from a terminal, nothing changes.
#include <filesystem>
#include <string>

namespace tarvik::data_home {

inline constexpr const char* kOption = "--data-home";

// True when the command line holds kOption.
bool requested(int argc, char** argv);

// $XDG_DATA_HOME/tarvik when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/tarvik; empty when HOME is not absolute either.
std::filesystem::path folder();

// Creates folder() with its parents and makes it the current directory.
// On failure returns false, says why in `error` and leaves the current
// directory as it was.
bool enter(std::string& error);

}  // namespace tarvik::data_home
