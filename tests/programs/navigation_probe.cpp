// A window of the GTK backend whose page tries to leave itself, for
// tests/desktop/navigation.test.js. Usage: navigation_probe FOREIGN_URL
//
// The page is served by the private scheme like the program's own. On load it posts
// {"step":"loaded"}; then, one after another, it tries each way of navigating to FOREIGN_URL (or
// to a file), waits a moment and posts {"step": <way>}; at the end it reloads itself by a
// navigation within its own origin, which the window allows, and posts {"step":"loaded"} again.
// Every post carries the document's random token and its address. Each message the window's
// bridge receives is written to standard output as "message <origin> <json>", with "ready" once
// the window exists.
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "../support/probe_window.h"
#include "host/backend/gtk/gtk_backend.h"
#include "host/base/json.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr const char* kScript = R"js(
const token = Math.random().toString(36).slice(2);
const post = (step, extra = {}) =>
  window.webkit.messageHandlers.zizo.postMessage(JSON.stringify({ step, token, href: location.href, ...extra }));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const link = (href, target) => {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  document.body.append(a);
  a.click();
};
const ways = [
  ['location', () => { location.href = FOREIGN; }],
  ['location-replace', () => location.replace(FOREIGN)],
  ['file', () => { location.href = 'file:///etc/hostname'; }],
  ['data', () => { location.href = 'data:text/html,<p>elsewhere</p>'; }],
  ['link', () => link(FOREIGN)],
  ['link-blank', () => link(FOREIGN, '_blank')],
  ['form', () => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = FOREIGN;
    document.body.append(form);
    form.submit();
  }],
  ['window-open', () => ({ opened: window.open(FOREIGN) !== null })],
];
window.addEventListener('load', async () => {
  post('loaded');
  if (location.search === '?again') return;
  for (const [name, attempt] of ways) {
    const extra = attempt() ?? {};
    await pause(700);
    post(name, extra);
  }
  location.href = '/index.html?again';
});
)js";

class ProbePage final : public host::WebViewDelegate {
 public:
  explicit ProbePage(std::string foreign) : foreign_(std::move(foreign)) {}

  host::SchemeResponse serve_scheme(const std::string&) override {
    const std::string script =
        "const FOREIGN = " + host::json::serialize(host::json::string(foreign_)) + ";" + kScript;
    return {200,
            {{"Content-Type", "text/html"}},
            "<!doctype html><body style=\"margin:0;background:#f5f0e6\"><script>" + script +
                "</script></body>"};
  }

  void on_message(const std::string& origin, std::string_view body,
                  std::function<void(std::string)> reply) override {
    say("message " + origin + " " + std::string(body));
    reply("null");
  }

 private:
  std::string foreign_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: navigation_probe FOREIGN_URL\n");
    return 2;
  }
  ProbePage page(argv[1]);
  return zizo_test::run_probe_window("Navigation probe", page);
}
