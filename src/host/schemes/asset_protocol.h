#pragma once
// The asset scheme: "asset://localhost/<absolute path, percent-encoded>" serves a file of the
// file system to a web view, but only one that the configured scope allows. The path is judged
// where it really leads, with every link and ".." resolved, so no link inside the scope opens
// a file outside it. Any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend/backend.h"

namespace host {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// Path globs ("$RESOURCE/**/*"): "$HOME" and "$RESOURCE" stand for those folders, "**" for any
// number of folders, "*" and "?" match within one name and never a leading dot.
struct AssetScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

class AssetProtocol {
 public:
  AssetProtocol(AssetScope scope, std::filesystem::path resource_dir);
  // 200 with the file; 403 for a path outside the scope; 404 for what is missing or no file
  // inside it; 400 for a request that names no absolute path.
  SchemeResponse serve(std::string_view url) const;

 private:
  bool in_scope(const std::filesystem::path& resolved) const;

  AssetScope scope_;
  std::filesystem::path resource_dir_;
};

bool is_asset_url(std::string_view url);

}  // namespace host
