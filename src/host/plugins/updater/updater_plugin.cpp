/*
 * Implements the updater plug-in. register_updater reads the settings and builds one UpdaterState,
 * which each posted task shares through its own pointer, then adds an UpdaterPlugin whose commands
 * check their arguments and post the work to the blocking pool. check queries the endpoints and,
 * when a newer package fits this platform, stores a KeptRelease under a fresh release number that
 * it returns as "rid". download and download_and_install look that number up, stream the package
 * while sending Started, Progress and Finished events, and verify its Minisign signature.
 * download_and_install installs at once, while download keeps the bytes on the release for a
 * single later install. releases_mutex guards the map and its counter, and install_mutex allows
 * one installation at a time.
 */
#include "host/plugins/updater/updater_plugin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/app/command_plugin.h"
#include "host/plugins/updater/http_client.h"
#include "host/plugins/updater/minisign.h"
#include "host/plugins/updater/release.h"
#include "host/run/worker_pool.h"

namespace host::updater {
namespace fs = std::filesystem;
namespace {

// Sent as the User-Agent header on every request that request_for builds, naming the updater with
// the build's ZIZO_VERSION.
const std::string kUserAgent = std::string("zizo-updater/") + ZIZO_VERSION;

// A release that check found newer: the chosen platform package, with its URL and signature, and
// the bundle folder to install over. kept_release copies it out of the map, so downloads run
// without the lock held.
struct KeptRelease {
  PlatformEntry package;
  fs::path bundle;
  // What "download" fetched and verified, until "install" puts it in place.
  std::shared_ptr<const std::string> downloaded;
};

// Shared with the worker tasks, which must not keep the application alive.
struct UpdaterState {
  UpdaterSettings settings;
  UpdaterOptions options;
  std::string current_version;
  fs::path executable;
  std::mutex releases_mutex;
  // Keyed by the number handed to the caller as "rid". Nothing here erases an entry, so a number
  // stays valid for the rest of the run.
  std::map<uint64_t, KeptRelease> releases;
  // Starts at 1, so the first update found is numbered 1 and 0 is never handed out.
  uint64_t next_rid = 1;
  std::mutex install_mutex;  // one installation at a time
};

// Escapes only '+', control bytes and DEL as %XX with upper-case hex, because a '+' in a query
// would otherwise read as a space. For example, "1.0.0+b1" becomes "1.0.0%2Bb1": 0x2B>>4 is 2 and
// 0x2B&15 is 11, which gives 'B'.
std::string percent_encode_version(std::string_view v) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : v) {
    if (c == '+' || c < 0x20 || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The next search starts just past the inserted text, so a replacement that itself contains `from`
// is never expanded again and the loop ends.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The setup every request shares: an Accept header, the updater's User-Agent, and the CA file and
// both timeouts from the options. Each caller then sets its own body limit.
HttpRequest request_for(const UpdaterState& state, std::string url, std::string_view accept) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = {"Accept: " + std::string(accept), "User-Agent: " + kUserAgent};
  request.ca_bundle = state.options.ca_bundle;
  request.connect_timeout = state.options.connect_timeout;
  request.stall_timeout = state.options.stall_timeout;
  return request;
}

// Tries the endpoints in order. A transport failure or an unreadable release is remembered and the
// next endpoint is tried, while a non-2xx status is skipped without recording anything. The first
// valid description ends the loop and clears the remembered error. When no endpoint gives one, the
// last remembered error is returned, or the generic message if every endpoint only gave bad
// statuses. A bad URL, an oversized body or a body that is not JSON fails at once, without trying
// later endpoints.
std::expected<json::value, std::string> check(UpdaterState& state,
                                              std::optional<std::string> target) {
  if (state.settings.endpoints.empty())
    return std::unexpected("Updater does not have any endpoints set.");
  auto bundle = bundle_location(state.executable);
  if (!bundle) return std::unexpected("Failed to determine updater package extract path.");
  auto current = parse_version(state.current_version);
  if (!current) return std::unexpected("invalid current version: " + current.error());

  // {{target}} in the URL falls back to the OS name. choose_package still receives the target
  // exactly as given, together with the two platform keys.
  const std::string target_text = target.value_or(std::string(kOsName));
  std::optional<std::string> remembered;
  std::optional<ReleaseDescription> release;
  for (const std::string& endpoint : state.settings.endpoints) {
    const std::string url = fill_endpoint(endpoint, state.current_version, target_text);
    if (auto ok = check_absolute_url(url); !ok) return std::unexpected(ok.error());
    HttpRequest request = request_for(state, url, "application/json");
    request.max_body = kMaxReleaseDescription;
    auto response = http_get(request);
    if (!response) {
      remembered = response.error();
      continue;
    }
    // A 204 means there is no update: the answer is null and the body is not read.
    if (response->status == 204) return json::value(nullptr);
    if (response->status < 200 || response->status > 299) continue;
    if (response->too_large)
      return std::unexpected("the release description from " + url + " is larger than " +
                             std::to_string(kMaxReleaseDescription >> 20) + " MiB");
    json::error_code ec;
    json::value body = json::parse(response->body, ec);
    if (ec) return std::unexpected("error decoding response body: " + ec.message());
    auto read = read_release(body);
    if (!read) {
      remembered = read.error();
      continue;
    }
    remembered.reset();
    release = std::move(*read);
    break;
  }
  if (remembered) return std::unexpected(*remembered);
  if (!release) return std::unexpected("Could not fetch a valid release JSON from the remote");

  const std::string os(kOsName), arch(kArch), kind(kBundleKind);
  // The platform keys for this build, tried after any given target, for example "linux-x86_64-app"
  // and then "linux-x86_64".
  auto package = choose_package(*release, target, {os + "-" + arch + "-" + kind, os + "-" + arch});
  if (!package) return std::unexpected(package.error());
  // Only a strictly greater version is offered. An equal or older release answers null, and no
  // release number is used up.
  if (compare(release->version, *current) != std::strong_ordering::greater)
    return json::value(nullptr);

  uint64_t rid;
  {
    // The number is taken and the entry stored under one lock, so two concurrent checks never
    // share a number.
    std::lock_guard lock(state.releases_mutex);
    rid = state.next_rid++;
    state.releases[rid] = KeptRelease{std::move(*package), *bundle};
  }
  // date and body are null when the description lacks them, and rawJson carries the whole
  // description as it was read.
  json::object meta;
  meta["rid"] = rid;
  meta["currentVersion"] = state.current_version;
  meta["version"] = release->version.to_string();
  meta["date"] =
      release->pub_date ? json::value(json::string(*release->pub_date)) : json::value(nullptr);
  meta["body"] = release->notes ? json::value(json::string(*release->notes)) : json::value(nullptr);
  meta["rawJson"] = release->raw;
  return json::value(std::move(meta));
}

// contentLength is null when the response announced no length.
json::value started_event(std::optional<uint64_t> length) {
  return json::object{{"event", "Started"},
                      {"data", json::object{{"contentLength", length ? json::value(*length)
                                                                     : json::value(nullptr)}}}};
}

// Returns a copy, so callers work without holding releases_mutex. The copy shares any downloaded
// bytes through the shared_ptr.
std::expected<KeptRelease, std::string> kept_release(UpdaterState& state, uint64_t rid) {
  std::lock_guard lock(state.releases_mutex);
  auto it = state.releases.find(rid);
  if (it == state.releases.end())
    return std::unexpected("resource id " + std::to_string(rid) + " is invalid");
  return it->second;
}

// Fetches the release's package with its events on `events` and checks its signature.
std::expected<std::string, std::string> download(UpdaterState& state, const KeptRelease& release,
                                                 const Channel& events) {
  HttpRequest request = request_for(state, release.package.url, "application/octet-stream");
  request.max_body = kMaxPackageBytes;
  std::string package;
  bool started = false;
  // Chunks of a non-2xx response are dropped without any event, so an error page never reaches the
  // package or the channel. Started goes out once, just before the first chunk that is kept.
  auto response =
      http_get(request, [&](std::string_view chunk, long status, std::optional<uint64_t> length) {
        if (status < 200 || status > 299) return;
        if (!started) {
          started = true;
          events.send(started_event(length));
        }
        package.append(chunk);
        events.send(json::object{
            {"event", "Progress"},
            {"data", json::object{{"chunkLength", static_cast<uint64_t>(chunk.size())}}}});
      });
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    // For example "404 Not Found", or only "404" when reason_phrase has no text for the code.
    std::string status = std::to_string(response->status);
    if (auto reason = reason_phrase(response->status); !reason.empty())
      status += " " + std::string(reason);
    return std::unexpected("`Download request failed with status: " + status + "`");
  }
  // Checked after the status, so an error status is reported ahead of the size limit.
  if (response->too_large)
    return std::unexpected("the update package from " + release.package.url + " is larger than " +
                           std::to_string(kMaxPackageBytes >> 20) + " MiB");
  // Finished is sent before the signature check, so a caller can see Finished and still receive a
  // verification error.
  events.send(json::object{{"event", "Finished"}});
  if (auto ok = verify_minisign(package, state.settings.pubkey, release.package.signature); !ok)
    return std::unexpected(ok.error());
  return package;
}

std::expected<json::value, std::string> install(UpdaterState& state, const KeptRelease& release,
                                                std::string_view package) {
  // Held for the whole install_package call, so installations from different pool threads run one
  // after another.
  std::lock_guard lock(state.install_mutex);
  if (auto ok = install_package(package, release.package.signature, release.bundle,
                                state.options.install);
      !ok)
    return std::unexpected(ok.error());
  return json::value(nullptr);
}

// The bytes go straight from download to install and are never stored on the release, so a later
// "install" of the same number still reports it as not downloaded.
std::expected<json::value, std::string> download_and_install(UpdaterState& state, uint64_t rid,
                                                             const Channel& events) {
  auto release = kept_release(state, rid);
  if (!release) return std::unexpected(release.error());
  auto package = download(state, *release, events);
  if (!package) return std::unexpected(package.error());
  return install(state, *release, *package);
}

// "download": the verified package stays with the release for a later "install".
std::expected<json::value, std::string> download_only(UpdaterState& state, uint64_t rid,
                                                      const Channel& events) {
  auto release = kept_release(state, rid);
  if (!release) return std::unexpected(release.error());
  auto package = download(state, *release, events);
  if (!package) return std::unexpected(package.error());
  std::lock_guard lock(state.releases_mutex);
  // The entry exists because kept_release just found it and entries are never erased. A second
  // download replaces the bytes of the first.
  state.releases[rid].downloaded = std::make_shared<const std::string>(std::move(*package));
  return json::value(nullptr);
}

std::expected<json::value, std::string> install_downloaded(UpdaterState& state, uint64_t rid) {
  auto release = kept_release(state, rid);
  if (!release) return std::unexpected(release.error());
  if (!release->downloaded)
    return std::unexpected("the update " + std::to_string(rid) +
                           " has not been downloaded: download it before installing it");
  auto done = install(state, *release, *release->downloaded);
  if (done) {
    // Installed once; a second install needs a fresh download.
    std::lock_guard lock(state.releases_mutex);
    // Cleared only while the stored bytes are still the ones just installed. A download that
    // finished in the meantime stored new bytes, and those stay for the next install.
    if (state.releases[rid].downloaded == release->downloaded)
      state.releases[rid].downloaded.reset();
  }
  return done;
}

// Accepts a non-negative integer in either JSON integer form. A 3 stored as int64 becomes 3, while
// -1, a double such as 2.0, or a string gives no number.
std::optional<uint64_t> release_number(const Invocation& call) {
  const json::value* rid = call.args.if_contains("rid");
  if (!rid || !(rid->is_int64() || rid->is_uint64()) || (rid->is_int64() && rid->as_int64() < 0))
    return std::nullopt;
  return rid->is_uint64() ? rid->as_uint64() : static_cast<uint64_t>(rid->as_int64());
}

// Each command checks its arguments on the calling thread and rejects at once on bad input. It
// then posts the work to the blocking pool, with copies of state_ and the responder, and settles
// the reply there.
class UpdaterPlugin final : public CommandPlugin<UpdaterPlugin> {
 public:
  explicit UpdaterPlugin(std::shared_ptr<UpdaterState> state) : state_(std::move(state)) {}
  std::string name() const override { return "updater"; }

