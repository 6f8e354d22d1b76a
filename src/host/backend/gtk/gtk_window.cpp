#include "host/backend/gtk/gtk_window.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>

#include "host/backend/gtk/bridge_post.h"
#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/navigation_guard.h"
#include "host/backend/gtk/overlay_frames_layer.h"
#include "host/backend/gtk/own_moves.h"
#include "host/backend/gtk/user_time.h"
#include "host/backend/gtk/webkit_allocator.h"
#include "host/backend/gtk/window_shape.h"

namespace host::gtk {

// ---------------------------------------------------------------------------------------------
// WindowList
// ---------------------------------------------------------------------------------------------

void WindowList::add(GtkWindow* window, bool always_skip) {
  entries_.push_back({window, always_skip});
  gtk_window_set_skip_taskbar_hint(window, skip_taskbar(always_skip));
}

void WindowList::remove(GtkWindow* window) {
  std::erase_if(entries_, [window](const Entry& e) { return e.window == window; });
}

void WindowList::set_taskbar_presence(bool regular) {
  regular_ = regular;
  for (const Entry& e : entries_)
    gtk_window_set_skip_taskbar_hint(e.window, skip_taskbar(e.always_skip));
}

std::string origin_of(const char* uri) {
  if (!uri) return "null";
  std::string_view text(uri);
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return "null";
  std::string scheme(text.substr(0, sep));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view rest = text.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string host(rest);
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme + "://" + host;
}

std::string page_transport_script() {
  // A short text goes to the script message handler, looked up at each call, once the web view
  // has put it in place. A long one is posted to the private scheme: the handler's copy of a
  // message and its conversion to UTF-8 cost the main thread far more than a request body does.
  // Either way the text goes as it is (the shell reads it as JSON) and the answer is its JSON
  // text. The two ways keep no order between them: a short call made after a long one can reach
  // the shell first; only each call's own answer is promised. A text over the bound is refused
  // here, before it is copied to the shell, as the shell would refuse it (its length in UTF-16
  // units is at most its length in UTF-8 bytes).
  const std::string refusal = "{\"error\":\"invalid request: " + message_too_large() + "\"}";
  return "(()=>{const send=window.fetch.bind(window);"
         "Object.defineProperty(window,'__ZIZO_POST__',{value:(message)=>{"
         "const text=String(message);"
         "if(text.length>" +
         std::to_string(kMaxMessageBytes) + ")return Promise.resolve('" + refusal +
         "');"
         "if(text.length>" +
         std::to_string(kPostedMessageUnits) + ")return send('" + kBridgePostUrl +
         "',{method:'POST',body:text,cache:'no-store'}).then((r)=>r.ok?r.text():"
         "Promise.reject(new Error('bridge: status '+r.status)));"
         "return window.webkit.messageHandlers.zizo.postMessage(text);},"
         "configurable:false,writable:false});})();";
}

namespace {

constexpr const char* kHandlerName = "zizo";

// The page's deliver function takes the text as an argument, so it is never parsed as script.
constexpr const char* kDeliverBody =
    "window.__ZIZO_DELIVER__ ? window.__ZIZO_DELIVER__(text)"
    " : (window.__ZIZO_PENDING__ ||= []).push(text);";

int to_int(double v) { return static_cast<int>(std::lround(v)); }

// How often the button is looked at while the window is being moved.
constexpr guint kReleaseWatchMs = 40;

// A page whose process ends is loaded again, up to this many times a minute.
constexpr size_t kPageLoadTries = 3;
constexpr gint64 kPageEndsSpanUs = 60 * G_USEC_PER_SEC;
constexpr guint kReloadDelayMs = 500;

// The marker key: it types nothing, no common layout has it, and the web view names it ("F20"),
// where F21 and beyond all come to the page as "Unidentified".
constexpr guint kKeyMarker = GDK_KEY_F20;
// How long a page's question whether its keys are in may wait for the marker, and how many such
// questions and markers on their way the window keeps (markers that never come back, a page
// that stops them, must not pile up).
constexpr gint64 kKeysInMostUs = 5 * G_USEC_PER_SEC;
constexpr guint kKeysInSweepMs = 250;
constexpr size_t kKeysInWaitsMost = 16;
constexpr size_t kMarkersOnTheirWayMost = 64;

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

// The web view gives a box that scrolls (the history list) composited layers of its own, clipped
// to the box's rounded corners, and puts every layer of the window together again for each frame
// of any animation, however small (a few pixels flickering): under software GL the scrollable
// list then costs more idle CPU than the animation itself. Scrolled on the page's thread and
// drawn into the page's own layer, it costs a repaint per scroll step instead.
void scroll_in_page(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// What a text field's menu may offer: editing, nothing of a browser's (Back, Reload, ...).
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Keeps the editing items of `menu` with single separators between them; false when none is left.
bool keep_editing_items(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending_separator) {
        webkit_context_menu_remove(menu, item);
      } else {
        pending_separator = item;
      }
    } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      after_item = true;
      pending_separator = nullptr;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  if (pending_separator) webkit_context_menu_remove(menu, pending_separator);
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

// Script run in a message's own context, so that its string is measured and cut there without
// being copied whole: (s) => its length, (s, n) => its first n units.
JSCValue* text_helper(JSCValue* value) {
  static constexpr const char* kKey = "zizo-text-helper";
  JSCContext* context = jsc_value_get_context(value);
  auto* helper = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kKey));
  if (!helper) {
    helper = jsc_context_evaluate(
        context, "(s, n) => typeof s !== 'string' ? -1 : n < 0 ? s.length : s.slice(0, n)", -1);
    g_object_set_data_full(G_OBJECT(context), kKey, helper, g_object_unref);
  }
  return helper;
}

