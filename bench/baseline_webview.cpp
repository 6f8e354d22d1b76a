// The yardstick for the start-up and memory benchmarks: a bare WebKitGTK window showing the
// built page (dist/) from memory through a custom scheme, with nothing of the program around
// it: no bridge, no tray, no shortcut, no plug-ins. The window is made like the program's main
// window (350 wide, frameless, transparent, near the bottom-right corner; 310 high, as the
// program's window is made, unless a height is given).
//
//   baseline_webview <dist folder> [height]
//
// The page's script finds no bridge: its calls fail and it runs on without a journal, which
// still builds the keypad. A page of the benchmarks' own may make the one round trip a press of
// the program makes: `webkit.messageHandlers.bench.postMessage(text)` answers with the text.
// F6 pressed in the window opens a second one, titled "baseline second", with a web view of its
// own on the same page (as the program's settings window has); Escape in it closes it.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 350;
int height = 310;

struct File {
  std::string type;
  GBytes* bytes;
};
std::map<std::string, File> files;  // "/path" -> contents, read once before the window

std::string content_type(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".wav") return "audio/wav";
  return "application/octet-stream";
}

void read_dist(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    files[key] = {content_type(entry.path()), g_bytes_new(body.data(), body.size())};
  }
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto it = files.find(path);
  GBytes* body = it != files.end() ? g_bytes_ref(it->second.bytes) : g_bytes_new("", 0);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, it != files.end() ? 200 : 404, nullptr);
  const char* type = it != files.end() ? it->second.type.c_str() : "text/plain";
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

GtkWidget* second = nullptr;

GtkWidget* new_view() {
  // The page's bridge client needs its window's label and a transport before it runs; nothing
  // answers its calls.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* meta = webkit_user_script_new(
      "Object.defineProperty(window,'__ZIZO_META__',{value:Object.freeze({label:'main',key:''})});"
      "Object.defineProperty(window,'__ZIZO_POST__',{value:()=>Promise.reject('no shell')});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(ucm, meta);
  webkit_user_script_unref(meta);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                              "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  return view;
}

gboolean on_second_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

gboolean on_main_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_F6 || second) return FALSE;
  second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(second), "baseline second");
  gtk_window_set_default_size(GTK_WINDOW(second), 340, 300);
  g_signal_connect(second, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { second = nullptr; }),
                   nullptr);
  g_signal_connect(second, "key-press-event", G_CALLBACK(on_second_key), nullptr);
  gtk_container_add(GTK_CONTAINER(second), new_view());
  gtk_widget_show_all(second);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: baseline_webview <dist folder> [height]\n");
    return 2;
  }
  if (argc == 3) height = std::atoi(argv[2]);
  read_dist(argv[1]);
  if (!files.contains("/index.html")) {
    std::fprintf(stderr, "baseline_webview: no index.html in %s\n", argv[1]);
    return 1;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_widget_set_size_request(window, kWidth, height);
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  gtk_window_move(GTK_WINDOW(window), area.x + area.width - kWidth - 40,
                  area.y + area.height - height - 100);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_main_key), nullptr);

  GtkWidget* view = new_view();
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
