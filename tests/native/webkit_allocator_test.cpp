#include "host/backend/gtk/webkit_allocator.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <sys/resource.h>

#include <chrono>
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

}  // namespace
