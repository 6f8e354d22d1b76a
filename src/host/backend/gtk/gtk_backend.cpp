#include "host/backend/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include "host/backend/gtk/gtk_monitors.h"
#include "host/backend/gtk/gtk_notifications.h"
#include "host/backend/gtk/gtk_save_dialog.h"
#include "host/backend/gtk/gtk_shortcut.h"
#include "host/backend/gtk/gtk_tray.h"
#include "host/backend/gtk/gtk_window.h"
#include "host/backend/gtk/page_transport.h"
#include "host/backend/gtk/session_signals.h"
#include "host/backend/gtk/single_instance.h"
#include "host/backend/gtk/web_context.h"
#include "host/backend/gtk/webkit_allocator.h"
#include "host/base/fatal.h"

namespace host {
namespace {

class GtkBackend final : public Backend {
 public:
  // Made first thing in main: from here on no session signal goes unheeded.
  GtkBackend() {
    gtk::catch_session_signals();
    gtk::set_main_thread(*this);
  }
  ~GtkBackend() override = default;

  std::expected<void, std::string> init(const std::string& app_identifier) override {
    if (initialised_) return {};
    // X11 only, on a Wayland session too (through XWayland): a Wayland client can neither place
    // its own window nor grab a key for the whole desktop. A GDK_BACKEND from the session would
    // override the allowed list, and the web process and a restarted program inherit it.
    gdk_set_allowed_backends("x11");
    g_setenv("GDK_BACKEND", "x11", TRUE);
    // The web process paints the page on the CPU; WebKit still composites the layers with GL.
    // For a window this small CPU painting is no slower, and it spares the GPU painter's caches:
    // on software GL they held some 90 MiB, growing with every new look a key press painted.
    // A value from the environment wins.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // Journal answers cross to the page on pages this process keeps (see the function).
    gtk::keep_webkit_freed_pages();
    // The name and class of WM_CLASS, which taskbars group windows by and match to the desktop
    // entry (StartupWMClass): both the identifier. GDK takes them when it starts, and would
    // otherwise make the class from the file name. The name also names WebKit's data folders.
    g_set_prgname(app_identifier.c_str());
    if (!product_name_.empty()) g_set_application_name(product_name_.c_str());
    std::string class_option = "--class=" + app_identifier;
    // GTK reads its options after the program's name, which is this process's own.
    char* args[] = {program_invocation_name, class_option.data(), nullptr};
    char** argv = args;
    int argc = 2;
    if (!gtk_init_check(&argc, &argv)) {
      const char* display = g_getenv("DISPLAY");
      if (!display || !*display)
        return std::unexpected(
            "no X display: this program runs on X11 (on a Wayland session through XWayland), and "
            "DISPLAY is not set");
      return std::unexpected(std::string("cannot open the X display ") + display);
    }
    main_thread_ = std::this_thread::get_id();
    has_main_thread_ = true;
    app_identifier_ = app_identifier;
    // A second start in the same session hands over to the running program and ends.
    gtk::SingleInstance::Role role;
    instance_ = gtk::SingleInstance::claim(
        app_identifier,
        [this] {
          if (reopen_) reopen_();
        },
        role);
    if (role == gtk::SingleInstance::Role::kHandedOver) terminate_process(0);
    initialised_ = true;
    return {};
  }

  void set_display_identity(const std::string& product_name,
                            const std::filesystem::path& icon_file) override {
    product_name_ = product_name;
    icon_file_ = icon_file;
  }

  void set_served_schemes(std::vector<std::string> schemes) override {
    gtk::set_served_schemes(std::move(schemes));
  }
  void set_reopen_handler(std::function<void()> handler) override { reopen_ = std::move(handler); }
  void set_quit_handler(std::function<void()> handler) override { quit_ = std::move(handler); }

