#pragma once
// The user's folders as the XDG base directory rules name them. Reads the environment; any
// thread.
#include <filesystem>
#include <optional>

namespace host {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; none when neither is set.
std::optional<std::filesystem::path> xdg_config_home();

}  // namespace host
