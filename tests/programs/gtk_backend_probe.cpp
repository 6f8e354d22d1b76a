// Drives the GTK backend's tray, shortcut, notifications and a fixed-size web view window on a
// real desktop and reports what happens, one line each on standard output, for
// tests/desktop/backend.test.js. A line "size H" on standard input asks the window for 350 x H.
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/backend/gtk/gtk_backend.h"

namespace {

// Flushes after each line so the test reading the pipe sees it at once rather than when the buffer
// fills.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Serves one plain page; the probe's window needs no bridge.
class PlainPage final : public host::WebViewDelegate {
 public:
  host::SchemeResponse serve_scheme(const std::string&) override {
    return {200,
            {{"Content-Type", "text/html"}},
            "<!doctype html><body style=\"margin:0;background:#f5f0e6\"></body>"};
  }
  // Takes any message and never calls reply; the served page has no script that posts one.
  void on_message(const std::string&, std::string_view, std::function<void(std::string)>) override {
  }
};

// Encodes a 22 x 22 RGBA pixbuf of a single colour as PNG for the tray icon. The buffer from
// gdk_pixbuf_save_to_buffer is copied into the vector before it is freed.
std::vector<uint8_t> icon_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22);
  gdk_pixbuf_fill(pixbuf, 0xd08040ff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  std::vector<uint8_t> png(data, data + size);
  g_free(data);
  g_object_unref(pixbuf);
  return png;
}

}  // namespace

int main() {
  auto backend = host::make_gtk_backend();
  if (auto ok = backend->init("com.tamsel.probe"); !ok) {
    say("init failed: " + ok.error());
    return 1;
  }
  std::unique_ptr<host::Tray> tray;
  PlainPage page;
  std::unique_ptr<host::NativeWindow> window;
  // Channel on file descriptor 0, standard input. It is watched only once the loop runs, and
  // released after run returns.
  GIOChannel* input = g_io_channel_unix_new(0);
  backend->run([&] {
    host::NativeWindowSpec window_spec;
    window_spec.config.label = "probe";
    window_spec.config.title = "Probe window";
    window_spec.config.width = 350;
    window_spec.config.height = 330;
    window_spec.config.resizable = false;
    window_spec.config.decorations = false;
    window_spec.page_url = backend->local_origin() + "/index.html";
    window_spec.delegate = &page;
    if (auto made = backend->create_window(std::move(window_spec)); made) {
      window = std::move(*made);
    } else {
      say("window failed: " + made.error());
    }
    // The watch gets the address of window, which lives in main past run. The *w check makes
    // "size" lines do nothing when window creation failed.
    g_io_add_watch(
        input, G_IO_IN,
        [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
          auto* w = static_cast<std::unique_ptr<host::NativeWindow>*>(data);
          gchar* raw = nullptr;
          // Any status other than a complete line, including end of input, removes the watch, so
          // later lines go unread.
          if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) !=
              G_IO_STATUS_NORMAL)
            return G_SOURCE_REMOVE;
          std::string line(raw);
          g_free(raw);
          if (line.starts_with("size ") && *w) {
            // Only the height comes from the line: "size 400" asks for 350 x 400, and the result
            // is reported as "size ok" or "size error: ...".
            auto ok = (*w)->set_size({350, std::stod(line.substr(5))});
            say(ok ? "size ok" : "size error: " + ok.error());
          }
          return G_SOURCE_CONTINUE;
        },
        &window);

    host::TraySpec spec;
    spec.id = "probe";
    spec.png = icon_png();
    spec.tooltip = "Probe";
    using Kind = host::MenuItemSpec::Kind;
    spec.menu = {{Kind::kNormal, "show", "Show"},
                 {Kind::kCheck, "sound", "Sound", true, true},
                 {Kind::kSeparator},
                 {Kind::kNormal, "quit", "Quit"}};
    spec.on_menu = [&](const std::string& id) {
      say("menu " + id);
      // Unchecking from the program must not count as a choice of the item.
      if (id == "show") tray->set_checked("sound", false);
      // Ending the run returns control to main, which then tears down and prints "quit".
      if (id == "quit") backend->quit();
    };
    spec.on_click = [](int button, bool pressed) {
      say("click " + std::to_string(button) + (pressed ? " pressed" : " released"));
    };
    auto made = backend->create_tray(std::move(spec));
    if (!made)
      say("tray failed: " + made.error());
    else
      tray = std::move(*made);

    // Both a press and a release print a line and each sends a notification. Any response other
    // than an error or a click is reported as dismissed.
    auto shortcut =
        backend->register_shortcut("alt+space", "Probe", [&](host::ShortcutState state) {
          say(state == host::ShortcutState::kPressed ? "shortcut pressed" : "shortcut released");
          host::NotificationSpec n{"com.tamsel.probe", "Probe", "", "Hello", false};
          backend->notify(n, [](std::expected<host::NotificationResponse, std::string> r) {
            if (!r)
              say("notification error: " + r.error());
            else if (*r == host::NotificationResponse::kClicked)
              say("notification clicked");
            else
              say("notification dismissed");
          });
        });
    if (!shortcut) say("shortcut failed: " + shortcut.error());
    auto monitors = backend->monitors();
    // Prints the first monitor's size only when the backend reports at least one.
    if (!monitors.empty())
      say("monitor " + std::to_string(monitors[0].size.width) + "x" +
          std::to_string(monitors[0].size.height));
    // Printed after every setup attempt, successful or not, so any failure line comes before it.
    say("ready");
  });
  // The tray and window go before the channel is released and before "quit" is printed, so "quit"
  // marks the end of teardown.
  tray.reset();
  window.reset();
  g_io_channel_unref(input);
  say("quit");
  return 0;
}
