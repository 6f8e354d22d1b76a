/*
 * Unit tests for the updater's parsing and choosing functions, each run on tables of inputs with
 * no network. Versions are parsed and ordered, release descriptions are read and a package is
 * picked from them, and settings are validated. Dates, Content-Length values, endpoint templates
 * and bundle paths are also covered. Most cases check the exact error text, or its start, so
 * changing a message means changing these tables too.
 */
#include <gtest/gtest.h>

#include "host/plugins/updater/http_client.h"
#include "host/plugins/updater/release.h"
#include "host/plugins/updater/updater_plugin.h"
#include "host/plugins/updater/version.h"

namespace u = host::updater;
namespace json = host::json;

namespace {

// The cases show that any number of leading "v"s are dropped and a pre-release sorts below its
// release. Numeric identifiers compare as numbers (beta.2 < beta.11) and sort below alphanumeric
// ones. Build metadata also takes part in ordering: 1.0.0 < 1.0.0+1 and build.2 < build.10.
TEST(UpdaterVersion, Precedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  } cases[] = {
      {"v0.8.0", "0.8.0", 0},
      {"vv0.8.0", "0.8.0", 0},
      {"0.7.4", "0.7.4", 0},
      {"0.7.5-beta.1", "0.7.4", 1},
      {"0.8.0-beta.1", "0.8.0", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.2", "1.0.0+build.10", -1},
      {"1.0.0", "1.0.0+1", -1},
  };
  for (const Case& c : cases) {
    auto a = u::parse_version(c.a), b = u::parse_version(c.b);
    // ASSERT stops the test at the first unreadable pair, so *a and *b below are never
    // dereferenced on a failed parse.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto cmp = u::compare(*a, *b);
    // Only the sign of compare's result is checked, so any negative or positive value it returns
    // passes.
    EXPECT_EQ(cmp < 0 ? -1 : cmp > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
  }
  // to_string drops the "v" but keeps the pre-release and build parts unchanged.
  EXPECT_EQ(u::parse_version("v1.2.3-rc.1+abc")->to_string(), "1.2.3-rc.1+abc");
  for (const char* bad :
       {"", "v", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+a..b"})
    EXPECT_FALSE(u::parse_version(bad)) << bad;
}

// The updater's own words for a version it cannot read: they reach the page with a release
// description or the current version.
TEST(UpdaterVersion, Errors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"v", "empty string, expected a semver version"},
      {"1.2", "unexpected end of input while parsing version number"},
      {"1.2.3.4", "unexpected character after patch version number"},
      {"1.x.3", "unexpected character in minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.18446744073709551616", "value of patch version number exceeds u64::MAX"},
      {"1.2.3-", "empty identifier segment in pre-release"},
      {"1.2.3+a..b", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character in pre-release identifier"},
      {"1.2.3+a/b", "unexpected character in build metadata identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      // The numbers are read before the identifiers, the pre-release before the build.
      {"1.02.3-01+a..b", "invalid leading zero in minor version number"},
      {"1.2.3-01+a..b", "invalid leading zero in pre-release identifier"},
  };
  // The cases also fix which fault is reported when there are several: the numbers first, then the
  // pre-release, then the build.
  for (const Case& c : cases) {
    auto v = u::parse_version(c.text);
    ASSERT_FALSE(v) << c.text;
    // error() is read only after ASSERT_FALSE has shown there is no value. 18446744073709551616 is
    // 2^64, one past the largest u64.
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
}

// Parses without checking, so each literal below must be valid JSON.
json::value J(std::string_view text) { return json::parse(text); }

// The cases show that "name" stands in for "version" but both together are a duplicate, and
// unknown fields are ignored. A url must be absolute. With "platforms" the top-level url and
// signature may be absent, yet every platform entry is checked, including ones never chosen.
TEST(UpdaterRelease, Descriptions) {
  struct Case {
    const char* name;
    const char* body;
    // Errors are matched as prefixes, so trailing detail such as the bad value after a colon may
    // vary.
    const char* error;  // empty: reads
  } cases[] = {
      {"top level", R"({"version":"0.8.0","url":"https://h/a.tar.gz","signature":"s"})", ""},
      {"name alias", R"({"name":"v0.8.0","url":"https://h/a.tar.gz","signature":"s","extra":1})",
       ""},
      {"both names", R"({"version":"0.8.0","name":"0.8.0","url":"https://h/a","signature":"s"})",
       "duplicate field `version`"},
      {"no version", R"({"url":"https://h/a","signature":"s"})", "missing field `version`"},
      {"not semver", R"({"version":"latest","url":"https://h/a","signature":"s"})",
       "invalid value for `version`"},
      {"no url", R"({"version":"0.8.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"0.8.0","url":"https://h/a"})",
       "the `signature` field was not set on the updater response"},
      {"relative url", R"({"version":"0.8.0","url":"a.tar.gz","signature":"s"})",
       "invalid value for `url`"},
      {"bad date",
       R"({"version":"0.8.0","pub_date":"March 1","url":"https://h/a","signature":"s"})",
       "invalid value for `pub_date`: March 1"},
      {"notes not text", R"({"version":"0.8.0","notes":5,"url":"https://h/a","signature":"s"})",
       "invalid type for `notes`"},
      {"platforms only",
       R"({"version":"0.8.0","platforms":{"x":{"url":"https://h/x","signature":"s"}}})", ""},
      {"broken other platform",
       R"({"version":"0.8.0","platforms":{"x":{"url":"https://h/x","signature":"s"},"y":{"url":"https://h/y"}}})",
       "platform `y`: missing field `signature`"},
  };
  for (const Case& c : cases) {
    auto r = u::read_release(J(c.body));
    if (!*c.error) {
      // gtest evaluates the streamed r.error() only when the expectation fails, that is, only when
      // r holds an error.
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
  }
}

TEST(UpdaterRelease, PlatformChoice) {
  // The fallbacks are tried in this order, so the "-app" key wins over the plain one when both are
  // present.
  const std::vector<std::string> fallbacks = {"linux-x86_64-app", "linux-x86_64"};
  auto both = u::read_release(J(R"({"version":"0.8.0","url":"https://h/top","signature":"t",
      "platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"p"},
                   "darwin-universal":{"url":"https://h/mac","signature":"m"}}})"));
  ASSERT_TRUE(both);
  // With platforms, the top-level url is not used.
  EXPECT_EQ(u::choose_package(*both, std::nullopt, fallbacks)->url, "https://h/plain");
  EXPECT_EQ(u::choose_package(*both, "darwin-universal", fallbacks)->url, "https://h/mac");
  // A named target that is absent is an error; the fallbacks are not tried for it.
  EXPECT_EQ(u::choose_package(*both, "linux-aarch64", fallbacks).error(),
            "the platform `linux-aarch64` was not found in the response `platforms` object");

  auto with_kind = u::read_release(J(R"({"version":"0.1.0","platforms":{
      "linux-x86_64":{"url":"https://h/plain","signature":"p"},
      "linux-x86_64-app":{"url":"https://h/app","signature":"a"}}})"));
  EXPECT_EQ(u::choose_package(*with_kind, std::nullopt, fallbacks)->url, "https://h/app");

  auto none = u::read_release(J(R"({"version":"0.1.0","platforms":{}})"));
  EXPECT_EQ(
      u::choose_package(*none, std::nullopt, fallbacks).error(),
      "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
      "the response `platforms` object");

  auto top = u::read_release(J(R"({"version":"0.8.0","url":"https://h/top","signature":"t"})"));
  // Without "platforms", the top-level package is used whatever target is asked for.
  EXPECT_EQ(u::choose_package(*top, "anything", fallbacks)->url, "https://h/top");
}

TEST(UpdaterRelease, DatesAndLengthsAndEndpoints) {
  EXPECT_EQ(u::normalize_rfc3339("2025-03-01T12:00:00Z"), "2025-03-01T12:00:00Z");
  // A lowercase "t" is accepted, the fraction 500 is trimmed to 5, and +00:00 becomes Z. Other
  // offsets, as on the next line, are kept as written.
  EXPECT_EQ(u::normalize_rfc3339("2025-03-01t12:00:00.500+00:00"), "2025-03-01T12:00:00.5Z");
  EXPECT_EQ(u::normalize_rfc3339("2024-02-29T23:59:59-05:30"), "2024-02-29T23:59:59-05:30");
  // 2025 is not a leap year. A missing offset, month 13 and a date alone are all refused.
  for (const char* bad :
       {"2025-02-29T00:00:00Z", "2025-03-01T12:00:00", "2025-13-01T00:00:00Z", "2025-03-01"})
    EXPECT_FALSE(u::normalize_rfc3339(bad)) << bad;

  EXPECT_EQ(u::parse_content_length("1234"), 1234u);
  EXPECT_EQ(u::parse_content_length("+7"), 7u);
  // One leading "+" is allowed. 2^64-1 is the largest value; 2^64, hex, a minus sign, inner spaces
  // and a doubled sign are refused.
  EXPECT_EQ(u::parse_content_length("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "1 2", "18446744073709551616", "0x10", "++1"})
    EXPECT_FALSE(u::parse_content_length(bad)) << bad;

  // Both literal and percent-encoded {{…}} placeholders are filled. The version is percent-encoded
  // ("+" becomes %2B, byte 1 becomes %01), while arch and bundle_type take x86_64 and app without
  // being passed.
  EXPECT_EQ(
      u::fill_endpoint("https://h/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}",
                       "1.0.0+b\x01", "linux"),
      "https://h/linux/x86_64/1.0.0%2Bb%01/app");

  // Inside X.app/Contents/MacOS the location is the .app folder; otherwise it is the executable's
  // folder. An empty path gives none.
  EXPECT_EQ(u::bundle_location("/opt/Z.app/Contents/MacOS/zizo"), "/opt/Z.app");
  EXPECT_EQ(u::bundle_location("/usr/bin/zizo"), "/usr/bin");
  EXPECT_FALSE(u::bundle_location(""));
}

// A plain-http endpoint and a missing pubkey are refused, while an empty endpoint list is
// accepted.
TEST(UpdaterSettings, EndpointsMustBeHttps) {
  EXPECT_TRUE(u::read_updater_settings(
      J(R"({"endpoints":["https://h/latest.json"],"pubkey":"k"})").as_object()));
  auto plain = u::read_updater_settings(
      J(R"({"endpoints":["http://h/latest.json"],"pubkey":"k"})").as_object());
  EXPECT_EQ(plain.error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_FALSE(u::read_updater_settings(J(R"({"endpoints":["https://h"]})").as_object()));
  EXPECT_TRUE(u::read_updater_settings(J(R"({"endpoints":[],"pubkey":"k"})").as_object()));
}

}  // namespace
