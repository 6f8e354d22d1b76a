// Drives the GTK backend's tray, shortcut and notifications on a real desktop and reports what
// happens, one line each on standard output, for tests/desktop/backend.test.js.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/backend/gtk/gtk_backend.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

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
  backend->run([&] {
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

    auto shortcut = backend->register_shortcut("alt+space", [&](host::ShortcutState state) {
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
    if (!monitors.empty())
      say("monitor " + std::to_string(monitors[0].size.width) + "x" +
          std::to_string(monitors[0].size.height));
    say("ready");
  });
  tray.reset();
  say("quit");
  return 0;
}
