// The updater through the bridge against a local HTTPS update server whose certificate comes
// from a test authority that only these tests trust.
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "../support/loopback_server.h"
#include "host/base/base64.h"
#include "host/plugins/updater/http_client.h"
#include "host/plugins/updater/updater_plugin.h"
#include "host/run/worker_pool.h"
#include "manifest/app_manifest.h"
#include "test_app.h"
#include "update_test_support.h"

extern char** environ;

namespace fs = std::filesystem;
namespace json = host::json;
using testing_support::RunningApp;
using update_test::read_file;
using update_test::SigningKey;
using update_test::snapshot;
using update_test::TempDir;
using update_test::write_file;

namespace {

bool sh(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

class UpdateServer {
 public:
  explicit UpdateServer(const fs::path& dir) : dir_(dir) {
    const std::string d = "'" + dir.string() + "'";
    write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    ok_ =
        sh("cd " + d +
           " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
           "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Zizo Test CA' && "
           "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
           "-out server.csr -subj /CN=127.0.0.1 && "
           "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
           "-extfile ext.cnf -out server.pem");
    set_routes(json::object{});
    int fds[2];
    if (!ok_ || pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {"node",
                                     ZIZO_FIXTURES_DIR "/update_server.mjs",
                                     (dir / "server.key").string(),
                                     (dir / "server.pem").string(),
                                     (dir / "routes.json").string(),
                                     (dir / "requests.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ok_ = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    int port = 0;
    ok_ = ok_ && std::fscanf(out, "%d", &port) == 1;
    std::fclose(out);
    base_ = "https://127.0.0.1:" + std::to_string(port);
  }
  ~UpdateServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const { return base_ + path; }
  fs::path ca() const { return dir_ / "ca.pem"; }
  void set_routes(const json::object& routes) {
    write_file(dir_ / "routes.json", json::serialize(routes));
  }
  std::string requests() const { return read_file(dir_ / "requests.log"); }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string base_;
};

json::object route(int status, std::string body = "", json::object headers = {}) {
  return json::object{{"status", status}, {"body", body}, {"headers", headers}};
}

class UpdaterServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "the test update server did not start";
    bundle_ = dir_.path() / "apps" / "Quelto Zizo Rerired.app";
    write_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired", "old", 0755);
    write_file(bundle_ / "Contents/Info.plist", update_test::info_plist());
    tmp_ = dir_.path() / "tmp";
    fs::create_directories(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  std::unique_ptr<RunningApp> start(std::vector<std::string> endpoints, bool trust_test_ca = true,
                                    host::updater::UpdaterOptions options = {}) {
    json::array list;
    for (auto& e : endpoints) list.emplace_back(json::string(e));
    host::AppContext context;
    context.product_name = "Quelto Zizo Rerired";
    context.version = "0.7.4";
    context.identifier = "com.tamsel.app";
    context.windows = {host::WindowConfig{}};
    context.plugins["updater"] =
        json::object{{"endpoints", list}, {"pubkey", pubkey_.empty() ? key_.pubkey() : pubkey_}};
    if (trust_test_ca) options.ca_bundle = server_.ca();
    const fs::path exe = bundle_ / "Contents/MacOS/quelto-zizo-rerired";
    return std::make_unique<RunningApp>(
        [=](std::unique_ptr<host::HeadlessBackend> backend) mutable {
          host::AppBuilder builder;
          builder.executable(exe);
          builder.setup([options](host::AppHandle& app) {
            (void)host::updater::register_updater(app, options);
            return std::expected<void, std::string>{};
          });
          return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
        });
  }

  std::string check(RunningApp& app, const std::string& args = "{}") {
    return app.call("main", app.request("plugin:updater|check", args));
  }

  TempDir dir_;
  UpdateServer server_{dir_.path()};
  SigningKey key_;
  std::string pubkey_;  // the setting, when not key_'s
  fs::path bundle_, tmp_;
};

TEST_F(UpdaterServer, CheckAnswersByStatus) {
  server_.set_routes(
      {{"/none.json", route(204)}, {"/404.json", route(404)}, {"/500.json", route(500)}});
  {
    auto app = start({server_.url("/none.json")});
    EXPECT_EQ(check(*app), R"({"ok":null})");
    EXPECT_NE(server_.requests().find(R"("accept":"application/json")"), std::string::npos);
  }
  {
    auto app = start({server_.url("/404.json"), server_.url("/500.json")});
    EXPECT_EQ(check(*app), R"({"error":"Could not fetch a valid release JSON from the remote"})");
  }
  {
    auto app = start({});
    EXPECT_EQ(check(*app), R"({"error":"Updater does not have any endpoints set."})");
  }
  {
    // Certificates are verified: without the test authority the server is not trusted.
    auto app = start({server_.url("/none.json")}, false);
    EXPECT_NE(check(*app).find("SSL"), std::string::npos);
  }
  {
    // An endpoint that names plain HTTP fails the registration: there is no updater then.
    auto app = start({"http://127.0.0.1:1/latest.json"});
    EXPECT_EQ(check(*app), R"({"error":"Command check not found"})");
  }
}

TEST_F(UpdaterServer, ChecksReleasesAndFallsBackAcrossEndpoints) {
  const std::string package = update_test::bundle_package("Any.app", "new");
  const std::string sig = key_.sign(package);
  auto release = [&](const char* version, const char* key) {
    return json::serialize(json::object{
        {"version", version},
        {"pub_date", "2025-03-01T12:00:00+00:00"},
        {"notes", "fixes"},
        {"platforms",
         json::object{{key, json::object{{"url", server_.url("/pkg")}, {"signature", sig}}}}}});
  };
  server_.set_routes({{"/new.json", route(200, release("v0.8.0", "linux-x86_64"))},
                      {"/same.json", route(200, release("0.7.4", "linux-x86_64"))},
                      {"/mac.json", route(200, release("0.7.4", "darwin-universal"))},
                      {"/broken.json", route(200, R"({"version":"0.9.0"})")}});
  {
    // The first endpoint cannot be reached; the second answers.
    auto app = start({"https://127.0.0.1:1/latest.json", server_.url("/new.json")});
    json::value answer = json::parse(check(*app));
    ASSERT_TRUE(answer.as_object().contains("ok")) << answer;
    const json::object& meta = answer.at("ok").as_object();
    EXPECT_EQ(meta.at("version"), "0.8.0");
    EXPECT_EQ(meta.at("currentVersion"), "0.7.4");
    EXPECT_EQ(meta.at("date"), "2025-03-01T12:00:00Z");
    EXPECT_EQ(meta.at("body"), "fixes");
    EXPECT_TRUE(meta.at("rid").is_number());
    EXPECT_EQ(
        check(*app, R"({"target":"darwin-universal"})"),
        R"({"error":"the platform `darwin-universal` was not found in the response `platforms` object"})");
  }
  {
    auto app = start({server_.url("/same.json")});
    EXPECT_EQ(check(*app), R"({"ok":null})");
  }
  {
    // The package key is looked up before the version is compared.
    auto app = start({server_.url("/mac.json")});
    EXPECT_NE(check(*app).find("None of the fallback platforms"), std::string::npos);
  }
  {
    auto app = start({server_.url("/broken.json")});
    EXPECT_EQ(check(*app), R"({"error":"the `url` field was not set on the updater response"})");
  }
}

// The checked release's number, after a check against `endpoint`.
uint64_t rid_of(const std::string& answer) {
  json::value v = json::parse(answer);
  return v.as_object().contains("ok") ? v.at("ok").at("rid").to_number<uint64_t>() : 0;
}

TEST_F(UpdaterServer, DownloadsVerifiesAndInstallsWithEventsInOrder) {
  const std::string package = update_test::bundle_package("Any.app", "new");
  write_file(dir_.path() / "pkg.tar.gz", package);
  auto description = [&](const std::string& path, const std::string& sig) {
    return json::serialize(
        json::object{{"version", "0.8.0"}, {"url", server_.url(path)}, {"signature", sig}});
  };
  SigningKey other;
  json::object pkg{{"status", 200},
                   {"bodyFile", (dir_.path() / "pkg.tar.gz").string()},
                   {"headers", json::object{{"Content-Length", std::to_string(package.size())}}}};
  json::object chunked{{"status", 200}, {"bodyFile", (dir_.path() / "pkg.tar.gz").string()}};
  // Larger than any package the updater takes (sparse: no disk for it).
  const fs::path huge = dir_.path() / "huge.tar.gz";
  write_file(huge, package);
  fs::resize_file(huge, host::updater::kMaxPackageBytes + 1);
  server_.set_routes({{"/good.json", route(200, description("/pkg", key_.sign(package, false)))},
                      {"/chunked.json", route(200, description("/chunked", key_.sign(package)))},
                      {"/tampered.json", route(200, description("/pkg", key_.sign(package + "x")))},
                      {"/otherkey.json", route(200, description("/pkg", other.sign(package)))},
                      {"/missing.json", route(200, description("/gone", key_.sign(package)))},
                      {"/huge.json", route(200, description("/huge", key_.sign(package)))},
                      {"/huge", json::object{{"status", 200}, {"bodyFile", huge.string()}}},
                      {"/pkg", pkg},
                      {"/chunked", chunked}});
  const fs::path exe = bundle_ / "Contents/MacOS/quelto-zizo-rerired";
  auto download = [&](RunningApp& app, uint64_t rid, int channel) {
    return app.call(
        "main", app.request("plugin:updater|download_and_install",
                            "{\"rid\":" + std::to_string(rid) +
                                ",\"onEvent\":{\"__channel__\":" + std::to_string(channel) + "}}"));
  };

  struct Refusal {
    const char* endpoint;
    std::string error;
  } refusals[] = {
      {"/tampered.json", R"({"error":"The signature verification failed"})"},
      {"/otherkey.json",
       R"({"error":"The signature was created with a different key than the one provided"})"},
      {"/missing.json", R"({"error":"`Download request failed with status: 404 Not Found`"})"},
      {"/huge.json", R"({"error":"the update package from )" + server_.url("/huge") +
                         R"( is larger than 256 MiB"})"},
  };
  for (const Refusal& r : refusals) {
    auto app = start({server_.url(r.endpoint)});
    EXPECT_EQ(download(*app, rid_of(check(*app)), 1), r.error) << r.endpoint;
    EXPECT_EQ(read_file(exe), "old") << r.endpoint;
    EXPECT_TRUE(fs::is_empty(tmp_)) << r.endpoint;
  }

  for (const char* endpoint : {"/good.json", "/chunked.json"}) {
    write_file(exe, "old", 0755);
    write_file(bundle_ / "Contents/Info.plist", update_test::info_plist());
    auto app = start({server_.url(endpoint)});
    const uint64_t rid = rid_of(check(*app));
    ASSERT_NE(rid, 0u);
    EXPECT_EQ(download(*app, rid, 5), R"({"ok":null})") << endpoint;
    EXPECT_EQ(read_file(exe), "#!/bin/sh\necho new\n") << endpoint;
    // The channel's messages: Started, then one Progress per chunk, then Finished, in order.
    auto messages = app->on_main([&] { return app->backend().window("main")->delivered(); });
    std::vector<json::object> events;
    for (const auto& text : messages) {
      json::value m = json::parse(text);
      if (m.at("kind") != "channel" || m.at("id") != 5) continue;
      EXPECT_EQ(m.at("index").to_number<uint64_t>(), events.size());
      events.push_back(m.at("message").as_object());
    }
    ASSERT_GE(events.size(), 3u) << endpoint;
    EXPECT_EQ(events.front().at("event"), "Started");
    const json::value& length = events.front().at("data").at("contentLength");
    if (std::string_view(endpoint) == "/good.json") {
      EXPECT_EQ(length.to_number<uint64_t>(), package.size());
    } else {
      EXPECT_TRUE(length.is_null());
    }
    uint64_t received = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].at("event"), "Progress");
      received += events[i].at("data").at("chunkLength").to_number<uint64_t>();
    }
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(json::serialize(events.back()), R"({"event":"Finished"})");
  }
  EXPECT_NE(server_.requests().find(R"("path":"/pkg","accept":"application/octet-stream")"),
            std::string::npos);
}

