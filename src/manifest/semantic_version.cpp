#include "manifest/semantic_version.h"

#include <charconv>

namespace zizo {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::expected<uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (!is_digits(part))
    return std::unexpected("invalid " + std::string(what) + " `" + std::string(part) + "`");
  if (part.size() > 1 && part[0] == '0')
    return std::unexpected(std::string(what) + " has a leading zero");
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (ec != std::errc() || end != part.data() + part.size())
    return std::unexpected(std::string(what) + " is too large");
  return n;
}

std::expected<void, std::string> identifiers(std::string_view text, bool pre) {
  const std::string_view what = pre ? "pre-release" : "build metadata";
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return std::unexpected("empty " + std::string(what) + " identifier");
    if (id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
        std::string_view::npos)
      return std::unexpected("invalid character in " + std::string(what));
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("pre-release identifier has a leading zero");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view rest = text;
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (auto ok = identifiers(v.build, false); !ok) return std::unexpected(ok.error());
    rest = rest.substr(0, plus);
  }
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (auto ok = identifiers(v.pre, true); !ok) return std::unexpected(ok.error());
    rest = rest.substr(0, dash);
  }
  const size_t d1 = rest.find('.');
  const size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
  if (d2 == std::string_view::npos || rest.find('.', d2 + 1) != std::string_view::npos)
    return std::unexpected("version `" + std::string(text) + "` is not major.minor.patch");
  auto major = number(rest.substr(0, d1), "major version");
  if (!major) return std::unexpected(major.error());
  auto minor = number(rest.substr(d1 + 1, d2 - d1 - 1), "minor version");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(rest.substr(d2 + 1), "patch version");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string to_string(const SemanticVersion& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

}  // namespace zizo
