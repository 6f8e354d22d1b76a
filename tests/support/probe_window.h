#pragma once
// One window of the GTK backend showing the private scheme's index page for a probe's page
// delegate, for the test programs that drive a bare window: says "ready" once it exists and runs
// until the backend quits; a failure is said on standard output. Main thread.
#include <cstdio>
#include <memory>
#include <string>

#include "host/backend/gtk/gtk_backend.h"

namespace zizo_test {

inline void say_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

inline int run_probe_window(const char* title, host::WebViewDelegate& page) {
  auto backend = host::make_gtk_backend();
  if (auto ok = backend->init("com.tamsel.probe"); !ok) {
    say_line("init failed: " + ok.error());
    return 1;
  }
  std::unique_ptr<host::NativeWindow> window;
  backend->run([&] {
    host::NativeWindowSpec spec;
    spec.config.label = "probe";
    spec.config.title = title;
    spec.config.width = 350;
    spec.config.height = 330;
    spec.page_url = backend->local_origin() + "/index.html";
    spec.delegate = &page;
    auto made = backend->create_window(std::move(spec));
    if (!made) {
      say_line("window failed: " + made.error());
      backend->quit();
      return;
    }
    window = std::move(*made);
    say_line("ready");
  });
  window.reset();
  return 0;
}

}  // namespace zizo_test