 private:
  friend CommandPlugin;

  void check(AppHandle& app, Invocation& call, Responder& reply) {
    std::optional<std::string> target;
    // A missing or null target leaves it unset, and any other non-string value is rejected.
    if (const json::value* t = call.args.if_contains("target"); t && !t->is_null()) {
      if (!t->is_string()) return reply.reject(invalid_args(call, "target", "expected a string"));
      target = std::string(t->as_string());
    }
    app.blocking().post(
        [state = state_, target, reply] { reply.settle(updater::check(*state, target)); });
  }

  void install(AppHandle& app, Invocation& call, Responder& reply) {
    auto id = release(call, reply);
    if (!id) return;
    app.blocking().post(
        [state = state_, id = *id, reply] { reply.settle(install_downloaded(*state, id)); });
  }

  // "download" keeps the checked package for "install"; "download_and_install" goes on to it.
  template <bool and_install>
  void download(AppHandle& app, Invocation& call, Responder& reply) {
    auto id = release(call, reply);
    if (!id) return;
    const json::value* on_event = call.args.if_contains("onEvent");
    // With no onEvent argument or no channel_for hook the channel stays empty and the call is
    // rejected, so every download has somewhere to report its progress.
    Channel events = on_event && call.channel_for ? call.channel_for(*on_event) : Channel();
    if (!events) return reply.reject(invalid_args(call, "onEvent", "expected a channel"));
    app.blocking().post([state = state_, id = *id, events, reply] {
      // and_install is fixed per command entry at compile time, so one body serves both commands.
      reply.settle(and_install ? download_and_install(*state, id, events)
                               : download_only(*state, id, events));
    });
  }

