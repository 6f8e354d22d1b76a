/*
 * Serves asset-scheme requests from the file system after checking the path against the configured
 * allow and deny globs. serve strips the origin and decodes the path, then resolves it with
 * canonical, or with weakly_canonical when it is missing. It asks in_scope, and only after that
 * checks that the file exists and reads all of it. in_scope rebuilds a PathScope on each call from
 * the current base directories, with the resource directory replaced by its resolved form.
 */
#include "host/schemes/asset_protocol.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "host/bridge/path_scope.h"
#include "host/schemes/page_server.h"

namespace host {
namespace fs = std::filesystem;
namespace {

SchemeResponse text_answer(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

}  // namespace

bool is_asset_url(std::string_view url) {
  // At least one character must follow "asset" and it must be a colon, so "assets:x" and a bare
  // "asset" are rejected.
  return url.size() > kAssetScheme.size() && url.starts_with(kAssetScheme) &&
         url[kAssetScheme.size()] == ':';
}

AssetProtocol::AssetProtocol(AssetScope scope, fs::path resource_dir)
    : scope_(std::move(scope)), resource_dir_(std::move(resource_dir)) {}

bool AssetProtocol::in_scope(const fs::path& resolved) const {
  BaseDirectories dirs = current_base_directories();
  if (!resource_dir_.empty()) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(resource_dir_, ec);
    // When resolving fails, the resource directory is still used, normalized only lexically.
    dirs.resource = ec ? resource_dir_.lexically_normal() : real;
  }
  CallScopes scopes;
  for (const auto& glob : scope_.allow) scopes.allow.push_back(json::object{{"path", glob}});
  for (const auto& glob : scope_.deny) scopes.deny.push_back(json::object{{"path", glob}});
  auto scope = PathScope::from(scopes, dirs);
  // A scope that cannot be read allows nothing.
  return scope && scope->allowed(resolved) && !scope->denied(resolved);
}

SchemeResponse AssetProtocol::serve(std::string_view url) const {
  if (!url.starts_with(kAssetOrigin))
    return text_answer(400, "the asset scheme serves only asset://localhost/<path>");
  std::string text = request_path(url, kAssetOrigin);
  // The path may come percent-encoded whole, its own leading "/" included.
  while (text.starts_with("//")) text.erase(0, 1);
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
    return text_answer(400, "the asset request names no absolute path");
  const fs::path asked(text);
  std::error_code ec;
  const fs::path real = fs::canonical(asked, ec);
  const bool found = !ec;
  // What is missing is judged by the part of it that exists, resolved, and the rest as written.
  const fs::path judged = found ? real : fs::weakly_canonical(asked, ec);
  // Scope is checked before existence, so a path outside the scope answers 403 whether or not it
  // exists.
  if (!in_scope(judged))
    return text_answer(403, "asset protocol not configured to allow the path: " + text);
  if (!found || !fs::is_regular_file(real, ec)) return text_answer(404, "not found: " + text);
  std::ifstream in(real, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream at its end has read the whole file; any other state that is not good answers 500.
  if (!in.good() && !in.eof()) return text_answer(500, "cannot read " + text);
  const std::string type = content_type_for(real.string(), body);
  return {200, {{"Content-Type", type}}, std::move(body)};
}

}  // namespace host