size_t text_length(JSCValue* value) {
  GObjectPtr<JSCValue> length(jsc_value_function_call(text_helper(value), JSC_TYPE_VALUE, value,
                                                      G_TYPE_INT, -1, G_TYPE_NONE));
  const double units =
      length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
  return units > 0 ? static_cast<size_t>(units) : 0;
}

std::string text_head(JSCValue* value) {
  GObjectPtr<JSCValue> head(jsc_value_function_call(text_helper(value), JSC_TYPE_VALUE, value,
                                                    G_TYPE_INT, static_cast<int>(kMessageHeadBytes),
                                                    G_TYPE_NONE));
  if (!head || !jsc_value_is_string(head.get())) return {};
  GCharPtr text(jsc_value_to_string(head.get()));
  return text ? text.get() : "";
}

// The key of a message that is no text, as the envelope's one member, when it has a short one.
std::string key_of(JSCValue* value) {
  if (!jsc_value_is_object(value)) return {};
  GObjectPtr<JSCValue> key(jsc_value_object_get_property(value, "key"));
  if (!key || !jsc_value_is_string(key.get()) || text_length(key.get()) > kMessageHeadBytes)
    return {};
  GCharPtr json(jsc_value_to_json(key.get(), 0));
  return json ? std::string("{\"key\":") + json.get() + "}" : std::string();
}

