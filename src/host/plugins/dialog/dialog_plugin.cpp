/*
 * Parses the save dialog's options from a call and runs the backend's save dialog. The chosen file
 * is recorded in the shared WritableFiles state so the fs plug-in may write it later. setup must
 * have placed WritableFiles in the app before save runs; save rejects otherwise. The answer comes
 * from the backend's callback, once the user chooses or cancels.
 */
#include "host/plugins/dialog/dialog_plugin.h"

#include "host/app/command_plugin.h"
#include "host/plugins/fs/writable_files.h"
#include "host/plugins/fs/write_target.h"

namespace host {

std::expected<SaveDialogOptions, std::string> save_dialog_options(const Invocation& call) {
  SaveDialogOptions options;
  const json::value* given = call.args.if_contains("options");
  // Absent or null options give a SaveDialogOptions with all defaults.
  if (!given || given->is_null()) return options;
  if (!given->is_object())
    return std::unexpected(invalid_args(call, "options", "expected an object"));
  const json::object& o = given->as_object();
  // An absent or null key leaves `out` untouched, and a key of any other non-string type rejects
  // the call with the key's name in the message.
  auto text = [&](std::string_view key, std::string& out) -> std::expected<void, std::string> {
    const json::value* v = o.if_contains(key);
    if (!v || v->is_null()) return {};
    if (!v->is_string())
      return std::unexpected(invalid_args(call, "options", std::string(key) + " must be a string"));
    out = std::string(v->as_string());
    return {};
  };
  // Keys are checked in order defaultPath, title, filters, and the first bad one is the error
  // returned.
  if (auto ok = text("defaultPath", options.default_path); !ok) return std::unexpected(ok.error());
  if (auto ok = text("title", options.title); !ok) return std::unexpected(ok.error());
  // Absent or null filters leave the list empty. Otherwise every entry must be an object with a
  // string "name" and an array of strings "extensions", and one bad entry rejects the whole call.
  // For example, [{"name":"Text","extensions":["txt"]}] yields one Filter.
  if (const json::value* filters = o.if_contains("filters"); filters && !filters->is_null()) {
    const auto bad = [&] {
      return std::unexpected(
          invalid_args(call, "options", "filters must be a list of {name, extensions}"));
    };
    if (!filters->is_array()) return bad();
    for (const auto& f : filters->as_array()) {
      // A non-object entry gets null pointers here, so the check below rejects it.
      const json::value* name = f.is_object() ? f.as_object().if_contains("name") : nullptr;
      const json::value* exts = f.is_object() ? f.as_object().if_contains("extensions") : nullptr;
      if (!name || !name->is_string() || !exts || !exts->is_array()) return bad();
      SaveDialogOptions::Filter filter{std::string(name->as_string()), {}};
      for (const auto& e : exts->as_array()) {
        if (!e.is_string()) return bad();
        filter.extensions.emplace_back(e.as_string());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

namespace {

class DialogPlugin final : public CommandPlugin<DialogPlugin> {
 public:
  std::string name() const override { return "dialog"; }

  std::expected<void, std::string> setup(AppHandle& app) override {
    // Puts the shared set that save adds chosen files to into the app's state.
    app.emplace<WritableFiles>();
    return {};
  }

 private:
  friend CommandPlugin;

  void save(AppHandle& app, Invocation& call, Responder& reply) {
    auto options = save_dialog_options(call);
    if (!options) return reply.reject(options.error());
    WritableFiles* chosen = app.try_state<WritableFiles>();
    if (!chosen) return reply.reject("dialog plug-in is not set up");
    // The options are moved into the backend, and the reply is copied into the callback so the
    // answer can be sent after save returns.
    app.backend().save_dialog(std::move(*options),
                              [chosen, reply](std::optional<std::string> path) {
                                // A null path means the user cancelled; the call answers null and
                                // nothing is added.
                                if (!path) return reply.resolve(nullptr);
                                // A path that cannot be resolved is still answered; the write then
                                // fails on its own.
                                if (auto target = resolve_write_target(*path)) chosen->add(*target);
                                reply.resolve(json::string(*path));
                              });
  }

  static constexpr Command kCommands[] = {{"save", &DialogPlugin::save}};
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace host
