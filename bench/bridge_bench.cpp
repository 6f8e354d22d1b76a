// One bridge round trip through the headless backend, as a page's call travels: the message
// posted to the main thread, the access test, the dispatcher and the answer's JSON text back.
// Prints the median and the 95th percentile of `get_sound_enabled`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "main/program.h"
#include "temp_home.h"
#include "test_app.h"

using Clock = std::chrono::steady_clock;

int main() {
  const testing_support::TempHome home;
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
  return status;
}
