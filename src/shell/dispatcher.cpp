/*
 * Routes each page call by name to a handler in kCommands and answers it through the Responder.
 * Handlers take managed state with state_arg and page values with unsigned_arg or the host's
 * argument helpers, which give std::expected values whose error strings are worded as rejection
 * texts. Each handler then resolves the reply with JSON or rejects it with a string. Two handlers
 * answer later instead of at once: typed_keys_in from a window callback, and
 * refresh_icon_registration from the task it starts.
 */
#include "shell/dispatcher.h"

#include <string_view>

#include "host/bridge/command_table.h"
#include "journal/db_url.h"
#include "preferences/preference_commands.h"
#include "preferences/preference_states.h"
#include "shell/badge_commands.h"
#include "shell/settings_window.h"
#include "shell/shortcut.h"
#include "sound/click_player.h"
#include "sound/click_sounds.h"
#include "sound/sound_state.h"
#include "update/icon_registration.h"

namespace zizo {
namespace {

namespace json = host::json;
using Arg = std::string_view;

// --- argument resolution ---------------------------------------------------------------------
// Injected arguments (`state`, `player`, `app`) never come from the page; a page value under one
// of those keys is ignored.

template <class T>
std::expected<T*, std::string> state_arg(const host::AppHandle& app, const host::Invocation& call,
                                         Arg key) {
  // The state is found by its type T alone; key only names it in the error, e.g. "state `player`
  // of command `play_click_sound` is not registered: …".
  if (T* state = app.try_state<T>()) return state;
  return std::unexpected("state `" + std::string(key) + "` of command `" + call.cmd +
                         "` is not registered: it must be registered before the command is used");
}

// Words a JSON value by its kind for invalid_type: strings and floating point values appear
// serialized, so a string keeps its quotes; arrays and objects are named without their content.
std::string describe(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return std::string("boolean `") + (v.get_bool() ? "true" : "false") + "`";
    case json::kind::int64:
      return "integer `" + std::to_string(v.get_int64()) + "`";
    case json::kind::uint64:
      return "integer `" + std::to_string(v.get_uint64()) + "`";
    case json::kind::double_:
      return "floating point `" + json::serialize(v) + "`";
    case json::kind::string:
      return "string " + json::serialize(v);
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      return "map";
  }
  // Reached only for a kind outside the listed cases.
  return "value";
}

// A JSON integer that fits an unsigned 64-bit integer: no sign, no fraction, no exponent.
std::expected<uint64_t, std::string> unsigned_arg(const host::Invocation& call, Arg key) {
  // A missing key ends here with the error from host::required_arg.
  auto v = host::required_arg(call, key);
  if (!v) return std::unexpected(v.error());
  const json::value& value = **v;
  // Values above INT64_MAX can only be held as uint64.
  if (value.is_uint64()) return value.get_uint64();
  // A non-negative int64 is accepted as well, so 3 gives 3 in either form, while -1 is rejected as
  // "invalid type: integer `-1`, expected u64"; any floating point value, even a whole one, is
  // rejected.
  if (value.is_int64() && value.get_int64() >= 0) return static_cast<uint64_t>(value.get_int64());
  return std::unexpected(host::invalid_args(call, key, invalid_type(value, "u64")));
}

// --- the commands ----------------------------------------------------------------------------

using CommandHandler = void (*)(host::AppHandle&, host::Invocation&, host::Responder&);

void get_db_url(host::AppHandle&, host::Invocation&, host::Responder& reply) {
  // No arguments are read; the page gets whatever resolve_db_url returns, as a JSON string.
  reply.resolve(json::string(resolve_db_url()));
}

void get_click_audio(host::AppHandle& app, host::Invocation&, host::Responder& reply) {
  // Only click sound 0 is read.
  auto bytes = read_click_sound(app.path(), 0);
  if (!bytes) return reply.reject(bytes.error());
  // The bytes go out as a JSON array of integers 0–255, one per byte; reserving first keeps the
  // array from regrowing while filling it.
  json::array out;
  out.reserve(bytes->size());
  for (uint8_t b : *bytes) out.emplace_back(static_cast<uint64_t>(b));
  reply.resolve(std::move(out));
}

void play_click_sound(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(player, state_arg<ClickPlayer>(app, call, "player"));
  ZIZO_TRY_OR_REJECT(index, unsigned_arg(call, "index"));
  // A closed channel (the worker has ended) only means no sound.
  (void)(*player)->sender.send(static_cast<std::size_t>(*index % kClickSoundCount));
  // Answers null even when the send failed.
  reply.resolve(nullptr);
}

void get_sound_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<SoundState>(app, call, "state"));
  reply.resolve((*state)->get());
}

// The keys that show and hide the main window ("alt+space" form), or null while none does.
void get_toggle_shortcut(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<ToggleShortcut>(app, call, "state"));
  // An empty key means no key toggles the window, which the page sees as null rather than "".
  if ((*state)->key.empty()) return reply.resolve(nullptr);
  reply.resolve(json::string((*state)->key));
}

