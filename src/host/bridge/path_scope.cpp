/*
 * Turns a call's allow and deny scope values into component patterns and matches resolved paths
 * against them. current_base_directories supplies the directories that $HOME and $RESOURCE expand
 * to. from() runs each value through parse(), where the directory a variable stands for becomes
 * literal parts, so wildcard characters in a home path are not expanded. allowed() and denied()
 * each answer whether any pattern in their own list matches.
 */
#include "host/bridge/path_scope.h"

#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace host {

BaseDirectories current_base_directories() {
  BaseDirectories dirs;
  // An empty HOME counts as unset and falls back to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.home = std::filesystem::path(home);
  } else {
    // The buffer holds getpwuid_r's strings; if 16384 bytes is too small the call fails and home
    // stays unset.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
      dirs.home = std::filesystem::path(found->pw_dir);
  }
  // A relative home is dropped, so $HOME patterns are then skipped in allow and fail in deny.
  // weakly_canonical resolves the part of the path that exists; on error the lexically normal form
  // is kept.
  if (dirs.home && dirs.home->is_absolute()) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(*dirs.home, ec);
    dirs.home = ec ? dirs.home->lexically_normal() : canonical;
  } else {
    dirs.home.reset();
  }
  return dirs;
}

std::expected<std::optional<PathScope::Pattern>, std::string> PathScope::parse(
    const json::value& value, const BaseDirectories& dirs, bool for_deny) {
  const json::value* path = value.is_object() ? value.as_object().if_contains("path") : nullptr;
  if (!path || !path->is_string())
    return std::unexpected("invalid fs scope value: " + json::serialize(value));
  std::string text(path->as_string());
  Pattern pattern;
  std::string rest = text;
  if (text.starts_with('$')) {
    const auto slash = text.find('/');
    const std::string variable = text.substr(0, slash);
    const std::optional<std::filesystem::path>* base = variable == "$HOME"       ? &dirs.home
                                                       : variable == "$RESOURCE" ? &dirs.resource
                                                                                 : nullptr;
    if (!base) return std::unexpected("unknown fs scope variable " + variable);
    if (!*base) {
      if (for_deny) return std::unexpected("no directory for " + variable + " in scope " + text);
      // An empty optional, not an error, tells from() to leave this allow pattern out.
      return std::optional<Pattern>();
    }
    // Each base component except the root becomes a literal part, so a '*' in the home path
    // matches only a '*'.
    for (const auto& part : **base)
      if (part != "/") pattern.push_back({part.string(), true});
    rest = slash == std::string::npos ? "" : text.substr(slash);
  } else if (!text.starts_with('/')) {
    return std::unexpected("fs scope path is not absolute: " + text);
  }
  // Splits rest on '/', dropping empty and "." parts: "/a//./b*" gives a and b*. Looping while at
  // <= size reads the last component, and any ".." rejects the whole pattern.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    if (part == "..") return std::unexpected("fs scope path holds \"..\": " + text);
    if (!part.empty() && part != ".") pattern.push_back({std::move(part), false});
    at = end + 1;
  }
  return std::optional<Pattern>(std::move(pattern));
}

std::expected<PathScope, std::string> PathScope::from(const CallScopes& scopes,
                                                      const BaseDirectories& dirs) {
  PathScope scope;
  for (const auto& value : scopes.allow) {
    auto pattern = parse(value, dirs, false);
    if (!pattern) return std::unexpected(pattern.error());
    if (*pattern) scope.allow_.push_back(std::move(**pattern));
  }
  for (const auto& value : scopes.deny) {
    auto pattern = parse(value, dirs, true);
    if (!pattern) return std::unexpected(pattern.error());
    // With for_deny set, parse() returns either an error or a pattern, never the empty optional,
    // so **pattern holds one here.
    scope.deny_.push_back(std::move(**pattern));
  }
  return scope;
}

namespace {

using Parts = std::vector<std::string>;

template <class Pattern>
bool match_from(const Pattern& pattern, size_t p, const Parts& path, size_t i) {
  if (p == pattern.size()) return i == path.size();
  const auto& part = pattern[p];
  if (!part.literal && part.text == "**") {
    const auto visible = [&](size_t k) { return !path[k].starts_with('.'); };
    // At the end, "dir/**" is what lies below dir (one component or more), not dir itself.
    if (p + 1 == pattern.size()) {
      if (i == path.size()) return false;
      for (size_t k = i; k < path.size(); ++k)
        if (!visible(k)) return false;
      return true;
    }
    // Elsewhere: zero components, or one more visible component and try again.
    if (match_from(pattern, p + 1, path, i)) return true;
    return i < path.size() && visible(i) && match_from(pattern, p, path, i + 1);
  }
  if (i == path.size()) return false;
  const bool same =
      part.literal ? part.text == path[i]
                   : fnmatch(part.text.c_str(), path[i].c_str(), FNM_PERIOD | FNM_NOESCAPE) == 0;
  return same && match_from(pattern, p + 1, path, i + 1);
}

}  // namespace

bool PathScope::matches(const Pattern& pattern, const std::filesystem::path& path) {
  Parts parts;
  for (const auto& part : path)
    if (part != "/" && !part.empty()) parts.push_back(part.string());
  return match_from(pattern, 0, parts, 0);
}

bool PathScope::allowed(const std::filesystem::path& resolved) const {
  for (const auto& p : allow_)
    if (matches(p, resolved)) return true;
  return false;
}

bool PathScope::denied(const std::filesystem::path& resolved) const {
  for (const auto& p : deny_)
    if (matches(p, resolved)) return true;
  return false;
}

}  // namespace host
