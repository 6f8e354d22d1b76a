#pragma once
// Shared pieces of the fuzz programs: a check that stops with a message, and a private HOME for
// the targets that start the program.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace fuzz_support {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Points HOME and the XDG directories at a fresh directory below TMPDIR, once per process, so a
// fuzzed program run never touches the user's files. Answers the application configuration
// directory.
inline const std::filesystem::path& private_home() {
  static const std::filesystem::path config = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zizo-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    return root / "config" / "com.tamsel.app";
  }();
  return config;
}

}  // namespace fuzz_support
