// The real program in its real window (GTK backend), with a script run in its main window's page
// on request, as a page script of its own would run: what the badge commands let a page make the
// window spend.
//
//   badge_page_bench <bundle resources folder>
//
// Reads commands from its standard input, one a line, and prints one answer line for each:
//   prepare   makes the largest call a badge may be (the largest strip at the largest place) in
//             the page, to send later; "prepare <strip bytes>"
//   largest   sends it through the page's transport: the window shows that badge;
//             "largest <ms> <answer JSON>"
//   hide      takes it away again; "hide <ms> <answer JSON>"
//   oversize  a call of 65 MiB, through the page's transport and then posted to the handler
//             itself; "oversize <ms> <answer JSON> <ms> <answer JSON>"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "../tests/support/main_web_view.h"
#include "host/backend/gtk/gtk_backend.h"
#include "main/program.h"
#include "shell/run_events.h"

namespace {

// A strip of 32 frames of 256 x 256 pixels (the most pixels a strip may hold), noise in its
// first rows so that its PNG file comes near the largest one taken, at the largest place.
constexpr const char* kPrepare = R"js(
const W = 256, FRAMES = 32, H = 256 * FRAMES;
const canvas = document.createElement('canvas');
canvas.width = W;
canvas.height = H;
const ctx = canvas.getContext('2d');
const rows = Math.floor((0.95 * 1048576) / (W * 4 + 1));
const noise = ctx.createImageData(W, rows);
for (let i = 0; i < noise.data.length; i++) noise.data[i] = (Math.random() * 256) | 0;
ctx.putImageData(noise, 0, 0);
const png = canvas.toDataURL('image/png');
const strip = png.slice(png.indexOf(',') + 1);
window.__benchLargest = JSON.stringify({ key: __ZIZO_META__.key, cmd: 'show_badge_frames',
  args: { strip, frames: FRAMES, x: 0, y: 0, width: 64, height: 64, reducedMotion: false } });
return `${strip.length}`;
)js";

constexpr const char* kLargest = R"js(
const started = performance.now();
const answer = await __ZIZO_POST__(window.__benchLargest);
return `${(performance.now() - started).toFixed(2)} ${answer}`;
)js";

constexpr const char* kHide = R"js(
const started = performance.now();
const answer = await __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'hide_badge_frames', args: {} }));
return `${(performance.now() - started).toFixed(2)} ${answer}`;
)js";

constexpr const char* kOversize = R"js(
const text = JSON.stringify({ key: __ZIZO_META__.key, cmd: 'get_sound_enabled', args: { pad: 'x'.repeat(65 << 20) } });
let started = performance.now();
const viaTransport = await __ZIZO_POST__(text);
const transportMs = performance.now() - started;
started = performance.now();
const direct = await window.webkit.messageHandlers.zizo.postMessage(text);
return `${transportMs.toFixed(2)} ${viaTransport} ${(performance.now() - started).toFixed(2)} ${direct}`;
)js";

struct Run {
  std::string name;
};

void finished(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::printf("%s failed %s\n", run->name.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("%s %s\n", run->name.c_str(), text);
    g_free(text);
    g_object_unref(value);
  }
  std::fflush(stdout);
  delete run;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return G_SOURCE_REMOVE;
  std::string command(line);
  g_free(line);
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
  const char* body = command == "prepare"    ? kPrepare
                     : command == "largest"  ? kLargest
                     : command == "hide"     ? kHide
                     : command == "oversize" ? kOversize
                                             : nullptr;
  WebKitWebView* view = zizo_test::main_web_view();
  if (!body || !view) {
    std::printf("%s failed %s\n", command.c_str(), body ? "no web view" : "unknown command");
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &finished, new Run{command});
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: badge_page_bench <bundle resources folder>\n");
    return 2;
  }
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN, &on_command, nullptr);
  auto app = zizo::build_program({.backend = host::make_gtk_backend(), .resource_dir = argv[1]});
  app->run(zizo::handle_run_event);
  return 0;
}
