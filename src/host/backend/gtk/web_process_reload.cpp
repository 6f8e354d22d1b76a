/*
 * Watches a view's web-process-terminated signal. Each end the program did not ask for runs lost
 * at once, then schedules load after a delay that grows by 500 ms for each recent end. When more
 * than three ends fall within a minute, it logs once and gives up until user_asked clears the
 * record. detach disconnects the handler and cancels the timer, and the callbacks check view_ to
 * see whether it ran.
 */
#include "host/backend/gtk/web_process_reload.h"

#include <iostream>
#include <utility>

namespace host::gtk {
namespace {

// A page whose process ends is loaded again, up to this many times a minute.
constexpr size_t kPageLoadTries = 3;
constexpr gint64 kPageEndsSpanUs = 60 * G_USEC_PER_SEC;
constexpr guint kReloadDelayMs = 500;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    default:
      return "was ended";
  }
}

}  // namespace

WebProcessReload::WebProcessReload(WebKitWebView* view, std::string label,
                                   std::function<void()> lost, std::function<void()> load)
    : view_(view), label_(std::move(label)), lost_(std::move(lost)), load_(std::move(load)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebProcessReload::on_terminated),
                   this);
}

WebProcessReload::~WebProcessReload() { detach(); }

void WebProcessReload::detach() {
  if (reload_timer_) g_source_remove(reload_timer_);
  reload_timer_ = 0;
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
}

void WebProcessReload::user_asked() {
  if (!gave_up_) return;
  gave_up_ = false;
  page_ends_.clear();
  load_();
}

void WebProcessReload::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
  auto* self = static_cast<WebProcessReload*>(data);
  // Ended by the program itself.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->lost_();
  // The window may have closed on hearing of it.
  if (!self->view_) return;

  const gint64 now = g_get_monotonic_time();
  // Only ends within the last minute count: with ends at 0 s, 20 s and 70 s, the first is dropped
  // at 70 s, leaving two.
  std::erase_if(self->page_ends_, [now](gint64 t) { return now - t > kPageEndsSpanUs; });
  self->page_ends_.push_back(now);
  if (self->page_ends_.size() > kPageLoadTries) {
    // The message is printed only when it first gives up; later ends within the span still update
    // the record and keep it given up.
    if (!self->gave_up_)
      std::cerr << "web view: the page of window `" << self->label_
                << "` is not loaded again: its web process " << termination_text(reason) << ' '
                << self->page_ends_.size() << " times within a minute\n";
    self->gave_up_ = true;
    return;
  }
  if (self->reload_timer_) g_source_remove(self->reload_timer_);
  // A process that ended at once again waits a little longer each time.
  const guint delay = kReloadDelayMs * static_cast<guint>(self->page_ends_.size() - 1);
  self->reload_timer_ = g_timeout_add(delay, &WebProcessReload::on_reload, self);
}

gboolean WebProcessReload::on_reload(gpointer data) {
  auto* self = static_cast<WebProcessReload*>(data);
  self->reload_timer_ = 0;
  if (self->view_) self->load_();
  return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
