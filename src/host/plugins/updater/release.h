#pragma once
// The update server's release description and the choice of the package for this platform.
// Pure; any thread.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/base/json.h"
#include "host/plugins/updater/version.h"

namespace host::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct ReleaseDescription {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;             // written back in RFC 3339 form
  std::map<std::string, PlatformEntry> platforms;  // empty: `url` and `signature` below
  bool has_platforms = false;
  std::optional<PlatformEntry> top_level;
  json::value raw;
};

std::expected<ReleaseDescription, std::string> read_release(const json::value& body);

// The package for `target`, or for the first fallback key that exists without one.
std::expected<PlatformEntry, std::string> choose_package(const ReleaseDescription& release,
                                                         const std::optional<std::string>& target,
                                                         const std::vector<std::string>& fallbacks);

// An RFC 3339 date and time, read and written back in normal form; none when it is no such text.
std::optional<std::string> normalize_rfc3339(std::string_view text);

// Whether a text is an absolute URL; the error is the URL parser's text.
std::expected<void, std::string> check_absolute_url(const std::string& url);

}  // namespace host::updater
