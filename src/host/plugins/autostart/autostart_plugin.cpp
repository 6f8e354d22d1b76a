/*
 * Writes, removes and checks the per-user autostart desktop entry. setup() must run first: it
 * copies the identifier, name, executable, icon and description from the app, and fails without an
 * identifier. entry_path() places the file under the XDG config home, and entry_text() builds it,
 * quoting each Exec argument through desktop_exec_argument. The *_command methods wrap these
 * operations and settle the reply with null, a boolean or the error text.
 */
#include "host/plugins/autostart/autostart_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/base/replace_file.h"
#include "host/base/xdg_folders.h"

namespace host {
namespace {

// Escapes for a desktop entry's string value: the backslash and the control characters that
// cannot stand in a one-line value.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(const std::string& argument) {
  // Any of these characters, or an empty argument, puts the argument in double quotes.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needs_quotes = argument.empty();
  for (char c : argument) {
    if (kReserved.find(c) != std::string_view::npos) needs_quotes = true;
    // These four are backslash-escaped for the quoted form. For example, say $HOME becomes "say
    // \$HOME", and the string-value escape then doubles the backslash, giving "say \\$HOME" in the
    // file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign, not a field code
    quoted += c;
  }
  if (needs_quotes) quoted = "\"" + quoted + "\"";
  return escape_string_value(quoted);
}

AutostartPlugin::AutostartPlugin(LaunchKind kind, std::vector<std::string> arguments)
    : kind_(kind), arguments_(std::move(arguments)) {}

std::expected<void, std::string> AutostartPlugin::setup(AppHandle& app) {
  identifier_ = app.identifier();
  product_name_ = app.product_name();
  executable_ = app.executable();
  icon_file_ = app.icon_file();
  description_ = app.description();
  // The entry's file name comes from the identifier, so an empty one fails setup.
  if (identifier_.empty()) return std::unexpected("the application has no identifier");
  return {};
}

std::expected<std::filesystem::path, std::string> AutostartPlugin::entry_path() const {
  auto home = xdg_config_home();
  if (!home)
    return std::unexpected(
        "cannot find the configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
  // For example, identifier "app.id" with config home /home/u/.config gives
  // /home/u/.config/autostart/app.id.desktop.
  return *home / "autostart" / (identifier_ + ".desktop");
}

std::string AutostartPlugin::entry_text() const {
  // Only the launch-agent kind exists here: a per-user entry that the session starts at login.
  (void)kind_;
  std::string exec = desktop_exec_argument(executable_.string());
  // Arguments follow the executable; each is quoted on its own, and they are joined by single
  // spaces.
  for (const std::string& arg : arguments_) exec += " " + desktop_exec_argument(arg);
  std::string text =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + escape_string_value(product_name_) +
      "\n";
  if (!description_.empty()) text += "Comment=" + escape_string_value(description_) + "\n";
  // The bundle's own icon by its path: it is there wherever the program runs from, installed
  // or not, and an update in place keeps the path.
  if (!icon_file_.empty()) text += "Icon=" + escape_string_value(icon_file_.string()) + "\n";
  text += "Exec=" + exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::expected<void, std::string> AutostartPlugin::enable() const {
  if (executable_.empty()) return std::unexpected("cannot find the program's executable");
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The autostart folder may not exist yet; create_directories also succeeds when it does.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec)
    return std::unexpected("cannot create " + path->parent_path().string() + ": " + ec.message());
  // Any existing entry is replaced, so enable can be repeated.
  return replace_file(*path, entry_text());
}

std::expected<void, std::string> AutostartPlugin::disable() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  // A missing entry already means disabled, so ENOENT is not an error.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    return std::unexpected("cannot remove " + path->string() + ": " + std::strerror(errno));
  return {};
}

std::expected<bool, std::string> AutostartPlugin::is_enabled() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  const bool there = std::filesystem::is_regular_file(*path, ec);
  // A not-found error counts as no entry and gives false. A path that exists but is not a regular
  // file also gives false.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected("cannot examine " + path->string() + ": " + ec.message());
  return there;
}

namespace {

void answer(const Responder& reply, const std::expected<void, std::string>& done) {
  // Resolves with null on success, else rejects with the error text.
  done ? reply.resolve(nullptr) : reply.reject(done.error());
}

}  // namespace

void AutostartPlugin::enable_command(AppHandle&, Invocation&, Responder& reply) {
  answer(reply, enable());
}

void AutostartPlugin::disable_command(AppHandle&, Invocation&, Responder& reply) {
  answer(reply, disable());
}

void AutostartPlugin::is_enabled_command(AppHandle&, Invocation&, Responder& reply) {
  auto on = is_enabled();
  on ? reply.resolve(*on) : reply.reject(on.error());
}

}  // namespace host
