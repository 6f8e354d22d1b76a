/*
 * Maps private-scheme URLs to embedded page files and picks content types. request_path cuts the
 * query and fragment, the origin and one trailing slash, then percent-decodes. serve_page_file
 * turns the result into a key and tries a short chain of fallbacks through PageFiles.
 * content_type_for decides from the leading bytes first and from the file extension second.
 */
#include "host/schemes/page_server.h"

#include <array>

#include "host/base/utf8.h"

namespace host {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string raw;
  raw.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // A "%" needs two characters after it. With fewer, or with a character that is not a hex
    // digit, it is kept as written: "%4" stays "%4" and "%41" becomes "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h >= 0 && l >= 0) {
        raw += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    raw += in[i];
  }
  // Decoded bytes may form invalid UTF-8, which is replaced here rather than passed on.
  return utf8_lossy(raw);
}

}  // namespace

std::string request_path(std::string_view url, std::string_view origin) {
  // The cut happens before decoding, so a percent-encoded "?" or "#" survives into the path as a
  // literal character.
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.starts_with(origin)) url.remove_prefix(origin.size());
  // Only one slash is removed, so "/docs//" keeps "/docs/".
  if (url.ends_with('/')) url.remove_suffix(1);
  return percent_decode(url);
}

std::string content_type_for(std::string_view path, std::string_view body) {
  // Known signatures first.
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (body.starts_with("GIF87a") || body.starts_with("GIF89a")) return "image/gif";
  if (body.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (body.starts_with("wOFF")) return "font/woff";
  if (body.starts_with("wOF2")) return "font/woff2";
  // A RIFF container counts as WAV only when bytes 8 to 11 say so; the size check keeps substr in
  // range.
  if (body.starts_with("RIFF") && body.size() >= 12 && body.substr(8, 4) == "WAVE")
    return "audio/wav";
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Only the last dot of the last name counts: "a.tar.gz" gives "gz", and a dot in a folder name
  // is ignored.
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"wav", "audio/wav"},
      {"txt", "text/plain"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  // An unknown or missing extension falls back to text/html.
  return "text/html";
}

SchemeResponse serve_page_file(const PageFiles& page_files, std::string_view url,
                               std::string_view origin) {
  std::string path = request_path(url, origin);
  // The bare origin, or the origin with "/", decodes to "" after the trailing slash is removed,
  // and serves index.html.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  std::optional<std::string> body = page_files.get(key);
  if (!body) body = page_files.get(key + ".html");
  if (!body) body = page_files.get(key + "/index.html");
  // A path that matches nothing gets the root index.html; 500 comes only when even that is
  // missing.
  if (!body) body = page_files.get("/index.html");
  SchemeResponse response;
  std::string o(origin);
  if (!body) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = "asset not found: " + path;
    return response;
  }
  response.headers = {{"Access-Control-Allow-Origin", o},
                      {"Content-Type", content_type_for(path, *body)}};
  response.body = std::move(*body);
  return response;
}

}  // namespace host
