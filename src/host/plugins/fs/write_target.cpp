#include "host/plugins/fs/write_target.h"

#include <system_error>

namespace host {

std::expected<std::filesystem::path, std::string> resolve_write_target(std::string_view text) {
  namespace fs = std::filesystem;
  const std::string shown(text);
  if (text.empty()) return std::unexpected(std::string("path is empty"));
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected("path holds a NUL character: " + shown);
  const fs::path raw(shown);
  if (!raw.is_absolute()) return std::unexpected("path is not absolute: " + shown);
  // ".." is refused outright rather than folded away: with links in the path its meaning
  // depends on the file system, and no caller of ours needs it.
  for (const auto& part : raw)
    if (part == "..") return std::unexpected("path must not contain \"..\": " + shown);
  const fs::path normal = raw.lexically_normal();
  if (!normal.has_filename()) return std::unexpected("path names no file: " + shown);
  std::error_code ec;
  // Resolves the links of every existing component, the last one included; a missing tail is
  // appended as written (it holds no "..").
  fs::path resolved = fs::weakly_canonical(normal, ec);
  if (ec) return std::unexpected("cannot resolve path " + shown + ": " + ec.message());
  return resolved;
}

}  // namespace host