  // The call's release number; none once the call is rejected for it.
  static std::optional<uint64_t> release(const Invocation& call, const Responder& reply) {
    auto id = release_number(call);
    if (!id) reply.reject(invalid_args(call, "rid", "expected a release number"));
    return id;
  }

  static constexpr Command kCommands[] = {
      {"check", &UpdaterPlugin::check},
      {"download_and_install", &UpdaterPlugin::download<true>},
      {"download", &UpdaterPlugin::download<false>},
      {"install", &UpdaterPlugin::install},
  };

  std::shared_ptr<UpdaterState> state_;
};

}  // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(const json::object& config) {
  UpdaterSettings settings;
  if (const json::value* e = config.if_contains("endpoints"); e && !e->is_null()) {
    if (!e->is_array())
      return std::unexpected("invalid type for `endpoints`: expected a list of URLs");
    for (const json::value& v : e->as_array()) {
      if (!v.is_string())
        return std::unexpected("invalid type for `endpoints`: expected a list of URLs");
      std::string url(v.as_string());
      std::string scheme = url.substr(0, url.find(':'));
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (url.find(':') == std::string::npos || scheme != "https")
        return std::unexpected(
            "The configured updater endpoint must use a secure protocol like `https`.");
      settings.endpoints.push_back(std::move(url));
    }
  }
  const json::value* key = config.if_contains("pubkey");
  if (!key) return std::unexpected("missing field `pubkey`");
  if (!key->is_string()) return std::unexpected("invalid type for `pubkey`: expected a string");
  settings.pubkey = std::string(key->as_string());
  return settings;
}

