#pragma once
// A strict, bounded HTTP/1.1 request reader and response writer for the e2e test host. Only
// what Chromium and the tests send is accepted: a request line, plain headers and an optional
// Content-Length body. No chunked bodies, no line folding, nothing unbounded.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/plugins/updater/http_client.h"

namespace test_http {

struct Limits {
  size_t max_head = 16 * 1024;  // request line and headers, the blank line included
  size_t max_headers = 64;
  size_t max_body = 4 * 1024 * 1024;
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;                                         // without the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

enum class ParseStatus { kIncomplete, kComplete, kError };

struct ParseResult {
  ParseStatus status = ParseStatus::kIncomplete;
  int error_status = 0;  // kError: the status to answer with
  std::string error;     // kError: why
  size_t consumed = 0;   // kComplete: bytes of the buffer the request took
};

namespace detail {

inline bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

inline bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

inline ParseResult fail(int status, std::string why) {
  return {ParseStatus::kError, status, std::move(why), 0};
}

inline std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace detail

// Reads one request from the start of `buffer`. kIncomplete: read more and call again.
inline ParseResult parse_request(std::string_view buffer, const Limits& limits, Request& out) {
  using detail::fail;
  const size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (buffer.size() >= limits.max_head) return fail(431, "request head too large");
    return {};
  }
  if (head_end + 4 > limits.max_head) return fail(431, "request head too large");
  const std::string_view head = buffer.substr(0, head_end + 2);  // every line ends in CRLF

  out = Request{};
  size_t pos = head.find("\r\n");
  const std::string_view line = head.substr(0, pos);
  pos += 2;
  // method SP request-target SP HTTP-version, exactly.
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return fail(400, "malformed request line");
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!detail::is_token(method)) return fail(400, "malformed method");
  if (target.empty() || target.front() != '/') return fail(400, "request target must be a path");
  for (unsigned char c : target)
    if (c <= 0x20 || c >= 0x7F || c == '#') return fail(400, "malformed request target");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    if (version.starts_with("HTTP/")) return fail(505, "unsupported HTTP version");
    return fail(400, "malformed request line");
  }
  out.method = method;
  out.target = target;
  const size_t q = target.find('?');
  out.path = target.substr(0, q);
  if (q != std::string_view::npos) out.query = target.substr(q + 1);

  std::optional<size_t> content_length;
  while (pos < head.size()) {
    const size_t eol = head.find("\r\n", pos);
    std::string_view field = head.substr(pos, eol - pos);
    pos = eol + 2;
    if (field.front() == ' ' || field.front() == '\t') return fail(400, "folded header line");
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return fail(400, "header line without a colon");
    const std::string_view name = field.substr(0, colon);
    if (!detail::is_token(name)) return fail(400, "malformed header name");
    const std::string_view value = detail::trim_ows(field.substr(colon + 1));
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return fail(400, "control character in header");
    if (out.headers.size() == limits.max_headers) return fail(431, "too many headers");
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "transfer-encoding") return fail(501, "transfer codings are not supported");
    if (lower == "content-length") {
      if (value.empty() || value.size() > 12 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail(400, "malformed Content-Length");
      const size_t n = std::stoull(std::string(value));
      if (content_length && *content_length != n) return fail(400, "conflicting Content-Length");
      content_length = n;
    }
    out.headers.emplace_back(std::move(lower), std::string(value));
  }
  if (version == "HTTP/1.1" && !out.header("host")) return fail(400, "missing Host header");

  const size_t body_size = content_length.value_or(0);
  if (body_size > limits.max_body) return fail(413, "request body too large");
  const size_t total = head_end + 4 + body_size;
  if (buffer.size() < total) return {};
  out.body = buffer.substr(head_end + 4, body_size);
  return {ParseStatus::kComplete, 0, {}, total};
}

// The percent-decoded value of `name` in a query string ("a=1&b=2"); '+' is a space.
inline std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    const std::string_view raw =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && detail::hex_value(raw[i + 1]) >= 0 &&
                 detail::hex_value(raw[i + 2]) >= 0) {
        value +=
            static_cast<char>(detail::hex_value(raw[i + 1]) * 16 + detail::hex_value(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// The value of the cookie `name` in a Cookie header ("a=1; b=2").
inline std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view pair = detail::trim_ows(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// Compares secrets in time that depends on the length only.
inline bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The status line's reason, from the same table the program's HTTP client uses.
inline std::string_view reason_phrase(int status) {
  std::string_view known = host::updater::reason_phrase(status);
  return known.empty() ? std::string_view("Status") : known;
}

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

inline Response text_response(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

// The whole answer: status line, headers (Content-Length and Connection added), body. Header
// values with CR or LF never reach the wire.
inline std::string serialize(const Response& r) {
  std::string out =
      "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason_phrase(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers) {
    if (!detail::is_token(name) || value.find_first_of("\r\n") != std::string::npos) continue;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "content-length" || lower == "connection") continue;
    out += name + ": " + value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += r.body;
  return out;
}

}  // namespace test_http
