#include "host/backend/gtk/gtk_window.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "host/backend/gtk/context_menu_filter.h"
#include "host/backend/gtk/drag_release_repair.h"
#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/navigation_guard.h"
#include "host/backend/gtk/overlay_frames_layer.h"
#include "host/backend/gtk/own_moves.h"
#include "host/backend/gtk/page_transport.h"
#include "host/backend/gtk/typed_keys.h"
#include "host/backend/gtk/user_time.h"
#include "host/backend/gtk/web_context.h"
#include "host/backend/gtk/web_process_reload.h"
#include "host/backend/gtk/webkit_allocator.h"
#include "host/backend/gtk/window_shape.h"

namespace host::gtk {
namespace {

int to_int(double v) { return static_cast<int>(std::lround(v)); }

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

class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(NativeWindowSpec spec, TaskbarWindows& taskbar)
      : spec_(std::move(spec)), taskbar_(taskbar), transport_(spec_.delegate) {}

  ~GtkNativeWindow() override {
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
    taskbar_.add(w, c.skip_taskbar);
  }

  void create_web_view(const WindowConfig& c) {
    WebKitUserContentManager* ucm = transport_.content_manager();
    if (!spec_.init_script.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(spec_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                         "user-content-manager", ucm, nullptr));
    transport_.attach(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, c.devtools);
    scroll_in_page(settings);
    if (c.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
    attach_delegate(view_, spec_.delegate);
    guard_navigation(view_);
    filter_context_menu(view_);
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
    // First: the release a move took is paid before a press reaches the marker's handler.
    drag_repair_.emplace(window_, view_);
    typed_keys_.emplace(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkNativeWindow::on_load_changed), this);
    reload_.emplace(
        view_, spec_.config.label, [this] { page_lost(); }, [this] { load_page(); });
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
    if (reload_) reload_->user_asked();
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
    const auto press = drag_repair_ ? drag_repair_->held_press() : std::nullopt;
    if (!press) return std::unexpected("no pointer press to drag the window with");
    own_moves_.user_moving();
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<int>(press->button),
                               to_int(press->x_root), to_int(press->y_root), press->time);
    drag_repair_->owe_release();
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

  void deliver(const std::string& json_text) override { transport_.deliver(json_text); }

  void when_keys_in(std::function<void(bool)> done) override {
    if (!typed_keys_) return done(false);
    typed_keys_->when_in(std::move(done));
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

  void load_page() {
    transport_.page_leaving();
    webkit_web_view_load_uri(view_, spec_.page_url.c_str());
  }

  // The page's process is gone: what was addressed to the page, or told it, goes with it.
  void page_lost() {
    transport_.page_lost();
    typed_keys_->forget();
    drag_repair_->forget();
    if (overlay_frames_) overlay_frames_->hide();
    if (spec_.events.page_lost) spec_.events.page_lost();
  }

  // Drops every tie to the widgets; returns the window widget.
  GtkWidget* detach() {
    GtkWidget* window = window_;
    if (reload_) reload_->detach();
    if (typed_keys_) typed_keys_->detach();
    if (drag_repair_) drag_repair_->detach();
    transport_.detach();
    overlay_frames_.reset();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    attach_delegate(view_, nullptr);
    taskbar_.remove(GTK_WINDOW(window_));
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

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The host decides whether the window closes.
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
    // The host may drop this object from inside the handler.
    auto destroyed = self->spec_.events.destroyed;
    if (destroyed) destroyed();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (load_event == WEBKIT_LOAD_STARTED) {
      self->transport_.page_leaving();
      self->typed_keys_->forget();
      // The frames belonged to the page being left.
      if (self->overlay_frames_) self->overlay_frames_->hide();
    } else if (load_event == WEBKIT_LOAD_COMMITTED) {
      self->transport_.page_committed();
    }
  }

  NativeWindowSpec spec_;
  TaskbarWindows& taskbar_;
  PageTransport transport_;        // made with the window, before its web view
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list; destroyed by us
  WebKitWebView* view_ = nullptr;  // owned by window_
  std::unique_ptr<OverlayFramesLayer> overlay_frames_;
  std::optional<DragReleaseRepair> drag_repair_;
  std::optional<TypedKeys> typed_keys_;
  std::optional<WebProcessReload> reload_;
  LogicalSize size_;
  bool fixed_size_ = false;  // the user cannot resize it; the program can
  OwnMoves own_moves_;
  std::optional<PhysicalPosition> restore_;  // where a hidden window is shown again
  std::optional<PhysicalPosition> last_position_;
};

}  // namespace

std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(NativeWindowSpec spec,
                                                                        TaskbarWindows& taskbar) {
  if (!spec.delegate) return std::unexpected("a window needs a web view delegate");
  auto window = std::make_unique<GtkNativeWindow>(std::move(spec), taskbar);
  window->build();
  return window;
}

}  // namespace host::gtk
