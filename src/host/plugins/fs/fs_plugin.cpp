/*
 * Implements the fs plug-in's single write command and the helpers it uses. The path arrives
 * percent-encoded and is decoded, resolved to its real target, checked against the call's scope
 * and the files chosen in the dialog, then written whole. Each step returns std::expected, and the
 * first failure becomes the rejection with nothing written. authorise_write hands back the
 * resolved path that write_whole_file then opens, so the check and the write concern the same
 * file.
 */
#include "host/plugins/fs/fs_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/app/command_plugin.h"
#include "host/base/whole_buffer.h"
#include "host/plugins/fs/write_target.h"

namespace host {

std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  // Returns -1 for any character that is not a hex digit, which the caller treats as a broken
  // escape.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two characters after it. For "a%2" (size 3) at i=1, i+2 is 3, which is not below
    // 3, so the text is rejected.
    if (i + 2 >= text.size())
      return std::unexpected("invalid percent-encoding in path: " + std::string(text));
    const int a = hex(text[i + 1]);
    const int b = hex(text[i + 2]);
    if (a < 0 || b < 0)
      return std::unexpected("invalid percent-encoding in path: " + std::string(text));
    // For "%2F", a=2 and b=15 give byte 47, '/'. "%00" yields a NUL byte, which
    // resolve_write_target later refuses.
    out.push_back(static_cast<char>(a * 16 + b));
    // Skips the two hex digits; the loop's ++i then moves past the escape.
    i += 2;
  }
  return out;
}

std::expected<std::filesystem::path, std::string> authorise_write(std::string_view path,
                                                                  const CallScopes& scopes,
                                                                  const BaseDirectories& dirs,
                                                                  const WritableFiles& chosen) {
  // The path is resolved first, so the scope is checked against the place the write would really
  // land.
  auto resolved = resolve_write_target(path);
  if (!resolved) return std::unexpected(forbidden_path(path) + " (" + resolved.error() + ")");
  auto scope = PathScope::from(scopes, dirs);
  if (!scope) return std::unexpected(scope.error());
  // A denial wins over both the scope's allowance and a file chosen in the dialog.
  if (scope->denied(*resolved)) return std::unexpected(forbidden_path(path));
  // Either the scope's allowance or a dialog choice is enough.
  if (scope->allowed(*resolved) || chosen.contains(*resolved)) return *resolved;
  return std::unexpected(forbidden_path(path));
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& resolved,
                                                  std::string_view bytes) {
  const int fd =
      ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected("failed to open file " + resolved.string() + ": " +
                           std::strerror(errno));
  if (!host::write_all(fd, bytes)) {
    // errno is saved before close, which may overwrite it.
    const std::string error = std::strerror(errno);
    ::close(fd);
    return std::unexpected("failed to write file " + resolved.string() + ": " + error);
  }
  // close can report an error from the write itself, so its result is checked too.
  if (::close(fd) != 0)
    return std::unexpected("failed to write file " + resolved.string() + ": " +
                           std::strerror(errno));
  return {};
}

namespace {

class FsPlugin final : public CommandPlugin<FsPlugin> {
 public:
  std::string name() const override { return "fs"; }

  std::expected<void, std::string> setup(AppHandle& app) override {
    app.emplace<WritableFiles>();
    return {};
  }

 private:
  friend CommandPlugin;

  void write_text_file(AppHandle& app, Invocation& call, Responder& reply) {
    auto encoded = string_arg(call, "path");
    if (!encoded) return reply.reject(encoded.error());
    auto data = string_arg(call, "data");
    if (!data) return reply.reject(data.error());
    auto path = percent_decode(*encoded);
    if (!path) return reply.reject(path.error());
    WritableFiles* chosen = app.try_state<WritableFiles>();
    if (!chosen) return reply.reject("fs plug-in is not set up");
    // A journal export is small; writing it here keeps the answer on the main thread.
    auto target = authorise_write(*path, call.scopes, current_base_directories(), *chosen);
    if (!target) return reply.reject(target.error());
    auto written = write_whole_file(*target, *data);
    if (!written) return reply.reject(written.error());
    reply.resolve(nullptr);
  }

  static constexpr Command kCommands[] = {{"write_text_file", &FsPlugin::write_text_file}};
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace host