// A TCP port that takes connections and never says a word.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool ok() const { return port_ != 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sends a page call without waiting; `done` gets the answer on the main thread.
void call_async(RunningApp& app, const std::string& body, std::function<void(std::string)> done) {
  app.backend().post([&app, body, done = std::move(done)] {
    app.backend().window("main")->message("zizo://localhost", body, done);
  });
}

std::string download_call(RunningApp& app, const char* cmd, uint64_t rid, int channel) {
  std::string args = "{\"rid\":" + std::to_string(rid);
  if (channel >= 0) args += ",\"onEvent\":{\"__channel__\":" + std::to_string(channel) + "}";
  return app.call("main", app.request(std::string("plugin:updater|") + cmd, args + "}"));
}

// A server that stops sending fails the request with the HTTP client's own text once nothing
// came for the stall time, while a slow download that keeps moving finishes.
TEST_F(UpdaterServer, StalledServersFailAndSlowDownloadsFinish) {
  SilentPort silent;
  ASSERT_TRUE(silent.ok());
  const std::string package = update_test::bundle_package("Any.app", "new");
  write_file(dir_.path() / "pkg.tar.gz", package);
  const std::string pkg_file = (dir_.path() / "pkg.tar.gz").string();
  auto description = [&](const std::string& path) {
    return json::serialize(json::object{
        {"version", "0.8.0"}, {"url", server_.url(path)}, {"signature", key_.sign(package)}});
  };
  server_.set_routes(
      {{"/silent.json", json::object{{"stallAfter", -1}}},
       {"/half.json",
        json::object{{"status", 200}, {"body", description("/x")}, {"stallAfter", 5}}},
       {"/stalls.json", route(200, description("/stalled-pkg"))},
       {"/slow.json", route(200, description("/slow-pkg"))},
       {"/stalled-pkg", json::object{{"status", 200}, {"bodyFile", pkg_file}, {"stallAfter", 40}}},
       // Longer in all than the stall time, but never a quarter of it without a byte.
       {"/slow-pkg",
        json::object{{"status", 200}, {"bodyFile", pkg_file}, {"pieces", 7}, {"pauseMs", 250}}}});
  // The HTTP client's shortest times: it counts both in whole seconds.
  host::updater::UpdaterOptions quick;
  quick.connect_timeout = std::chrono::seconds(1);
  quick.stall_timeout = std::chrono::seconds(1);

  // A stall after some bytes fails seconds after the stall time (the client's speed is an average
  // over its last seconds), so the stalls run side by side, each in a program of its own.
  std::vector<std::future<void>> stalls;
  for (const std::string& endpoint :
       {silent.url("/latest.json"), server_.url("/silent.json"), server_.url("/half.json")}) {
    stalls.push_back(std::async(std::launch::async, [&, endpoint] {
      auto app = start({endpoint}, true, quick);
      const json::value answer = json::parse(check(*app));
      ASSERT_TRUE(answer.as_object().contains("error")) << endpoint << ": " << answer;
      EXPECT_TRUE(answer.at("error").as_string().starts_with("Timeout was reached"))
          << endpoint << ": " << answer;
    }));
  }
  stalls.push_back(std::async(std::launch::async, [&] {
    auto app = start({server_.url("/stalls.json")}, true, quick);
    const std::string answer = download_call(*app, "download_and_install", rid_of(check(*app)), 1);
    EXPECT_TRUE(answer.starts_with(R"({"error":"Timeout was reached)")) << answer;
    EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired"), "old");
  }));
  for (auto& stall : stalls) stall.get();
  // The one install of the bundle, once the failed one has left it as it was.
  {
    auto app = start({server_.url("/slow.json")}, true, quick);
    EXPECT_EQ(download_call(*app, "download_and_install", rid_of(check(*app)), 1),
              R"({"ok":null})");
    EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired"), "#!/bin/sh\necho new\n");
  }
}

// Checks that hang on a silent server take none of the worker threads: more of them than there
// are workers leave a short task and a further check free to run.
TEST_F(UpdaterServer, BlockedChecksLeaveTheWorkersFree) {
  server_.set_routes(
      {{"/silent.json", json::object{{"stallAfter", -1}}}, {"/none.json", route(204)}});
  auto app = start({server_.url("/silent.json")});
  const unsigned blocked = app->handle().workers().size() + 4;
  std::atomic<unsigned> answered{0};
  for (unsigned i = 0; i < blocked; ++i)
    call_async(*app, app->request("plugin:updater|check"), [&](std::string) { ++answered; });
  // Each hanging check holds a thread of the blocking pool once it has started.
  for (int i = 0; i < 400 && app->handle().blocking().threads() < blocked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(app->handle().blocking().threads(), blocked);
  std::promise<void> ran;
  app->handle().workers().post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto other = start({server_.url("/none.json")});
  EXPECT_EQ(check(*other), R"({"ok":null})");
  EXPECT_EQ(answered.load(), 0u);
}

TEST_F(UpdaterServer, ReleaseDescriptionIsBounded) {
  const std::string notes(host::updater::kMaxReleaseDescription, 'n');
  const std::string big = json::serialize(json::object{
      {"version", "0.8.0"}, {"notes", notes}, {"url", server_.url("/p")}, {"signature", "s"}});
  server_.set_routes({{"/big.json", route(200, big)},
                      // A large answer of another status is never read.
                      {"/big404.json", route(404, big)}});
  auto app = start({server_.url("/big.json")});
  EXPECT_EQ(check(*app), R"({"error":"the release description from )" + server_.url("/big.json") +
                             R"( is larger than 1 MiB"})");
  auto other = start({server_.url("/big404.json")});
  EXPECT_EQ(check(*other), R"({"error":"Could not fetch a valid release JSON from the remote"})");
}