// One answer owed to the page: the reply handle and the script context it came from.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    // A string value: the page parses the JSON text itself.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    after_answer(text.size());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(NativeWindowSpec spec, WindowList& list) : spec_(std::move(spec)), list_(list) {}

  ~GtkNativeWindow() override {
    if (ucm_) g_signal_handlers_disconnect_by_data(ucm_.get(), this);
    if (window_) {
      GtkWidget* window = detach();
      gtk_widget_destroy(window);
    }
  }

  // The window, then its web view, its first size and place, its signals; the page loads last.
  void build() {
    const WindowConfig& c = spec_.config;
    create_window(c);
    create_web_view(c);
    apply_initial_geometry(c);
    connect_signals();
    load_page_and_show(c);
  }

  void create_window(const WindowConfig& c) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, c.title.c_str());
    gtk_window_set_decorated(w, c.decorations);
    // A window that GTK may not resize does not shrink around a web view: the program's sizes
    // would only ever grow it. So it stays resizable for GTK, and equal minimum and maximum size
    // hints, which the program changes and the user cannot, pin it to the size it was given.
    fixed_size_ = !c.resizable;
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_deletable(w, c.closable);
    gtk_window_set_keep_above(w, c.always_on_top);
    gtk_window_set_keep_below(w, c.always_on_bottom);
    if (c.transparent) {
      // An RGBA visual lets the page's transparent pixels show what is behind the window.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
        gtk_widget_set_visual(window_, visual);
      gtk_widget_set_app_paintable(window_, TRUE);
      if (c.corner_radius > 0) keep_rounded_shape(window_, to_int(c.corner_radius));
    }
    if (spec_.icon && spec_.icon->width > 0 && spec_.icon->height > 0 &&
        spec_.icon->rgba.size() == size_t{spec_.icon->width} * spec_.icon->height * 4) {
      // The pixels are constant data of the program: the pixbuf refers to them.
      GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
          spec_.icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec_.icon->width),
          static_cast<int>(spec_.icon->height), static_cast<int>(spec_.icon->width * 4), nullptr,
          nullptr));
      gtk_window_set_icon(w, icon.get());
    }
    list_.add(w, c.skip_taskbar);
  }

  void create_web_view(const WindowConfig& c) {
    ucm_.reset(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), kHandlerName,
                                                                           nullptr);
    g_signal_connect(ucm_.get(), "script-message-with-reply-received::zizo",
                     G_CALLBACK(&GtkNativeWindow::on_script_message), this);
    if (!spec_.init_script.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(spec_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm_.get(), script);
      webkit_user_script_unref(script);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                         "user-content-manager", ucm_.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, c.devtools);
    scroll_in_page(settings);
    if (c.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
    attach_delegate(view_, spec_.delegate);
    guard_navigation(view_);
    // The web view fills an overlay, whose one layer over it holds the frames the page hands
    // over to be drawn above it.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(overlay);
    overlay_frames_ = std::make_unique<OverlayFramesLayer>(GTK_OVERLAY(overlay), view_);
  }

  void apply_initial_geometry(const WindowConfig& c) {
    GtkWindow* w = GTK_WINDOW(window_);
    size_ = {c.width, c.height};
    apply_size();
    if (!fixed_size_ && (c.min_width || c.min_height || c.max_width || c.max_height)) {
      GdkGeometry hints{};
      int mask = 0;
      if (c.min_width || c.min_height) {
        hints.min_width = to_int(c.min_width.value_or(0));
        hints.min_height = to_int(c.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (c.max_width || c.max_height) {
        hints.max_width = to_int(c.max_width.value_or(G_MAXSHORT));
        hints.max_height = to_int(c.max_height.value_or(G_MAXSHORT));
        mask |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (c.x && c.y) {
      const double s = scale_factor();
      (void)set_position({to_int(*c.x * s), to_int(*c.y * s)});
    } else if (c.center) {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }
    if (c.maximized) gtk_window_maximize(w);
    if (c.fullscreen) gtk_window_fullscreen(w);
  }

  void connect_signals() {
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkNativeWindow::on_configure), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&GtkNativeWindow::on_map), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::on_destroy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkNativeWindow::on_button_press),
                     this);
    // After the view's own handler: what reaches here the page has had and left alone. (An input
    // method hands the view a key again before the page has it; the view takes that one.)
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&GtkNativeWindow::on_key_back),
                           this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(&GtkNativeWindow::on_button_release),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkNativeWindow::on_load_changed), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkNativeWindow::on_context_menu), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&GtkNativeWindow::on_web_process_terminated), this);
  }

  void load_page_and_show(const WindowConfig& c) {
    webkit_web_view_load_uri(view_, spec_.page_url.c_str());
    if (c.visible) {
      own_moves_.showing();
      gtk_window_set_focus_on_map(GTK_WINDOW(window_), c.focus);
      gtk_widget_show(window_);
    }
  }

  // Shows the window without taking the keyboard focus; focus() takes it.
  void show() override {
    if (!window_) return;
    if (!gtk_widget_get_visible(window_)) {
      // A window manager places a window that is mapped again as if it were new, unless its
      // place is hinted before the map: put it back where it was hidden.
      if (restore_) {
        own_moves_.expect(*restore_, OwnMoves::Clock::now());
        move_to(*restore_);
      }
      own_moves_.showing();
    }
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_widget_show(window_);
    // A page given up on gets one more chance each time the user asks for the window.
    if (gave_up_) {
      gave_up_ = false;
      page_ends_.clear();
      load_page();
    }
  }

  void hide() override {
    if (!window_) return;
    if (gtk_widget_get_mapped(window_)) {
      // A place still being settled is the one the window is meant to have.
      restore_ = own_moves_.target() ? *own_moves_.target() : current_position();
    }
    gtk_widget_hide(window_);
  }

  void focus() override {
    if (!window_ || !gtk_widget_get_visible(window_)) return;
    // With the time of the action that asked for it; the window manager refuses time 0.
    gtk_window_present_with_time(GTK_WINDOW(window_),
                                 user_action_time(gtk_widget_get_window(window_)));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }

  std::expected<PhysicalPosition, std::string> outer_position() const override {
    if (!window_) return std::unexpected("window is closed");
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const double s = scale_factor();
    return PhysicalPosition{to_int(x * s), to_int(y * s)};
  }

  std::expected<PhysicalSize, std::string> outer_size() const override {
    if (!window_) return std::unexpected("window is closed");
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && gtk_widget_get_mapped(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      const double s = scale_factor();
      return PhysicalSize{static_cast<uint32_t>(to_int(frame.width * s)),
                          static_cast<uint32_t>(to_int(frame.height * s))};
    }
    return inner_size();
  }

  std::expected<PhysicalSize, std::string> inner_size() const override {
    if (!window_) return std::unexpected("window is closed");
    double width = size_.width, height = size_.height;
    if (gtk_widget_get_mapped(window_)) {
      int w = 0, h = 0;
      gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
      width = w;
      height = h;
    }
    const double s = scale_factor();
    return PhysicalSize{static_cast<uint32_t>(to_int(width * s)),
                        static_cast<uint32_t>(to_int(height * s))};
  }

  double scale_factor() const override {
    return window_ ? static_cast<double>(gtk_widget_get_scale_factor(window_)) : 1.0;
  }

  std::expected<void, std::string> set_position(PhysicalPosition p) override {
    if (!window_) return std::unexpected("window is closed");
    const bool mapped = gtk_widget_get_mapped(window_);
    if (!mapped) restore_ = p;
    // A window already there gets no report of the move to wait for.
    if (!mapped || current_position() != p) own_moves_.expect(p, OwnMoves::Clock::now());
    move_to(p);
    return {};
  }

  std::expected<void, std::string> set_size(LogicalSize size) override {
    if (!window_) return std::unexpected("window is closed");
    if (auto ok = check_window_size(size, scale_factor()); !ok) return ok;
    size_ = size;
    apply_size();
    return {};
  }

  std::expected<void, std::string> start_dragging() override {
    if (!window_) return std::unexpected("window is closed");
    // The request comes from the page some time after the press. A drag begun once the button
    // is up would never see its release and leave the window following the pointer.
    if (!press_ || !primary_button_down()) {
      press_.reset();
      return std::unexpected("no pointer press to drag the window with");
    }
    own_moves_.user_moving();
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<int>(press_->button),
                               to_int(press_->x_root), to_int(press_->y_root), press_->time);
    owe_release();
    return {};
  }

  void toggle_maximize() override {
    if (!window_) return;
    GtkWindow* w = GTK_WINDOW(window_);
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  }

  void close() override {
    // Destroying the widget runs on_destroy, which may end this object: touch nothing after.
    if (window_) gtk_widget_destroy(window_);
  }

  std::string origin() const override { return kLocalOrigin; }

  void deliver(const std::string& json_text) override {
    if (!view_) return;
    // Until the page's document exists, a script would run in the one being left.
    if (!committed_) {
      pending_.push_back(json_text);
      return;
    }
    run_deliver(json_text);
  }

  void when_keys_in(std::function<void(bool)> done) override {
    if (!view_) return done(false);
    if (markers_.empty()) return done(true);
    if (keys_waits_.size() >= kKeysInWaitsMost) return done(false);
    keys_waits_.push_back({markers_sent_, g_get_monotonic_time() + kKeysInMostUs, std::move(done)});
    if (!keys_sweep_)
      keys_sweep_ = g_timeout_add(kKeysInSweepMs, &GtkNativeWindow::on_keys_sweep, this);
  }

  std::expected<void, std::string> show_overlay_frames(OverlayFramesShow show) override {
    if (!window_ || !overlay_frames_) return std::unexpected("window is closed");
    if (!show.frames) return std::unexpected("no frames");
    overlay_frames_->show(std::move(show));
    return {};
  }

  void place_overlay_frames(LogicalRect rect) override {
    if (overlay_frames_) overlay_frames_->place(rect);
  }

  void hide_overlay_frames() override {
    if (overlay_frames_) overlay_frames_->hide();
  }

 private:
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };

  // The web view hands the page one key at a time, each once the page has taken the last, and
  // pointer events on a way of their own: a click can reach the page before keys typed just
  // before it. So each press of the user's sends a marker key behind the keys taken so far; the
  // web view hands a key that the page leaves alone back to the window once the page has had it,
  // and when the marker comes back, so have those keys. Only a press of the user's sends one: the
  // page sees every key as the user's gesture, one it could use to write the clipboard.
  void send_marker(guint32 time) {
    GdkWindow* target = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
    if (!target) return;
    GdkDisplay* display = gdk_window_get_display(target);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    guint16 keycode = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), kKeyMarker, &keys,
                                          &count) &&
        count > 0)
      keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    markers_.push_back({++markers_sent_, time});
    if (markers_.size() > kMarkersOnTheirWayMost) markers_.pop_front();
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEventPtr event(gdk_event_new(type));
      GdkEventKey& key = event->key;
      key.window = GDK_WINDOW(g_object_ref(target));
      key.send_event = TRUE;
      key.time = time;  // the press's: which marker came back
      key.keyval = kKeyMarker;
      key.hardware_keycode = keycode;
      key.string = g_strdup("");
      if (keyboard) {
        gdk_event_set_device(event.get(), keyboard);
        gdk_event_set_source_device(event.get(), keyboard);
      }
      gtk_widget_event(GTK_WIDGET(view_), event.get());
    }
  }

  // A key the page left alone, handed back by the web view once the page has had it.
  static gboolean on_key_back(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (event->keyval != kKeyMarker || !event->send_event) return FALSE;
    auto& markers = self->markers_;
    // Markers come back in the order sent; one the page stopped is behind this one too.
    auto back = std::ranges::find(markers, event->time, &Marker::time);
    if (back == markers.end()) return FALSE;
    markers.erase(markers.begin(), back + 1);
    self->settle_keys_waits(false);
    return FALSE;
  }

  // Answers the questions whose marker has come back; with `all`, every one (no).
  void settle_keys_waits(bool all) {
    const gint64 now = g_get_monotonic_time();
    const uint64_t first_out = markers_.empty() ? markers_sent_ + 1 : markers_.front().sequence;
    std::vector<std::function<void(bool)>> answers;
    std::vector<bool> values;
    std::erase_if(keys_waits_, [&](KeysWait& w) {
      const bool in = !all && w.marker < first_out;
      if (!in && !all && now < w.until) return false;
      answers.push_back(std::move(w.done));
      values.push_back(in);
      return true;
    });
    if (keys_waits_.empty() && keys_sweep_) {
      g_source_remove(keys_sweep_);
      keys_sweep_ = 0;
    }
    // Answered last: an answer may reach back into the window.
    for (size_t i = 0; i < answers.size(); ++i) answers[i](values[i]);
  }

  static gboolean on_keys_sweep(gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->keys_sweep_ = 0;
    self->settle_keys_waits(false);
    if (!self->keys_waits_.empty() && !self->keys_sweep_)
      self->keys_sweep_ = g_timeout_add(kKeysInSweepMs, &GtkNativeWindow::on_keys_sweep, self);
    return G_SOURCE_REMOVE;
  }

  // Markers sent to a page that is gone never come back.
  void forget_markers() {
    markers_.clear();
    settle_keys_waits(true);
  }

  // The window manager (or, without one, GDK's own move) takes the pointer for the move, and
  // the button's release with it: the web view would go on believing the button held, and take
  // the next press for a change of buttons, no press. It is told of the release once the button
  // is seen up, however the move ended (moved or not, cancelled), and at the latest just before
  // the next press reaches it.
  void owe_release() {
    if (!press_event_) return;
    release_owed_ = true;
    if (!release_watch_)
      release_watch_ = g_timeout_add(kReleaseWatchMs, &GtkNativeWindow::on_release_watch, this);
  }

  static gboolean on_release_watch(gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->release_owed_ && self->primary_button_down()) return G_SOURCE_CONTINUE;
    self->release_watch_ = 0;
    self->pay_release(0);
    return G_SOURCE_REMOVE;
  }

  void stop_release_watch() {
    if (release_watch_) g_source_remove(release_watch_);
    release_watch_ = 0;
  }

  // A release of the primary button, where the pointer is now, made from the press that began
  // the move (so it comes from the same device). `time` 0: the press's time plus the time since.
  void pay_release(guint32 time) {
    if (!release_owed_) return;
    release_owed_ = false;
    stop_release_watch();
    GdkWindow* target = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
    if (!target || !press_event_) return;
    GdkEvent* release = gdk_event_copy(press_event_.get());
    release->type = GDK_BUTTON_RELEASE;
    GdkEventButton& b = release->button;
    if (b.window != target) {
      g_object_unref(b.window);
      b.window = GDK_WINDOW(g_object_ref(target));
    }
    b.send_event = TRUE;
    if (!time) {
      const gint64 since_ms = (g_get_monotonic_time() - press_seen_us_) / 1000;
      time = b.time + static_cast<guint32>(since_ms);
    }
    b.time = time;
    if (GdkDevice* device = gdk_event_get_device(release)) {
      GdkModifierType mask{};
      gdk_window_get_device_position_double(target, device, &b.x, &b.y, &mask);
      int root_x = 0, root_y = 0;
      gdk_window_get_root_coords(target, to_int(b.x), to_int(b.y), &root_x, &root_y);
      b.x_root = root_x;
      b.y_root = root_y;
      // A release's state is the one before it: the button still down.
      b.state = static_cast<guint>(mask | GDK_BUTTON1_MASK);
    }
    gtk_widget_event(GTK_WIDGET(view_), release);
    gdk_event_free(release);
  }

  // Asks the X server, so a release not yet handled here still counts.
  bool primary_button_down() const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
  }

  void apply_size() {
    GtkWindow* window = GTK_WINDOW(window_);
    const int w = to_int(size_.width), h = to_int(size_.height);
    if (fixed_size_) {
      GdkGeometry hints{};
      hints.min_width = hints.max_width = w;
      hints.min_height = hints.max_height = h;
      gtk_window_set_geometry_hints(
          window, nullptr, &hints,
          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_set_default_size(window, w, h);
    gtk_window_resize(window, w, h);
  }

  // The outer top-left corner on screen, physical pixels.
  PhysicalPosition current_position() const {
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
      gdk_window_get_root_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    const double s = scale_factor();
    return {to_int(x * s), to_int(y * s)};
  }

  void move_to(PhysicalPosition p) {
    const double s = scale_factor();
    gtk_window_move(GTK_WINDOW(window_), to_int(p.x / s), to_int(p.y / s));
  }

  // A place the window system reported: the program's, the window manager's or the user's.
  void take_place(PhysicalPosition position) {
    const bool moved = last_position_ != position;
    last_position_ = position;
    switch (
        own_moves_.configured(position, gtk_widget_get_mapped(window_), OwnMoves::Clock::now())) {
      case OwnMoves::Verdict::kMoveBack:
        if (auto target = own_moves_.target()) move_to(*target);
        break;
      case OwnMoves::Verdict::kOwn:
        break;
      case OwnMoves::Verdict::kUserMove:
        if (moved && spec_.events.moved) spec_.events.moved(position);
        break;
    }
  }

  void run_deliver(const std::string& json_text) {
    std::string text = json_text;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
      text = valid.get();
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(text.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(
        view_, kDeliverBody, -1, args, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* raw = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &raw);
          GErrorPtr error(raw);
          if (value) g_object_unref(value);
          if (error)
            std::cerr << "web view: a message did not reach the page: " << error->message << '\n';
        },
        nullptr);
    g_variant_unref(args);
  }

  void load_page() {
    committed_ = false;
    webkit_web_view_load_uri(view_, spec_.page_url.c_str());
  }

  static const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed or was killed";
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
      default:
        return "was ended";
    }
  }

  // The page's process is gone (killed, out of memory, crashed): the view shows its last picture
  // and takes no input until a page is loaded again. It is, a moment later; a page whose process
  // keeps ending is given up after a few tries.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Ended by the program itself.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    self->committed_ = false;
    // Addressed to the page that is gone.
    self->pending_.clear();
    self->forget_markers();
    self->press_.reset();
    self->release_owed_ = false;
    self->stop_release_watch();
    if (self->overlay_frames_) self->overlay_frames_->hide();
    if (self->spec_.events.page_lost) self->spec_.events.page_lost();
    if (!self->window_) return;

    const gint64 now = g_get_monotonic_time();
    std::erase_if(self->page_ends_, [now](gint64 t) { return now - t > kPageEndsSpanUs; });
    self->page_ends_.push_back(now);
    if (self->page_ends_.size() > kPageLoadTries) {
      if (!self->gave_up_)
        std::cerr << "web view: the page of window `" << self->spec_.config.label
                  << "` is not loaded again: its web process " << termination_text(reason) << ' '
                  << self->page_ends_.size() << " times within a minute\n";
      self->gave_up_ = true;
      return;
    }
    if (self->reload_timer_) g_source_remove(self->reload_timer_);
    // A process that ended at once again waits a little longer each time.
    const guint delay = kReloadDelayMs * static_cast<guint>(self->page_ends_.size() - 1);
    self->reload_timer_ = g_timeout_add(
        delay,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkNativeWindow*>(data);
          self->reload_timer_ = 0;
          if (self->view_) self->load_page();
          return G_SOURCE_REMOVE;
        },
        self);
  }

  // Drops every tie to the widgets; returns the window widget.
  GtkWidget* detach() {
    GtkWidget* window = window_;
    if (reload_timer_) g_source_remove(reload_timer_);
    reload_timer_ = 0;
    if (keys_sweep_) g_source_remove(keys_sweep_);
    keys_sweep_ = 0;
    keys_waits_.clear();
    markers_.clear();
    stop_release_watch();
    release_owed_ = false;
    overlay_frames_.reset();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    attach_delegate(view_, nullptr);
    list_.remove(GTK_WINDOW(window_));
    window_ = nullptr;
    view_ = nullptr;
    // The web view goes with the window, and all this process kept for it with the view.
    after_view_closed();
    return window;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    const double s = self->scale_factor();
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(self->window_)) {
      gdk_window_get_root_origin(gdk, &x, &y);
    } else {
      x = event->x;
      y = event->y;
    }
    const PhysicalPosition position{to_int(x * s), to_int(y * s)};
    self->take_place(position);
    return FALSE;
  }

  // Once on screen the window is where the window manager put it, whether or not a configure
  // event follows (a bare X server sends none for a window mapped where it was).
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->take_place(self->current_position());
    return FALSE;
  }

  // Our pages are not documents to navigate: no browser menu (Back, Reload, ...), whose grab
  // would also swallow the next press. A text field keeps its editing menu.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    return keep_editing_items(menu) ? FALSE : TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The shell decides whether the window closes.
    auto close_requested = self->spec_.events.close_requested;
    if (close_requested) {
      close_requested();
    } else {
      self->close();
    }
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->detach();
    // The shell may drop this object from inside the handler.
    auto destroyed = self->spec_.events.destroyed;
    if (destroyed) destroyed();
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The release the view missed comes first, so this press is a press to it.
    self->pay_release(event->time);
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      self->press_ = Press{event->button, event->x_root, event->y_root, event->time};
      self->press_event_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
      self->press_seen_us_ = g_get_monotonic_time();
      if (!event->send_event) self->send_marker(event->time);
    }
    return FALSE;
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
      self->press_.reset();
      // The view saw the release itself.
      self->release_owed_ = false;
      self->stop_release_watch();
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (load_event == WEBKIT_LOAD_STARTED) {
      self->committed_ = false;
      self->forget_markers();
      // The frames belonged to the page being left.
      if (self->overlay_frames_) self->overlay_frames_->hide();
    } else if (load_event == WEBKIT_LOAD_COMMITTED) {
      self->committed_ = true;
      auto pending = std::move(self->pending_);
      self->pending_.clear();
      for (const auto& text : pending) self->run_deliver(text);
    }
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (!self->view_ || !self->spec_.delegate) return FALSE;
    std::string origin = origin_of(webkit_web_view_get_uri(self->view_));
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto answer = [pending](std::string text) { pending->answer(text); };
    // The message's length is known before it is copied: one over the bound is never converted
    // whole, nor is anything but text (a page's script posting to the handler itself).
    if (!jsc_value_is_string(value)) {
      self->spec_.delegate->on_unread_message(origin, key_of(value), "not a JSON text", answer);
      return TRUE;
    }
    if (text_length(value) > kMaxMessageBytes) {
      self->spec_.delegate->on_unread_message(origin, text_head(value), message_too_large(),
                                              answer);
      return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    self->spec_.delegate->on_message(origin, text ? text.get() : "", answer);
    return TRUE;
  }

  NativeWindowSpec spec_;
  WindowList& list_;
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list; destroyed by us
  WebKitWebView* view_ = nullptr;  // owned by window_
  GObjectPtr<WebKitUserContentManager> ucm_;
  std::unique_ptr<OverlayFramesLayer> overlay_frames_;
  LogicalSize size_;
  bool fixed_size_ = false;  // the user cannot resize it; the program can
  OwnMoves own_moves_;
  std::optional<PhysicalPosition> restore_;  // where a hidden window is shown again
  std::optional<PhysicalPosition> last_position_;
  std::optional<Press> press_;
  GdkEventPtr press_event_;  // the last primary press, the model of a release the view missed
  gint64 press_seen_us_ = 0;
  bool release_owed_ = false;
  guint release_watch_ = 0;
  bool committed_ = false;
  // Markers sent and not yet back, oldest first, and the page's questions waiting for them.
  struct Marker {
    uint64_t sequence;
    guint32 time;
  };
  struct KeysWait {
    uint64_t marker;  // the last marker sent when the page asked
    gint64 until;
    std::function<void(bool)> done;
  };
  std::deque<Marker> markers_;
  uint64_t markers_sent_ = 0;
  std::vector<KeysWait> keys_waits_;
  guint keys_sweep_ = 0;
  std::vector<std::string> pending_;
  std::vector<gint64> page_ends_;  // when the page's process ended, within the last minute
  guint reload_timer_ = 0;
  bool gave_up_ = false;
};

}  // namespace

std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(NativeWindowSpec spec,
                                                                        WindowList& list) {
  if (!spec.delegate) return std::unexpected("a window needs a web view delegate");
  auto window = std::make_unique<GtkNativeWindow>(std::move(spec), list);
  window->build();
  return window;
}

}  // namespace host::gtk
