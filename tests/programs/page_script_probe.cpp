// The real program in its real window (GTK backend), with scripts of a desktop test run in its
// main window's page, as a script of the page's own would run.
//
//   page_script_probe <bundle resources folder>
//
// Each line on standard input is "<id> <JSON string>": the string is the body of an async
// function run in the page. Each answer is one line on standard output, "<id> ok <the value as
// text>" or "<id> failed <why>", in the order the scripts end.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "../support/main_web_view.h"
#include "host/backend/gtk/gtk_backend.h"
#include "host/base/json.h"
#include "main/program.h"
#include "shell/run_events.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::string* id = static_cast<std::string*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    say(*id + " failed " + (error ? error->message : "no value"));
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    say(*id + " ok " + (text ? text : ""));
    g_free(text);
    g_object_unref(value);
  }
  delete id;
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* raw = nullptr;
  if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return G_SOURCE_REMOVE;
  std::string line(raw);
  g_free(raw);
  const size_t space = line.find(' ');
  const std::string id = line.substr(0, space);
  host::json::error_code ec;
  host::json::value body =
      space == std::string::npos ? host::json::value() : host::json::parse(line.substr(space), ec);
  WebKitWebView* view = zizo_test::main_web_view();
  if (ec || !body.is_string() || !view) {
    say(id + " failed " + (view ? "not a JSON string" : "no web view"));
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(view, body.as_string().c_str(), -1, nullptr,
                                                 nullptr, nullptr, nullptr, &finished,
                                                 new std::string(id));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_script_probe <bundle resources folder>\n");
    return 2;
  }
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN, &on_line, nullptr);
  auto app = zizo::build_program({.backend = host::make_gtk_backend(), .resource_dir = argv[1]});
  app->run(zizo::handle_run_event);
  return 0;
}