std::string fill_endpoint(std::string url, std::string_view current_version,
                          std::string_view target) {
  const std::string version = percent_encode_version(current_version);
  for (auto [plain, encoded, value] :
       {std::tuple<std::string_view, std::string_view, std::string_view>{
            "{{current_version}}", "%7B%7Bcurrent_version%7D%7D", version},
        {"{{target}}", "%7B%7Btarget%7D%7D", target},
        {"{{arch}}", "%7B%7Barch%7D%7D", kArch},
        {"{{bundle_type}}", "%7B%7Bbundle_type%7D%7D", kBundleKind}}) {
    replace_all(url, plain, value);
    replace_all(url, encoded, value);
  }
  return url;
}

// A folder path containing "Contents/MacOS" anywhere gives the folder two levels up, so
// "/A/X.app/Contents/MacOS/x" gives "/A/X.app". Any other path gives the executable's own folder.
// A bare file name has no parent and gives nothing.
std::optional<fs::path> bundle_location(const fs::path& executable) {
  if (executable.empty() || !executable.has_parent_path()) return std::nullopt;
  fs::path dir = executable.parent_path();
  const std::string text = dir.generic_string();
  if (text.find("Contents/MacOS") != std::string::npos) {
    fs::path up = dir.parent_path().parent_path();
    if (up.empty()) return std::nullopt;
    return up;
  }
  return dir;
}

std::expected<void, std::string> register_updater(AppHandle& app, UpdaterOptions options) {
  auto settings = read_updater_settings(app.plugin_config("updater"));
  // When the settings are invalid it fails before any state is built or any plug-in added.
  if (!settings) return std::unexpected(settings.error());
  auto state = std::make_shared<UpdaterState>();
  state->settings = std::move(*settings);
  state->options = std::move(options);
  state->current_version = app.version();
  state->executable = app.executable();
  // The installer gets only the executable's file name, for example "app" from "/opt/app/app".
  state->options.install.program = state->executable.filename().string();
  // What an interrupted install left beside the bundle goes at start, off the main thread; an
  // install that runs meanwhile holds its own folder and is left alone.
  if (auto bundle = bundle_location(state->executable))
    app.blocking().post([folder = bundle->parent_path()] { remove_leftovers(folder); });
  return app.add_plugin(std::make_unique<UpdaterPlugin>(std::move(state)));
}

}  // namespace host::updater
