/*
 * Parses version text into a SemanticVersion and orders two of them. read_semantic_version cuts
 * off the build metadata at the first '+', then the pre-release at the first '-' of what remains.
 * It then checks the three dot-separated numbers and splits both tails into identifiers, and every
 * error carries a view into the caller's text. compare and its helpers rank the numbers first,
 * then the pre-release identifiers, then the build identifiers.
 */
#include "host/base/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace host {
namespace {

using Kind = SemanticVersionError::Kind;
using Part = SemanticVersionError::Part;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<uint64_t, SemanticVersionError> number(std::string_view s, Part part) {
  if (!all_digits(s)) return std::unexpected(SemanticVersionError{Kind::not_a_number, part, s});
  // "0" itself is allowed; "01" is not.
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected(SemanticVersionError{Kind::leading_zero, part, s});
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports a value that does not fit in 64 bits as an error, which becomes too_large.
  if (ec != std::errc() || ptr != s.data() + s.size())
    return std::unexpected(SemanticVersionError{Kind::too_large, part, s});
  return v;
}

std::expected<std::vector<std::string>, SemanticVersionError> identifiers(std::string_view s,
                                                                          Part part) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    // An empty identifier comes from an empty tail ("1.2.3-"), a leading or trailing dot, or two
    // dots in a row.
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return std::unexpected(SemanticVersionError{Kind::empty_identifier, part, id});
    if (!identifier_chars(id))
      return std::unexpected(SemanticVersionError{Kind::invalid_character, part, id});
    // Only pre-release numbers refuse leading zeros; a build identifier such as "007" passes.
    if (part == Part::pre && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(SemanticVersionError{Kind::leading_zero, part, id});
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Identifiers: numeric ones compare numerically and sort before alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Build metadata may carry leading zeros; the value decides, then the text.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
    while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
    // Once the zeros are stripped, a longer digit string is the larger number, and digit strings
    // of equal length compare as text the way they compare as numbers. Equal values fall back to
    // the raw text, so "01" sorts before "1" and the two never compare equal.
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x <=> y; c != 0) return c;
    return a <=> b;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_list(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When one list is a prefix of the other, the shorter one sorts first: "rc" before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemanticVersion, SemanticVersionError> read_semantic_version(std::string_view text,
                                                                           LeadingV leading_v) {
  if (leading_v == LeadingV::kDropped)
    while (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(SemanticVersionError{Kind::empty, Part::version, text});
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // '+' is searched first, so a '-' inside the build metadata stays there: "1.2.3-rc.1+b-2" gives
  // pre "rc.1" and build "b-2". A later '-' in the pre-release stays part of an identifier.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const size_t d1 = core.find('.');
  const size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  // No second dot means fewer than three numbers, as in "1.2"; a missing first dot leaves d2 at
  // npos as well.
  if (d2 == std::string_view::npos)
    return std::unexpected(SemanticVersionError{Kind::too_few_parts, Part::version, core});
  if (core.find('.', d2 + 1) != std::string_view::npos)
    return std::unexpected(SemanticVersionError{Kind::too_many_parts, Part::version, core});
  SemanticVersion v;
  const std::pair<std::string_view, Part> numbers[] = {
      {core.substr(0, d1), Part::major},
      {core.substr(d1 + 1, d2 - d1 - 1), Part::minor},
      {core.substr(d2 + 1), Part::patch}};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  // The numbers are checked in order, so the first faulty one is the one reported.
  for (size_t i = 0; i < 3; ++i) {
    auto n = number(numbers[i].first, numbers[i].second);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = identifiers(pre, Part::pre);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, Part::build);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_list(a.pre, b.pre); c != 0) return c;
  // Build metadata decides only among versions that are otherwise equal, so texts that differ only
  // there still get a strict order.
  return compare_list(a.build, b.build);
}

std::string SemanticVersion::to_string() const {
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

}  // namespace host
