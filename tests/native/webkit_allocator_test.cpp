#include "host/backend/gtk/webkit_allocator.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// What a journal answer does on every press: a script string of some hundred KiB, made, dropped,
// and made again a while later. On kept pages the second one touches no new page.
TEST(WebKitAllocator, AStringMadeAgainLaterLandsOnKeptPages) {
  ASSERT_TRUE(host::gtk::keep_webkit_freed_pages())
      << "this system's JavaScriptCore no longer exports WTF::fastDisableScavenger";
  const std::string text(512 * 1024, 'x');
  long faults = 0;
  for (int round = 0; round < 2; ++round) {
    // A context of its own each round, so the string is freed with it.
    JSCContext* context = jsc_context_new();
    const long before = page_faults();
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    faults = page_faults() - before;
    g_object_unref(value);
    g_object_unref(context);
    // Longer than the allocator waits before it would hand freed pages back.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  // Made on fresh pages, the string costs nearly 400 faults; the allocator's scavenger, left
  // running, has given the first string's pages back by the second round.
  EXPECT_LT(faults, 40);
}

long resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// Runs the main loop for `ms`, so that what after_answer() scheduled gets its turn.
void run_loop_for(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// An answer's worth of script strings, freed again.
void make_and_drop_strings(size_t bytes) {
  const std::string text(bytes, 'x');
  JSCContext* context = jsc_context_new();
  for (int i = 0; i < 3; ++i) g_object_unref(jsc_value_new_string(context, text.c_str()));
  g_object_unref(context);
}

// Ordinary answers keep their pages; after one far longer than those, the freed pages go back.
TEST(WebKitAllocator, FreedPagesAreKeptOnlyUpToTheCap) {
  ASSERT_TRUE(host::gtk::keep_webkit_freed_pages());
  make_and_drop_strings(host::gtk::kKeptAnswerBytes / 2);
  host::gtk::after_answer(host::gtk::kKeptAnswerBytes / 2);
  const long kept = resident_mib();
  make_and_drop_strings(4 * host::gtk::kKeptAnswerBytes);
  const long peak = resident_mib();
  ASSERT_GT(peak - kept, 64);
  host::gtk::after_answer(4 * host::gtk::kKeptAnswerBytes);
  run_loop_for(1500);
  EXPECT_LT(resident_mib(), kept + 16) << "kept " << kept << " MiB, peak " << peak << " MiB";
}

// What a closed window's view leaves is not made again by the next answer: it goes back too.
TEST(WebKitAllocator, FreedPagesGoBackOnceAViewIsClosed) {
  ASSERT_TRUE(host::gtk::keep_webkit_freed_pages());
  make_and_drop_strings(host::gtk::kKeptAnswerBytes);
  host::gtk::after_answer(host::gtk::kKeptAnswerBytes);
  run_loop_for(1500);
  const long kept = resident_mib();
  host::gtk::after_view_closed();
  run_loop_for(1500);
  EXPECT_LT(resident_mib(), kept - 4) << "kept " << kept << " MiB";
}

}  // namespace
