#include "host/backend/gtk/webkit_allocator.h"

#include <dlfcn.h>
#include <glib.h>

namespace host::gtk {

// Every journal read reaches the page as one script string of a few hundred KiB, made in this
// process from the answer's text. With the allocator's scavenger running, each press makes that
// string on fresh pages, and the page faults cost more than the copy itself: 5 to 12 ms a press
// with ten years of journal, against about 1 ms on kept pages. The page's own heap lives in the
// web process; this process's WebKit heap stays a few MiB, so what it keeps is small, and it is
// reused by the next answer.
bool keep_webkit_freed_pages() {
  // WTF::fastDisableScavenger(), from libjavascriptcoregtk.
  using Disable = void (*)();
  auto* disable = reinterpret_cast<Disable>(dlsym(RTLD_DEFAULT, "_ZN3WTF20fastDisableScavengerEv"));
  if (!disable) return false;
  disable();
  return true;
}

}  // namespace host::gtk

namespace host::gtk {
namespace {

// The answer's string lives until the script context's next collection, which its size brings
// on soon; a second is ample.
constexpr guint kReleaseDelayMs = 1000;
guint release_source = 0;

gboolean release_freed_pages(gpointer) {
  release_source = 0;
  // WTF::releaseFastMallocFreeMemory(): decommits every free page of every heap.
  using Release = void (*)();
  if (auto* release = reinterpret_cast<Release>(
          dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv")))
    release();
  return G_SOURCE_REMOVE;
}

void release_soon() {
  if (release_source == 0)
    release_source = g_timeout_add(kReleaseDelayMs, release_freed_pages, nullptr);
}

}  // namespace

void after_answer(std::size_t bytes) {
  if (bytes > kKeptAnswerBytes) release_soon();
}

void after_view_closed() { release_soon(); }

}  // namespace host::gtk
