// A window of the GTK backend whose page, and a frame of another (opaque) origin inside it, post
// a bridge message to the private scheme, for tests/desktop/bridge-post.test.js.
//
// The frame (sandboxed, so its origin is "null" though the scheme serves it) posts first and
// tells the page what its fetch gave; then the page posts the same message itself. The page
// reports each outcome through the script message handler as {"report": ..., "text": ...}. Each
// message the window's bridge receives is written to standard output as "message <origin>
// <json>", each unread one as "unread <origin> <fault>".
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "../support/probe_window.h"
#include "host/backend/gtk/gtk_backend.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr const char* kPost = R"js(
const post = () => fetch('zizo://localhost/__zizo/invoke', { method: 'POST', body: '{"cmd":"posted"}' })
  .then((r) => r.text(), (e) => 'failed: ' + e.name);
)js";

constexpr const char* kPage = R"js(
const report = (report, text) =>
  window.webkit.messageHandlers.zizo.postMessage(JSON.stringify({ report, text }));
addEventListener('message', async (e) => {
  await report('frame', e.data);
  await report('page', await post());
});
const frame = document.createElement('iframe');
frame.sandbox = 'allow-scripts';
frame.src = '/frame.html';
document.body.append(frame);
)js";

constexpr const char* kFrame = "post().then((text) => parent.postMessage(text, '*'));";

class ProbePage final : public host::WebViewDelegate {
 public:
  host::SchemeResponse serve_scheme(const std::string& url) override {
    const bool frame = url.ends_with("/frame.html");
    return {200,
            {{"Content-Type", "text/html"}},
            std::string("<!doctype html><body style=\"margin:0;background:#f5f0e6\"><script>") +
                kPost + (frame ? kFrame : kPage) + "</script></body>"};
  }

  void on_message(const std::string& origin, std::string_view body,
                  std::function<void(std::string)> reply) override {
    say("message " + origin + " " + std::string(body));
    reply("{\"ok\":\"taken\"}");
  }

  void on_unread_message(const std::string& origin, const std::string&, const std::string& fault,
                         std::function<void(std::string)> reply) override {
    say("unread " + origin + " " + fault);
    reply("{\"error\":\"unread\"}");
  }
};

}  // namespace

int main() {
  ProbePage page;
  return zizo_test::run_probe_window("Bridge post probe", page);
}