  void run(std::function<void()> ready) override {
    if (!has_main_thread_) {
      main_thread_ = std::this_thread::get_id();
      has_main_thread_ = true;
    }
    ready_ = std::move(ready);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkBackend*>(data);
          auto ready = std::move(self->ready_);
          // A run told to end before it began shows nothing.
          if (ready && !self->quit_requested_) ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // A session's end (SIGTERM at logout, SIGHUP when the terminal goes, SIGINT from it) ends
    // the program as its Quit does, so the run's clean-up happens; also one that came while the
    // program was being built, before this loop.
    bool came_before = false;
    std::vector<guint> signal_sources =
        gtk::loop_takes_session_signals(&GtkBackend::on_signal, this, came_before);
    if (came_before)
      g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer data) -> gboolean {
            on_signal(data);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    quit_requested_ = false;
    in_loop_ = true;
    gtk_main();
    in_loop_ = false;
    for (guint id : signal_sources) g_source_remove(id);
    // The process ends without tearing the backend down: a desktop's shortcut service hears of
    // the program's end here, while the bus is still there.
    shortcuts_.release_services();
  }

  void quit() override {
    if (in_loop_ && !quit_requested_) {
      quit_requested_ = true;
      gtk_main_quit();
    }
  }

  void post(std::function<void()> task) override {
    bool schedule = false;
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(task));
      if (!drain_scheduled_) drain_scheduled_ = schedule = true;
    }
    // One idle source drains the queue, so tasks run strictly in the order they were posted.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain, this, nullptr);
  }

  bool is_main_thread() const override {
    return has_main_thread_ && std::this_thread::get_id() == main_thread_;
  }

  std::string local_origin() const override { return gtk::kLocalOrigin; }
  std::string page_transport_script() const override { return gtk::page_transport_script(); }

  std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(
      NativeWindowSpec spec) override {
    return gtk::create_window(std::move(spec), windows_);
  }

  std::vector<Monitor> monitors() const override { return gtk::monitors(); }

  void set_activation_policy(bool regular) override { windows_.set_taskbar_presence(regular); }

  // The windows are frameless, so there is no place for a menu bar; the menu is kept for the
  // host's accelerators and for a desktop that shows application menus itself.
  void set_app_menu(const std::vector<MenuItemSpec>& menu) override { app_menu_ = menu; }

  std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec) override {
    return gtk::create_tray(std::move(spec), app_identifier_);
  }

  std::expected<void, std::string> register_shortcut(
      const std::string& accelerator, const std::string& description,
      std::function<void(ShortcutState)> handler) override {
    shortcuts_.set_program(app_identifier_, product_name_);
    return shortcuts_.add(accelerator, description, std::move(handler));
  }

  std::string shortcut_limit(const std::string& accelerator) const override {
    return shortcuts_.limit(accelerator);
  }

  std::string shortcut_key(const std::string& accelerator) const override {
    return shortcuts_.key(accelerator);
  }

  void notify(NotificationSpec spec,
              std::function<void(std::expected<NotificationResponse, std::string>)> done) override {
    if (spec.app_identifier.empty()) spec.app_identifier = app_identifier_;
    // Our own notifications show the product's name and icon; another sender's, its identifier.
    gtk::NotificationSender sender{spec.app_identifier, {}, spec.app_identifier};
    if (spec.app_identifier == app_identifier_) {
      if (!product_name_.empty()) sender.name = product_name_;
      sender.icon_file = icon_file_;
    }
    // libnotify and its D-Bus replies live on the main loop.
    auto task = [spec = std::move(spec), sender = std::move(sender),
                 done = std::move(done)]() mutable {
      gtk::show_notification(std::move(spec), sender, std::move(done));
    };
    host::run_on_main(*this, std::move(task));
  }

  void save_dialog(SaveDialogOptions options,
                   std::function<void(std::optional<std::string>)> done) override {
    gtk::show_save_dialog(std::move(options), std::move(done));
  }

 private:
  static gboolean on_signal(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->quit_) {
      self->quit_();
    } else {
      self->quit();
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(self->queue_mutex_);
        if (self->queue_.empty()) {
          self->drain_scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        batch.swap(self->queue_);
      }
      for (auto& task : batch) task();
    }
  }

  bool initialised_ = false;
  std::string app_identifier_;
  std::string product_name_;
  std::filesystem::path icon_file_;
  std::function<void()> reopen_;
  std::function<void()> quit_;
  std::unique_ptr<gtk::SingleInstance> instance_;
  std::atomic<bool> has_main_thread_{false};
  std::thread::id main_thread_;
  std::function<void()> ready_;
  bool in_loop_ = false;
  bool quit_requested_ = false;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  gtk::TaskbarWindows windows_;
  std::vector<MenuItemSpec> app_menu_;
  gtk::Shortcuts shortcuts_;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace host
