// One bridge round trip through the headless backend, as a page's call travels: the message
// posted to the main thread, the access test, the dispatcher and the answer's JSON text back.
// Prints the median and the 95th percentile of `get_sound_enabled`.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main/program.h"
#include "test_app.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
  std::string pattern = (fs::temp_directory_path() / "zizo-bench-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  int status = 0;
  {
    testing_support::RunningApp app(
        [](auto backend) { return zizo::build_program({.backend = std::move(backend)}); });
    const std::string request = app.request("get_sound_enabled");
    constexpr int kWarmUp = 100, kRuns = 2000;
    std::vector<double> us;
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const auto start = Clock::now();
      const std::string answer = app.call("main", request);
      const std::chrono::duration<double, std::micro> took = Clock::now() - start;
      if (answer != "{\"ok\":true}") {
        std::fprintf(stderr, "bench: unexpected answer %s\n", answer.c_str());
        status = 1;
        break;
      }
      if (i >= kWarmUp) us.push_back(took.count());
    }
    if (status == 0) {
      std::sort(us.begin(), us.end());
      std::printf("get_sound_enabled round trip: median %.1f us, p95 %.1f us (%d runs)\n",
                  us[us.size() / 2], us[us.size() * 95 / 100], kRuns);
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
