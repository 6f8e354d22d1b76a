/*
 * Parses semantic version text into a SemVer, orders two SemVers and writes one back as text.
 * Parsing first removes every leading "v". It then cuts off build metadata at the first "+" and a
 * pre-release at the first "-" of what remains. It reads exactly three dotted numbers, then splits
 * both tails into dot-separated identifiers. The comparison uses the numbers, then release versus
 * pre-release, then the pre-release identifiers. Build metadata is compared last, so two versions
 * equal except in build metadata do not compare equal.
 */
#include "host/plugins/updater/semver.h"

#include <algorithm>
#include <charconv>

namespace host::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty text is refused as an unexpected character, because all_digits needs at least one digit.
// from_chars fails on values above the u64 range: 18446744073709551616 (2^64) is refused.
std::expected<uint64_t, std::string> number(std::string_view s, std::string_view what) {
  if (!all_digits(s))
    return std::unexpected("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  return v;
}

// An empty segment, as in "a..b" or a trailing dot, is refused. A numeric pre-release identifier
// may not have a leading zero, but build metadata may: "1.0.0-01" fails while "1.0.0+01" parses.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  const std::string what = pre ? "pre-release" : "build metadata";
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return std::unexpected("empty identifier segment in " + what);
    if (!identifier_chars(part))
      return std::unexpected("unexpected character in " + what + " identifier");
    if (pre && all_digits(part) && part.size() > 1 && part[0] == '0')
      return std::unexpected("invalid leading zero in pre-release identifier");
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Identifiers: numeric ones compare numerically and sort before alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  // The values are compared by digit count after stripping leading zeros, then by text. "01" and
  // "1" have equal values, so the original text decides and "01" sorts first.
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Build metadata may carry leading zeros; the value decides, then the text.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
    while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x <=> y; c != 0) return c;
    return a <=> b;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// When one list is a prefix of the other, the shorter one is less: "alpha" sorts before "alpha.1".
std::strong_ordering compare_list(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

// Every leading "v" is removed, so "vv1.2.3" reads as 1.2.3.
std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // Build metadata is split off before the pre-release, so a "-" inside build metadata stays
  // there: "1.0.0+a-b" has build "a-b" and no pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::string_view parts[3];
  size_t count = 0, start = 0;
  while (count < 3) {
    size_t dot = core.find('.', start);
    parts[count++] = core.substr(start, dot == std::string_view::npos ? core.npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
    if (count == 3) return std::unexpected("unexpected character after patch version number");
  }
  if (count < 3) return std::unexpected("unexpected end of input while parsing version number");
  static constexpr std::string_view kNames[] = {"major", "minor", "patch"};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto n = number(parts[i], kNames[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

// A version with no pre-release ranks above one with a pre-release at the same numbers: 1.0.0 is
// greater than 1.0.0-rc.
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_list(a.pre, b.pre); c != 0) return c;
  return compare_list(a.build, b.build);
}

// The leading "v" is not restored. Pre-release identifiers are written after "-" and build
// identifiers after "+", each joined with dots and omitted when empty.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&](char sep, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += sep;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "." : "") + ids[i];
  };
  join('-', pre);
  join('+', build);
  return out;
}

}  // namespace host::updater
