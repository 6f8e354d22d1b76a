/*
 * Parses the development server address into its parts and fills the build and bundle settings.
 * parse_http_url splits scheme, authority, path and query by hand, and returns every rejection as
 * a message quoting the input. build_build_settings turns such a message into a ManifestError.
 */
#include "manifest/build_settings.h"

#include <charconv>

#include "manifest/manifest_error.h"

namespace zizo {

std::expected<HttpUrl, std::string> parse_http_url(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("invalid URL `" + std::string(text) + "`: " + std::string(why));
  };
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos) return fail("no scheme");
  HttpUrl url;
  for (char c : text.substr(0, sep))
    url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (url.scheme != "http" && url.scheme != "https") return fail("not http or https");
  std::string_view rest = text.substr(sep + 3);
  // The fragment is cut off first, so a '#' never reaches host, path or query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  const size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return fail("user information is not allowed");
  // The last colon splits off the port: "localhost:1420" gives host "localhost" and port 1420.
  // "host:" fails as empty, and "host:70000" fails as above 65535.
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    uint32_t n = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (port.empty() || ec != std::errc() || p != port.data() + port.size() || n > 65535)
      return fail("invalid port");
    url.port = static_cast<uint16_t>(n);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail("no host");
  if (authority.find_first_of(" \t\r\n\\") != std::string_view::npos) return fail("invalid host");
  url.host = std::string(authority);
  const size_t q = tail.find('?');
  url.path = std::string(tail.substr(0, q));
  if (url.path.empty()) url.path = "/";
  if (q != std::string_view::npos) url.query = std::string(tail.substr(q + 1));
  return url;
}

BuildSettings build_build_settings() {
  BuildSettings b;
  auto url = parse_http_url(kDevServerUrl);
  if (!url) throw ManifestError(url.error());
  b.dev_url = std::move(*url);
  return b;
}

BundleSettings build_bundle_settings() {
  BundleSettings b;
  b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  return b;
}

}  // namespace zizo
