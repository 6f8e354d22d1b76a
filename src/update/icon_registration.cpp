#include "update/icon_registration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "host/run/worker_pool.h"

extern char** environ;

namespace zizo {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Outcome {
  bool exited_zero = false;
  std::string err;
};

// Runs `argv` with an empty standard input; collects standard error when asked, discards the
// rest. The error is the system's text when the program cannot be started.
std::expected<Outcome, std::string> run(const std::vector<std::string>& args, bool search_path,
                                        bool keep_stderr) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipefd[2] = {-1, -1};
  if (keep_stderr && ::pipe2(pipefd, O_CLOEXEC) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  Fd read_end{pipefd[0]}, write_end{pipefd[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (keep_stderr) {
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int rc = search_path ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  ::close(write_end.fd);
  write_end.fd = -1;

  Outcome outcome;
  if (keep_stderr) {
    char buf[4096];
    while (true) {
      ssize_t n = ::read(read_end.fd, buf, sizeof buf);
      if (n > 0) {
        outcome.err.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// UTF-8 with each invalid sequence as U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned c = b[i];
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xc2 && c <= 0xdf) ? 2
                 : (c >= 0xe0 && c <= 0xef) ? 3
                 : (c >= 0xf0 && c <= 0xf4) ? 4
                                            : 0;
    size_t ok = len ? 1 : 0;
    // The longest valid prefix of the sequence; a broken one becomes one replacement character.
    for (size_t k = 1; ok == k && k < len && i + k < s.size(); ++k) {
      unsigned lo = 0x80, hi = 0xbf;
      if (k == 1 && c == 0xe0) lo = 0xa0;
      if (k == 1 && c == 0xed) hi = 0x9f;
      if (k == 1 && c == 0xf0) lo = 0x90;
      if (k == 1 && c == 0xf4) hi = 0x8f;
      if (b[i + k] >= lo && b[i + k] <= hi) ++ok;
    }
    if (len && ok == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += ok ? ok : 1;
    }
  }
  return out;
}

std::string trim(std::string s) {
  auto space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::expected<void, std::string> icon_refresh_task(const std::filesystem::path& bundle,
                                                   const IconRefreshTools& tools) {
  auto tool = run({tools.lsregister.string(), "-f", bundle.string()}, false, true);
  if (!tool) return std::unexpected("failed to run lsregister: " + tool.error());
  if (!tool->exited_zero) return std::unexpected(trim(lossy_utf8(tool->err)));
  (void)run({tools.killall, "iconservicesagent"}, true, false);
  (void)run({tools.killall, "usernoted"}, true, false);
  return {};
}

std::optional<std::filesystem::path> bundle_from_resource_dir(
    const std::filesystem::path& resources) {
  if (!resources.has_relative_path()) return std::nullopt;  // "/" has no parent
  const auto parent = resources.parent_path();
  if (parent.empty() || !parent.has_relative_path()) return std::nullopt;
  return parent.parent_path();
}

namespace {

// The bundle path from the resource directory as the path resolver gives it.
std::expected<std::filesystem::path, std::string> bundle_for(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected("unknown path");
  std::error_code ec;
  const auto resources = std::filesystem::weakly_canonical(dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto bundle = bundle_from_resource_dir(resources);
  if (!bundle) return std::unexpected("could not resolve bundle path");
  return *bundle;
}

// The task's end as the command's answer; an exception is the task's abnormal end.
void run_refresh_task(const std::filesystem::path& bundle, const IconRefreshTools& tools,
                      const host::Responder& reply) {
  try {
    auto result = icon_refresh_task(bundle, tools);
    result ? reply.resolve(nullptr) : reply.reject(result.error());
  } catch (const std::exception& e) {
    reply.reject(std::string("icon refresh task panicked: ") + e.what());
  } catch (...) {
    reply.reject("icon refresh task panicked: unknown failure");
  }
}

}  // namespace

std::expected<void, std::string> refresh_icon_registration(host::AppHandle& app,
                                                           const IconRefreshTools& tools) {
  auto bundle = bundle_for(app.path().resource_dir());
  if (!bundle) return std::unexpected(bundle.error());
  return icon_refresh_task(*bundle, tools);
}

void start_refresh_icon_registration(host::AppHandle& app, host::Responder reply,
                                     IconRefreshTools tools) {
  // The worker resolves the path and hands the tools to the blocking pool; the task's end
  // answers the call, so no worker waits for the tools. The blocking task holds only the path,
  // the tools and the answer, never the application.
  app.workers().post([app, reply, tools = std::move(tools)]() mutable {
    try {
      auto bundle = bundle_for(app.path().resource_dir());
      if (!bundle) return reply.reject(bundle.error());
      app.blocking().post([bundle = std::move(*bundle), tools = std::move(tools), reply] {
        run_refresh_task(bundle, tools, reply);
      });
    } catch (const std::exception& e) {
      reply.reject(std::string("icon refresh task panicked: ") + e.what());
    }
  });
}

}  // namespace zizo
