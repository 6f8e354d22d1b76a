/*
 * The constructor saves the three variables, indexed as in kNames, before overwriting any of them.
 * It creates only the home subdirectory; the config and data paths are set but left for code under
 * test to create. The destructor restores each variable, or unsets it if it had no earlier value,
 * and then removes the whole root. app_config and autostart_entry build paths from the fixed
 * identifier com.tamsel.app.
 */
#pragma once
// A fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME for one test, removed afterwards, so that no
// test touches the real user's files. The previous values come back when it ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zizo-home-XXXXXX").string();
    // Unlike TempDir, failure here throws instead of aborting, which fails only the current test.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (const char* v = getenv(kNames[i])) saved_[i] = v;
    }
    std::filesystem::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~TempHome() {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  // Copying is deleted: two copies would restore the variables twice and remove the same root
  // twice.
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  // The application configuration directory.
  std::filesystem::path app_config() const { return config_home() / "com.tamsel.app"; }
  std::filesystem::path autostart_entry() const {
    return config_home() / "autostart" / "com.tamsel.app.desktop";
  }

 private:
  static constexpr std::array<const char*, 3> kNames{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  std::filesystem::path root_;
  // saved_[i] belongs to kNames[i]; nullopt means the variable was not set before.
  std::array<std::optional<std::string>, 3> saved_;
};

}  // namespace testing_support
