/*
 * Reads the update server's JSON release description into a ReleaseDescription and picks the
 * package entry for a platform. The version may come under "version" or under "name". The
 * publication date is checked and rewritten into one RFC 3339 form. Package entries come either
 * from a "platforms" object, which sets has_platforms, or from "url" and "signature" at the top
 * level. choose_package relies on that split: exactly one of the two is filled.
 */
#include "host/plugins/updater/release.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace host::updater {
namespace {

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string wrong_type(std::string_view name, std::string_view expected) {
  return "invalid type for `" + std::string(name) + "`: expected " + std::string(expected);
}

// A key that is present with the value null counts as absent. Only a non-null value that is not a
// string is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const json::object& o,
                                                                       std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(wrong_type(key, "a string"));
  return std::optional<std::string>(std::string(v->as_string()));
}

// Both fields are read before either is required to be present, so a wrong type in either one is
// reported ahead of a missing field. The top-level messages differ from the per-platform ones,
// which read_release prefixes with the platform key.
std::expected<PlatformEntry, std::string> read_entry(const json::object& o, bool top_level) {
  auto url = optional_string(o, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = optional_string(o, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*url)
    return std::unexpected(top_level ? "the `url` field was not set on the updater response"
                                     : missing_field("url"));
  if (!*signature)
    return std::unexpected(top_level ? "the `signature` field was not set on the updater response"
                                     : missing_field("signature"));
  if (auto ok = check_absolute_url(**url); !ok)
    return std::unexpected("invalid value for `url`: " + ok.error());
  return PlatformEntry{std::move(**url), std::move(**signature)};
}

// A run that would go past the end counts as not digits, which lets callers index ahead without
// checking the length first.
bool digits(std::string_view s, size_t at, size_t count) {
  if (at + count > s.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(std::string_view s, size_t at, size_t count) {
  int n = 0;
  for (size_t i = at; i < at + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// Gregorian rule: 2000 is a leap year and 1900 is not, so "02-29" passes day validation only in
// the first.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// With no flags, libcurl refuses a text that has no scheme, so a relative reference fails here.
std::expected<void, std::string> check_absolute_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return std::unexpected("out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(curl_url_strerror(rc));
  return {};
}

// The fixed part, up to the seconds, takes 19 characters, and a zone of at least one character
// comes after it, hence the minimum of 20. For example, "...t10:00:00.500+00:00" is written back
// as "...T10:00:00.5Z". The separator becomes "T", trailing zeros of the fraction are dropped, and
// a zero offset becomes "Z".
std::optional<std::string> normalize_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); "t", "z" and a space are taken as well.
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) ||
      s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return std::nullopt;
  const int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  // A second of 60 is allowed, so a leap second passes.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t at = 19;
  std::string fraction;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
    fraction = std::string(s.substr(start, at - start));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string offset;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    offset = "Z";
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    // Checking at + 3 < size before reading s[at + 3] keeps a truncated offset such as "+05" from
    // reading past the end.
    if (!digits(s, at + 1, 2) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2))
      return std::nullopt;
    const int oh = number(s, at + 1, 2), om = number(s, at + 4, 2);
    if (oh > 23 || om > 59) return std::nullopt;
    // Both "+00:00" and "-00:00" become "Z". Any other offset is copied as written.
    offset = (oh == 0 && om == 0) ? std::string("Z") : std::string(s.substr(at, 6));
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, even one character, makes the whole text invalid.
  if (at != s.size()) return std::nullopt;
  char head[32];
  std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  std::string out = head;
  if (!fraction.empty()) out += "." + fraction;
  return out + offset;
}

// The whole body is kept in raw. The fields are then checked in a fixed order, so the first fault
// found decides the error.
std::expected<ReleaseDescription, std::string> read_release(const json::value& body) {
  const json::object* o = body.if_object();
  if (!o) return std::unexpected("invalid type: expected the release description to be an object");
  ReleaseDescription r;
  r.raw = body;
  const json::value* version = o->if_contains("version");
  const json::value* name = o->if_contains("name");
  // "name" is an alternative key for the version. Having both is treated as a duplicate rather
  // than letting one win.
  if (version && name) return std::unexpected("duplicate field `version`");
  if (!version) version = name;
  if (!version) return std::unexpected(missing_field("version"));
  if (!version->is_string()) return std::unexpected(wrong_type("version", "a string"));
  auto parsed = parse_version(std::string_view(version->as_string()));
  if (!parsed) return std::unexpected("invalid value for `version`: " + parsed.error());
  r.version = std::move(*parsed);

  auto notes = optional_string(*o, "notes");
  if (!notes) return std::unexpected(notes.error());
  r.notes = std::move(*notes);

  auto date = optional_string(*o, "pub_date");
  if (!date) return std::unexpected(date.error());
  if (*date) {
    r.pub_date = normalize_rfc3339(**date);
    if (!r.pub_date) return std::unexpected("invalid value for `pub_date`: " + **date);
  }

  // A "platforms" key that is null is treated like a missing one, so the top-level url and
  // signature are required instead. A platform value that is not an object stops the whole read.
  if (const json::value* platforms = o->if_contains("platforms");
      platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(wrong_type("platforms", "an object"));
    r.has_platforms = true;
    for (const auto& [key, value] : platforms->as_object()) {
      if (!value.is_object())
        return std::unexpected(wrong_type("platforms." + std::string(key), "an object"));
      auto entry = read_entry(value.as_object(), false);
      if (!entry) return std::unexpected("platform `" + std::string(key) + "`: " + entry.error());
      r.platforms[std::string(key)] = std::move(*entry);
    }
  } else {
    auto entry = read_entry(*o, true);
    if (!entry) return std::unexpected(entry.error());
    r.top_level = std::move(*entry);
  }
  return r;
}

// When a target is given, the fallbacks are never consulted: a missing target is an error on its
// own. The fallbacks are tried in their listed order, and the first key present wins.
std::expected<PlatformEntry, std::string> choose_package(
    const ReleaseDescription& release, const std::optional<std::string>& target,
    const std::vector<std::string>& fallbacks) {
  // read_release fills top_level whenever has_platforms is false, which is what makes this
  // dereference hold.
  if (!release.has_platforms) return *release.top_level;
  if (target) {
    auto it = release.platforms.find(*target);
    if (it == release.platforms.end())
      return std::unexpected("the platform `" + *target +
                             "` was not found in the response `platforms` object");
    return it->second;
  }
  for (const auto& key : fallbacks)
    if (auto it = release.platforms.find(key); it != release.platforms.end()) return it->second;
  // The list is built for the message: fallbacks {"x", "y"} give ["x", "y"], and none at all give
  // [].
  std::string list = "[";
  for (size_t i = 0; i < fallbacks.size(); ++i) list += (i ? ", \"" : "\"") + fallbacks[i] + "\"";
  list += "]";
  return std::unexpected("None of the fallback platforms `" + list +
                         "` were found in the response `platforms` object");
}

}  // namespace host::updater