TEST(HttpReasonPhrase, NamesEveryRegisteredCode) {
  struct Case {
    long code;
    const char* reason;
  } cases[] = {{100, "Continue"},
               {226, "IM Used"},
               {306, ""},
               {404, "Not Found"},
               {409, "Conflict"},
               {418, "I'm a teapot"},
               {421, "Misdirected Request"},
               {451, "Unavailable For Legal Reasons"},
               {511, "Network Authentication Required"},
               {299, ""},
               {599, ""},
               {0, ""}};
  for (const Case& c : cases) EXPECT_EQ(host::updater::reason_phrase(c.code), c.reason) << c.code;
}

// "download" fetches and checks the package and keeps it; "install" puts the kept package in
// place, once.
TEST_F(UpdaterServer, SeparateDownloadAndInstall) {
  const std::string package = update_test::bundle_package("Any.app", "new");
  write_file(dir_.path() / "pkg.tar.gz", package);
  SigningKey other;
  auto description = [&](const std::string& sig) {
    return json::serialize(
        json::object{{"version", "0.8.0"}, {"url", server_.url("/pkg")}, {"signature", sig}});
  };
  server_.set_routes({{"/good.json", route(200, description(key_.sign(package)))},
                      {"/otherkey.json", route(200, description(other.sign(package)))},
                      {"/pkg", json::object{{"status", 200},
                                            {"bodyFile", (dir_.path() / "pkg.tar.gz").string()}}}});
  const fs::path exe = bundle_ / "Contents/MacOS/quelto-zizo-rerired";
  {
    auto app = start({server_.url("/otherkey.json")});
    const uint64_t rid = rid_of(check(*app));
    EXPECT_EQ(
        download_call(*app, "download", rid, 2),
        R"({"error":"The signature was created with a different key than the one provided"})");
    EXPECT_TRUE(download_call(*app, "install", rid, -1).find("has not been downloaded") !=
                std::string::npos);
    EXPECT_EQ(read_file(exe), "old");
  }
  auto app = start({server_.url("/good.json")});
  const uint64_t rid = rid_of(check(*app));
  EXPECT_EQ(download_call(*app, "install", rid, -1),
            R"({"error":"the update )" + std::to_string(rid) +
                R"( has not been downloaded: download it before installing it"})");
  EXPECT_EQ(download_call(*app, "download", rid, 3), R"({"ok":null})");
  EXPECT_EQ(read_file(exe), "old");  // downloading alone installs nothing
  EXPECT_EQ(download_call(*app, "install", rid, -1), R"({"ok":null})");
  EXPECT_EQ(read_file(exe), "#!/bin/sh\necho new\n");
  EXPECT_NE(download_call(*app, "install", rid, -1).find("has not been downloaded"),
            std::string::npos);
  EXPECT_EQ(download_call(*app, "install", 999, -1), R"({"error":"resource id 999 is invalid"})");
  EXPECT_EQ(download_call(*app, "download", rid, -1).find(R"({"error":"invalid args)"), 0u)
      << download_call(*app, "download", rid, -1);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A small tmpfs of this test process's own: a private mount namespace, so that the mount goes
// with the process whatever happens. Empty when this system does not allow it, with the reason.
std::string mount_private_tmpfs(const fs::path& at, const char* size) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  fs::create_directories(at);
  const std::string options = std::string("size=") + size + ",mode=0755";
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("tmpfs: ") + std::strerror(errno);
  return "";
}