void get_reminder_settings(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<ReminderState>(app, call, "state"));
  const ReminderSettings settings = zizo::get_reminder_settings(**state);
  // The page gets a plain object, {"enabled": …, "time": …}, built from the settings as read here.
  reply.resolve(json::object{{"enabled", settings.enabled}, {"time", settings.time}});
}

void set_reminder_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<ReminderState>(app, call, "state"));
  // A non-boolean is rejected with invalid_type's wording, e.g. "invalid type: string \"yes\",
  // expected …".
  ZIZO_TRY_OR_REJECT(enabled, host::bool_arg(call, "enabled", invalid_type));
  zizo::set_reminder_enabled(**state, app, *enabled);
  reply.resolve(nullptr);
}

void set_reminder_time(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<ReminderState>(app, call, "state"));
  // The time string goes on to zizo::set_reminder_time unchanged; this handler does not check its
  // format.
  ZIZO_TRY_OR_REJECT(time, host::string_arg(call, "time", invalid_type));
  zizo::set_reminder_time(**state, app, *time);
  reply.resolve(nullptr);
}

void get_autostart_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<AutostartState>(app, call, "state"));
  reply.resolve(zizo::get_autostart_enabled(**state));
}

void set_autostart_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<AutostartState>(app, call, "state"));
  ZIZO_TRY_OR_REJECT(enabled, host::bool_arg(call, "enabled", invalid_type));
  zizo::set_autostart_enabled(**state, app, *enabled);
  reply.resolve(nullptr);
}

void get_dock_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<DockState>(app, call, "state"));
  reply.resolve(zizo::get_dock_enabled(**state));
}

void set_dock_enabled(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(state, state_arg<DockState>(app, call, "state"));
  ZIZO_TRY_OR_REJECT(enabled, host::bool_arg(call, "enabled", invalid_type));
  zizo::set_dock_enabled(**state, app, *enabled);
  reply.resolve(nullptr);
}

void open_settings_window(host::AppHandle& app, host::Invocation&, host::Responder& reply) {
  // The error, when there is one, is the host's window-creation text and is passed to the page as
  // it is.
  auto opened = zizo::open_settings_window(app);
  if (!opened) return reply.reject(opened.error());
  reply.resolve(nullptr);
}

// Answers {"in": true} once the keys the calling window had taken by the user's last press on it
// have reached its page, {"in": false} when that is not known in time. Sends nothing: a key sent
// at the page's asking would count as the user's gesture. Only ever for the caller's own window.
void typed_keys_in(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  // Rejected whenever the key is present, even when it names the caller's own window.
  if (call.args.contains("label"))
    return reply.reject(
        host::invalid_args(call, "label", "a page asks about its own window's keys only"));
  // The window is taken from the call's origin, so a page can only ask about its own window.
  host::Window window = app.get_window(call.from.window_label);
  if (!window) return reply.reject("window `" + call.from.window_label + "` not found");
  // The reply is copied into the callback and answered when when_keys_in calls it; this handler
  // returns before that happens.
  window.when_keys_in([reply](bool in) { reply.resolve(json::object{{"in", in}}); });
}

// Runs tools that may take seconds: the worker pool starts them on the blocking pool, whose
// task answers.
void refresh_icon_registration(host::AppHandle& app, host::Invocation&, host::Responder& reply) {
  // The reply is handed on, and this handler resolves nothing itself.
  zizo::start_refresh_icon_registration(app, reply);
}

constexpr host::NamedCommand<CommandHandler> kCommands[] = {
    {"get_db_url", get_db_url},
    {"get_click_audio", get_click_audio},
    {"play_click_sound", play_click_sound},
    {"get_sound_enabled", get_sound_enabled},
    {"get_toggle_shortcut", get_toggle_shortcut},
    {"get_reminder_settings", get_reminder_settings},
    {"set_reminder_enabled", set_reminder_enabled},
    {"set_reminder_time", set_reminder_time},
    {"get_autostart_enabled", get_autostart_enabled},
    {"set_autostart_enabled", set_autostart_enabled},
    {"get_dock_enabled", get_dock_enabled},
    {"set_dock_enabled", set_dock_enabled},
    {"open_settings_window", open_settings_window},
    {"refresh_icon_registration", refresh_icon_registration},
    {"show_badge_frames", show_badge_frames},
    {"place_badge_frames", place_badge_frames},
    {"hide_badge_frames", hide_badge_frames},
    {"typed_keys_in", typed_keys_in},
};

}  // namespace

// Shared with the host's argument helpers as their wrong-type wording, e.g. a string "x" where a
// boolean is wanted gives: invalid type: string "x", expected a boolean.
std::string invalid_type(const json::value& given, std::string_view expected) {
  return "invalid type: " + describe(given) + ", expected " + std::string(expected);
}

// The reply is taken by value and passed to the handler by reference, so a handler that answers
// later must copy it, as typed_keys_in does.
bool dispatch_command(host::AppHandle& app, host::Invocation& call, host::Responder reply) {
  const CommandHandler* handler = host::find_command(kCommands, call.cmd);
  // False leaves the unknown name for the host to answer.
  if (!handler) return false;
  (*handler)(app, call, reply);
  return true;
}

}  // namespace zizo