// Packages that must never replace the bundle, and the cases where the system around it is
// not the kind one: each through the real updater against the HTTPS server. A refused package
// leaves the bundle byte for byte as it was and nothing beside it or in the temporary folder.
TEST_F(UpdaterServer, InstallsOnlySoundPackagesOverHttpsOnAnySystem) {
  const fs::path small = dir_.path() / "small";
  const std::string no_tmpfs = mount_private_tmpfs(small, "96m");
  const bool have_minisign = std::system("command -v minisign >/dev/null 2>&1") == 0;

  // A server that would hand out the package over plain HTTP to anyone who asked.
  const std::string good = update_test::bundle_package("Any.app", "new");
  std::atomic<int> plain_hits{0};
  auto plain = test_http::LoopbackServer::start([&](test_http::Connection& c, test_http::Request&) {
    ++plain_hits;
    c.send(test_http::Response{200, {}, good});
  });
  ASSERT_TRUE(plain) << plain.error();
  const std::string plain_pkg = (*plain)->origin() + "/pkg";

  std::vector<update_test::Entry> bomb = update_test::bundle_entries("Any.app", "bomb");
  for (int i = 0; i < 4; ++i)
    bomb.push_back({"Any.app/Contents/Resources/zeros" + std::to_string(i),
                    std::string(size_t{24} << 20, '\0')});
  const std::string packages[] = {good, update_test::make_tar_gz(bomb),
                                  update_test::make_tar_gz({{"Any.app/Contents/README", "hi"}}),
                                  update_test::bundle_package("Any.app", "older", "0.6.0"),
                                  update_test::bundle_package("Any.app", "same", "0.7.4")};
  json::object routes;
  for (size_t i = 0; i < std::size(packages); ++i) {
    const fs::path file = dir_.path() / ("pkg" + std::to_string(i));
    write_file(file, packages[i]);
    routes["/pkg" + std::to_string(i)] = json::object{{"status", 200}, {"bodyFile", file.string()}};
  }
  routes["/to-plain"] = route(302, "", {{"Location", plain_pkg}});

  // The key as a publisher has it from minisign, set as the build sets it, and its signature.
  std::string minisign_key, minisign_sig;
  if (have_minisign) {
    const std::string d = "'" + dir_.path().string() + "'";
    ASSERT_TRUE(sh("cd " + d +
                   " && minisign -G -W -p m.pub -s m.key && "
                   "minisign -S -s m.key -m pkg0"));
    FILE* p =
        popen(("cmake -DPUBKEY=" + d + "/m.pub -P '" ZIZO_SOURCE_DIR "/cmake/update_pubkey.cmake'")
                  .c_str(),
              "r");
    char buf[512] = {0};
    if (p && std::fgets(buf, sizeof buf, p)) minisign_key = buf;
    if (p) pclose(p);
    while (!minisign_key.empty() && minisign_key.back() == '\n') minisign_key.pop_back();
    minisign_sig = host::encode_base64(read_file(dir_.path() / "pkg0.minisig"));
  }

  const fs::path apps = bundle_.parent_path();
  struct Case {
    const char* name;
    std::string url;         // of the package
    int package;             // which one is signed
    std::string error;       // the start of the answer's error; empty: it installs
    bool on_tmpfs = false;   // the bundle lies on the small file system
    bool tmp_tmpfs = false;  // the temporary folder does
    bool by_minisign = false;
    const char* announced = "0.8.0";  // the release description's version, which is not signed
  } cases[] = {
      {"plain-HTTP package", plain_pkg, 0,
       "refusing to fetch " + plain_pkg + ": only https is allowed"},
      {"redirect to HTTP", server_.url("/to-plain"), 0,
       "refusing the redirect from " + server_.url("/to-plain") + " to " + plain_pkg +
           ": only https is allowed"},
      {"padded minisign key", server_.url("/pkg0"), 0, "", false, false, true},
      {"temporary folder on another file system", server_.url("/pkg0"), 0, "", false, true},
      {"bomb", server_.url("/pkg1"), 1,
       "refusing the update package: it needs more room than is free (", true},
      {"package without its program", server_.url("/pkg2"), 2,
       "refusing the update package: it has no Contents/Info.plist"},
      // A hostile or replaying host announces a newer release and serves a real, older one.
      {"older signed release", server_.url("/pkg3"), 3,
       "refusing the update package: its version 0.6.0 is not newer than the installed 0.7.4",
       false, false, false, "9.9.9"},
      {"the installed release again", server_.url("/pkg4"), 4,
       "refusing the update package: its version 0.7.4 is not newer than the installed 0.7.4",
       false, false, false, "9.9.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.on_tmpfs || c.tmp_tmpfs) && !no_tmpfs.empty()) {
      std::cout << "skipped \"" << c.name << "\": no tmpfs of our own (" << no_tmpfs << ")\n";
      continue;
    }
    if (c.by_minisign && !have_minisign) {
      std::cout << "skipped \"" << c.name << "\": minisign is not installed\n";
      continue;
    }
    bundle_ = (c.on_tmpfs ? small : apps) / "Quelto Zizo Rerired.app";
    fs::remove_all(bundle_);
    write_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho old\n", 0755);
    write_file(bundle_ / "Contents/Info.plist", update_test::info_plist());
    const auto before = snapshot(bundle_);
    const fs::path tmp = c.tmp_tmpfs ? small / "tmp" : tmp_;
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    pubkey_ = c.by_minisign ? minisign_key : "";
    const std::string sig = c.by_minisign ? minisign_sig : key_.sign(packages[c.package]);
    routes["/latest.json"] =
        route(200, json::serialize(
                       json::object{{"version", c.announced}, {"url", c.url}, {"signature", sig}}));
    server_.set_routes(routes);

    auto app = start({server_.url("/latest.json")});
    const std::string answer = download_call(*app, "download_and_install", rid_of(check(*app)), 1);
    if (c.error.empty()) {
      EXPECT_EQ(answer, R"({"ok":null})");
      EXPECT_EQ(read_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired"), "#!/bin/sh\necho new\n");
    } else {
      EXPECT_TRUE(answer.starts_with(R"({"error":")" + c.error)) << answer;
      EXPECT_EQ(snapshot(bundle_), before);
    }
    EXPECT_EQ(names_in(bundle_.parent_path()), std::vector<std::string>{bundle_.filename()});
    EXPECT_TRUE(fs::is_empty(tmp));
    app.reset();
    fs::remove_all(bundle_);
    if (c.tmp_tmpfs) fs::remove_all(tmp);
  }
  EXPECT_EQ(plain_hits.load(), 0) << "the plain-HTTP server was asked";
  if (no_tmpfs.empty()) ::umount(small.c_str());
}

}  // namespace

namespace {

// A local account of the test's own, removed at its end. Without root there is none; `reason`
// says why.
class SecondAccount {
 public:
  SecondAccount() {
    if (::geteuid() != 0) {
      reason_ = "not root, so no second account can be made";
      return;
    }
    const std::string name = "zizo-upd-" + std::to_string(::getpid());
    if (!sh("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name)) {
      reason_ = "useradd failed";
      return;
    }
    name_ = name;
    const passwd* pw = ::getpwnam(name.c_str());
    uid_ = pw ? pw->pw_uid : 0;
    gid_ = pw ? pw->pw_gid : 0;
  }
  ~SecondAccount() {
    if (!name_.empty()) sh("userdel " + name_);
  }
  bool ok() const { return !name_.empty() && uid_ != 0; }
  const std::string& reason() const { return reason_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_, reason_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Runs `body` in a child process as `uid`/`gid` (unchanged when they are ours) with umask 000;
// `body` gets a descriptor to tell the parent "@<step>\n". With `kill_at`, the child is killed
// (SIGKILL) once it tells that step. Answers what the body answered, or "<killed>".
std::string run_as(uid_t uid, gid_t gid, const std::function<std::string(int)>& body,
                   const std::string& kill_at = "") {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (uid != ::geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      _exit(3);
    ::umask(0);  // a publisher's and a user's worst
    const std::string out = body(fds[1]);
    (void)!::write(fds[1], out.data(), out.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  bool killed = false;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    if (!kill_at.empty() && out.find("@" + kill_at + "\n") != std::string::npos) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return killed ? "<killed>" : out;
}

// What the shell command `command` prints.
std::string output_of(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return "<popen>";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Entries below and including `dir` that are not root's or that group or others may write.
std::vector<std::string> open_entries(const fs::path& dir, bool must_be_roots) {
  std::vector<std::string> out;
  auto look = [&](const fs::path& p) {
    struct stat st;
    ::lstat(p.c_str(), &st);
    const bool writable = !S_ISLNK(st.st_mode) && (st.st_mode & 022);
    if (writable || (must_be_roots && (st.st_uid != 0 || st.st_gid != 0)))
      out.push_back(p.lexically_relative(dir).string() + " " + std::to_string(st.st_uid) + ":" +
                    std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777));
  };
  look(dir);
  for (const auto& e : fs::recursive_directory_iterator(dir)) look(e.path());
  return out;
}

}  // namespace

// An update as the people around a real install make it happen, through the real updater: a
// second account updating the bundle installed for every account (the stand-in grants rights as
// pkexec does once an administrator agrees), a publisher under umask 000, and kills at each step
// of an install, after which the next start clears what was left.
TEST_F(UpdaterServer, UpdatesKeepEveryAccountSafe) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed";
  SecondAccount second;
  const bool root = ::geteuid() == 0;
  if (root && !second.ok()) GTEST_SKIP() << "no second account: " << second.reason();
  // Who updates: the second account where there is one, else we ourselves.
  const uid_t uid = root ? second.uid() : ::geteuid();
  const gid_t gid = root ? second.gid() : ::getegid();
  fs::permissions(dir_.path(), static_cast<fs::perms>(0755));
  const fs::path home = dir_.path() / "home", tmp = dir_.path() / "user-tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  fs::permissions(tmp, static_cast<fs::perms>(01777));
  ::chown(home.c_str(), uid, gid);

  // The stand-in for pkexec, set-user-ID root and runnable by that account alone.
  const fs::path stand_in = dir_.path() / "bin" / "pkexec";
  std::string no_stand_in = "not root";
  if (root) {
    fs::create_directories(stand_in.parent_path());
    fs::copy_file(ZIZO_PKEXEC_STAND_IN, stand_in);
    ::chown(stand_in.parent_path().c_str(), 0, gid);
    ::chmod(stand_in.parent_path().c_str(), 0750);
    ::chown(stand_in.c_str(), 0, gid);
    ::chmod(stand_in.c_str(), 04750);
    const std::string id =
        run_as(uid, gid, [&](int) { return output_of(stand_in.string() + " /usr/bin/id"); });
    no_stand_in =
        id.starts_with("uid=0(") ? "" : "the set-user-ID stand-in does not run as root: " + id;
  }

  // Packages signed by Debian's minisign with the key the install helper is built with.
  const fs::path key = ZIZO_FIXTURES_DIR "/update-test.key";
  auto signed_package = [&](const std::string& name, const std::vector<update_test::Entry>& e) {
    const fs::path file = dir_.path() / (name + ".tar.gz");
    write_file(file, update_test::make_tar_gz(e));
    EXPECT_TRUE(sh("minisign -S -s '" + key.string() + "' -m '" + file.string() + "'"));
    return std::pair{file, host::encode_base64(read_file(file.string() + ".minisig"))};
  };
  const auto good = signed_package("good", update_test::bundle_entries("Any.app", "new"));
  const auto older =
      signed_package("older", update_test::bundle_entries("Any.app", "new", "0.5.0"));
  // As a publisher working under umask 000 packs it, with a folder that has no entry of its own.
  const auto loose = signed_package(
      "loose", {{"Any.app", "", 0777, update_test::Entry::kDir},
                {"Any.app/Contents", "", 0777, update_test::Entry::kDir},
                {"Any.app/Contents/MacOS", "", 0777, update_test::Entry::kDir},
                {"Any.app/Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho new\n", 0777},
                {"Any.app/Contents/Info.plist",
                 update_test::info_plist("quelto-zizo-rerired", "0.8.0"), 0666},
                {"Any.app/Contents/Resources/deep/notes.txt", "hello", 0666}});
  pubkey_ = ZIZO_TEST_UPDATE_PUBKEY;

  struct Case {
    const char* name;
    bool every_account;  // the bundle is root's, in folders closed to others
    const std::pair<fs::path, std::string>* package;
    const char* elevate = "";    // the stand-in when empty
    const char* kill_at = "";    // the updater is killed at this step
    const char* error = "";      // the answer's error; none: it installs
    const char* runs = "new";    // what the bundle's program says afterwards
    bool helper_theirs = false;  // the install helper is the second account's, as a bundle
                                 // that an earlier version installed is
  } cases[] = {
      {"a second account updates the bundle of every account", true, &good},
      {"an administrator refuses", true, &good, "/bin/false", "",
       "Failed to move the new app into place", "old"},
      {"a helper another account could change is never run as root", true, &good, "", "",
       "Failed to move the new app into place", "old", true},
      // One approved prompt must not let an account roll every account back.
      {"an older signed release, for every account", true, &older, "", "",
       "Failed to move the new app into place", "old"},
      {"an older signed release, in a user's own prefix", false, &older, "", "",
       "refusing the update package: its version 0.5.0 is not newer than the installed 0.7.4",
       "old"},
      {"loose modes, for every account", true, &loose},
      {"loose modes, in a user's own prefix", false, &loose},
      {"killed while unpacking", false, &good, "", "unpacking", "", "old"},
      {"killed at the swap", false, &good, "", "swap", "", "old"},
      {"killed just after the swap", false, &good, "", "swapped", "", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.every_account && !no_stand_in.empty()) {
      std::cout << "skipped \"" << c.name << "\": " << no_stand_in << "\n";
      continue;
    }
    const fs::path place = dir_.path() / (c.every_account ? "usr/lib/zizo" : "home/own/lib/zizo");
    fs::remove_all(place.parent_path().parent_path());
    bundle_ = place / "Quelto Zizo Rerired.app";
    write_file(bundle_ / "Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho old\n", 0755);
    write_file(bundle_ / "Contents/Info.plist", update_test::info_plist());
    const fs::path helper =
        bundle_ / "Contents/MacOS" / host::updater::install_helper_name(zizo::kProgramFileName);
    fs::copy_file(ZIZO_TEST_INSTALL_HELPER, helper);
    if (c.helper_theirs) {
      ::chown(helper.c_str(), uid, gid);
    }
    if (!c.every_account) {
      ASSERT_TRUE(sh("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " '" +
                     dir_.path().string() + "/home'"));
    }
    const auto before = snapshot(bundle_);
    server_.set_routes(
        {{"/latest.json",
          route(200, json::serialize(json::object{{"version", "0.8.0"},
                                                  {"url", server_.url("/pkg")},
                                                  {"signature", c.package->second}}))},
         {"/pkg", json::object{{"status", 200}, {"bodyFile", c.package->first.string()}}}});

    const std::string kill_at = c.kill_at;
    const auto update = [&](int tell) {
      setenv("HOME", home.c_str(), 1);
      setenv("TMPDIR", tmp.c_str(), 1);
      host::updater::UpdaterOptions options;
      options.install.elevate = {*c.elevate ? std::string(c.elevate) : stand_in.string()};
      options.install.at_step = [tell, kill_at](std::string_view step) {
        if (step != kill_at) return;
        const std::string said = "@" + std::string(step) + "\n";
        (void)!::write(tell, said.data(), said.size());
        ::pause();
      };
      auto app = start({server_.url("/latest.json")}, true, options);
      return download_call(*app, "download_and_install", rid_of(check(*app)), 1);
    };
    const std::string answer = run_as(uid, gid, update, kill_at);
    if (*c.kill_at) {
      EXPECT_EQ(answer, "<killed>");
    } else if (*c.error) {
      EXPECT_EQ(answer, std::string(R"({"error":")") + c.error + "\"}");
    } else {
      EXPECT_EQ(answer, R"({"ok":null})");
    }
    // Whatever happened, there is a bundle that starts.
    EXPECT_EQ(output_of("'" + (bundle_ / "Contents/MacOS/quelto-zizo-rerired").string() + "'"),
              std::string(c.runs) + "\n");
    if (std::string_view(c.runs) == "old") {
      EXPECT_EQ(snapshot(bundle_), before);
    }
    if (!c.helper_theirs) {
      EXPECT_EQ(open_entries(bundle_, c.every_account), std::vector<std::string>{});
    }
    if (c.every_account && !*c.error) {
      // The second account can write none of it.
      const std::string writable = run_as(uid, gid, [&](int) {
        std::string out;
        for (const auto& e : fs::recursive_directory_iterator(bundle_))
          if (::access(e.path().c_str(), W_OK) == 0) out += e.path().string() + "\n";
        return ::access(bundle_.c_str(), W_OK) == 0 ? out + bundle_.string() : out;
      });
      EXPECT_EQ(writable, "");
    }
    if (*c.kill_at) {
      EXPECT_EQ(names_in(place).size(), 2u) << "the killed install's folder";
      // The next start clears it, and leaves the bundle as it is.
      const auto now = snapshot(bundle_);
      const std::string left = run_as(uid, gid, [&](int) {
        setenv("HOME", home.c_str(), 1);
        auto app = start({server_.url("/latest.json")});
        for (int i = 0; i < 200 && names_in(place).size() > 1; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::to_string(names_in(place).size());
      });
      EXPECT_EQ(left, "1");
      EXPECT_EQ(snapshot(bundle_), now);
    }
    EXPECT_EQ(names_in(place), std::vector<std::string>{bundle_.filename()});
  }
}
